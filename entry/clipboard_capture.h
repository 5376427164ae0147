// The clipboard capture: each change of the clipboard becomes input for the
// question entry dialog. A copied picture is written as a BMP file into the
// unit folder and offered as the question's picture; copied text becomes the
// question's content.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QElapsedTimer>
#include <QString>

#include <functional>

class QImage;
class QMimeData;
class QWidget;

// Marks clipboard data that this program itself puts on the clipboard, so
// that the capture leaves it alone.
void MarkAsOwnCopy(QMimeData& data);

// Writes a captured picture, on white, as a new BMP file of the unit folder
// `unitDir` (stored form, "" for the bank's folder itself) in the bank's
// folder `bankFolder`, named by the tick count. Gives the file name and the
// path written, or false with the path that failed.
bool WriteCapturedPicture(QImage picture, const QString& bankFolder, const QString& unitDir, QString& name,
                          QString& diskPath);

// Of several editors running at once, only the one the author used last
// captures: each editor, when it becomes active, writes its process id into
// a small marker file of the user's runtime folder ($XDG_RUNTIME_DIR), one
// per display (editors on two displays share no clipboard), and acts on a
// copy only while the marker names it or a process that is gone.
namespace active_editor {
// The marker of the editors on one display; empty where each process has a
// clipboard of its own (offscreen), and every editor captures.
QString markerPathFor(const QString& platformName, const QString& display);
// The marker of this process's display.
QString markerPath();
void claim(const QString& marker = markerPath());
bool capturesHere(const QString& marker = markerPath());
}  // namespace active_editor

// Watches the clipboard and reports what it captured; the main window
// decides what to do with it (open an entry dialog, or feed the open one).
// A picture is written into the unit folder before it is reported.
class ClipboardCapture : public QObject {
    Q_OBJECT

public:
    explicit ClipboardCapture(QObject* parent = nullptr);

    // The unit folder pictures are written to, as the bank stores it ("" for
    // the bank's folder itself), inside the bank's folder.
    void setUnitFolder(const QString& bankFolder, const QString& unitDir) {
        bankFolder_ = bankFolder;
        unitDir_ = unitDir;
    }
    void setWatching(bool on) { watching_ = on; }
    bool watching() const { return watching_; }
    // Asked before a picture is written: false keeps it from being written
    // and reported (no question could take it).
    void setPictureGate(std::function<bool()> gate) { pictureGate_ = std::move(gate); }

    // One clipboard change, delivered on the UI thread, also nested inside
    // the modal run of an entry dialog.
    void changed();

    // Signals that read the content captured last, each within this many
    // milliseconds of the one before, are one burst and captured once.
    static constexpr qint64 kBurstMs = 500;

signals:
    void textCaptured(const QString& text);
    // The picture's file name (no folder), written into the unit folder.
    void pictureCaptured(const QString& name);
    // A picture that could not be written, and why.
    void captureFailed(const QString& message);

private:
    bool isRepeatInBurst(const QByteArray& contentKey);
    void capturePicture(QImage image);

    QString bankFolder_;
    QString unitDir_;
    bool watching_ = false;
    std::function<bool()> pictureGate_;
    QByteArray lastKey_;        // digest of the content captured last
    QElapsedTimer lastSeen_;    // since a signal last read that content
};
