/*
 * Resolves the profile, the index site and the cloud-play service from their candidate sources and
 * keeps the result for the whole process. firstGiven() picks the winning source, and chosenSite()
 * falls back to the built-in address. settle() checks only a value that came from a source: it
 * either replaces the value with the accepted form or turns it into a refusal line built from
 * describeOrigin() and quoted(). setRunChoices() stores the result under a mutex, and runChoices()
 * returns a copy of it, or the built-in choices while none is set.
 */
#include "session/run_choices.h"

#include <mutex>

#include "http/url.h"
#include "quillmoss/builtin_sites.h"

namespace quillmoss {
namespace {

// The value quoted on one line: quotes, backslashes and control bytes escaped.
std::string quoted(std::string_view value) {
    static constexpr char kHex[] = "0123456789abcdef";
    // Example: a"b followed by a tab becomes "a\"b\x09", quotes included.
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

ChosenSite chosenSite(const ChoiceCandidates& candidates, const char* builtIn) {
    if (std::optional<GivenChoice> given = firstGiven(candidates)) return {std::move(given->value), given->origin};
    return {builtIn, ChoiceOrigin::builtIn};
}

// Checks the given value in place; returns the refusal line, empty when accepted.
std::string settle(ChosenSite& site, const ChoiceNames& names, const std::string& filePath) {
    if (site.origin == ChoiceOrigin::builtIn) return {};
    SiteAddressCheck check = checkSiteAddress(site.address);
    if (!check.accepted()) {
        // Example: option --index-site: "x" is refused:, followed by the check's own problem text.
        return describeOrigin(site.origin, names, filePath) + ": " + quoted(site.address) + " is refused: " +
               check.problem;
    }
    // The stored address becomes the form the check accepted, so later reads see that form and not
    // the text as given.
    site.address = std::move(check.address);
    return {};
}

std::optional<Text> overrideOf(const ChosenSite& site) {
    if (site.origin == ChoiceOrigin::builtIn) return std::nullopt;
    return Text(site.address);
}

// Guards `chosen`: written once at start-up, read by the worker and the
// window thread.
std::mutex chosenMutex;
std::optional<RunChoices> chosen;

}  // namespace

std::optional<GivenChoice> firstGiven(const ChoiceCandidates& candidates) {
    // A command-line value wins even when empty; only an empty environment value falls through to
    // the settings file.
    if (candidates.commandLine) return GivenChoice{*candidates.commandLine, ChoiceOrigin::commandLine};
    if (candidates.environment && !candidates.environment->empty())
        return GivenChoice{*candidates.environment, ChoiceOrigin::environment};
    if (candidates.settingsFile) return GivenChoice{*candidates.settingsFile, ChoiceOrigin::settingsFile};
    return std::nullopt;
}

std::string describeOrigin(ChoiceOrigin origin, const ChoiceNames& names, const std::string& settingsFilePath) {
    switch (origin) {
    case ChoiceOrigin::commandLine: return "option --" + std::string(names.option);
    case ChoiceOrigin::environment: return "environment variable " + std::string(names.variable);
    case ChoiceOrigin::settingsFile: return "settings file " + settingsFilePath + ", key " + std::string(names.fileKey);
    case ChoiceOrigin::builtIn: break;
    }
    return "built-in value";
}

std::optional<Text> RunChoices::indexSiteOverride() const { return overrideOf(indexSite); }

std::optional<Text> RunChoices::cloudPlayOverride() const { return overrideOf(cloudPlaySite); }

RunChoices builtInRunChoices() {
    RunChoices choices;
    choices.indexSite = {kBuiltInIndexSite, ChoiceOrigin::builtIn};
    choices.cloudPlaySite = {kBuiltInCloudPlaySite, ChoiceOrigin::builtIn};
    return choices;
}

RunChoicesOutcome resolveRunChoices(const RunChoicesInput& input) {
    RunChoices choices;
    choices.profile = firstGiven(input.profile);
    choices.indexSite = chosenSite(input.indexSite, kBuiltInIndexSite);
    choices.cloudPlaySite = chosenSite(input.cloudPlaySite, kBuiltInCloudPlaySite);
    choices.settingsFilePath = input.settingsFilePath;
    choices.settingsFileShown = input.settingsFileShown;
    // Both sites are checked before the loop looks at either; when both are refused, the index
    // site's line is the one returned. The profile is never checked here.
    for (std::string refusal : {settle(choices.indexSite, kIndexSiteNames, input.settingsFilePath),
                                settle(choices.cloudPlaySite, kCloudPlaySiteNames, input.settingsFilePath)}) {
        if (!refusal.empty()) return {std::nullopt, std::move(refusal)};
    }
    return {std::move(choices), {}};
}

void setRunChoices(const RunChoices& choices) {
    std::lock_guard lock(chosenMutex);
    chosen = choices;
}

RunChoices runChoices() {
    std::lock_guard lock(chosenMutex);
    // A fresh built-in set is made on every call until setRunChoices() runs. Either way the caller
    // gets a copy and holds no reference into the guarded value.
    return chosen ? *chosen : builtInRunChoices();
}

}  // namespace quillmoss
