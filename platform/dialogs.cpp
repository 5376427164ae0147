/*
 * Shows message boxes, keeps windows on the screen and chooses the fonts text is drawn in. Each
 * box function first looks at the shared recorder pointer: when one is set, the text is recorded,
 * a question takes a queued answer, and no box is built. Window placement runs at once and again
 * at the first show, when the frame can be measured. Font choice starts from one fontconfig
 * look-up per process; a later pass over the glyphs replaces its result for the fonts made after
 * it.
 */
#include "platform/dialogs.h"

#include "platform/fonts.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFontInfo>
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
#include <optional>

#include <fontconfig/fontconfig.h>

namespace platform {

namespace {
// The innermost living recorder, or null when boxes are really shown. It is not owned here.
DialogRecorder* g_recorder = nullptr;

const QString& BoxTitle() {
    static const QString title = QStringLiteral("题库");
    return title;
}
}  // namespace

// Declared outside the unnamed namespace because the friend declaration in DialogRecorder names
// platform::DialogRecorderAccess; a type inside it would be a different one, without access. Both
// functions use g_recorder unchecked, so callers test it first.
struct DialogRecorderAccess {
    static void record(DialogKind kind, const QString& text, const QString& caption) {
        g_recorder->shown_.push_back({kind, text, caption});
    }
    static Answer answer() {
        // Answers are used up in the order they were queued: after Yes and Cancel, the first
        // question gets Yes, the second Cancel, a third No.
        if (g_recorder->answers_.empty()) return Answer::No;
        const Answer next = g_recorder->answers_.front();
        g_recorder->answers_.pop_front();
        return next;
    }
};

// Recorders nest like a stack: a new one takes over and its destructor gives back the one before.
// They must therefore be destroyed in reverse order of creation, or the pointer would be left on a
// dead recorder.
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
    // A relative path is resolved against the current directory, so the message and the opened
    // folder both name the full place.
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
    // The box has a button of its own, so the choice is read from clickedButton, not from what
    // exec returns. absolutePath is the folder without the file name.
    if (box.clickedButton() == open) QDesktopServices::openUrl(QUrl::fromLocalFile(file.absolutePath()));
}

