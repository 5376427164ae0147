#include "platform/dialogs.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPushButton>
#include <QUrl>
#include <QMessageBox>
#include <QScreen>
#include <QStringList>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace platform {

namespace {
DialogRecorder* g_recorder = nullptr;

const QString& BoxTitle() {
    static const QString title = QStringLiteral("题库");
    return title;
}
}  // namespace

struct DialogRecorderAccess {
    static void record(DialogKind kind, const QString& text, const QString& caption) {
        g_recorder->shown_.push_back({kind, text, caption});
    }
    static Answer answer() {
        if (g_recorder->answers_.empty()) return Answer::No;
        const Answer next = g_recorder->answers_.front();
        g_recorder->answers_.pop_front();
        return next;
    }
};

DialogRecorder::DialogRecorder() : previous_(g_recorder) { g_recorder = this; }
DialogRecorder::~DialogRecorder() { g_recorder = previous_; }

QStringList DialogRecorder::texts() const {
    QStringList list;
    for (const ShownDialog& d : shown_) list << d.text;
    return list;
}

void ShowMessage(QWidget* parent, const QString& text) {
    if (g_recorder) {
        DialogRecorderAccess::record(DialogKind::Message, text, BoxTitle());
        return;
    }
    QMessageBox box(QMessageBox::NoIcon, BoxTitle(), text, QMessageBox::Ok, parent);
    box.exec();
}

void ShowSaved(QWidget* parent, const QString& text, const QString& path) {
    const QFileInfo file(path);
    const QString full = (text.isEmpty() ? QString() : text + QLatin1Char('\n')) + QStringLiteral("已保存到：") +
                         QDir::toNativeSeparators(file.absoluteFilePath());
    if (g_recorder) {
        DialogRecorderAccess::record(DialogKind::Message, full, BoxTitle());
        return;
    }
    QMessageBox box(QMessageBox::NoIcon, BoxTitle(), full, QMessageBox::Ok, parent);
    QPushButton* open = box.addButton(QStringLiteral("打开所在文件夹"), QMessageBox::ActionRole);
    box.exec();
    if (box.clickedButton() == open) QDesktopServices::openUrl(QUrl::fromLocalFile(file.absolutePath()));
}

bool AskYesNo(QWidget* parent, const QString& text, const QString& caption) {
    if (g_recorder) {
        DialogRecorderAccess::record(DialogKind::Question, text, caption);
        return DialogRecorderAccess::answer() == Answer::Yes;
    }
    QMessageBox box(QMessageBox::Question, caption, text, QMessageBox::Yes | QMessageBox::No, parent);
    return box.exec() == QMessageBox::Yes;
}

Answer AskYesNoCancel(QWidget* parent, const QString& text, const QString& caption) {
    if (g_recorder) {
        DialogRecorderAccess::record(DialogKind::Question, text, caption);
        return DialogRecorderAccess::answer();
    }
    QMessageBox box(QMessageBox::Question, caption, text,
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, parent);
    box.setDefaultButton(QMessageBox::Yes);
    box.setEscapeButton(QMessageBox::Cancel);  // also what the close button gives
    switch (box.exec()) {
        case QMessageBox::Yes:
            return Answer::Yes;
        case QMessageBox::No:
            return Answer::No;
        default:
            return Answer::Cancel;
    }
}

void ReportError(QWidget* parent, const QString& text) {
    if (g_recorder) {
        DialogRecorderAccess::record(DialogKind::Error, text, BoxTitle());
        return;
    }
    QMessageBox box(QMessageBox::Critical, BoxTitle(), text, QMessageBox::Ok, parent);
    box.exec();
}

namespace {

void MoveIntoScreen(QWidget* window, const QPoint& designed) {
    QScreen* screen = QGuiApplication::screenAt(designed);
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) {
        window->move(designed);
        return;
    }
    const QRect area = screen->availableGeometry();
    QSize size = window->size();
    if (const QWindow* native = window->windowHandle()) size = size.grownBy(native->frameMargins());
    const auto fit = [](int at, int length, int areaStart, int areaLength) {
        return std::max(areaStart, std::min(at, areaStart + areaLength - length));
    };
    window->move(fit(designed.x(), size.width(), area.x(), area.width()),
                 fit(designed.y(), size.height(), area.y(), area.height()));
}

// Places its window once more when it is first shown: its native window
// exists then, and the platform may know the frame around it.
class PlaceWhenShown : public QObject {
public:
    PlaceWhenShown(QWidget* window, const QPoint& designed) : QObject(window), designed_(designed) {
        window->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && watched == parent()) {
            MoveIntoScreen(static_cast<QWidget*>(watched), designed_);
            watched->removeEventFilter(this);
            deleteLater();
        }
        return false;
    }

private:
    QPoint designed_;
};

}  // namespace

void PlaceOnScreen(QWidget* window, const QPoint& designed) {
    MoveIntoScreen(window, designed);
    new PlaceWhenShown(window, designed);
}

QFont TahomaFont(int pixelHeight) {
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(pixelHeight);
    return font;
}

}  // namespace platform
