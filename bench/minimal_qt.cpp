// The floor of the process-level figures: a Qt program that shows an empty
// dialog and nothing else, or (with --list) a window of the main window's
// size holding an empty list with the same six columns. With --label the
// dialog shows one Chinese label: the least a program with Chinese text
// pays (font configuration, a CJK font), for context.
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QStringList>
#include <QTreeWidget>

#include <cstring>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    if (argc > 1 && std::strcmp(argv[1], "--list") == 0) {
        QWidget window;
        window.setWindowTitle(QStringLiteral("空列表"));
        window.setFixedSize(577, 595);
        auto* list = new QTreeWidget(&window);
        list->setGeometry(0, 0, 577, 523);
        list->setHeaderLabels({QStringLiteral("id"), QStringLiteral("单元"), QStringLiteral("内容"),
                               QStringLiteral("答案"), QStringLiteral("解析"), QStringLiteral("图片")});
        window.show();
        return app.exec();
    }
    QDialog dialog;
    dialog.setWindowTitle(QStringLiteral("空对话框"));
    dialog.setFixedSize(466, 234);
    if (argc > 1 && std::strcmp(argv[1], "--label") == 0) new QLabel(QStringLiteral("选择单元："), &dialog);
    dialog.exec();
    return 0;
}
