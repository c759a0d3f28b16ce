#include "app/site_profiles.h"

#include <algorithm>
#include <mutex>
#include <optional>
#include <utility>

#include "app/site_memory.h"
#include "sites/profile_loader.h"
#include "text/text.h"

namespace quillmoss {
namespace {

std::mutex choicesMutex;
std::vector<std::shared_ptr<const SiteProfile>> choices;

// Where the id came from, in the words of a refusal.
std::string sourceOf(ChoiceOrigin origin, const std::string& settingsFilePath) {
    switch (origin) {
    case ChoiceOrigin::commandLine: return "--" + std::string(kProfileNames.option);
    case ChoiceOrigin::environment: return std::string(kProfileNames.variable);
    case ChoiceOrigin::settingsFile:
    case ChoiceOrigin::builtIn: break;
    }
    return settingsFilePath + " key " + std::string(kProfileNames.fileKey);
}

std::vector<std::shared_ptr<const SiteProfile>> loadedProfiles(const std::vector<CatalogueEntry>& entries) {
    std::vector<std::shared_ptr<const SiteProfile>> loaded;
    for (const CatalogueEntry& entry : entries) {
        if (entry.loaded && entry.profile) loaded.push_back(entry.profile);
    }
    return loaded;
}

// The ids of a choice such as "a, b": in the order given, each once.
std::vector<std::string> profileIds(const std::string& value) {
    std::vector<std::string> ids;
    for (const Text& part : splitText(Text(value))) {
        std::string id = trimSpaces(part).bytes();
        if (!id.empty() && std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(std::move(id));
    }
    return ids;
}

// The loaded profiles among `entries` named by `ids`, in the catalogue's
// (the menu's) order; nullopt when one of them is not there or not loaded.
std::optional<std::vector<std::shared_ptr<const SiteProfile>>> profilesNamed(const std::vector<CatalogueEntry>& entries,
                                                                            const std::vector<std::string>& ids) {
    std::vector<std::shared_ptr<const SiteProfile>> named;
    for (const CatalogueEntry& entry : entries) {
        if (std::find(ids.begin(), ids.end(), entry.id) == ids.end()) continue;
        if (!entry.loaded || !entry.profile) return std::nullopt;
        named.push_back(entry.profile);
    }
    if (named.size() != ids.size()) return std::nullopt;
    return named;
}

// The sites remembered from an earlier run, while they all still load; a
// choice of which one is gone or broken is let go without a word, and the
// built-in one holds.
void chooseRememberedProfile() {
    const std::optional<std::string> remembered = rememberedSite();
    std::vector<std::shared_ptr<const SiteProfile>> chosen;
    if (remembered && *remembered != builtInProfile().id) {
        const std::vector<CatalogueEntry> entries = discoverProfiles(profileDirectories());
        if (auto named = profilesNamed(entries, profileIds(*remembered))) chosen = std::move(*named);
        if (!chosen.empty()) setSiteChoices(loadedProfiles(entries));
    }
    chooseProfiles(std::move(chosen));
}

}  // namespace

void printSiteList(const std::vector<CatalogueEntry>& entries, std::FILE* out) {
    for (const CatalogueEntry& entry : entries) {
        const std::string file = entry.file.empty() ? "built in" : entry.file;
        const std::string state = entry.loaded ? "loaded" : "not loaded: " + entry.error;
        std::fprintf(out, "%s\t%s\t%s\t%s\n", entry.id.c_str(), entry.name.c_str(), file.c_str(), state.c_str());
    }
}

std::string chooseStartupProfile(const RunChoices& choices) {
    if (!choices.profile) {
        chooseRememberedProfile();
        return {};
    }
    const std::vector<std::string> ids = profileIds(choices.profile->value);
    const std::vector<CatalogueEntry> entries = discoverProfiles(profileDirectories());
    const std::string source = sourceOf(choices.profile->origin, choices.settingsFilePath);
    if (ids.empty()) {
        return "site '" + choices.profile->value + "' (" + source + ") is not a known site profile. See --list-sites.";
    }
    // Each id is checked in the order given, so the message names the first
    // one that cannot be used.
    for (const std::string& id : ids) {
        const auto entry = std::find_if(entries.begin(), entries.end(), [&](const CatalogueEntry& e) { return e.id == id; });
        if (entry == entries.end()) return "site '" + id + "' (" + source + ") is not a known site profile. See --list-sites.";
        if (!entry->loaded) return "site '" + id + "' (" + source + ") cannot be used: " + entry->error;
    }
    chooseProfiles(*profilesNamed(entries, ids));
    setSiteChoices(loadedProfiles(entries));
    return {};
}

void setSiteChoices(std::vector<std::shared_ptr<const SiteProfile>> profiles) {
    std::lock_guard lock(choicesMutex);
    choices = std::move(profiles);
}

std::vector<std::shared_ptr<const SiteProfile>> siteChoices() {
    std::lock_guard lock(choicesMutex);
    // Unless a profile was named at start-up, the folders are read only once
    // the menu is first wanted: nothing of it delays the window.
    if (choices.empty()) choices = loadedProfiles(discoverProfiles(profileDirectories()));
    return choices;
}

}  // namespace quillmoss
