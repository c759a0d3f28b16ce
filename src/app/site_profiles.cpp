#include "app/site_profiles.h"

#include <mutex>
#include <utility>

#include "app/site_memory.h"
#include "sites/profile_loader.h"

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

// A site remembered from an earlier run, while it still loads; one that is
// gone or broken is let go without a word, and the built-in one holds.
void chooseRememberedProfile() {
    const std::optional<std::string> id = rememberedSite();
    std::shared_ptr<const SiteProfile> chosen;
    if (id && *id != builtInProfile().id) {
        const std::vector<CatalogueEntry> entries = discoverProfiles(profileDirectories());
        for (const CatalogueEntry& entry : entries) {
            if (entry.id == *id && entry.loaded) chosen = entry.profile;
        }
        if (chosen) setSiteChoices(loadedProfiles(entries));
    }
    chooseProfile(std::move(chosen));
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
    const std::string* id = &choices.profile->value;
    const std::vector<CatalogueEntry> entries = discoverProfiles(profileDirectories());
    const std::string source = sourceOf(choices.profile->origin, choices.settingsFilePath);
    std::shared_ptr<const SiteProfile> chosen;
    for (const CatalogueEntry& entry : entries) {
        if (entry.id != *id) continue;
        if (!entry.loaded) return "site '" + *id + "' (" + source + ") cannot be used: " + entry.error;
        chosen = entry.profile;
    }
    if (!chosen) return "site '" + *id + "' (" + source + ") is not a known site profile. See --list-sites.";
    chooseProfile(std::move(chosen));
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
