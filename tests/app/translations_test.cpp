// Qt's own texts follow the locale, so the keyword box's edit menu is Chinese
// on a Chinese desktop, like every caption of the window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QMenu>

#include <memory>

#include "app/application.h"

namespace quillmoss::testing {
namespace {

QStringList menuTexts() {
    QLineEdit box;
    const std::unique_ptr<QMenu> menu(box.createStandardContextMenu());
    QStringList texts;
    for (const QAction* action : menu->actions())
        if (!action->isSeparator()) texts << action->text();
    return texts;
}

TEST(QtTranslations, TheEditMenuSpeaksTheLocalesLanguage) {
    const QStringList english = menuTexts();
    ASSERT_TRUE(english.join(QLatin1Char(' ')).contains(QStringLiteral("Copy"))) << english.join(QLatin1Char('|')).toStdString();

    ASSERT_TRUE(installQtTranslations(*qApp, QLocale(QLocale::Chinese, QLocale::China)));
    const QString chinese = menuTexts().join(QLatin1Char('|'));
    EXPECT_TRUE(chinese.contains(QStringLiteral("复制"))) << chinese.toStdString();
    EXPECT_TRUE(chinese.contains(QStringLiteral("粘贴"))) << chinese.toStdString();
    EXPECT_FALSE(chinese.contains(QStringLiteral("Copy"))) << chinese.toStdString();

    // A locale Qt has no texts for keeps the English ones.
    EXPECT_FALSE(installQtTranslations(*qApp, QLocale(QLocale::Esperanto)));
}

}  // namespace
}  // namespace quillmoss::testing
