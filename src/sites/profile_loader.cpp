#include "sites/profile_loader.h"

namespace quillmoss {

std::string ProfileError::text() const { return file + ": " + problem; }

ProfileLoad parseProfile(std::string_view, std::string_view fileName) {
    ProfileLoad load;
    load.error = {std::string(fileName), 0, {}, "profiles cannot be read yet"};
    return load;
}

ProfileLoad loadProfileFile(const std::string& path) { return parseProfile({}, path); }

}  // namespace quillmoss
