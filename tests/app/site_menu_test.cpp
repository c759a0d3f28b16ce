// The keyword box's "站点" menu: the profiles offered, the current one
// checked, and a choice that reaches the next search and the title.
#include <QAction>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QMenu>

#include <memory>

#include "app/site_profiles.h"
#include "sites/profile_catalogue.h"
#include "sites/profile_loader.h"
#include "window_fixture.h"

namespace quillmoss::testing {
namespace {

class SiteMenu : public WindowTest {
protected:
    void SetUp() override {
        auto table = std::make_shared<SiteProfile>(builtInProfile());
        table->id = "table";
        table->name = "表格站";
        table->sourceFile = "/sites/table.toml";
        table->baseAddress = Text("http://table.example:8080/t");
        table_ = table;
        setSiteChoices({chosenProfile(), table});
        WindowTest::SetUp();
    }
    void TearDown() override {
        WindowTest::TearDown();
        chooseProfile(nullptr);
        setSiteChoices({});
    }

    // The submenu's sites as (id, ticked), read from a fresh menu.
    std::vector<std::pair<QString, bool>> siteItems() {
        std::unique_ptr<QMenu> menu(window().makeKeywordMenu());
        const auto* sites = menu->findChild<QMenu*>(QStringLiteral("站点"));
        EXPECT_NE(sites, nullptr);
        if (sites == nullptr) return {};
        EXPECT_EQ(sites->title(), QStringLiteral("站点"));
        std::vector<std::pair<QString, bool>> items;
        for (const QAction* item : sites->actions()) {
            if (item->isCheckable()) items.emplace_back(item->objectName(), item->isChecked());
        }
        return items;
    }

    std::shared_ptr<const SiteProfile> table_;

    static std::vector<std::string> chosenIds() {
        std::vector<std::string> ids;
        for (const auto& profile : chosenProfiles()) ids.push_back(profile->id);
        return ids;
    }

    void choose(const char* id) {
        std::unique_ptr<QMenu> menu(window().makeKeywordMenu());
        auto* item = menu->findChild<QMenu*>(QStringLiteral("站点"))->findChild<QAction*>(qs(id));
        ASSERT_NE(item, nullptr);
        item->trigger();
    }
};

TEST_F(SiteMenu, ListsTheProfilesAndAChoiceReachesSearchesAndTheTitle) {
    const QString builtInTitle = window().windowTitle();
    EXPECT_EQ(builtInTitle, titleNaming(QString::fromStdU16String(gbkToUtf16(builtInProfile().baseAddress))));
    using Items = std::vector<std::pair<QString, bool>>;
    EXPECT_EQ(siteItems(), (Items{{qs("default"), true}, {qs("table"), false}}));

    choose("table");
    EXPECT_EQ(chosenProfile()->id, "table");
    EXPECT_EQ(window().windowTitle(), titleNaming(qs("表格站 http://table.example:8080/t")));
    EXPECT_EQ(siteItems(), (Items{{qs("default"), false}, {qs("table"), true}}));

    choose("default");
    EXPECT_EQ(chosenProfile()->id, "default");
    EXPECT_EQ(window().windowTitle(), builtInTitle);
}

// Ctrl and a click add a site to those searched together, or take one away
// (never the last); "全部站点" ticks every one; a plain click goes back to
// one site. The sites keep the menu's order and the title names them.
TEST_F(SiteMenu, SeveralSitesAreChosenTogetherInTheMenusOrder) {
    using Items = std::vector<std::pair<QString, bool>>;
    const QString builtInTitle = window().windowTitle();
    using Ids = std::vector<std::string>;

    window().chooseSite(table_, true);
    EXPECT_EQ(chosenIds(), (Ids{"default", "table"}));
    EXPECT_EQ(siteItems(), (Items{{qs("default"), true}, {qs("table"), true}}));
    EXPECT_EQ(window().windowTitle(), titleNaming(qs("默认站点 + 表格站")));

    window().chooseSite(chosenProfiles().front(), true);
    EXPECT_EQ(chosenIds(), (Ids{"table"}));
    EXPECT_EQ(window().windowTitle(), titleNaming(qs("表格站 http://table.example:8080/t")));
    window().chooseSite(table_, true);
    EXPECT_EQ(chosenIds(), (Ids{"table"}));

    std::unique_ptr<QMenu> menu(window().makeKeywordMenu());
    auto* all = menu->findChild<QMenu*>(QStringLiteral("站点"))->findChild<QAction*>(QStringLiteral("全部站点"));
    ASSERT_NE(all, nullptr);
    all->trigger();
    EXPECT_EQ(chosenIds(), (Ids{"default", "table"}));

    choose("default");
    EXPECT_EQ(chosenIds(), (Ids{"default"}));
    EXPECT_EQ(window().windowTitle(), builtInTitle);
}

// The box keeps its own editing items above the submenu.
TEST_F(SiteMenu, KeepsTheEditBoxItems) {
    std::unique_ptr<QMenu> menu(window().makeKeywordMenu());
    int editItems = 0;
    for (const QAction* item : menu->actions()) {
        if (!item->isSeparator() && item->menu() == nullptr) ++editItems;
    }
    EXPECT_GT(editItems, 0);
    EXPECT_NE(menu->actions().back()->menu(), nullptr);
}

// Without a profile named at start-up, the folders are read when the menu is
// first built, and what they hold is offered.
TEST_F(SiteMenu, ReadsTheFoldersWhenNoProfileWasNamedAtStartUp) {
    QTemporaryDir dataHome;
    ASSERT_TRUE(dataHome.isValid());
    ASSERT_TRUE(QDir(dataHome.path()).mkpath(QStringLiteral("quillmoss/sites")));
    QFile file(dataHome.filePath(QStringLiteral("quillmoss/sites/mine.toml")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("schema = 1\nid = \"mine\"\nname = \"Mine\"\naddress = \"http://127.0.0.1:1\"\n"
               "[query]\nfirst_page = \"/s?q={keyword}\"\nother_pages = \"/s?q={keyword}&p={page}\"\n"
               "[rows]\nrow = \"//tr\"\n[rows.name]\n[rows.link]\n[rows.details]\n");
    file.close();
    const QByteArray saved = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", dataHome.path().toLocal8Bit());
    setSiteChoices({});
    const auto items = siteItems();
    qputenv("XDG_DATA_HOME", saved);
    ASSERT_GE(items.size(), 2u);
    EXPECT_EQ(items.front(), std::make_pair(qs("default"), true));
    EXPECT_EQ(items.back(), std::make_pair(qs("mine"), false));
}

}  // namespace
}  // namespace quillmoss::testing
