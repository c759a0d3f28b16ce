/*
 * Tests resolveSiteSettings, which decides the index site and the cloud-play site, each from its
 * own candidates. It tries the command line first, then the environment, the settings file and the
 * built-in QUILLMOSS_INDEX_SITE and QUILLMOSS_CLOUD_PLAY_SITE, and returns settings or a one-line
 * refusal. The last test checks the process-wide choice that chosenIndexSite and
 * chosenCloudPlaySite read, which chooseSiteSettings sets and which is put back to the built-in
 * one at the end.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "session/site_settings.h"

namespace quillmoss {
namespace {

// Each site is decided by the first source that names it; only the value
// that wins is checked.
TEST(SiteSettings, CommandLineThenEnvironmentThenFileThenBuiltIn) {
    using O = std::optional<std::string>;
    struct Case {
        const char* name;
        SiteCandidates candidates;
        const char* address;
        SiteOrigin origin;
    };
    const Case cases[] = {
        {"nothing given", {}, QUILLMOSS_INDEX_SITE, SiteOrigin::builtIn},
        {"file only", {O{}, O{}, O{"http://file/"}}, "http://file", SiteOrigin::settingsFile},
        {"environment over file", {O{}, O{"http://env"}, O{"http://file"}}, "http://env", SiteOrigin::environment},
        {"empty variable counts as unset", {O{}, O{""}, O{"http://file"}}, "http://file", SiteOrigin::settingsFile},
        {"option over all", {O{"http://cli/"}, O{"http://env"}, O{"http://file"}}, "http://cli",
         SiteOrigin::commandLine},
        {"losers are not checked", {O{"http://cli"}, O{"ftp://env"}, O{"bad"}}, "http://cli", SiteOrigin::commandLine},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SiteSettingsInput input;
        input.indexSite = c.candidates;
        input.cloudPlaySite = c.candidates;
        const SiteSettingsOutcome outcome = resolveSiteSettings(input);
        ASSERT_TRUE(outcome.settings) << outcome.refusal;
        EXPECT_EQ(outcome.settings->indexSite.address, c.address);
        EXPECT_EQ(outcome.settings->indexSite.origin, c.origin);
        // Only the built-in case gives the two sites different addresses.
        const std::string cloudAddress =
            c.origin == SiteOrigin::builtIn ? std::string(QUILLMOSS_CLOUD_PLAY_SITE) : std::string(c.address);
        EXPECT_EQ(outcome.settings->cloudPlaySite.address, cloudAddress);
        EXPECT_EQ(outcome.settings->cloudPlaySite.origin, c.origin);
    }
}

// The two sites are decided apart from each other.
TEST(SiteSettings, EachSiteHasItsOwnSources) {
    // The index site comes from the environment and the cloud-play site from the command line,
    // with no value shared between them; the index address loses its trailing slash.
    SiteSettingsInput input;
    input.indexSite.environment = "https://index.example.org/bt/";
    input.cloudPlaySite.commandLine = "http://play.example.org:8080";
    const SiteSettingsOutcome outcome = resolveSiteSettings(input);
    ASSERT_TRUE(outcome.settings) << outcome.refusal;
    EXPECT_EQ(outcome.settings->indexSite.address, "https://index.example.org/bt");
    EXPECT_EQ(outcome.settings->indexSite.origin, SiteOrigin::environment);
    EXPECT_EQ(outcome.settings->cloudPlaySite.address, "http://play.example.org:8080");
    EXPECT_EQ(outcome.settings->cloudPlaySite.origin, SiteOrigin::commandLine);
}

// One line naming the source, the value (escaped so that it stays one line)
// and the reason.
TEST(SiteSettings, RefusalNamesSourceValueAndReason) {
    struct Case {
        const char* name;
        SiteSettingsInput input;
        const char* refusal;
    };
    // The third member of each input, used in the messages for file keys.
    const std::string file = "/home/u/.config/quillmoss/quillmoss.conf";
    // Port 70000 is over 65535. In the last case a quote, a newline and a backslash are written as
    // \", \x0a and \\, so the message stays on one line.
    const Case cases[] = {
        {"index option", {{"ftp://x", {}, {}}, {}, file},
         "option --index-site: \"ftp://x\" is refused: the scheme must be http or https"},
        {"cloud-play variable", {{}, {{}, "http://x:70000", {}}, file},
         "environment variable QUILLMOSS_CLOUD_PLAY_SITE: \"http://x:70000\" is refused: "
         "the port must be from 1 to 65535"},
        {"index file key", {{{}, {}, "http://x/?q"}, {}, file},
         "settings file /home/u/.config/quillmoss/quillmoss.conf, key index-site: \"http://x/?q\" is refused: "
         "a query ('?...') is not accepted"},
        {"cloud-play file key", {{}, {{}, {}, "http://"}, file},
         "settings file /home/u/.config/quillmoss/quillmoss.conf, key cloud-play-site: \"http://\" is refused: "
         "the host is missing"},
        {"escaped value", {{"http://x/\"\n\\", {}, {}}, {}, file},
         "option --index-site: \"http://x/\\\"\\x0a\\\\\" is refused: it holds a space or a control character"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SiteSettingsOutcome outcome = resolveSiteSettings(c.input);
        EXPECT_FALSE(outcome.settings);
        EXPECT_EQ(outcome.refusal, c.refusal);
    }
}

// Reads the built-in addresses first, then the ones set by chooseSiteSettings, and puts the
// built-in settings back so no later test in this process sees the test sites.
TEST(SiteSettings, ChoiceIsWhatTheCommandsRead) {
    EXPECT_EQ(chosenIndexSite(), Text(QUILLMOSS_INDEX_SITE));
    EXPECT_EQ(chosenCloudPlaySite(), Text(QUILLMOSS_CLOUD_PLAY_SITE));
    chooseSiteSettings({{"http://index.test/bt", SiteOrigin::commandLine}, {"http://play.test", SiteOrigin::environment}, {}});
    EXPECT_EQ(chosenIndexSite(), Text("http://index.test/bt"));
    EXPECT_EQ(chosenCloudPlaySite(), Text("http://play.test"));
    chooseSiteSettings(builtInSiteSettings());
}

}  // namespace
}  // namespace quillmoss
