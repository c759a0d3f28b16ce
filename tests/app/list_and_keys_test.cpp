// The window as a new user meets it: the row a menu or a key acts on stays in
// sight whatever has the focus, a cell the column cuts shows its whole text
// in a tip, a copy with no row leaves the clipboard alone, and the keyboard
// reaches the list and gets back to the keyword box from anywhere.
#include <QApplication>
#include <QClipboard>
#include <QHelpEvent>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTextDocumentFragment>
#include <QToolTip>
#include <QTreeView>

#include <string>
#include <vector>

#include "window_fixture.h"

namespace quillmoss::testing {
namespace {

class ListAndKeys : public WindowTest {
protected:
    void SetUp() override {
        WindowHandlers handlers;
        // What the tool's own right-click does: a menu for a named row.
        handlers.resultRightClick = [this] {
            if (!cellText(selectedRow(), 0).empty()) popupResultMenu(mousePosition().x, mousePosition().y);
        };
        handlers.copyLink = [this] { ran_.push_back("copyLink row " + std::to_string(selectedRow())); };
        makeWindow(std::move(handlers));
        window().activateWindow();  // window-wide keys need the active window
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window()));
        list_ = get<QTreeView>("超级列表框1");
        keyword_ = get<QLineEdit>("编辑框1");
    }

    void TearDown() override {
        window().resultMenu()->hide();
        WindowTest::TearDown();
    }

    void addRows(int count) {
        for (int i = 0; i < count; ++i) {
            const int32_t row = appendRow();
            setCellText(row, 0, gbk("名称") + toText(i));
            setCellText(row, 1, Text("magnet:?xt=") + toText(i));
        }
    }

    QPoint rowCentre(int row) const { return list_->visualRect(list_->model()->index(row, 0)).center(); }

    // A click through the window system, as a user's would arrive.
    void click(Qt::MouseButton button, int row) {
        QTest::mouseClick(window().windowHandle(), button, {}, list_->viewport()->mapTo(&window(), rowCentre(row)));
    }

    // The colour the list paints a row with, right of its link's text.
    QColor rowColour(int row) const {
        const QImage image = list_->viewport()->grab().toImage();
        const QRect link = list_->visualRect(list_->model()->index(row, 1));
        return image.pixelColor(link.right() - 4, link.center().y());
    }

    QTreeView* list_ = nullptr;
    QLineEdit* keyword_ = nullptr;
    std::vector<std::string> ran_;
};

// The row stays marked when the focus goes elsewhere, and while the menu of
// a right-clicked row is open, that row (not the one selected before) is.
TEST_F(ListAndKeys, TheSelectedRowStaysInSightWithoutTheFocus) {
    addRows(4);
    const QColor base = list_->palette().color(QPalette::Active, QPalette::Base);
    click(Qt::LeftButton, 1);
    ASSERT_EQ(selectedRow(), 1);
    keyword_->setFocus();
    ASSERT_FALSE(list_->hasFocus());
    EXPECT_NE(rowColour(1), base);
    EXPECT_EQ(rowColour(0), base);

    click(Qt::RightButton, 3);
    ASSERT_TRUE(window().resultMenu()->isVisible());
    EXPECT_EQ(selectedRow(), 3);
    EXPECT_NE(rowColour(3), base);
    EXPECT_EQ(rowColour(1), base);
    window().resultMenu()->hide();

    // A right-click below the rows still drops the selection.
    QTest::mouseClick(window().windowHandle(), Qt::RightButton, {},
                      list_->viewport()->mapTo(&window(), rowCentre(3) + QPoint(0, 60)));
    EXPECT_EQ(selectedRow(), -1);
    EXPECT_EQ(rowColour(3), base);
}

// The tip the list shows at a cell, as plain text with the tip's own line
// breaks taken out; empty when no tip shows.
QString tipAt(QTreeView* list, int row, int column) {
    const QPoint at = list->visualRect(list->model()->index(row, column)).center();
    QHelpEvent help(QEvent::ToolTip, at, list->viewport()->mapToGlobal(at));
    QApplication::sendEvent(list->viewport(), &help);
    if (!QToolTip::isVisible()) return {};
    return QTextDocumentFragment::fromHtml(QToolTip::text())
        .toPlainText()
        .remove(QLatin1Char('\n'))
        .remove(QChar(0x2028));
}

