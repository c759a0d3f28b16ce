/*
 * Tests how profile files are found across several folders and which folders are searched. The
 * fixture gives each test a fresh temporary root, writes profile texts into subfolders of it and
 * removes it afterwards. The discovery tests check that the built-in profile always comes first,
 * that a later folder's file replaces an earlier one's profile of the same id, and that a file
 * which fails to load becomes an entry carrying its error instead of replacing anything. The
 * directory test sets XDG_DATA_HOME and HOME through a scoped guard and compares the searched list
 * with the folder beside the executable, the installed folder and the user's data folder.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "profile_test_texts.h"
#include "sites/profile_catalogue.h"
#include "sites/profile_loader.h"

namespace quillmoss {
namespace {

namespace fs = std::filesystem;

// A folder of its own for each test, removed afterwards.
class ProfileFolders : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the trailing XXXXXX in place, so the writable buffer of `pattern` is
        // passed and then kept as the root.
        std::string pattern = (fs::temp_directory_path() / "quillmoss-sites-XXXXXX").string();
        // An assertion in SetUp ends the test before any file is written if no folder could be
        // made.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
    }
    void TearDown() override {
        std::error_code ignored;
        // The error_code overload keeps a failed removal from throwing out of TearDown.
        fs::remove_all(root_, ignored);
    }
    // Writes `text` to root/folder/file and returns the folder.
    std::string write(const std::string& folder, const std::string& file, const std::string& text) {
        fs::create_directories(root_ / folder);
        // Binary mode writes the text byte for byte; the temporary stream is flushed and closed at
        // the end of the statement, before discovery reads the file.
        std::ofstream(root_ / folder / file, std::ios::binary) << text;
        return (root_ / folder).string();
    }
    std::string path(const std::string& relative) const { return (root_ / relative).string(); }

    fs::path root_;
};

// A markers profile with another id and name.
std::string profileWith(const std::string& id, const std::string& name) {
    std::string text = testing::kMarkersProfile;
    // 10 is the length of "demo-table", so exactly that id is swapped for `id`, whatever the new
    // id's length.
    text.replace(text.find("demo-table"), 10, id);
    // The length is taken in bytes of the UTF-8 name, which is what replace counts.
    text.replace(text.find("演示站（表格式）"), std::string("演示站（表格式）").size(), name);
    return text;
}

// Expected order: the built-in first, then the loaded profiles by id, then the refused files in
// folder order and, within a folder, by file name.
TEST_F(ProfileFolders, TheUsersFolderWinsAndBrokenFilesReplaceNothing) {
    const std::string installed = write("installed", "a.toml", profileWith("alpha", "Installed alpha"));
    write("installed", "b.toml", profileWith("beta", "Installed beta"));
    // A syntax error: the entry takes its id from the file's stem and keeps no profile.
    write("installed", "broken.toml", "schema = \n");
    // Only .toml files are read, so this valid profile never shows up.
    write("installed", "readme.txt", profileWith("gamma", "Not a profile file"));
    // A folder whose name ends in .toml is skipped, not read as a file.
    fs::create_directories(path("installed/folder.toml"));
    // The user's folder, read after the installed one: its files by name.
    std::string badBeta = profileWith("beta", "User beta");
    badBeta.replace(badBeta.find("http://127.0.0.1:47810/table"), 28, "ftp://x");
    const std::string user = write("user", "a-bad-beta.toml", badBeta);
    write("user", "c.toml", profileWith("default", "Not the built-in"));
    write("user", "z.toml", profileWith("alpha", "User alpha"));
    // zz.toml sorts after z.toml, so z.toml's alpha wins and zz.toml is refused for reusing the id
    // within the same folder.
    write("user", "zz.toml", profileWith("alpha", "Second user alpha"));

    // A folder that does not exist, even between two that do, adds nothing and stops nothing.
    const auto entries = discoverProfiles({installed, path("missing"), user});
    struct Expected {
        std::string id, name, file;
        bool loaded;
        std::string error;
    };
    // The refused duplicate's message has no TOML line, while the other refusals point at the line
    // that failed.
    const std::vector<Expected> expected = {
        {"default", builtInProfile().name, "", true, ""},
        {"alpha", "User alpha", path("user/z.toml"), true, ""},
        {"beta", "Installed beta", path("installed/b.toml"), true, ""},
        {"broken", "", path("installed/broken.toml"), false,
         path("installed/broken.toml") + ":1: Error while parsing key-value pair: expected value, saw '\\n'"},
        {"a-bad-beta", "", path("user/a-bad-beta.toml"), false,
         path("user/a-bad-beta.toml") + ":4: address: the scheme must be http or https"},
        {"c", "", path("user/c.toml"), false,
         path("user/c.toml") + ":2: id: \"default\" is the built-in profile's id and cannot be taken by a file"},
        {"zz", "", path("user/zz.toml"), false,
         path("user/zz.toml") + ": id: \"alpha\" is already the id of " + path("user/z.toml")},
    };
    ASSERT_EQ(entries.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].id);
        EXPECT_EQ(entries[i].id, expected[i].id);
        EXPECT_EQ(entries[i].name, expected[i].name);
        EXPECT_EQ(entries[i].file, expected[i].file);
        EXPECT_EQ(entries[i].loaded, expected[i].loaded);
        EXPECT_EQ(entries[i].error, expected[i].error);
        // A profile pointer is set exactly when the entry loaded.
        EXPECT_EQ(entries[i].profile != nullptr, expected[i].loaded);
        if (entries[i].profile) {
            EXPECT_EQ(entries[i].profile->id, expected[i].id);
            EXPECT_EQ(entries[i].profile->sourceFile, expected[i].file);
        }
    }
    // The built-in entry points at the very object builtInProfile() returns.
    EXPECT_EQ(entries[0].profile.get(), &builtInProfile());
}

TEST_F(ProfileFolders, WithoutFoldersOnlyTheBuiltInProfileIsListed) {
    // An empty folder path is skipped like a missing one.
    const auto entries = discoverProfiles({path("nowhere"), ""});
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].id, "default");
    EXPECT_TRUE(entries[0].loaded);
}

// Sets or unsets environment variables for one scope.
class ScopedEnvironment {
public:
    // The old value is saved before the change so the destructor can put it back; a nullopt
    // `value` unsets the variable instead of setting it empty.
    ScopedEnvironment(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* old = getenv(name)) saved_ = old;
        if (value) setenv(name, value->c_str(), 1);
        else unsetenv(name);
    }
    ~ScopedEnvironment() {
        // A variable that was unset before the guard is unset again, not left empty.
        if (saved_) setenv(name_, saved_->c_str(), 1);
        else unsetenv(name_);
    }
    // Copying is deleted so that exactly one destructor restores the variable.
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    // Only the pointer is kept, so the name passed in must outlive the guard.
    const char* name_;
    std::optional<std::string> saved_;
};

TEST(ProfileDirectories, InstalledFolderThenTheUsers) {
    struct Case {
        const char* what;
        std::optional<std::string> xdgDataHome;
        std::optional<std::string> home;
        std::vector<std::string> expected;
    };
    const std::string installed = QUILLMOSS_SITES_DIR;
    // This test's executable lives in <build>/tests/sites: its "prefix" is <build>/tests.
    const std::string besideExecutable =
        (fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "share/quillmoss/sites").string();
    // Only an absolute XDG_DATA_HOME is used; unset, empty or relative values fall back to
    // HOME/.local/share, and with neither variable no user folder is listed.
    const Case cases[] = {
        {"XDG_DATA_HOME", "/data", "/home/u", {"/data/quillmoss/sites"}},
        {"unset", std::nullopt, "/home/u", {"/home/u/.local/share/quillmoss/sites"}},
        {"empty", "", "/home/u", {"/home/u/.local/share/quillmoss/sites"}},
        {"relative", "data", "/home/u", {"/home/u/.local/share/quillmoss/sites"}},
        {"no home either", std::nullopt, std::nullopt, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The guards are destroyed at the end of each pass, in reverse order, so every case starts
        // from the environment as it was before the test.
        ScopedEnvironment xdg("XDG_DATA_HOME", c.xdgDataHome);
        ScopedEnvironment home("HOME", c.home);
        // The folder beside the executable and the installed folder always lead, in that order.
        std::vector<std::string> expected{besideExecutable, installed};
        expected.insert(expected.end(), c.expected.begin(), c.expected.end());
        EXPECT_EQ(profileDirectories(), expected);
    }
    // The compiled-in installed folder must itself end in the share path the other folders use.
    EXPECT_TRUE(installed.ends_with("/share/quillmoss/sites")) << installed;
}

}  // namespace
}  // namespace quillmoss
