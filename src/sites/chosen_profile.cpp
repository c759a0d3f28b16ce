/*
 * Holds the process-wide list of profiles that searches use, behind one mutex: the setters replace
 * the whole list, and the readers copy it out, falling back to the built-in profile while it is
 * empty.
 */
#include <mutex>
#include <utility>
#include <vector>

#include "sites/profile_catalogue.h"
#include "sites/profile_loader.h"

namespace quillmoss {
namespace {

std::mutex chosenMutex;
std::vector<std::shared_ptr<const SiteProfile>> chosen;

}  // namespace

void chooseProfile(std::shared_ptr<const SiteProfile> profile) {
    std::vector<std::shared_ptr<const SiteProfile>> profiles;
    if (profile) profiles.push_back(std::move(profile));
    chooseProfiles(std::move(profiles));
}

void chooseProfiles(std::vector<std::shared_ptr<const SiteProfile>> profiles) {
    // Nulls are dropped so the readers never return one; an all-null list counts as empty.
    std::erase(profiles, nullptr);
    std::lock_guard lock(chosenMutex);
    chosen = std::move(profiles);
}

std::shared_ptr<const SiteProfile> chosenProfile() {
    std::lock_guard lock(chosenMutex);
    // The pointer is copied under the lock, so the profile stays alive for the caller even if the
    // list is replaced later.
    return chosen.empty() ? sharedBuiltInProfile() : chosen.front();
}

std::vector<std::shared_ptr<const SiteProfile>> chosenProfiles() {
    std::lock_guard lock(chosenMutex);
    if (chosen.empty()) return {sharedBuiltInProfile()};
    return chosen;
}

}  // namespace quillmoss
