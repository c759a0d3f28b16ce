// The sites a test searches and plays on, chosen the way start-up chooses
// them (session/run_choices.h): an address given replaces the profile's own
// as a command-line option would; nullopt puts the built-in choice back.
//
//   #include "support/site_choice.h"   (links quillmoss_session)
#pragma once

#include <optional>
#include <utility>

#include "session/run_choices.h"
#include "text/text.h"

namespace quillmoss::testsupport {

inline ChosenSite givenSite(std::optional<Text> address, const ChosenSite& builtIn) {
    if (!address) return builtIn;
    return {address->bytes(), ChoiceOrigin::commandLine};
}

inline void useIndexSite(std::optional<Text> address) {
    RunChoices choices = runChoices();
    choices.indexSite = givenSite(std::move(address), builtInRunChoices().indexSite);
    setRunChoices(choices);
}

inline void useCloudPlaySite(std::optional<Text> address) {
    RunChoices choices = runChoices();
    choices.cloudPlaySite = givenSite(std::move(address), builtInRunChoices().cloudPlaySite);
    setRunChoices(choices);
}

}  // namespace quillmoss::testsupport
