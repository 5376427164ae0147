// The editor's entry: the application object, the main window, the event loop.
#include "mainwindow/run_editor.h"
#include "platform/dialogs.h"
#include "platform/input_method.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include <exception>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("tiku-editor"));
    QApplication::setOrganizationName(QStringLiteral("tiku"));  // where QSettings keeps the window's size
    // Chinese text in one sans-serif font in every window, whatever other
    // CJK fonts (a serif one among them) are installed.
    platform::UseChineseSansFont();

    // Every text the author sees is Chinese, also Qt's own: the buttons of
    // message boxes (确定, 是, 否) and the file dialog of the import.
    QTranslator qtTexts;
    if (qtTexts.load(QStringLiteral("qtbase_zh_CN"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&qtTexts);

    // The installed menu entry and icon (tiku-editor.desktop, tiku.svg): the
    // desktop matches the window to its entry by this name.
    QGuiApplication::setDesktopFileName(QStringLiteral("tiku-editor"));
    // Without its input method's Qt plug-in the editor would take no Chinese
    // input and say nothing: name the package once, before anything else.
    const QString inputMethodHint = platform::InputMethodHintForThisSession();
    if (!inputMethodHint.isEmpty()) platform::ShowMessage(nullptr, inputMethodHint);

    try {
        // `tiku-editor PATH.tiku` opens that bank without the selection.
        const QStringList arguments = QApplication::arguments();
        RunEditor(arguments.size() > 1 ? arguments.at(1) : QString());
    } catch (const std::exception& e) {
        platform::ReportError(nullptr, QString::fromLocal8Bit(e.what()));
    } catch (...) {
        platform::ReportError(nullptr, QString());
    }
    return 0;
}
