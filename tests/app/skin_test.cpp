/*
 * Checks the skins three ways: each built-in skin builds into a well-formed definition, parseSkin
 * accepts a correct file and rejects each malformed one, and window creation attaches the start-up
 * skin. builtInSkin(n) yields raw bytes for indices 1 to kSkinCount and nothing outside that
 * range. parseSkin turns those bytes into an optional SkinDefinition of name, colours and style
 * sheet. attachSkin changes the application palette and style sheet, and attachedSkin reports the
 * current index, with 0 meaning none.
 */
#include <QApplication>
#include <QLabel>
#include <QPalette>
#include <QTextBrowser>

#include <set>

#include "app/application.h"
#include "app/skin.h"
#include "session/search_state.h"
#include "window_fixture.h"

namespace quillmoss::testing {
namespace {

// Collecting the names in a set means a set size equal to kSkinCount shows that no two skins share
// a name. Indices 0 and kSkinCount + 1 bracket the valid range.
TEST(BuiltInSkins, AllThirtyThreeAreWellFormed) {
    std::set<std::string> names;
    for (int32_t n = 1; n <= kSkinCount; ++n) {
        SCOPED_TRACE(n);
        const ByteBuffer skin = builtInSkin(n);
        ASSERT_GE(skin.size(), 4);
        EXPECT_EQ(skin.view().substr(0, 4), ".SHE");
        const std::optional<SkinDefinition> definition = parseSkin(skin.view());
        ASSERT_TRUE(definition.has_value());
        EXPECT_FALSE(definition->colors.empty());
        EXPECT_FALSE(definition->styleSheet.empty());
        names.insert(definition->name);
    }
    EXPECT_EQ(names.size(), static_cast<size_t>(kSkinCount));
    EXPECT_TRUE(builtInSkin(0).empty());
    EXPECT_TRUE(builtInSkin(kSkinCount + 1).empty());
}

TEST(SkinFormat, ParsesEntriesAndRefusesAnythingMalformed) {
    // The sample mixes CRLF endings, a comment and a blank line. "disabled:button-text" splits
    // into a group and a role, while "window" with no colon gets an empty group.
    const std::string good =
        ".SHE 1\r\n# comment\r\nname Test skin\r\n\r\ncolor window #D4D0C8\r\n"
        "color disabled:button-text #808080\r\nstyle QPushButton {\r\nstyle   border: 1px solid #000; }\r\n";
    const std::optional<SkinDefinition> skin = parseSkin(good);
    ASSERT_TRUE(skin.has_value());
    EXPECT_EQ(skin->name, "Test skin");
    ASSERT_EQ(skin->colors.size(), 2u);
    EXPECT_EQ(skin->colors[0].role, "window");
    EXPECT_EQ(skin->colors[0].group, "");
    EXPECT_EQ(skin->colors[0].rgb, 0xD4D0C8u);
    EXPECT_EQ(skin->colors[1].group, "disabled");
    // The spaces after "style" are dropped, and the lines are joined with "\n" rather than CRLF.
    EXPECT_EQ(skin->styleSheet, "QPushButton {\nborder: 1px solid #000; }\n");

    // The zero-byte case passes length 15, which covers everything through "b". This keeps the
    // embedded zero byte, where the const char* constructor would stop at it.
    const struct {
        const char* why;
        std::string bytes;
    } bad[] = {
        {"no magic", "SHE 1\nname x\n"},
        {"other version", ".SHE 2\nname x\n"},
        {"magic only", ".SHE"},
        {"no name", ".SHE 1\ncolor window #ffffff\n"},
        {"two names", ".SHE 1\nname a\nname b\n"},
        {"unknown entry", ".SHE 1\nname x\nfont Arial\n"},
        {"short colour", ".SHE 1\nname x\ncolor window #fff\n"},
        {"colour without #", ".SHE 1\nname x\ncolor window ffffff\n"},
        {"bad hex digit", ".SHE 1\nname x\ncolor window #ffffgf\n"},
        {"unknown role", ".SHE 1\nname x\ncolor frame #ffffff\n"},
        {"unknown group", ".SHE 1\nname x\ncolor hover:window #ffffff\n"},
        {"colour without value", ".SHE 1\nname x\ncolor window\n"},
        {"style reads a file", ".SHE 1\nname x\nstyle QWidget { background: URL(/tmp/a.png); }\n"},
        {"style imports", ".SHE 1\nname x\nstyle @import \"a.css\";\n"},
        {"unbalanced braces", ".SHE 1\nname x\nstyle QWidget { color: red;\n"},
        {"closing brace first", ".SHE 1\nname x\nstyle } QWidget {\n"},
        {"broken UTF-8", ".SHE 1\nname \xC3\x28\n"},
        {"control byte", ".SHE 1\nname a\x01" "b\n"},
        {"zero byte", std::string(".SHE 1\nname a\0b\n", 15)},
    };
    for (const auto& c : bad) EXPECT_FALSE(parseSkin(c.bytes).has_value()) << c.why;
}

// The window is built with empty wiring. The first checks show that out-of-range indices change
// nothing and that no skin counts as attached.
TEST(SkinAttachment, CreationCompleteSetsPageOneAndSkinNineKeepingFixedColours) {
    MainWindow window({});
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QColor defaultWindow = QApplication::palette().color(QPalette::Window);

    EXPECT_FALSE(attachSkin(0));  // not a skin: the look stays
    EXPECT_FALSE(attachSkin(kSkinCount + 1));
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), defaultWindow);
    EXPECT_EQ(attachedSkin(), 0);

