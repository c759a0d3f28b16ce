// Reading and checking profile files. Pure and thread-safe.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "sites/site_profile.h"

namespace quillmoss {

// The schema this build reads; a file naming another one is refused.
inline constexpr int64_t kProfileSchema = 1;

struct ProfileError {
    std::string file;
    int64_t line = 0;  // 0 when the problem is not at one place in the file
    std::string key;   // dotted key path, e.g. "rows.name.filters[1].kind"; may be empty
    std::string problem;
    // "FILE:LINE: key: problem", with the empty parts left out.
    std::string text() const;
};

struct ProfileLoad {
    std::optional<SiteProfile> profile;
    ProfileError error;  // meaningful only without a profile
};

// `fileName` is only used in errors and as the profile's sourceFile.
ProfileLoad parseProfile(std::string_view tomlText, std::string_view fileName);
ProfileLoad loadProfileFile(const std::string& path);

// The seed layout (id "default"), with the addresses configured at build time.
const SiteProfile& builtInProfile();
// The same profile where a shared pointer is wanted; it lives as long as
// the process.
std::shared_ptr<const SiteProfile> sharedBuiltInProfile();

}  // namespace quillmoss
