// The site chosen in the window, remembered from one launch to the next in a
// state folder of the test's own. Each launch is the whole tool in a process
// of its own: this program starts itself once per launch ("launch" mode),
// with the environment the case gives.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/main_window.h"
#include "sites/profile_catalogue.h"
#include "tool_wiring.h"

namespace quillmoss {
namespace {

namespace fs = std::filesystem;

// Launch mode: `self launch ACTION [tool arguments]`. ACTION "look" only
// looks; "choose:ID" picks ID in the keyword box's 站点 menu (ID 全部站点:
// every site). Prints the sites chosen when the window showed (their ids
// joined by commas) and the title, then closes the window.
int launch(int argc, char** argv) {
    const std::string action = argv[2];
    std::vector<std::string> arguments(argv + 3, argv + argc);
    std::string shownSite;
    QString title;
    const int status = testing::runTool(
        arguments,
        [&](MainWindow& window, testing::DesktopRecorder&) {
            for (const auto& profile : chosenProfiles()) shownSite += (shownSite.empty() ? "" : ",") + profile->id;
            if (action.rfind("choose:", 0) == 0) {
                std::unique_ptr<QMenu> menu(window.makeKeywordMenu());
                const QString id = QString::fromStdString(action.substr(7));
                if (auto* item = menu->findChild<QMenu*>(QStringLiteral("站点"))->findChild<QAction*>(id)) item->trigger();
            }
            window.close();
        },
        &title);
    std::printf("site=%s\ntitle=%s\n", shownSite.c_str(), title.toUtf8().constData());
    return status;
}

struct Launched {
    int status = -1;
    std::string output;
};

// Runs one launch of this program with `environment` and little else, so
// that nothing of the user's own choices reaches it, and waits for it to end.
Launched runLaunch(const std::string& action, const std::vector<std::string>& arguments,
                   const std::vector<std::string>& environment) {
    std::vector<std::string> argv{"/proc/self/exe", "launch", action};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<std::string> env = environment;
    env.emplace_back("QT_QPA_PLATFORM=offscreen");
    for (const char* name : {"PATH", "HOME", "LANG", "TMPDIR", "XDG_RUNTIME_DIR"}) {
        if (const char* value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
    }
    std::vector<char*> argvp, envp;
    for (std::string& a : argv) argvp.push_back(a.data());
    argvp.push_back(nullptr);
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    int out[2];
    if (pipe(out) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argvp.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    Launched launched;
    if (spawned != 0) {
        close(out[0]);
        return launched;
    }
    char buffer[4096];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) launched.output.append(buffer, static_cast<size_t>(n));
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    launched.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return launched;
}

std::string fileText(const fs::path& path) {
    std::ifstream file(path);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

void writeFile(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

TEST(SiteMemory, TheSiteChosenInTheWindowIsTheNextLaunchsUnlessAnotherIsNamed) {
    char pattern[] = "/tmp/quillmoss-site-memory-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path root = pattern;
    const fs::path state = root / "state", config = root / "config", data = root / "data";
    const fs::path fileConfig = root / "file-config";
    fs::create_directories(state);
    fs::create_directories(config);
    fs::create_directories(data / "quillmoss/sites");
    fs::copy_file(QUILLMOSS_SHIPPED_SITES_DIR "/demo-table.toml", data / "quillmoss/sites/demo-table.toml");
    writeFile(fileConfig / "quillmoss/quillmoss.conf", "site=default\n");
    const fs::path severalConfig = root / "several-config";
    writeFile(severalConfig / "quillmoss/quillmoss.conf", "site=demo-table, default\n");
    const std::vector<std::string> home{"XDG_STATE_HOME=" + state.string(), "XDG_CONFIG_HOME=" + config.string(),
                                        "XDG_DATA_HOME=" + data.string()};
    // The case's own variable first: the first of a name is the one read.
    const auto with = [&home](const std::string& extra) {
        std::vector<std::string> env{extra};
        env.insert(env.end(), home.begin(), home.end());
        return env;
    };
    const fs::path memory = state / "quillmoss/site";

    struct Case {
        const char* what;
        std::string action;
        std::vector<std::string> arguments;
        std::vector<std::string> environment;
        const char* shownSite;  // chosen when the window showed
        const char* remembered;  // the file's text afterwards; nullptr: no file
    };
    const Case cases[] = {
        {"nothing remembered yet", "choose:demo-table", {}, home, "default", "demo-table\n"},
        {"the next launch", "look", {}, home, "demo-table", "demo-table\n"},
        {"the command line wins", "look", {"--site", "default"}, home, "default", "demo-table\n"},
        {"the variable wins", "look", {}, with("QUILLMOSS_SITE=default"), "default", "demo-table\n"},
        {"an empty variable names nothing", "look", {}, with("QUILLMOSS_SITE="), "demo-table", "demo-table\n"},
        {"the settings file wins", "look", {}, with("XDG_CONFIG_HOME=" + fileConfig.string()), "default",
         "demo-table\n"},
        {"the built-in site is remembered too", "choose:default", {}, home, "demo-table", "default\n"},
        {"and comes back", "look", {}, home, "default", "default\n"},
        {"every site at once", "choose:全部站点", {}, home, "default", "default,demo-table\n"},
        {"several come back together", "look", {}, home, "default,demo-table", "default,demo-table\n"},
        {"several named, in the menu's order", "look", {"--site", "demo-table,default"}, home, "default,demo-table",
         "default,demo-table\n"},
        {"several in the settings file", "look", {}, with("XDG_CONFIG_HOME=" + severalConfig.string()),
         "default,demo-table", "default,demo-table\n"},
        {"back to one", "choose:default", {}, home, "default,demo-table", "default\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Launched launched = runLaunch(c.action, c.arguments, c.environment);
        ASSERT_EQ(launched.status, 0) << launched.output;
        EXPECT_NE(launched.output.find(std::string("site=") + c.shownSite + "\n"), std::string::npos) << launched.output;
        if (std::string(c.shownSite) == "demo-table") {
            EXPECT_NE(launched.output.find("title=Quillmoss 演示站（表格版） "), std::string::npos) << launched.output;
        }
        if (std::string(c.shownSite) == "default,demo-table") {
            EXPECT_NE(launched.output.find("title=Quillmoss 默认站点 + 演示站（表格版）"), std::string::npos)
                << launched.output;
        }
        EXPECT_EQ(fileText(memory), c.remembered);
    }

    // One unknown site in a list refuses the whole choice, as one alone does.
    EXPECT_EQ(runLaunch("look", {"--site", "default,gone-profile"}, home).status, 2);

    // A remembered site that is gone, or a file that is not ours: the
    // built-in site, and the tool starts as usual.
    for (const char* text : {"gone-profile\n", "../../etc/passwd\n", "", "default,gone-profile\n", "default,,\n"}) {
        SCOPED_TRACE(text);
        writeFile(memory, text);
        const Launched launched = runLaunch("look", {}, home);
        ASSERT_EQ(launched.status, 0) << launched.output;
        EXPECT_NE(launched.output.find("site=default\n"), std::string::npos) << launched.output;
    }

    // The settings file was never written; the state folder holds the one file.
    EXPECT_TRUE(fs::is_empty(config));
    EXPECT_EQ(fileText(fileConfig / "quillmoss/quillmoss.conf"), "site=default\n");
    std::vector<std::string> kept;
    for (const auto& entry : fs::recursive_directory_iterator(state))
        kept.push_back(entry.path().lexically_relative(state).string());
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(kept, (std::vector<std::string>{"quillmoss", "quillmoss/site"}));
    fs::remove_all(root);
}

}  // namespace
}  // namespace quillmoss

int main(int argc, char** argv) {
    if (argc >= 3 && std::string(argv[1]) == "launch") return quillmoss::launch(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
