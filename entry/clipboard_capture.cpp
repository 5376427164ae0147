#include "entry/clipboard_capture.h"

#include "bank/bank_copy.h"
#include "entry/picture_preview.h"
#include "import/picture_file.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/filesystem.h"

#include <QClipboard>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>

#include <csignal>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <utility>

namespace {

const QString& OwnCopyFormat() {
    static const QString format = QStringLiteral("application/x-tiku-own-copy");
    return format;
}

// What one clipboard change offers, copied out of the clipboard.
struct ClipboardContent {
    enum class Kind { Nothing, Picture, Text };
    Kind kind = Kind::Nothing;
    QImage picture;
    QString text;
};

// Every clipboard quirk the capture has to know of is handled here.
ClipboardContent ReadClipboard() {
    ClipboardContent content;
    QClipboard* clipboard = QGuiApplication::clipboard();
    const QMimeData* data = clipboard->mimeData(QClipboard::Clipboard);
    if (!data) return content;

    // What this program copies itself (a selection of the entry dialog, a
    // message box's text) is no input from elsewhere. X11 and Wayland say
    // whose the clipboard is; the marked copies of the entry dialog's memos
    // are known on every platform.
    if (clipboard->ownsClipboard() || data->hasFormat(OwnCopyFormat())) return content;

    // X11: when the program that owns the clipboard quits, the clipboard
    // becomes empty and a change with no formats arrives. Nothing was copied.
    if (data->formats().isEmpty()) return content;

    // Password managers (KeePassXC, KDE's Klipper convention) mark a copied
    // password with this type so that clipboard tools leave it alone; a
    // password must not end up in a bank.
    const QString passwordHint = QStringLiteral("x-kde-passwordManagerHint");
    if (data->hasFormat(passwordHint) && data->data(passwordHint) == "secret") return content;

    // X11: Qt fetches the content from its owner when asked, not when it
    // changed, and the QMimeData may change or go away inside any event loop.
    // Copy picture and text out now, before any dialog runs.
    //
    // A picture is tested first: programs that offer a selection both as a
    // picture and as text (office suites, browsers) mean the picture.
    if (data->hasImage()) {
        content.picture = qvariant_cast<QImage>(data->imageData());
        // A picture that can't be read gives no data: the change is ignored.
        if (!content.picture.isNull()) content.kind = ClipboardContent::Kind::Picture;
        return content;
    }
    if (data->hasText()) {
        content.text = data->text();
        content.kind = ClipboardContent::Kind::Text;
    }
    return content;
}

// A short digest that tells one content from another.
QByteArray ContentKey(const ClipboardContent& content) {
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (content.kind == ClipboardContent::Kind::Picture) {
        const QImage& p = content.picture;
        hash.addData(QByteArrayLiteral("picture"));
        hash.addData(QByteArray::number(p.width()) + 'x' + QByteArray::number(p.height()) + ':' +
                     QByteArray::number(static_cast<int>(p.format())));
        hash.addData(QByteArrayView(reinterpret_cast<const char*>(p.constBits()), p.sizeInBytes()));
    } else {
        hash.addData(QByteArrayLiteral("text"));
        hash.addData(content.text.toUtf8());
    }
    return hash.result();
}

}  // namespace

namespace active_editor {

QString markerPathFor(const QString& platformName, const QString& display) {
    QString scope;
    if (platformName == QStringLiteral("xcb"))
        scope = QStringLiteral("x11-") + display;
    else if (platformName.startsWith(QStringLiteral("wayland")))
        scope = QStringLiteral("wayland-") + display;
    else
        return {};
    scope.replace(QLatin1Char('/'), QLatin1Char('_'));
    const QString folder = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (folder.isEmpty()) return QDir::tempPath() + QStringLiteral("/tiku-active-editor-%1-%2").arg(::getuid()).arg(scope);
    return folder + QStringLiteral("/tiku-active-editor-") + scope;
}

QString markerPath() {
    const QString platform = QGuiApplication::platformName();
    const QString display = platform.startsWith(QStringLiteral("wayland")) ? qEnvironmentVariable("WAYLAND_DISPLAY")
                                                                             : qEnvironmentVariable("DISPLAY");
    return markerPathFor(platform, display);
}

void claim(const QString& marker) {
    if (marker.isEmpty()) return;
    QSaveFile file(marker);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(QByteArray::number(static_cast<qint64>(::getpid())) + '\n');
        file.commit();
    }
}

bool capturesHere(const QString& marker) {
    if (marker.isEmpty()) return true;
    QFile file(marker);
    if (!file.open(QIODevice::ReadOnly)) return true;  // no editor claimed it
    bool ok = false;
    const qint64 pid = file.readLine(32).trimmed().toLongLong(&ok);
    if (!ok || pid <= 0 || pid == static_cast<qint64>(::getpid())) return true;
    // Another editor's: unless it is gone (it crashed and named nobody since).
    return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

}  // namespace active_editor

void MarkAsOwnCopy(QMimeData& data) { data.setData(OwnCopyFormat(), QByteArrayLiteral("1")); }

bool WriteCapturedPicture(QImage picture, const QString& bankFolder, const QString& unitDir, QString& name,
                          QString& diskPath) {
    // Written as an imported picture is: 24 bits on white, named by the tick
    // count, never over another question's picture.
    return WriteNewBmp(std::move(picture), PictureFileIn(bankFolder, unitDir), name, diskPath);
}

ClipboardCapture::ClipboardCapture(QObject* parent) : QObject(parent) {}

void ClipboardCapture::changed() {
    if (!watching_) return;
    ClipboardContent content = ReadClipboard();
    if (content.kind == ClipboardContent::Kind::Nothing) return;
    if (isRepeatInBurst(ContentKey(content))) return;
    if (content.kind == ClipboardContent::Kind::Picture)
        capturePicture(std::move(content.picture));  // converted in place
    else
        emit textCaptured(content.text);
}

bool ClipboardCapture::isRepeatInBurst(const QByteArray& contentKey) {
    // X11: when copies come faster than they are handled, several signals
    // all read the newest content. Such a burst is captured once. The window
    // slides with each signal of the burst; half a second is far above the
    // time between the signals of one burst (a few milliseconds) and below
    // the time an author takes to copy the same thing again by hand, which
    // is then a new change.
    const bool repeat = lastSeen_.isValid() && lastSeen_.elapsed() < kBurstMs && contentKey == lastKey_;
    lastKey_ = contentKey;
    lastSeen_.start();
    return repeat;
}

void ClipboardCapture::capturePicture(QImage image) {
    if (pictureGate_ && !pictureGate_()) return;
    // The unit folder name comes from the bank file, which may come from
    // anywhere: pictures are written inside the bank's folder only, never
    // through a link that leads out of it. (A missing folder is told by the
    // write below.)
    if (UnitFolderForWriting(platform::ToU16(bankFolder_), platform::ToU16(unitDir_), false) ==
        UnitFolderStatus::Outside) {
        emit captureFailed(QStringLiteral("单元文件夹“%1”不在题库文件夹之内，图片没有保存。"
                                          "请用“创建新单元”新建一个单元，再复制图片。")
                               .arg(unitDir_));
        return;
    }
    QString name;
    QString diskPath;
    if (!WriteCapturedPicture(std::move(image), bankFolder_, unitDir_, name, diskPath)) {
        emit captureFailed(QStringLiteral("图片无法保存为“%1”：单元文件夹不存在、不可写或磁盘已满。"
                                          "请检查该文件夹后再复制一次图片。")
                               .arg(diskPath));
        return;
    }
    emit pictureCaptured(name);
}
