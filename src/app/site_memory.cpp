#include "app/site_memory.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <system_error>

#include "sites/profile_catalogue.h"
#include "text/text.h"

namespace quillmoss {
namespace {

namespace fs = std::filesystem;

// What a profile id may be; anything else in the file was not written by us.
bool isProfileId(std::string_view id) {
    if (id.empty() || id.size() > 64) return false;
    for (size_t i = 0; i < id.size(); ++i) {
        const char c = id[i];
        const bool letterOrDigit = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        if (!letterOrDigit && (i == 0 || (c != '-' && c != '_'))) return false;
    }
    return true;
}

// As the XDG base directories have it: a relative XDG_STATE_HOME is ignored, like an unset one.
fs::path stateHome() {
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state != nullptr && fs::path(state).is_absolute()) return state;
    const char* home = std::getenv("HOME");
    if (home != nullptr && fs::path(home).is_absolute()) return fs::path(home) / ".local" / "state";
    return {};
}

// Ids joined by commas, as several sites chosen together are kept.
bool isProfileIdList(std::string_view ids) {
    const TextArray parts = splitText(Text(ids));
    return !parts.empty() &&
           std::all_of(parts.begin(), parts.end(), [](const Text& id) { return isProfileId(id.view()); });
}

}  // namespace

std::string siteMemoryPath() {
    const fs::path home = stateHome();
    return home.empty() ? std::string() : (home / "quillmoss" / "site").string();
}

std::optional<std::string> rememberedSite() {
    const std::string path = siteMemoryPath();
    if (path.empty()) return std::nullopt;
    std::ifstream file(path);
    std::string id;
    if (!std::getline(file, id) || !isProfileIdList(id)) return std::nullopt;
    return id;
}

void rememberChosenSite() {
    const std::string path = siteMemoryPath();
    std::string id;
    for (const std::shared_ptr<const SiteProfile>& profile : chosenProfiles()) {
        if (!id.empty()) id += ',';
        id += profile->id;
    }
    if (path.empty() || !isProfileIdList(id)) return;
    const fs::path folder = fs::path(path).parent_path();
    std::error_code error;
    if (fs::create_directories(folder, error)) fs::permissions(folder, fs::perms::owner_all, error);
    // Written beside and renamed over, so a reader never sees half a line.
    const fs::path partial = folder / "site.new";
    {
        std::ofstream file(partial, std::ios::trunc);
        if (!(file << id << '\n') || !file.flush()) {
            fs::remove(partial, error);
            return;
        }
    }
    fs::rename(partial, path, error);
    if (error) fs::remove(partial, error);
}

}  // namespace quillmoss
