#include "sites/profile_catalogue.h"

#include "sites/profile_loader.h"

namespace quillmoss {

std::vector<std::string> profileDirectories() { return {}; }

std::vector<CatalogueEntry> discoverProfiles(const std::vector<std::string>&) {
    CatalogueEntry builtIn;
    builtIn.id = builtInProfile().id;
    builtIn.name = builtInProfile().name;
    builtIn.loaded = true;
    builtIn.profile = std::shared_ptr<const SiteProfile>(std::shared_ptr<const SiteProfile>(), &builtInProfile());
    return {builtIn};
}

}  // namespace quillmoss
