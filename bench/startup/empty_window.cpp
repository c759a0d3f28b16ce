// The yardstick for the tool's start-up: an empty top-level Qt Widgets window
// with the main window's client size, and nothing else.
#include <QApplication>
#include <QWidget>

#include "app/main_window.h"

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Empty window"));
    window.setFixedSize(quillmoss::kClientWidth, quillmoss::kClientHeight);
    window.show();
    return QApplication::exec();
}
