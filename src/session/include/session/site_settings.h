// The index site and the cloud-play service the tool talks to, chosen when it
// starts: from the command line, the environment, the settings file or the
// values built in, in that order. The first source that names a site decides
// it, and only that value is checked.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "text/text.h"

namespace quillmoss {

// How one site is named in each place it can be chosen.
struct SiteNames {
    std::string_view option;    // command-line option, without the dashes
    std::string_view variable;  // environment variable
    std::string_view fileKey;   // key in the settings file
};
inline constexpr SiteNames kIndexSiteNames{"index-site", "QUILLMOSS_INDEX_SITE", "index-site"};
inline constexpr SiteNames kCloudPlaySiteNames{"cloud-play-site", "QUILLMOSS_CLOUD_PLAY_SITE", "cloud-play-site"};

enum class SiteOrigin { builtIn, commandLine, environment, settingsFile };

// What each source says about one site; nullopt where it says nothing. An
// empty environment variable counts as unset, so `VAR= quillmoss` restores
// the file's or the built-in choice.
struct SiteCandidates {
    std::optional<std::string> commandLine;
    std::optional<std::string> environment;
    std::optional<std::string> settingsFile;
};

struct SiteSettingsInput {
    SiteCandidates indexSite;
    SiteCandidates cloudPlaySite;
    std::string settingsFilePath;  // named when a value from the file is refused
};

struct ChosenSite {
    std::string address;  // as accepted: scheme, host, optional port and path prefix
    SiteOrigin origin = SiteOrigin::builtIn;
};

struct SiteSettings {
    ChosenSite indexSite;
    ChosenSite cloudPlaySite;
    // The settings file as messages name it to the user ("~/..." under the
    // home folder); empty when it is not known.
    std::string settingsFileShown;
};

// The settings, or one line saying which value from where is refused and why.
struct SiteSettingsOutcome {
    std::optional<SiteSettings> settings;
    std::string refusal;
};

// The built-in values are taken as they were configured, unchecked.
SiteSettings builtInSiteSettings();

SiteSettingsOutcome resolveSiteSettings(const SiteSettingsInput& input);

// The process-wide choice: made once at start-up, before any command runs,
// and read from any thread. Until it is made, the built-in values hold.
void chooseSiteSettings(const SiteSettings& settings);
SiteSettings chosenSiteSettings();
Text chosenIndexSite();
Text chosenCloudPlaySite();

}  // namespace quillmoss
