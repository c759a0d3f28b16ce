#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "session/site_settings.h"

namespace quillmoss {
namespace {

TEST(SiteAddress, AcceptsAndNormalises) {
    struct Case {
        const char* given;
        const char* accepted;
    };
    const Case cases[] = {
        {"http://index.example.org", "http://index.example.org"},
        {"https://index.example.org/", "https://index.example.org"},
        {"HTTP://Index.Example.org", "HTTP://Index.Example.org"},
        {"http://127.0.0.1:47810", "http://127.0.0.1:47810"},
        {"http://host:1", "http://host:1"},
        {"http://host:65535/", "http://host:65535"},
        {"http://[::1]:8080", "http://[::1]:8080"},
        {"http://[2001:db8::1]", "http://[2001:db8::1]"},
        {"http://mirror-2.example_host.org/bt", "http://mirror-2.example_host.org/bt"},
        {"http://example.org/bt//", "http://example.org/bt"},
        {"http://example.org/a%20b/~c;v=1", "http://example.org/a%20b/~c;v=1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        const SiteAddressCheck check = checkSiteAddress(c.given);
        EXPECT_EQ(check.problem, "");
        EXPECT_EQ(check.address, c.accepted);
    }
}

TEST(SiteAddress, RefusesWithTheReason) {
    struct Case {
        std::string given;
        const char* problem;
    };
    const Case cases[] = {
        {"", "it is empty"},
        {"index.example.org", "it does not start with http:// or https://"},
        {"ftp://x", "the scheme must be http or https"},
        {"httpx://x", "the scheme must be http or https"},
        {"http://", "the host is missing"},
        {"http:///bt", "the host is missing"},
        {"http://:80", "the host is missing"},
        {"http://x:", "the port after ':' is missing"},
        {"http://x:0", "the port must be from 1 to 65535"},
        {"http://x:65536", "the port must be from 1 to 65535"},
        {"http://x:99999999999999999999", "the port must be from 1 to 65535"},
        {"http://x:8o", "the port must be a number"},
        {"http://x:-1", "the port must be a number"},
        {"http://x:1:2", "the port must be a number"},
        {"http://x/?q=1", "a query ('?...') is not accepted"},
        {"http://x?q=1", "a query ('?...') is not accepted"},
        {"http://x/bt#top", "a fragment ('#...') is not accepted"},
        {"http://user:pw@x", "a user name or password is not accepted"},
        {"http://user@x/bt", "a user name or password is not accepted"},
        {"http://x y", "it holds a space or a control character"},
        {" http://x", "it holds a space or a control character"},
        {"http://x\n", "it holds a space or a control character"},
        {"http://\xE4\xB8\xAD.example", "it holds a character outside ASCII, which must be percent-encoded"},
        {"http://ex!ample.org", "the host may hold only letters, digits, '-', '_' and '.'"},
        {"http://.example.org", "the host cannot start with '.' or '-'"},
        {"http://[::1", "the IPv6 host is not closed by ']'"},
        {"http://[]", "the host is missing"},
        {"http://[::g]", "the IPv6 host may hold only hexadecimal digits, ':' and '.'"},
        {"http://[::1]x", "only ':' and a port may follow the IPv6 host"},
        {"http://x/a\"b", "the path holds '\"', which must be percent-encoded"},
        {"http://x/a\\b", "the path holds '\\', which must be percent-encoded"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        const SiteAddressCheck check = checkSiteAddress(c.given);
        EXPECT_FALSE(check.accepted());
        EXPECT_EQ(check.problem, c.problem);
        EXPECT_EQ(check.address, "");
    }
}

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
        const std::string cloudAddress =
            c.origin == SiteOrigin::builtIn ? std::string(QUILLMOSS_CLOUD_PLAY_SITE) : std::string(c.address);
        EXPECT_EQ(outcome.settings->cloudPlaySite.address, cloudAddress);
        EXPECT_EQ(outcome.settings->cloudPlaySite.origin, c.origin);
    }
}

// The two sites are decided apart from each other.
TEST(SiteSettings, EachSiteHasItsOwnSources) {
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
    const std::string file = "/home/u/.config/quillmoss/quillmoss.conf";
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

TEST(SiteSettings, ChoiceIsWhatTheCommandsRead) {
    EXPECT_EQ(chosenIndexSite(), Text(QUILLMOSS_INDEX_SITE));
    EXPECT_EQ(chosenCloudPlaySite(), Text(QUILLMOSS_CLOUD_PLAY_SITE));
    chooseSiteSettings({{"http://index.test/bt", SiteOrigin::commandLine}, {"http://play.test", SiteOrigin::environment}});
    EXPECT_EQ(chosenIndexSite(), Text("http://index.test/bt"));
    EXPECT_EQ(chosenCloudPlaySite(), Text("http://play.test"));
    chooseSiteSettings(builtInSiteSettings());
}

}  // namespace
}  // namespace quillmoss