TEST_F(ListAndKeys, ACellTheColumnCutsShowsItsWholeTextInATip) {
    const std::string longName = "演唱会 Concert 1080p " + std::string(40, 'x') + " 第二版 <b>&amp;</b>";
    const std::string longLink = "magnet:?xt=urn:btih:" + std::string(40, 'A') + "&dn=" + std::string(200, 'n');
    const struct {
        const char* name;
        std::string text;
        int column;
        bool cut;
    } cells[] = {
        {"a name that fits", "短名", 0, false},
        {"a link that fits", "magnet:?xt=1", 1, false},
        {"a cut name, markup and all", longName, 0, true},
        {"a cut link", longLink, 1, true},
    };
    for (const auto& cell : cells) {
        SCOPED_TRACE(cell.name);
        clearRows();
        const int32_t row = appendRow();
        setCellText(row, cell.column, gbk(cell.text));
        QToolTip::hideText();
        QTRY_VERIFY(!QToolTip::isVisible());
        EXPECT_EQ(tipAt(list_, row, cell.column), cell.cut ? QString::fromStdString(cell.text) : QString());
    }
}

TEST_F(ListAndKeys, CopyWithNoRowSelectedLeavesTheClipboardAsItWas) {
    addRows(3);
    QGuiApplication::clipboard()->setText(QStringLiteral("the user's own text"));
    list_->setFocus();
    QTest::keyClick(list_, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("the user's own text"));
    EXPECT_TRUE(ran_.empty());

    click(Qt::LeftButton, 2);
    QTest::keyClick(list_, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(ran_, std::vector<std::string>{"copyLink row 2"});
}

// Down from the keyword box, Tab and Shift+Tab all arrive in the list with a
// row selected: the one marked there before, or else the first.
TEST_F(ListAndKeys, TheKeyboardArrivesInTheListWithARowSelected) {
    const struct {
        const char* what;
        const char* from;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        int marked;  // -1: no row marked
        int selected;
    } cases[] = {
        {"Down from the keyword box", "编辑框1", Qt::Key_Down, {}, -1, 0},
        {"Tab from the search button", "按钮1", Qt::Key_Tab, {}, -1, 0},
        {"Tab to a marked row", "按钮1", Qt::Key_Tab, {}, 2, 2},
        {"Shift+Tab from the first-page button", "按钮4", Qt::Key_Backtab, Qt::ShiftModifier, 1, 1},
    };
    addRows(4);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        list_->selectionModel()->clear();
        if (c.marked >= 0) {
            list_->selectionModel()->setCurrentIndex(list_->model()->index(c.marked, 0), QItemSelectionModel::NoUpdate);
        }
        ASSERT_EQ(selectedRow(), -1);
        QWidget* from = get<QWidget>(c.from);
        from->setFocus();
        QTest::keyClick(from, c.key, c.modifiers);
        EXPECT_EQ(QApplication::focusWidget(), list_);
        EXPECT_EQ(selectedRow(), c.selected);
    }

    // With nothing listed, Down leaves the focus where it is.
    clearRows();
    keyword_->setFocus();
    QTest::keyClick(keyword_, Qt::Key_Down);
    EXPECT_EQ(QApplication::focusWidget(), keyword_);
}

TEST_F(ListAndKeys, EachKeyForTheKeywordBoxReturnsThereWithItsTextSelected) {
    addRows(2);
    keyword_->setText(QStringLiteral("old keyword"));
    const struct {
        const char* what;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        const char* from;
    } cases[] = {
        {"Ctrl+L", Qt::Key_L, Qt::ControlModifier, "超级列表框1"},
        {"Ctrl+F", Qt::Key_F, Qt::ControlModifier, "按钮2"},
        {"F6", Qt::Key_F6, {}, "超级列表框1"},
        {"Alt+D", Qt::Key_D, Qt::AltModifier, "按钮1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QWidget* from = get<QWidget>(c.from);
        from->setFocus();
        ASSERT_EQ(QApplication::focusWidget(), from);
        QTest::keyClick(from, c.key, c.modifiers);
        EXPECT_EQ(QApplication::focusWidget(), keyword_);
        EXPECT_EQ(keyword_->selectedText(), QStringLiteral("old keyword"));
    }
}

// Each control tells its keys where the pointer rests on it.
TEST_F(ListAndKeys, TipsNameTheKeys) {
    const struct {
        const char* control;
        std::vector<const char*> words;
    } tips[] = {
        {"编辑框1", {"回车键", "下方向键", "Ctrl+L", "Ctrl+F", "F6", "Alt+D", "右键菜单", "“站点”"}},
        {"按钮1", {"回车键", "Esc"}},
        {"按钮4", {"Alt+Home"}},
        {"按钮3", {"Alt+左方向键"}},
        {"按钮2", {"Alt+右方向键"}},
    };
    for (const auto& tip : tips) {
        const QString text = get<QWidget>(tip.control)->toolTip();
        for (const char* words : tip.words) EXPECT_TRUE(text.contains(qs(words))) << tip.control << ": " << words;
    }
}

}  // namespace
}  // namespace quillmoss::testing
