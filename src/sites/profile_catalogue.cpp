#include "sites/profile_catalogue.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <system_error>

#include "sites/profile_loader.h"

#ifndef QUILLMOSS_SITES_DIR
#error "QUILLMOSS_SITES_DIR must name the folder of the installed profiles"
#endif

namespace quillmoss {
namespace {

namespace fs = std::filesystem;

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// $XDG_DATA_HOME when it is an absolute path, else ~/.local/share; empty
// when neither can be told.
std::string userDataDirectory() {
    const std::string xdg = environment("XDG_DATA_HOME");
    if (!xdg.empty() && fs::path(xdg).is_absolute()) return xdg;
    const std::string home = environment("HOME");
    if (home.empty()) return {};
    return (fs::path(home) / ".local" / "share").string();
}

// The folder's *.toml files by file name; a missing or unreadable folder
// has none.
std::vector<fs::path> profileFiles(const std::string& directory) {
    std::vector<fs::path> files;
    std::error_code error;
    for (fs::directory_iterator it(directory, error), end; !error && it != end; it.increment(error)) {
        std::error_code typeError;
        if (it->path().extension() == ".toml" && it->is_regular_file(typeError)) files.push_back(it->path());
    }
    std::sort(files.begin(), files.end(),
              [](const fs::path& a, const fs::path& b) { return a.filename() < b.filename(); });
    return files;
}

CatalogueEntry builtInEntry() {
    CatalogueEntry entry;
    entry.id = builtInProfile().id;
    entry.name = builtInProfile().name;
    entry.loaded = true;
    entry.profile = sharedBuiltInProfile();
    return entry;
}

CatalogueEntry fileEntry(const fs::path& file) {
    CatalogueEntry entry;
    entry.file = file.string();
    ProfileLoad load = loadProfileFile(entry.file);
    if (!load.profile) {
        entry.id = file.stem().string();
        entry.error = load.error.text();
        return entry;
    }
    entry.id = load.profile->id;
    entry.name = load.profile->name;
    entry.loaded = true;
    entry.profile = std::make_shared<const SiteProfile>(std::move(*load.profile));
    return entry;
}

std::vector<CatalogueEntry>::iterator loadedWithId(std::vector<CatalogueEntry>& entries, const std::string& id) {
    return std::find_if(entries.begin(), entries.end(),
                        [&](const CatalogueEntry& entry) { return entry.loaded && entry.id == id; });
}

CatalogueEntry refusedEntry(const fs::path& file, const std::string& problem) {
    return {file.stem().string(), {}, file.string(), false, file.string() + ": " + problem, {}};
}

// One folder's files added to the catalogue: a profile replaces a loaded one
// of the same id from an earlier folder in its place; of two files of one
// folder claiming the same id, the second is refused, as neither can be told
// to win.
void addFolder(std::vector<CatalogueEntry>& entries, const std::string& directory) {
    std::set<std::string> idsOfThisFolder;
    for (const fs::path& file : profileFiles(directory)) {
        CatalogueEntry entry = fileEntry(file);
        if (!entry.loaded) {
            entries.push_back(std::move(entry));
            continue;
        }
        const auto same = loadedWithId(entries, entry.id);
        if (idsOfThisFolder.contains(entry.id)) {
            entries.push_back(refusedEntry(file, "id: \"" + entry.id + "\" is already the id of " + same->file));
        } else if (same != entries.end() && same->file.empty()) {
            // The loader refuses the built-in id already; this keeps the
            // built-in profile irreplaceable whatever the loader accepts.
            entries.push_back(refusedEntry(file, "id: \"" + entry.id + "\" is the built-in profile's id"));
        } else if (same != entries.end()) {
            idsOfThisFolder.insert(entry.id);
            *same = std::move(entry);
        } else {
            idsOfThisFolder.insert(entry.id);
            entries.push_back(std::move(entry));
        }
    }
}

}  // namespace

std::vector<std::string> profileDirectories() {
    // Beside the executable first (<prefix>/bin/quillmoss finds
    // <prefix>/share/quillmoss/sites), so that the package, installed under
    // /usr whatever prefix the build was configured with, finds its own
    // profiles; then the build's prefix, when that is another folder.
    std::vector<std::string> directories;
    std::error_code error;
    const fs::path executable = fs::read_symlink("/proc/self/exe", error);
    if (!error) {
        directories.push_back(
            (executable.parent_path().parent_path() / "share" / "quillmoss" / "sites").lexically_normal().string());
    }
    if (directories.empty() || directories.front() != QUILLMOSS_SITES_DIR) directories.push_back(QUILLMOSS_SITES_DIR);
    const std::string userData = userDataDirectory();
    if (!userData.empty()) directories.push_back((fs::path(userData) / "quillmoss" / "sites").string());
    return directories;
}

std::vector<CatalogueEntry> discoverProfiles(const std::vector<std::string>& directories) {
    std::vector<CatalogueEntry> entries{builtInEntry()};
    for (const std::string& directory : directories) addFolder(entries, directory);
    return entries;
}

}  // namespace quillmoss