    // Creation resets the search state to page 1 with no pages or text, and attaches kStartupSkin.
    // That skin must match skin 9's ungrouped "window" colour.
    onMainWindowCreated();
    {
        std::lock_guard lock(searchStateMutex());
        EXPECT_EQ(searchState().currentPage, 1);
        EXPECT_EQ(searchState().totalPages, 0);
        EXPECT_TRUE(searchState().pageText.empty());
        EXPECT_TRUE(searchState().resultNames.empty());
    }
    EXPECT_EQ(attachedSkin(), kStartupSkin);
    const std::optional<SkinDefinition> nine = parseSkin(builtInSkin(9).view());
    ASSERT_TRUE(nine.has_value());
    for (const SkinColor& color : nine->colors) {
        if (color.role == "window" && color.group.empty()) {
            EXPECT_EQ(QApplication::palette().color(QPalette::Window), QColor(QRgb(color.rgb)));
        }
    }
    EXPECT_NE(QApplication::palette().color(QPalette::Window), defaultWindow);
    EXPECT_FALSE(qApp->styleSheet().isEmpty());

    // Whatever the skin, the status box stays pale yellow and the page label blue.
    auto* status = control<QTextBrowser>(window, "简单超文本框1");
    auto* label = control<QLabel>(window, "标签2");
    label->setText(QStringLiteral("1/9"));
    QCoreApplication::processEvents();
    const QImage box = status->grab().toImage();
    // The pixel 20 from the right and 8 from the bottom sits in the box's background, away from
    // its text.
    EXPECT_EQ(box.pixelColor(box.width() - 20, box.height() - 8), QColor(0xFB, 0xED, 0xBB));
    label->ensurePolished();
    EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor(0, 136, 255));
    // The strongest stroke of the caption (least red) is the blue blended
    // with the background by the smoothing of the glyph edges.
    const QImage caption = label->grab().toImage();
    // The corner pixel is taken as the label's background. The scan then keeps the pixel with the
    // least red, where the blue ink covers most.
    const QColor background = caption.pixelColor(0, 0);
    QColor strongest = background;
    for (int y = 0; y < caption.height(); ++y) {
        for (int x = 0; x < caption.width(); ++x) {
            if (caption.pixelColor(x, y).red() < strongest.red()) strongest = caption.pixelColor(x, y);
        }
    }
    ASSERT_LT(strongest.red(), background.red() / 2) << "no caption drawn";
    // The ink's red is 0, so red falls in proportion to coverage. For example, a background red of
    // 240 and a strongest red of 24 give ink 0.9. Green must then be 136 × 0.9 plus 0.1 of the
    // background's green, within 6.
    const double ink = 1.0 - strongest.red() / static_cast<double>(background.red());
    EXPECT_NEAR(strongest.green(), 136 * ink + background.green() * (1 - ink), 6);
    EXPECT_NEAR(strongest.blue(), 255 * ink + background.blue() * (1 - ink), 6);
}

}  // namespace
}  // namespace quillmoss::testing
