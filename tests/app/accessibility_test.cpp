// What a screen reader is told about the window: a name and a description
// for every control, and an event when the page label or the status box
// changes what it shows.
#include <QAccessible>
#include <QMenu>

#include <algorithm>
#include <set>
#include <vector>

#include "window_fixture.h"

namespace quillmoss::testing {
namespace {

using AccessibilityTest = WindowTest;

bool holdsChinese(const QString& text) {
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF; });
}

TEST_F(AccessibilityTest, EveryControlHasANameAndADescriptionInChinese) {
    std::vector<QWidget*> widgets{&window(), window().resultMenu()};
    for (const char* name : {"标签1", "编辑框1", "按钮1", "超级列表框1", "按钮4", "标签2", "标签3", "按钮3", "按钮2",
                             "简单超文本框1", "超文本浏览框1", "按钮6"})
        widgets.push_back(get<QWidget>(name));
    std::set<QString> names;
    for (QWidget* widget : widgets) {
        SCOPED_TRACE(widget->objectName().toStdString());
        EXPECT_TRUE(holdsChinese(widget->accessibleName())) << widget->accessibleName().toStdString();
        EXPECT_TRUE(holdsChinese(widget->accessibleDescription())) << widget->accessibleDescription().toStdString();
        names.insert(widget->accessibleName());
    }
    EXPECT_EQ(names.size(), widgets.size()) << "two controls share a name";
}

// What a screen reader reads follows the captions. (The change events that
// tell it to read again are sent by Qt itself, and only when a platform
// accessibility bridge is active, which the test platforms are not.)
TEST_F(AccessibilityTest, PageLabelAndStatusBoxReadWhatTheyShow) {
    QAccessibleInterface* label = QAccessible::queryAccessibleInterface(get<QWidget>("标签2"));
    QAccessibleInterface* status = QAccessible::queryAccessibleInterface(get<QWidget>("简单超文本框1"));
    ASSERT_NE(label, nullptr);
    ASSERT_NE(status, nullptr);

    setPageCaption(Text(" 3/25 "));
    EXPECT_EQ(label->text(QAccessible::Name), qs("页码 3/25"));
    setPageCaption(Text("  "));
    EXPECT_EQ(label->text(QAccessible::Name), qs("页码"));

    setStatusContent(toBytes(gbk("搜索完成：本页共有资源10个")), StatusFormat::plainText);
    EXPECT_EQ(status->text(QAccessible::Name), qs("状态"));
    EXPECT_EQ(status->text(QAccessible::Value), qs("搜索完成：本页共有资源10个"));
}

}  // namespace
}  // namespace quillmoss::testing
