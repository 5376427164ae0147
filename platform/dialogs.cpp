#include "platform/dialogs.h"

#include <QMessageBox>
#include <QStringList>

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
    static bool answer() {
        if (g_recorder->answers_.empty()) return false;
        bool yes = g_recorder->answers_.front();
        g_recorder->answers_.pop_front();
        return yes;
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

bool AskYesNo(QWidget* parent, const QString& text, const QString& caption) {
    if (g_recorder) {
        DialogRecorderAccess::record(DialogKind::Question, text, caption);
        return DialogRecorderAccess::answer();
    }
    QMessageBox box(QMessageBox::Question, caption, text, QMessageBox::Yes | QMessageBox::No, parent);
    return box.exec() == QMessageBox::Yes;
}

void ReportError(QWidget* parent, const QString& text) {
    if (g_recorder) {
        DialogRecorderAccess::record(DialogKind::Error, text, BoxTitle());
        return;
    }
    QMessageBox box(QMessageBox::Critical, BoxTitle(), text, QMessageBox::Ok, parent);
    box.exec();
}

QFont TahomaFont(int pixelHeight) {
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(pixelHeight);
    return font;
}

}  // namespace platform
