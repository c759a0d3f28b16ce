#include <mutex>
#include <utility>

#include "sites/profile_catalogue.h"
#include "sites/profile_loader.h"

namespace quillmoss {
namespace {

std::mutex chosenMutex;
std::shared_ptr<const SiteProfile> chosen;

}  // namespace

void chooseProfile(std::shared_ptr<const SiteProfile> profile) {
    std::lock_guard lock(chosenMutex);
    chosen = std::move(profile);
}

std::shared_ptr<const SiteProfile> chosenProfile() {
    std::lock_guard lock(chosenMutex);
    if (chosen) return chosen;
    // The built-in profile lives as long as the process.
    return std::shared_ptr<const SiteProfile>(std::shared_ptr<const SiteProfile>(), &builtInProfile());
}

}  // namespace quillmoss
