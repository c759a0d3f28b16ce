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
    return chosen ? chosen : sharedBuiltInProfile();
}

}  // namespace quillmoss
