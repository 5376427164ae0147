#include "platform/fonts.h"

#include <QFont>
#include <QFontDatabase>
#include <QHash>
#include <QPainterPath>
#include <QRawFont>

#include <string_view>

namespace platform {
namespace {

// A family's font as its glyphs are looked up, loaded once per family.
const QRawFont& RawFontOf(const QString& family) {
    static QHash<QString, QRawFont> loaded;
    auto it = loaded.find(family);
    if (it == loaded.end()) {
        QFont font(family);
        font.setPixelSize(48);
        it = loaded.insert(family, QRawFont::fromFont(font));
    }
    return *it;
}

bool Maps(const QRawFont& raw, char16_t c) { return raw.isValid() && raw.supportsCharacter(QChar(c)); }

bool Draws(const QRawFont& raw, char16_t c) {
    const QList<quint32> glyphs = raw.glyphIndexesForString(QString(QChar(c)));
    return !glyphs.isEmpty() && glyphs[0] != 0 && !raw.pathForGlyph(glyphs[0]).isEmpty();
}

}  // namespace

bool DrawsWhatItMaps(const QString& family, std::u16string_view sample) {
    const QRawFont& raw = RawFontOf(family);
    if (!raw.isValid()) return false;
    for (const char16_t c : sample)
        if (Maps(raw, c) && !Draws(raw, c)) return false;
    return true;
}

QStringList FamiliesThatDrawEveryGlyph(const QStringList& families, const QStringList& standIns,
                                       std::u16string_view sample) {
    QStringList list = families;
    for (const char16_t c : sample) {
        // The family that would draw c: the first here that maps it.
        qsizetype taker = 0;
        while (taker < list.size() && !Maps(RawFontOf(list[taker]), c)) ++taker;
        if (taker < list.size() && Draws(RawFontOf(list[taker]), c)) continue;
        for (const QString& standIn : standIns) {
            // One before the taker doesn't map c; one after it is moved up.
            const qsizetype at = list.indexOf(standIn);
            if ((at >= 0 && at < taker) || !QFontDatabase::hasFamily(standIn)) continue;
            const QRawFont& raw = RawFontOf(standIn);
            if (Maps(raw, c) && Draws(raw, c)) {
                if (at >= 0) list.removeAt(at);
                list.insert(taker, standIn);
                break;
            }
        }
    }
    return list;
}

}  // namespace platform
