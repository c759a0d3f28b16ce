/*
 * Tests resolveRunChoices, which decides the profile, the index site and the cloud-play site, each
 * from its own candidates. It takes them in the order command line, environment, settings file,
 * built-in, and returns either the choices or a one-line refusal. A further test checks the
 * process-wide choice read through runChoices and changed by setRunChoices. That test puts the
 * built-in choice back at the end, so the tests do not depend on their order.
 */
#include "session/run_choices.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "quillmoss/builtin_sites.h"

namespace quillmoss {
namespace {

using O = std::optional<std::string>;

// Each choice is decided by the first source that names it; only the value
// that wins is checked. An empty variable counts as unset, for the profile
// as for the two sites.
TEST(RunChoices, CommandLineThenEnvironmentThenFileThenBuiltIn) {
    struct Case {
        const char* name;
        ChoiceCandidates candidates;
        const char* address;
        ChoiceOrigin origin;
    };
    const Case cases[] = {
        {"nothing given", {}, kBuiltInIndexSite, ChoiceOrigin::builtIn},
        {"file only", {O{}, O{}, O{"http://file/"}}, "http://file", ChoiceOrigin::settingsFile},
        {"environment over file", {O{}, O{"http://env"}, O{"http://file"}}, "http://env", ChoiceOrigin::environment},
        {"empty variable counts as unset", {O{}, O{""}, O{"http://file"}}, "http://file", ChoiceOrigin::settingsFile},
        {"empty variable alone", {O{}, O{""}, O{}}, kBuiltInIndexSite, ChoiceOrigin::builtIn},
        {"option over all", {O{"http://cli/"}, O{"http://env"}, O{"http://file"}}, "http://cli",
         ChoiceOrigin::commandLine},
        {"losers are not checked", {O{"http://cli"}, O{"ftp://env"}, O{"bad"}}, "http://cli", ChoiceOrigin::commandLine},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunChoicesInput input;
        input.profile = c.candidates;
        input.indexSite = c.candidates;
        input.cloudPlaySite = c.candidates;
        const RunChoicesOutcome outcome = resolveRunChoices(input);
        ASSERT_TRUE(outcome.choices) << outcome.refusal;
        const RunChoices& choices = *outcome.choices;
        EXPECT_EQ(choices.indexSite.address, c.address);
        EXPECT_EQ(choices.indexSite.origin, c.origin);
        // A built-in choice takes each site's own built-in address, so the cloud-play site differs
        // from the index site only in that case.
        const std::string cloudAddress =
            c.origin == ChoiceOrigin::builtIn ? std::string(kBuiltInCloudPlaySite) : std::string(c.address);
        EXPECT_EQ(choices.cloudPlaySite.address, cloudAddress);
        EXPECT_EQ(choices.cloudPlaySite.origin, c.origin);
        // The profile's id is taken as given: the catalogue checks it.
        ASSERT_EQ(choices.profile.has_value(), c.origin != ChoiceOrigin::builtIn);
        // The profile shares the sites' candidates, so it is present exactly when some source
        // named a value. In the two built-in cases, including the one with only an empty variable,
        // there is none.
        if (choices.profile) {
            EXPECT_EQ(choices.profile->origin, c.origin);
        }
        // What replaces a profile's own addresses is only what was named.
        EXPECT_EQ(choices.indexSiteOverride().has_value(), c.origin != ChoiceOrigin::builtIn);
        // Overrides exist only for a named site, never for a built-in one.
        EXPECT_EQ(choices.cloudPlayOverride().has_value(), c.origin != ChoiceOrigin::builtIn);
    }
}

// The choices are decided apart from each other.
TEST(RunChoices, EachChoiceHasItsOwnSources) {
    // Each choice takes its value from a different source, to show that one choice's source does
    // not carry over to another.
    RunChoicesInput input;
    input.profile.settingsFile = "demo-table";
    input.indexSite.environment = "https://index.example.org/bt/";
    input.cloudPlaySite.commandLine = "http://play.example.org:8080";
    // The shown path is passed through to the choices unchanged.
    input.settingsFilePath = "/srv/conf/quillmoss/quillmoss.conf";
    input.settingsFileShown = "/srv/conf/quillmoss/quillmoss.conf";
    const RunChoicesOutcome outcome = resolveRunChoices(input);
    ASSERT_TRUE(outcome.choices) << outcome.refusal;
    const RunChoices& choices = *outcome.choices;
    ASSERT_TRUE(choices.profile);
    EXPECT_EQ(choices.profile->value, "demo-table");
    EXPECT_EQ(choices.profile->origin, ChoiceOrigin::settingsFile);
    // The environment value loses its trailing slash here as well.
    EXPECT_EQ(choices.indexSite.address, "https://index.example.org/bt");
    EXPECT_EQ(choices.indexSite.origin, ChoiceOrigin::environment);
    EXPECT_EQ(choices.indexSiteOverride(), Text("https://index.example.org/bt"));
    EXPECT_EQ(choices.cloudPlaySite.address, "http://play.example.org:8080");
    EXPECT_EQ(choices.cloudPlaySite.origin, ChoiceOrigin::commandLine);
    EXPECT_EQ(choices.settingsFileShown, "/srv/conf/quillmoss/quillmoss.conf");
}

// One line naming the source, the value (escaped so that it stays one line)
// and the reason.
TEST(RunChoices, RefusalNamesSourceValueAndReason) {
    struct Case {
        const char* name;
        ChoiceCandidates indexSite;
        ChoiceCandidates cloudPlaySite;
        const char* refusal;
    };
    // Each refusal names its source: the option, the environment variable, or the settings file
    // with its path and key. In the last case a quote, a newline and a backslash are written as
    // \", \x0a and \\, so the message stays on one line.
    const Case cases[] = {
        {"index option", {"ftp://x", {}, {}}, {}, "option --index-site: \"ftp://x\" is refused: the scheme must be http or https"},
        {"cloud-play variable", {}, {{}, "http://x:70000", {}},
         "environment variable QUILLMOSS_CLOUD_PLAY_SITE: \"http://x:70000\" is refused: "
         "the port must be from 1 to 65535"},
        {"index file key", {{}, {}, "http://x/?q"}, {},
         "settings file /home/u/.config/quillmoss/quillmoss.conf, key index-site: \"http://x/?q\" is refused: "
         "a query ('?...') is not accepted"},
        {"cloud-play file key", {}, {{}, {}, "http://"},
         "settings file /home/u/.config/quillmoss/quillmoss.conf, key cloud-play-site: \"http://\" is refused: "
         "the host is missing"},
        {"escaped value", {"http://x/\"\n\\", {}, {}}, {},
         "option --index-site: \"http://x/\\\"\\x0a\\\\\" is refused: it holds a space or a control character"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunChoicesInput input;
        input.indexSite = c.indexSite;
        input.cloudPlaySite = c.cloudPlaySite;
        // The file path appears only in refusals of a file key, as in the third and fourth cases.
        input.settingsFilePath = "/home/u/.config/quillmoss/quillmoss.conf";
        const RunChoicesOutcome outcome = resolveRunChoices(input);
        EXPECT_FALSE(outcome.choices);
        EXPECT_EQ(outcome.refusal, c.refusal);
    }
}

// runChoices starts as the built-in choice with no override, and setRunChoices replaces it. The
// built-in choice is put back at the end, so later tests in this process start from it.
TEST(RunChoices, ChoiceIsWhatTheCommandsRead) {
    EXPECT_EQ(runChoices().indexSite.address, kBuiltInIndexSite);
    EXPECT_FALSE(runChoices().indexSiteOverride());
    RunChoices choices = builtInRunChoices();
    choices.indexSite = {"http://index.test/bt", ChoiceOrigin::commandLine};
    choices.cloudPlaySite = {"http://play.test", ChoiceOrigin::environment};
    setRunChoices(choices);
    EXPECT_EQ(runChoices().indexSiteOverride(), Text("http://index.test/bt"));
    EXPECT_EQ(runChoices().cloudPlayOverride(), Text("http://play.test"));
    setRunChoices(builtInRunChoices());
}

}  // namespace
}  // namespace quillmoss
