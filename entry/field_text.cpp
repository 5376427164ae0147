/*
 * Converts text between the line breaks a bank stores and the bare LF of an edit field, and
 * measures how a text fits its field in GBK bytes. The entry dialog shows stored text through
 * ShownText and turns edited text back with StoredText. It then gives FieldStatus the text in that
 * handed-over form, so a typed line break counts as two bytes. FieldStatus puts the result of
 * MeasureField into words.
 */
#include "entry/field_text.h"

#include "platform/text_codec.h"

#include <string_view>

QString ShownText(const QString& stored) {
    QString shown;
    shown.reserve(stored.size());
    const qsizetype n = stored.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = stored[i];
        // LF CR LF counts as one break, so it is tested before the lone LF: "a\n\r\nb" becomes
        // "a\nb", without an empty line between. A CR with no LF after it stays in the text.
        if (c == u'\r' && i + 1 < n && stored[i + 1] == u'\n') {
            ++i;  // CR LF
        } else if (c == u'\n' && i + 2 < n && stored[i + 1] == u'\r' && stored[i + 2] == u'\n') {
            i += 2;  // LF CR LF
        } else if (c != u'\n') {
            shown += c;
            continue;
        }
        shown += u'\n';
    }
    return shown;
}

QString StoredText(const QString& shown) {
    QString stored = shown;
    // Expects bare LF breaks: a CR LF passed in would become CR CR LF.
    stored.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    return stored;
}

FieldFit MeasureField(const QString& text, std::size_t capacity) {
    FieldFit fit;
    const std::u16string_view units(reinterpret_cast<const char16_t*>(text.utf16()),
                                    static_cast<std::size_t>(text.size()));
    qsizetype cutAt = -1;
    for (std::size_t i = 0; i < units.size();) {
        // One character: a surrogate pair is one, and one "?" when stored.
        const std::size_t length = QChar::isHighSurrogate(units[i]) && i + 1 < units.size() &&
                                           QChar::isLowSurrogate(units[i + 1])
                                       ? 2
                                       : 1;
        char gbk[4];
        bool lossy = false;
        const std::size_t bytes = platform::EncodeGbkBounded(units.substr(i, length), gbk, sizeof gbk, nullptr, &lossy);
        fit.bytes += bytes;
        // The cut falls before the first character that crosses the capacity: three 2-byte
        // characters in 5 bytes lose the whole third. Counting goes on, so bytes covers the full
        // text.
        if (cutAt < 0 && fit.bytes > capacity) cutAt = static_cast<qsizetype>(i);
        if (lossy) {
            const QString character = text.mid(static_cast<qsizetype>(i), static_cast<qsizetype>(length));
            if (!fit.unstorable.contains(character)) fit.unstorable += character;
        }
        i += length;
    }
    if (cutAt >= 0) fit.cutAway = text.mid(cutAt);
    return fit;
}

namespace {

// A piece of the author's text for a one-line note: line breaks as blanks,
// and at most `most` characters.
QString Excerpt(QString text, qsizetype most) {
    // CR LF goes first, or its CR would be left behind.
    text.replace(QStringLiteral("\r\n"), QStringLiteral(" ")).replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text.size() > most ? text.left(most) + QStringLiteral("…") : text;
}

}  // namespace

QString FieldStatus(const QString& label, const QString& text, std::size_t capacity, bool& problem) {
    const FieldFit fit = MeasureField(text, capacity);
    QString status = QStringLiteral("%1：%2/%3字节").arg(label).arg(fit.bytes).arg(capacity);
    problem = !fit.cutAway.isEmpty() || !fit.unstorable.isEmpty();
    // A cut implies bytes > capacity, so the unsigned subtraction can't wrap.
    if (!fit.cutAway.isEmpty())
        status += QStringLiteral("\n超出%1字节，保存时截去“%2”").arg(fit.bytes - capacity).arg(Excerpt(fit.cutAway, 8));
    if (!fit.unstorable.isEmpty())
        status += QStringLiteral("\n无法保存的字符（保存为“?”）：%1").arg(Excerpt(fit.unstorable, 8));
    return status;
}
