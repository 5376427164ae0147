// The floor of the process-level figures: a Qt program that shows an empty
// dialog and nothing else, or (with --list) a window of the main window's
// size holding an empty list with the same six columns. With --label the
// dialog shows one Chinese label: the least a program with Chinese text
// pays (font configuration, a CJK font). With --frame the list stands in a
// main window with what the editor's has around it, empty: a menu bar of
// four menus, a dock beside the list, a status bar; for context, what Qt
// itself costs for those.
#include <QApplication>
#include <QDialog>
#include <QDockWidget>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QStatusBar>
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
    if (argc > 1 && std::strcmp(argv[1], "--frame") == 0) {
        QMainWindow window;
        window.setWindowTitle(QStringLiteral("空列表"));
        for (const char* menu : {"文件", "编辑", "视图", "帮助"})
            window.menuBar()->addMenu(QString::fromUtf8(menu))->addAction(QStringLiteral("打开"));
        auto* list = new QTreeWidget;
        list->setMinimumSize(577, 595);
        list->setHeaderLabels({QStringLiteral("id"), QStringLiteral("单元"), QStringLiteral("内容"),
                               QStringLiteral("答案"), QStringLiteral("解析"), QStringLiteral("图片")});
        window.setCentralWidget(list);
        auto* dock = new QDockWidget(QStringLiteral("图片"), &window);
        dock->setWidget(new QLabel(QStringLiteral("没有图片")));
        window.addDockWidget(Qt::RightDockWidgetArea, dock);
        window.statusBar()->addPermanentWidget(new QLabel(QStringLiteral("共 0 道题")));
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
