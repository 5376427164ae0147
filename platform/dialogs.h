// Message boxes of the editor. Every box the program shows goes through
// these functions, so that a test can record what would be shown and answer
// questions without a blocking dialog.
#pragma once

#include "platform/qt_text.h"

#include <QFont>
#include <QString>

#include <deque>
#include <vector>

class QPoint;
class QWidget;

namespace platform {

enum class Answer { Yes, No, Cancel };

// "错误" and why: "错误：<reason>" (just "错误" when no reason is known).
inline QString ErrorText(const QString& reason) {
    return reason.isEmpty() ? QStringLiteral("错误") : QStringLiteral("错误：") + reason;
}

// A message with an OK button.
void ShowMessage(QWidget* parent, const QString& text);

// A message after a file was written: `text`, then "已保存到：" and the
// file's path, with a button "打开所在文件夹" that opens its folder.
void ShowSaved(QWidget* parent, const QString& text, const QString& path);

// A question with Yes and No; true for Yes.
bool AskYesNo(QWidget* parent, const QString& text, const QString& caption);

// A question with Yes, No and Cancel; Escape and the box's close button
// answer Cancel.
Answer AskYesNoCancel(QWidget* parent, const QString& text, const QString& caption);

// A question with three buttons of its own captions, answered as Yes (the
// first, the default), No (the second) and Cancel (the third; also Escape
// and the close button). With `third` empty there are two buttons, and
// Escape answers No.
Answer AskChoice(QWidget* parent, const QString& text, const QString& caption, const QString& first,
                 const QString& second, const QString& third);

// The report of an error that stopped an action; the program goes on.
void ReportError(QWidget* parent, const QString& text);

enum class DialogKind { Message, Question, Error };

struct ShownDialog {
    DialogKind kind;
    QString text;
    QString caption;
};

// While one exists, the functions above show nothing: they record what they
// would have shown, and questions take the answers queued with
// setNextAnswer (No when none is queued; a Yes/No question takes Cancel as No).
class DialogRecorder {
public:
    DialogRecorder();
    ~DialogRecorder();
    DialogRecorder(const DialogRecorder&) = delete;
    DialogRecorder& operator=(const DialogRecorder&) = delete;

    void setNextAnswer(bool yes) { answers_.push_back(yes ? Answer::Yes : Answer::No); }
    void setNextAnswer(Answer answer) { answers_.push_back(answer); }
    const std::vector<ShownDialog>& shown() const { return shown_; }
    QStringList texts() const;
    void clear() { shown_.clear(); }

private:
    friend struct DialogRecorderAccess;
    std::vector<ShownDialog> shown_;
    std::deque<Answer> answers_;
    DialogRecorder* previous_;
};

// Moves the window `window` to its designed screen position `designed` (the
// top-left corner of its frame) where it fits on the available area of the
// screen there, and as little as needed to fit inside that area where it
// does not; a window larger than the area keeps its top-left corner on it.
void PlaceOnScreen(QWidget* window, const QPoint& designed);

// Tahoma at a designed character height in pixels (11 is Tahoma 8 point,
// the windows' own font); on a machine without Tahoma, the sans-serif
// Chinese font below for every character.
QFont TahomaFont(int pixelHeight);

// The family fontconfig gives for "sans-serif:lang=zh-cn" (empty without
// fontconfig's answer): the one font Chinese text is shown in.
QString ChineseSansFamily();
// Makes it the application's font, for every window and message box.
void UseChineseSansFont();

// Where a font above claims ℃, pinyin with tones, circled numbers or math
// symbols but draws them empty (WenQuanYi Micro Hei), puts one that draws
// them before it: in TahomaFont from now on and in the application's font.
// The fonts' ink is looked at once, when the main window or an entry dialog
// is built, so that the start (the bank selection) pays nothing for it.
void UseFontsThatDrawEveryGlyph();

}  // namespace platform
