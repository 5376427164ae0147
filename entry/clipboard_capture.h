// The clipboard capture: each change of the clipboard becomes input for the
// question entry dialog. A copied picture is written as a BMP file into the
// unit folder and offered as the question's picture; copied text becomes the
// question's content. With no entry dialog open the capture opens one, and
// runs it; an open one is fed.
#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>

class QImage;
class QMimeData;
class QWidget;
class TForm1;

// Marks clipboard data that this program itself puts on the clipboard, so
// that the capture leaves it alone.
void MarkAsOwnCopy(QMimeData& data);

// Writes a captured picture, on white, as a new BMP file of the unit folder
// (stored form, "" for the working directory), named by the tick count. Gives
// the file name and the path written, or false with the path that failed.
bool WriteCapturedPicture(const QImage& picture, const QString& unitDir, QString& name, QString& diskPath);

class ClipboardCapture {
public:
    explicit ClipboardCapture(TForm1& mainForm);
    ~ClipboardCapture();
    ClipboardCapture(const ClipboardCapture&) = delete;
    ClipboardCapture& operator=(const ClipboardCapture&) = delete;

    // One clipboard change, delivered on the UI thread, also nested inside
    // the modal run of an entry dialog this capture opened.
    void changed();

    // Signals that read the content captured last, each within this many
    // milliseconds of the one before, are one burst and captured once.
    static constexpr qint64 kBurstMs = 500;

private:
    bool isRepeatInBurst(const QByteArray& contentKey);
    // False, after telling the author why once, when no question can be added.
    bool roomForANewQuestion();
    void capturePicture(const QImage& image);
    void captureText(const QString& text);
    QWidget* errorParent() const;

    TForm1& mainForm_;
    QByteArray lastKey_;        // digest of the content captured last
    QElapsedTimer lastSeen_;    // since a signal last read that content
    QString reportedNoRoom_;    // why no question could be added, as last told
};
