// A second yardstick: the empty window of the same size with one Chinese
// caption in the tool's Song typeface. The empty window draws no text, so it
// never loads fontconfig, FreeType, HarfBuzz or a CJK font; this one pays for
// them as any window with Chinese captions must, and nothing else.
#include <QApplication>
#include <QFont>
#include <QLabel>
#include <QStringList>
#include <QWidget>

#include "app/main_window.h"

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QFont::insertSubstitutions(QStringLiteral("宋体"), {QStringLiteral("AR PL UMing CN")});
    QWidget window;
    window.setWindowTitle(QStringLiteral("Captioned window"));
    window.setFixedSize(quillmoss::kClientWidth, quillmoss::kClientHeight);
    QLabel caption(QStringLiteral("关键字："), &window);
    QFont font(QStringLiteral("宋体"));
    font.setPixelSize(12);
    caption.setFont(font);
    caption.move(6, 6);
    window.show();
    return QApplication::exec();
}
