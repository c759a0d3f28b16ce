// What the user chose for this run, resolved once at start-up from the
// command line, the environment and the settings file, in that order, over
// the values built in: the site profile, the index site and the cloud-play
// service. main() makes it; everything else reads the resolved struct, never
// the sources.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "text/text.h"

namespace quillmoss {

// How one choice is named in each place it can be made.
struct ChoiceNames {
    std::string_view option;    // command-line option, without the dashes
    std::string_view variable;  // environment variable
    std::string_view fileKey;   // key in the settings file
};
inline constexpr ChoiceNames kIndexSiteNames{"index-site", "QUILLMOSS_INDEX_SITE", "index-site"};
inline constexpr ChoiceNames kCloudPlaySiteNames{"cloud-play-site", "QUILLMOSS_CLOUD_PLAY_SITE", "cloud-play-site"};
inline constexpr ChoiceNames kProfileNames{"site", "QUILLMOSS_SITE", "site"};

enum class ChoiceOrigin { builtIn, commandLine, environment, settingsFile };

// What each source says about one choice, as read; nullopt where it says
// nothing.
struct ChoiceCandidates {
    std::optional<std::string> commandLine;
    std::optional<std::string> environment;
    std::optional<std::string> settingsFile;
};

struct GivenChoice {
    std::string value;
    ChoiceOrigin origin = ChoiceOrigin::builtIn;
};

// The first source that names the choice. An empty environment variable
// counts as unset, so `QUILLMOSS_SITE= quillmoss` chooses as if it were not
// there; this is the one place that rule is kept.
std::optional<GivenChoice> firstGiven(const ChoiceCandidates& candidates);

struct RunChoicesInput {
    ChoiceCandidates profile;
    ChoiceCandidates indexSite;
    ChoiceCandidates cloudPlaySite;
    std::string settingsFilePath;   // named when a value from the file is refused
    std::string settingsFileShown;  // the same as the user knows it ("~/...")
};

struct ChosenSite {
    std::string address;  // as accepted: scheme, host, optional port and path prefix
    ChoiceOrigin origin = ChoiceOrigin::builtIn;
};

struct RunChoices {
    // The profile named at start-up, unchecked here (the catalogue knows
    // which exist); nullopt when none was.
    std::optional<GivenChoice> profile;
    ChosenSite indexSite;
    ChosenSite cloudPlaySite;
    std::string settingsFilePath;
    // The settings file as messages name it to the user ("~/..." under the
    // home folder); empty when it is not known.
    std::string settingsFileShown;

    // The address named at start-up, which replaces the profile's own (and
    // its mirrors); nullopt when the built-in value holds.
    std::optional<Text> indexSiteOverride() const;
    std::optional<Text> cloudPlayOverride() const;
};

// The choices, or one line saying which value from where is refused and why.
struct RunChoicesOutcome {
    std::optional<RunChoices> choices;
    std::string refusal;
};

// Nothing named: the built-in sites, taken as they were configured,
// unchecked, and no profile.
RunChoices builtInRunChoices();

// Each choice by the first source that names it; only the value that wins is
// checked.
RunChoicesOutcome resolveRunChoices(const RunChoicesInput& input);

// Where a choice came from, in the words of a refusal: "option --site",
// "environment variable QUILLMOSS_SITE", "settings file PATH, key site".
std::string describeOrigin(ChoiceOrigin origin, const ChoiceNames& names, const std::string& settingsFilePath);

// The process-wide choice: made once at start-up, before any command runs,
// and read from any thread. Until it is made, builtInRunChoices() holds.
void setRunChoices(const RunChoices& choices);
RunChoices runChoices();

}  // namespace quillmoss
