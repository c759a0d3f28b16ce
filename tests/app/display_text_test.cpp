// Names and details as the window shows them: a bidirectional control in a
// page's text reorders nothing outside itself.
#include <gtest/gtest.h>

#include <QTextLayout>
#include <QTextLine>

#include <string>
#include <vector>

#include "display_text.h"
#include "text/codepage.h"

namespace quillmoss {
namespace {

const QString kIsolate(QChar(0x2068));
const QString kPop(QChar(0x2069));
const QString kRlo(QChar(0x202E));
const QString kRli(QChar(0x2067));

Text gbk(const QString& text) { return gbkFromUtf8(text.toStdString()); }

// Where each character of `wanted` (in order) is shown along the line, left to right.
std::vector<qreal> shownAt(const QString& text, const QString& wanted) {
    QTextLayout layout(text);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(10000);
    layout.endLayout();
    std::vector<qreal> x;
    qsizetype from = 0;
    for (const QChar c : wanted) {
        const qsizetype at = text.indexOf(c, from);
        x.push_back(line.cursorToX(static_cast<int>(at)));
        from = at + 1;
    }
    return x;
}

TEST(DisplayText, EachControlIsIsolated) {
    const struct {
        const char* what;
        QString page;
        QString shown;
    } cases[] = {
        {"override", QStringLiteral("clip") + kRlo + QStringLiteral("4pm.exe"),
         QStringLiteral("clip") + kIsolate + kRlo + kPop + QStringLiteral("4pm.exe")},
        {"isolate and its closing", QStringLiteral("a") + kRli + QStringLiteral("b") + kPop + QStringLiteral("c"),
         QStringLiteral("a") + kIsolate + kRli + kPop + kPop + QStringLiteral("b") + kIsolate + kPop +
             QStringLiteral("c")},
        {"none", QStringLiteral("流浪地球 2"), QStringLiteral("流浪地球 2")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(displayString(gbk(c.page)), c.shown) << c.what;
        EXPECT_EQ(displayHtml(gbk(c.page)), c.shown) << c.what;
    }
    // In HTML also as references, which the HTML reader would decode.
    EXPECT_EQ(displayHtml(Text("x&#x202E;y&#8238z&#x41;&amp;")),
              QStringLiteral("x") + kIsolate + kRlo + kPop + QStringLiteral("y") + kIsolate + kRlo + kPop +
                  QStringLiteral("z&#x41;&amp;"));
    EXPECT_EQ(displayString(Text("x&#x202E;y")), QStringLiteral("x&#x202E;y"));
}

TEST(DisplayText, AnOverrideInANameNoLongerReversesWhatFollowsIt) {
    const QString spoof = QStringLiteral("clip") + kRlo + QStringLiteral("4pm.exe");
    // Unisolated, the override shows "pm.exe" (after the run's first place)
    // right to left.
    const std::vector<qreal> raw = shownAt(spoof, QStringLiteral("4pm.exe"));
    EXPECT_GT(raw[1], raw.back());
    const std::vector<qreal> shown = shownAt(displayString(gbk(spoof)), QStringLiteral("clip4pm.exe"));
    for (size_t i = 1; i < shown.size(); ++i) EXPECT_LT(shown[i - 1], shown[i]) << i;
}

}  // namespace
}  // namespace quillmoss
