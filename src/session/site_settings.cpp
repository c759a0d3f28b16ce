/*
 * Resolves the index site and the cloud-play service from their sources, over built-ins fixed when
 * compiling, and keeps the result for the process. firstGiven() picks the first source or the
 * built-in address. settle() checks only values from a source, and either replaces them with the
 * accepted form or returns a refusal line. chooseSiteSettings() and chosenSiteSettings() store and
 * copy the result under one mutex.
 */
#include "session/site_settings.h"

#include <mutex>

#include "http/url.h"

#ifndef QUILLMOSS_INDEX_SITE
#error "QUILLMOSS_INDEX_SITE must name the built-in index site"
#endif
#ifndef QUILLMOSS_CLOUD_PLAY_SITE
#error "QUILLMOSS_CLOUD_PLAY_SITE must name the built-in cloud-play service"
#endif

namespace quillmoss {
namespace {

// The value quoted on one line: quotes, backslashes and control bytes escaped.
std::string quoted(std::string_view value) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out = "\"";
    for (char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20 || byte == 0x7F) {
            out += "\\x";
            out += kHex[byte >> 4];
            out += kHex[byte & 0xF];
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// Any origin not listed, built-in included, is described as the built-in value.
std::string describeOrigin(SiteOrigin origin, const SiteNames& names, const std::string& filePath) {
    switch (origin) {
    case SiteOrigin::commandLine: return "option --" + std::string(names.option);
    case SiteOrigin::environment: return "environment variable " + std::string(names.variable);
    case SiteOrigin::settingsFile: return "settings file " + filePath + ", key " + std::string(names.fileKey);
    case SiteOrigin::builtIn: break;
    }
    return "built-in value";
}

// The first source that names the site, or the built-in value.
ChosenSite firstGiven(const SiteCandidates& candidates, const std::string& builtIn) {
    // The command line wins even with an empty value; the environment counts only when non-empty,
    // and the settings file counts even when empty.
    if (candidates.commandLine) return {*candidates.commandLine, SiteOrigin::commandLine};
    if (candidates.environment && !candidates.environment->empty())
        return {*candidates.environment, SiteOrigin::environment};
    if (candidates.settingsFile) return {*candidates.settingsFile, SiteOrigin::settingsFile};
    return {builtIn, SiteOrigin::builtIn};
}

// Checks the given value in place; returns the refusal line, empty when accepted.
std::string settle(ChosenSite& site, const SiteNames& names, const std::string& filePath) {
    if (site.origin == SiteOrigin::builtIn) return {};
    // Only a value from a source reaches the check; once accepted, it is replaced by the address
    // the check returns. A refusal reads like environment variable QUILLMOSS_INDEX_SITE: "the
    // value" is refused:, then the check's problem.
    SiteAddressCheck check = checkSiteAddress(site.address);
    if (!check.accepted()) {
        return describeOrigin(site.origin, names, filePath) + ": " + quoted(site.address) + " is refused: " +
               check.problem;
    }
    site.address = std::move(check.address);
    return {};
}

std::mutex chosenMutex;
std::optional<SiteSettings> chosen;

}  // namespace

SiteSettings builtInSiteSettings() {
    // settingsFileShown is left empty.
    return {{QUILLMOSS_INDEX_SITE, SiteOrigin::builtIn}, {QUILLMOSS_CLOUD_PLAY_SITE, SiteOrigin::builtIn}, {}};
}

SiteSettingsOutcome resolveSiteSettings(const SiteSettingsInput& input) {
    const SiteSettings builtIn = builtInSiteSettings();
    SiteSettings settings{firstGiven(input.indexSite, builtIn.indexSite.address),
                          firstGiven(input.cloudPlaySite, builtIn.cloudPlaySite.address), {}};
    // Both checks run before either result is looked at, and the index site's refusal wins when
    // both fail; settingsFileShown stays empty.
    for (std::string refusal : {settle(settings.indexSite, kIndexSiteNames, input.settingsFilePath),
                                settle(settings.cloudPlaySite, kCloudPlaySiteNames, input.settingsFilePath)}) {
        if (!refusal.empty()) return {std::nullopt, std::move(refusal)};
    }
    return {std::move(settings), {}};
}

void chooseSiteSettings(const SiteSettings& settings) {
    std::lock_guard lock(chosenMutex);
    chosen = settings;
}

SiteSettings chosenSiteSettings() {
    std::lock_guard lock(chosenMutex);
    // Each call copies the whole settings under the lock; chosenIndexSite() and
    // chosenCloudPlaySite() then take one address from that copy.
    return chosen ? *chosen : builtInSiteSettings();
}

Text chosenIndexSite() { return Text(chosenSiteSettings().indexSite.address); }

Text chosenCloudPlaySite() { return Text(chosenSiteSettings().cloudPlaySite.address); }

}  // namespace quillmoss
