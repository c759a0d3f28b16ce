// Where profiles are found, and the one the tool searches with.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "sites/site_profile.h"

namespace quillmoss {

struct CatalogueEntry {
    std::string id;    // from the file's own id; the file name's stem when it did not load
    std::string name;
    std::string file;  // empty for the built-in profile
    bool loaded = false;
    std::string error;  // ProfileError::text() when it did not load
    std::shared_ptr<const SiteProfile> profile;  // set when loaded
};

// The installed folders first (share/quillmoss/sites beside the executable's
// bin folder, then under the prefix the build was configured with), then the
// user's ($XDG_DATA_HOME, or ~/.local/share, + /quillmoss/sites).
std::vector<std::string> profileDirectories();

// The built-in profile, then every *.toml of the folders in file-name order.
// A later folder's profile replaces an earlier one of the same id; a file
// that does not load is listed with its error and replaces nothing.
std::vector<CatalogueEntry> discoverProfiles(const std::vector<std::string>& directories);

// The profiles searches use: set on the window thread (start-up, the site
// menu), read by each command once when it starts. The built-in profile
// until one is chosen. Several profiles are searched together, in the order
// given (the menu's); chosenProfile() is the first of them.
void chooseProfile(std::shared_ptr<const SiteProfile> profile);
void chooseProfiles(std::vector<std::shared_ptr<const SiteProfile>> profiles);
std::shared_ptr<const SiteProfile> chosenProfile();
std::vector<std::shared_ptr<const SiteProfile>> chosenProfiles();

}  // namespace quillmoss