bool AskYesNo(QWidget* parent, const QString& text, const QString& caption) {
    if (g_recorder) {
        DialogRecorderAccess::record(DialogKind::Question, text, caption);
        // The answer type has three values; Cancel counts as false here, as No does.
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

Answer AskChoice(QWidget* parent, const QString& text, const QString& caption, const QString& first,
                 const QString& second, const QString& third) {
    if (g_recorder) {
        DialogRecorderAccess::record(DialogKind::Question, text, caption);
        return DialogRecorderAccess::answer();
    }
    // No standard buttons: the three captions come from the caller, and the roles only guide their
    // layout and meaning to Qt.
    QMessageBox box(QMessageBox::Question, caption, text, QMessageBox::NoButton, parent);
    QPushButton* yes = box.addButton(first, QMessageBox::AcceptRole);
    QPushButton* no = box.addButton(second, QMessageBox::DestructiveRole);
    // Without a third button the second is what Escape gives.
    QPushButton* cancel = third.isEmpty() ? no : box.addButton(third, QMessageBox::RejectRole);
    box.setDefaultButton(yes);
    box.setEscapeButton(cancel);
    box.exec();
    if (box.clickedButton() == yes) return Answer::Yes;
    // With two buttons, Escape clicks the second one, so this test catches it and Cancel is not
    // reached.
    if (box.clickedButton() == no) return Answer::No;
    return Answer::Cancel;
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
    // The designed point may lie on no screen, for instance after a monitor was unplugged; the
    // primary screen then takes the window.
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) {
        window->move(designed);
        return;
    }
    const QRect area = screen->availableGeometry();
    QSize size = window->size();
    // move() places the frame's corner but size() leaves the frame out, so its margins are added
    // once a native window exists to ask.
    if (const QWindow* native = window->windowHandle()) size = size.grownBy(native->frameMargins());
    // On an area from 0 to 1920, a window 600 wide designed at 1500 goes to 1320, and one at 183
    // stays. One 2000 wide gives -80, which the outer max lifts to 0; the order of min and max
    // keeps the top-left corner visible.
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
    // Being the window's child, it goes with a window that is never shown.
    PlaceWhenShown(QWidget* window, const QPoint& designed) : QObject(window), designed_(designed) {
        window->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && watched == parent()) {
            MoveIntoScreen(static_cast<QWidget*>(watched), designed_);
            // One correction only: later shows must not undo a move by the user. Deletion is
            // deferred because this object's own filter is still running.
            watched->removeEventFilter(this);
            deleteLater();
        }
        // False lets the window handle the event as usual.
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

namespace {

struct WindowFonts {
    QString chinese;      // what fontconfig gives for sans-serif in Simplified Chinese
    bool tahoma = false;  // a font of the family Tahoma is installed
};

// Asked of fontconfig once per process.
const WindowFonts& Fonts() {
    static const WindowFonts fonts = [] {
        WindowFonts found;
        // Both fields then keep their defaults: no Chinese family, no Tahoma.
        if (!FcInit()) return found;
        if (FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("sans-serif:lang=zh-cn"))) {
            // FcFontMatch expects a pattern completed by both substitutions, the configuration's
            // rules first.
            FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
            FcDefaultSubstitute(pattern);
            FcResult result = FcResultNoMatch;
            if (FcPattern* match = FcFontMatch(nullptr, pattern, &result)) {
                FcChar8* value = nullptr;
                if (FcPatternGetString(match, FC_FAMILY, 0, &value) == FcResultMatch && value)
                    found.chinese = QString::fromUtf8(reinterpret_cast<const char*>(value));
                // The family name belongs to the match, so it had to be copied into the QString
                // before this.
                FcPatternDestroy(match);
            }
            FcPatternDestroy(pattern);
        }
        // Listed, not matched: a match always finds some font.
        FcPattern* tahoma = FcNameParse(reinterpret_cast<const FcChar8*>("Tahoma"));
        FcObjectSet* family = FcObjectSetBuild(FC_FAMILY, nullptr);
        if (tahoma && family) {
            if (FcFontSet* set = FcFontList(nullptr, tahoma, family)) {
                found.tahoma = set->nfont > 0;
                FcFontSetDestroy(set);
            }
        }
        if (family) FcObjectSetDestroy(family);
        if (tahoma) FcPatternDestroy(tahoma);
        return found;
    }();
    return fonts;
}

}  // namespace

QString ChineseSansFamily() { return Fonts().chinese; }

namespace {

// The windows' families once UseFontsThatDrawEveryGlyph has looked at
// their ink; before, the families as fontconfig names them.
std::optional<QStringList>& DrawingFamilies() {
    // Unset means the glyphs were not looked at yet; a set but empty list means they were, and no
    // family was known.
    static std::optional<QStringList> families;
    return families;
}

QStringList TahomaFamilies() {
    const WindowFonts& fonts = Fonts();
    if (fonts.chinese.isEmpty()) return {};
    return fonts.tahoma ? QStringList{QStringLiteral("Tahoma"), fonts.chinese} : QStringList{fonts.chinese};
}

}  // namespace

QFont TahomaFont(int pixelHeight) {
    QFont font(QStringLiteral("Tahoma"));
    // Where Tahoma is missing, every character (Latin too) comes from the
    // one sans-serif Chinese font, never from a serif one Qt's own fallback
    // may pick (AR PL UMing). Tahoma is then not named at all: for each
    // font it can't find, Qt searches its fallbacks anew, a twentieth of
    // the editor's start-up.
    const QStringList families = DrawingFamilies() ? *DrawingFamilies() : TahomaFamilies();
    // With no family known, the font keeps the plain name Tahoma and Qt finds a substitute.
    if (!families.isEmpty()) font.setFamilies(families);
    font.setPixelSize(pixelHeight);
    return font;
}

void UseFontsThatDrawEveryGlyph() {
    // The look happens once per process; later calls return here.
    if (DrawingFamilies()) return;
    // Sans-serif fonts that draw what they map, in the order they are taken.
    const QStringList standIns = {QStringLiteral("DejaVu Sans"), QStringLiteral("Noto Sans"),
                                  QStringLiteral("Noto Sans Symbols"), QStringLiteral("Noto Sans Symbols2"),
                                  QStringLiteral("Noto Sans CJK SC")};
    const QStringList tahoma = TahomaFamilies();
    // An empty list is stored too, so that the check above holds next time.
    DrawingFamilies() = tahoma.isEmpty() ? tahoma : FamiliesThatDrawEveryGlyph(tahoma, standIns);
    // The application's font (message boxes, menus, the other windows): the
    // family its text is set in first, then those it names.
    const QFont current = QApplication::font();
    // The family really in use may stand later in the list or be absent from it: with B in use, A,
    // B becomes B, A.
    QStringList families = current.families();
    const QString used = QFontInfo(current).family();
    families.removeAll(used);
    families.prepend(used);
    const QStringList drawing = FamiliesThatDrawEveryGlyph(families, standIns);
    // Nothing had to be put in, so the application's font is left untouched.
    if (drawing == families) return;
    QFont font = current;
    font.setFamilies(drawing);
    QApplication::setFont(font);
}

// Replaces the application font's whole family list, so a call after UseFontsThatDrawEveryGlyph
// would drop the families added there. Without an answer from fontconfig the font stays as it is.
void UseChineseSansFont() {
    const QString chinese = ChineseSansFamily();
    if (chinese.isEmpty()) return;
    QFont font = QApplication::font();
    font.setFamilies({chinese});
    QApplication::setFont(font);
}

}  // namespace platform
