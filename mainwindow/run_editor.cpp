#include "mainwindow/run_editor.h"

#include "mainwindow/Unit1.h"

#include <QApplication>
#include <QIcon>

void RunEditor(const QString& bankPath) {
    TForm1 form(nullptr, TForm1::Frame::AfterSelection);
    form.FormCreate(bankPath);
    // After the selection, which they would only delay: the window's
    // settings, and the icon, whose theme look-up reads the icon theme's
    // whole index (desktops that match windows to their menu entry by the
    // desktop file name show the icon for the selection all the same).
    form.restoreWindowSettings();
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("tiku")));
    form.show();
    QApplication::exec();
}
