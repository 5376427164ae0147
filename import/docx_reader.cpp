#include "import/docx_reader.h"

#include "import/text_encoding.h"
#include "import/zip_library.h"

#include <QDir>
#include <QHash>
#include <QXmlStreamReader>

#include <algorithm>
#include <climits>
#include <map>
#include <memory>

namespace {

// The compound-file header: of a .docx with a password (Word stores it
// encrypted in a compound file), and of the old binary .doc and .wps.
constexpr std::string_view kCompoundFileMagic = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";

const QString kWordMain = QStringLiteral("http://schemas.openxmlformats.org/wordprocessingml/2006/main");
const QString kWordStrict = QStringLiteral("http://purl.oclc.org/ooxml/wordprocessingml/main");
const QString kRelationships =
    QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships");
const QString kRelationshipsStrict = QStringLiteral("http://purl.oclc.org/ooxml/officeDocument/relationships");
const QString kMarkupCompatibility = QStringLiteral("http://schemas.openxmlformats.org/markup-compatibility/2006");

// Only called once the library is open.
struct ZipCloser {
    void operator()(zip_t* z) const { TheZipLibrary()->discard(z); }
};
struct ZipFileCloser {
    void operator()(zip_file_t* f) const { TheZipLibrary()->fclose(f); }
};
using Zip = std::unique_ptr<zip_t, ZipCloser>;

enum class EntryStatus { Ok, Missing, Encrypted, TooLarge, Damaged };

bool IsPasswordError(int code) {
    return code == ZIP_ER_NOPASSWD || code == ZIP_ER_WRONGPASSWD || code == ZIP_ER_ENCRNOTSUPP;
}

// Reads one entry whole, refusing it when it is (or turns out, while it is
// read, to be) larger than `limit`: the size in its header may lie.
EntryStatus ReadEntry(zip_t* zip, const std::string& name, std::size_t limit, QByteArray& out) {
    const ZipLibrary& z = *TheZipLibrary();
    out.clear();
    zip_stat_t stat;
    z.stat_init(&stat);
    if (z.stat(zip, name.c_str(), 0, &stat) != 0) return EntryStatus::Missing;
    if ((stat.valid & ZIP_STAT_ENCRYPTION_METHOD) && stat.encryption_method != ZIP_EM_NONE)
        return EntryStatus::Encrypted;
    if ((stat.valid & ZIP_STAT_SIZE) && stat.size > limit) return EntryStatus::TooLarge;

    std::unique_ptr<zip_file_t, ZipFileCloser> file(z.fopen(zip, name.c_str(), 0));
    if (!file) return IsPasswordError(z.error_code_zip(z.get_error(zip))) ? EntryStatus::Encrypted
                                                                               : EntryStatus::Damaged;
    if (stat.valid & ZIP_STAT_SIZE) out.reserve(static_cast<qsizetype>(stat.size));
    constexpr std::size_t kChunk = 64 * 1024;
    std::unique_ptr<char[]> chunk(new char[kChunk]);
    for (;;) {
        const zip_int64_t n = z.fread(file.get(), chunk.get(), kChunk);
        if (n < 0) {
            out.clear();
            return EntryStatus::Damaged;
        }
        if (n == 0) break;
        const std::size_t size = static_cast<std::size_t>(out.size()) + static_cast<std::size_t>(n);
        if (size > limit) {
            out.clear();
            return EntryStatus::TooLarge;
        }
        // More than the header said: room for the most that may come, at
        // once, so that no doubling ever holds two copies.
        if (size > static_cast<std::size_t>(out.capacity())) out.reserve(static_cast<qsizetype>(limit));
        out.append(chunk.get(), static_cast<qsizetype>(n));
    }
    return EntryStatus::Ok;
}

const QString kMath = QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/math");
const QString kMathStrict = QStringLiteral("http://purl.oclc.org/ooxml/officeDocument/math");

// Counts the attributes of each tag in the raw text before Qt reads it: Qt
// compares an element's attributes with each other before it reports the
// element, which costs the square of their number. Comments, CDATA and
// processing instructions are passed over; quotes are followed, so that an
// "=" in a value is not counted.
XmlLimit CountAttributes(const QByteArray& data) {
    const std::string_view xml(data.constData(), static_cast<std::size_t>(data.size()));
    std::size_t at = 0;
    const auto skipPast = [&](std::string_view close) {
        const std::size_t found = xml.find(close, at);
        at = found == std::string_view::npos ? xml.size() : found + close.size();
    };
    while ((at = xml.find('<', at)) != std::string_view::npos) {
        ++at;
        const std::string_view rest = xml.substr(at);
        if (rest.starts_with("!--")) {
            skipPast("-->");
            continue;
        }
        if (rest.starts_with("![CDATA[")) {
            skipPast("]]>");
            continue;
        }
        if (rest.starts_with("?")) {
            skipPast("?>");
            continue;
        }
        int attributes = 0;
        char quote = 0;
        for (; at < xml.size(); ++at) {
            const char c = xml[at];
            if (quote != 0) {
                if (c == quote) quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '=') {
                if (++attributes > kMaxXmlAttributes) return XmlLimit::Attributes;
            } else if (c == '>') {
                break;
            }
        }
    }
    return XmlLimit::None;
}

// QXmlStreamReader within the bounds: each element is counted, its depth
// and the namespace declarations in scope checked, as it is read (its
// attributes were counted before). Every token of a part is read through
// next(), those of skipped elements too, so that no part escapes the bounds.
class BoundedXml {
public:
    explicit BoundedXml(const QByteArray& data)
        : limit_(CountAttributes(data)), xml_(limit_ == XmlLimit::None ? data : QByteArray()) {}

    // The next token; false at the end, on an error or past a bound.
    bool next() {
        if (limit_ != XmlLimit::None || xml_.atEnd()) return false;
        xml_.readNext();
        if (xml_.isStartElement()) {
            const auto declared = static_cast<int>(xml_.namespaceDeclarations().size());
            scope_.push_back(declared);
            namespaces_ += declared;
            if (++elements_ > kMaxXmlElements) limit_ = XmlLimit::Elements;
            else if (scope_.size() > static_cast<std::size_t>(kMaxXmlDepth)) limit_ = XmlLimit::Depth;
            else if (namespaces_ > kMaxXmlNamespaces) limit_ = XmlLimit::Namespaces;
            return limit_ == XmlLimit::None;
        }
        if (xml_.isEndElement() && !scope_.empty()) {
            namespaces_ -= scope_.back();
            scope_.pop_back();
        }
        return !xml_.hasError() && !xml_.atEnd();
    }

    // Reads past the end of the element just started.
    void skipElement() {
        const std::size_t depth = scope_.size();
        while (next())
            if (xml_.isEndElement() && scope_.size() < depth) return;
    }

    // The text of the element just started, its child elements skipped.
    QString readText() {
        QString text;
        const std::size_t depth = scope_.size();
        while (next()) {
            if (xml_.isEndElement() && scope_.size() < depth) break;
            if (xml_.isCharacters() && scope_.size() == depth) text += xml_.text();
        }
        return text;
    }

    bool ok() const { return limit_ == XmlLimit::None && !xml_.hasError(); }
    XmlLimit limit() const { return limit_; }
    const QXmlStreamReader& xml() const { return xml_; }
    bool isStart() const { return xml_.isStartElement(); }
    bool isEnd() const { return xml_.isEndElement(); }
    QStringView name() const { return xml_.name(); }
    bool inWord() const { return xml_.namespaceUri() == kWordMain || xml_.namespaceUri() == kWordStrict; }
    bool inMath() const { return xml_.namespaceUri() == kMath || xml_.namespaceUri() == kMathStrict; }
    // A WordprocessingML attribute (w:val), by its namespace.
    QString wordAttribute(QLatin1StringView name) const {
        const QXmlStreamAttributes a = xml_.attributes();
        if (a.hasAttribute(kWordMain, name)) return a.value(kWordMain, name).toString();
        return a.value(kWordStrict, name).toString();
    }
    QString mathAttribute(QLatin1StringView name) const {
        const QXmlStreamAttributes a = xml_.attributes();
        if (a.hasAttribute(kMath, name)) return a.value(kMath, name).toString();
        return a.value(kMathStrict, name).toString();
    }

private:
    XmlLimit limit_ = XmlLimit::None;
    QXmlStreamReader xml_;
    std::vector<int> scope_;  // per open element: the namespaces it declares
    int namespaces_ = 0;
    std::int64_t elements_ = 0;
};

QString RelationshipAttribute(const BoundedXml& x, const QString& name) {
    const QXmlStreamAttributes attributes = x.xml().attributes();
    if (attributes.hasAttribute(kRelationships, name)) return attributes.value(kRelationships, name).toString();
    return attributes.value(kRelationshipsStrict, name).toString();
}

struct Target {
    std::string entry;  // the zip entry, or the external target
    bool external = false;
};

// The pictures' relationships of word/document.xml: id -> zip entry or
// external target.
QHash<QString, Target> PictureTargets(const QByteArray& relsXml, XmlLimit& limit) {
    QHash<QString, Target> targets;
    BoundedXml xml(relsXml);
    while (xml.next()) {
        if (!xml.isStart() || xml.name() != QLatin1String("Relationship")) continue;
        const QXmlStreamAttributes a = xml.xml().attributes();
        const QString target = a.value(QLatin1String("Target")).toString();
        if (a.value(QLatin1String("TargetMode")) == QLatin1String("External")) {
            targets.insert(a.value(QLatin1String("Id")).toString(), {target.toStdString(), true});
            continue;
        }
        // Targets are relative to word/, or absolute in the package.
        const QString entry = target.startsWith(QLatin1Char('/')) ? target.mid(1)
                                                                  : QDir::cleanPath(QStringLiteral("word/") + target);
        targets.insert(a.value(QLatin1String("Id")).toString(), {entry.toStdString(), false});
    }
    limit = xml.limit();
    return targets;
}

// ---- Automatic numbering

constexpr int kLevels = 9;
constexpr qsizetype kMaxLabelText = 16;  // of a level's label text (Word's are a few characters)
constexpr qsizetype kMaxFormatName = 32;  // of a level's format and suffix names

// A number as a numbering format writes it.
QString Roman(int n) {
    static const struct { int value; const char* text; } kRoman[] = {
        {1000, "M"}, {900, "CM"}, {500, "D"}, {400, "CD"}, {100, "C"}, {90, "XC"},
        {50, "L"},   {40, "XL"},  {10, "X"},  {9, "IX"},   {5, "V"},   {4, "IV"}, {1, "I"}};
    QString out;
    for (const auto& r : kRoman)
        for (; n >= r.value; n -= r.value) out += QLatin1String(r.text);
    return out;
}

// How a counting format writes a number below 10000: its digits (from 〇
// or 零), its units (千 百 十), and where it leaves out 一.
struct Counting {
    std::u16string_view digits;  // 0 to 9
    std::u16string_view units;   // for 1000, 100, 10
    bool oneBeforeLeadingTen;    // 壹拾 (legal), not 十
    bool oneBeforeUnits;         // 一百, not 百 (Japanese)
    bool zeros;                  // 一百〇一, not 百一
};
constexpr Counting kChineseCounting{u"〇一二三四五六七八九", u"千百十", false, true, true};
constexpr Counting kChineseThousand{u"零一二三四五六七八九", u"千百十", false, true, true};
constexpr Counting kJapaneseCounting{u"〇一二三四五六七八九", u"千百十", false, false, false};
constexpr Counting kLegalSimplified{u"零壹贰叁肆伍陆柒捌玖", u"仟佰拾", true, true, true};
constexpr Counting kLegalTraditional{u"零壹貳參肆伍陸柒捌玖", u"仟佰拾", true, true, true};

QString CountingNumber(int n, const Counting& c) {
    if (n <= 0 || n >= 10000) return QString::number(n);
    QString out;
    const int values[] = {1000, 100, 10};
    bool zero = false;
    for (int i = 0; i < 3; ++i) {
        const int d = n / values[i] % 10;
        if (d == 0) {
            zero = !out.isEmpty();
            continue;
        }
        if (zero && c.zeros) out += QChar(c.digits[0]);
        zero = false;
        const bool leading = out.isEmpty();
        if (d != 1 || ((i == 2 && leading) ? c.oneBeforeLeadingTen : c.oneBeforeUnits)) out += QChar(c.digits[d]);
        out += QChar(c.units[i]);
    }
    if (n % 10 != 0) {
        if (zero && c.zeros) out += QChar(c.digits[0]);
        out += QChar(c.digits[n % 10]);
    }
    return out;
}

// Each digit written on its own: 一〇 for 10.
QString DigitByDigit(int n) {
    static constexpr std::u16string_view kDigits = u"〇一二三四五六七八九";
    QString out = QString::number(n);
    for (QChar& c : out)
        if (c.isDigit()) c = QChar(kDigits[c.unicode() - u'0']);
    return out;
}

// A document's start values are kept to what Word allows, so that
// counting on never overflows.
int StartValue(const QString& value) { return std::clamp(value.toInt(), 0, 32767); }

QString FormatNumber(int n, const QString& format) {
    const auto letters = [n](char16_t first) {
        if (n <= 0) return QString::number(n);
        return QString((n - 1) / 26 + 1, QChar(first + (n - 1) % 26));
    };
    const auto inRange = [n](int last, char16_t first) {
        return n >= 1 && n <= last ? QString(QChar(first + n - 1)) : QString::number(n);
    };
    const auto is = [&format](const char* name) { return format == QLatin1String(name); };
    // Letters repeat (AA, BB …) and Roman numerals grow with the number:
    // past these, decimal, so that a label stays short.
    const bool letterRange = n >= 1 && n <= 26 * 4, romanRange = n >= 1 && n <= 3999;
    if (is("upperLetter") && letterRange) return letters(u'A');
    if (is("lowerLetter") && letterRange) return letters(u'a');
    if (is("upperRoman") && romanRange) return Roman(n);
    if (is("lowerRoman") && romanRange) return Roman(n).toLower();
    if (is("decimalZero")) return n >= 0 && n < 10 ? QStringLiteral("0%1").arg(n) : QString::number(n);
    if (format.startsWith(QLatin1String("decimalFullWidth"))) {
        QString out = QString::number(n);
        for (QChar& c : out) c = QChar(c.unicode() - u'0' + u'０');
        return out;
    }
    if (format.startsWith(QLatin1String("decimalEnclosedCircle"))) return inRange(20, u'①');
    if (is("decimalEnclosedParen")) return inRange(20, u'⑴');
    if (is("decimalEnclosedFullstop")) return inRange(20, u'⒈');
    if (is("ideographEnclosedCircle")) return inRange(10, u'㈠');
    if (is("ideographTraditional")) {
        static const char16_t kStems[] = u"甲乙丙丁戊己庚辛壬癸";
        return n >= 1 && n <= 10 ? QString(QChar(kStems[n - 1])) : QString::number(n);
    }
    if (is("ideographZodiac")) {
        static const char16_t kBranches[] = u"子丑寅卯辰巳午未申酉戌亥";
        return n >= 1 && n <= 12 ? QString(QChar(kBranches[n - 1])) : QString::number(n);
    }
    if (is("chineseCounting") || is("taiwaneseCounting")) return CountingNumber(n, kChineseCounting);
    if (is("chineseCountingThousand") || is("taiwaneseCountingThousand") || is("japaneseCountingThousand"))
        return CountingNumber(n, kChineseThousand);
    if (is("japaneseCounting")) return CountingNumber(n, kJapaneseCounting);
    if (is("chineseLegalSimplified")) return CountingNumber(n, kLegalSimplified);
    if (is("ideographLegalTraditional") || is("japaneseLegal")) return CountingNumber(n, kLegalTraditional);
    if (is("ideographDigital") || is("taiwaneseDigital") || is("japaneseDigitalTenThousand")) return DigitByDigit(n);
    if (is("ordinal")) {
        const int last = n % 10, tens = n % 100;
        const char* suffix = tens >= 11 && tens <= 13 ? "th" : last == 1 ? "st" : last == 2 ? "nd" : last == 3 ? "rd" : "th";
        return QString::number(n) + QLatin1String(suffix);
    }
    if (is("none")) return {};
    return QString::number(n);
}

// The numbering a paragraph style gives (List Number and the like), through
// the styles it is based on; and the list a numbering style names.
class StyleNumbering {
public:
    bool read(const QByteArray& stylesXml, XmlLimit& limit) {
        BoundedXml x(stylesXml);
        Style* style = nullptr;
        while (x.next()) {
            if (!x.isStart() || !x.inWord()) continue;
            const QStringView name = x.name();
            if (name == QLatin1String("style")) {
                const QString type = x.wordAttribute(QLatin1String("type"));
                style = type == QLatin1String("paragraph") || type == QLatin1String("numbering")
                            ? &styles_[x.wordAttribute(QLatin1String("styleId"))]
                            : nullptr;
                if (styles_.size() > kMaxDefinitions) {
                    limit = XmlLimit::Definitions;
                    return false;
                }
            } else if (!style) {
                continue;
            } else if (name == QLatin1String("basedOn")) {
                style->basedOn = x.wordAttribute(QLatin1String("val"));
            } else if (name == QLatin1String("numId")) {
                style->numId = x.wordAttribute(QLatin1String("val"));
            } else if (name == QLatin1String("ilvl")) {
                style->level = x.wordAttribute(QLatin1String("val")).toInt();
            }
        }
        limit = x.limit();
        return x.ok();
    }

    // The list and level of style `id`; an empty list for none.
    std::pair<QString, int> of(QString id) const {
        for (int step = 0; step < 16; ++step) {  // a loop of basedOn ends here
            const auto found = styles_.find(id);
            if (found == styles_.end()) break;
            if (!found->numId.isEmpty()) return {found->numId, found->level};
            id = found->basedOn;
        }
        return {};
    }

private:
    struct Style {
        QString basedOn;
        QString numId;
        int level = 0;
    };
    QHash<QString, Style> styles_;
};

class Numbering {
public:
    bool read(const QByteArray& numberingXml, XmlLimit& limit) {
        BoundedXml x(numberingXml);
        Abstract* abstract = nullptr;
        Level* level = nullptr;
        Instance* instance = nullptr;
        int overrideLevel = -1;
        while (x.next()) {
            if (!x.isStart() || !x.inWord()) continue;
            const QStringView name = x.name();
            const QString val = x.wordAttribute(QLatin1String("val"));
            if (name == QLatin1String("abstractNum")) {
                abstract = &abstracts_[x.wordAttribute(QLatin1String("abstractNumId"))];
                instance = nullptr;
                level = nullptr;
            } else if (name == QLatin1String("num")) {
                instance = &instances_[x.wordAttribute(QLatin1String("numId"))];
                abstract = nullptr;
                level = nullptr;
            }
            if (abstracts_.size() > kMaxDefinitions || instances_.size() > kMaxDefinitions) {
                limit = XmlLimit::Definitions;
                return false;
            }
            if (name == QLatin1String("numStyleLink") && abstract) {
                abstract->styleLink = val;
            } else if (name == QLatin1String("lvl")) {
                const int i = x.wordAttribute(QLatin1String("ilvl")).toInt();
                // A level inside a num's lvlOverride replaces nothing here: its start is taken below.
                level = abstract && i >= 0 && i < kLevels ? &abstract->levels[i] : nullptr;
            } else if (name == QLatin1String("start") && level) {
                level->start = StartValue(val);
            } else if (name == QLatin1String("numFmt") && level) {
                level->format = val.left(kMaxFormatName);
            } else if (name == QLatin1String("lvlText") && level) {
                level->text = val.left(kMaxLabelText);
            } else if (name == QLatin1String("suff") && level) {
                level->suffix = val.left(kMaxFormatName);
            } else if (name == QLatin1String("isLgl") && level) {
                level->legal = val.isEmpty() || val == QLatin1String("1") || val == QLatin1String("true");
            } else if (name == QLatin1String("abstractNumId") && instance) {
                instance->abstract = val;
            } else if (name == QLatin1String("lvlOverride") && instance) {
                overrideLevel = x.wordAttribute(QLatin1String("ilvl")).toInt();
            } else if (name == QLatin1String("startOverride") && instance && overrideLevel >= 0 &&
                       overrideLevel < kLevels) {
                instance->startOverride[overrideLevel] = StartValue(val);
            }
        }
        limit = x.limit();
        return x.ok();
    }

    // The label Word shows before a paragraph of list `numId` at `level`,
    // and the numbering counted on; empty for none (a bullet, numId 0).
    QString label(const QString& numId, int level, const StyleNumbering& styles) {
        if (level < 0 || level >= kLevels) level = 0;
        const auto found = instances_.find(numId);
        if (found == instances_.end()) return {};
        Instance& instance = found.value();
        auto abstractFound = abstracts_.find(instance.abstract);
        if (abstractFound == abstracts_.end()) return {};
        // A list of a numbering style (Word's multilevel list styles) takes
        // its levels, and its counting, from the list that style names.
        if (!abstractFound->styleLink.isEmpty()) {
            const auto linked = instances_.find(styles.of(abstractFound->styleLink).first);
            if (linked != instances_.end() && linked->abstract != instance.abstract) {
                const auto linkedAbstract = abstracts_.find(linked->abstract);
                if (linkedAbstract != abstracts_.end()) abstractFound = linkedAbstract;
            }
        }
        Abstract& a = abstractFound.value();
        if (a.levels[level].format == QLatin1String("bullet") || a.levels[level].text.isEmpty()) return {};
        if (!instance.used) {  // a list that restarts: its overrides apply from its first paragraph
            instance.used = true;
            for (int l = 0; l < kLevels; ++l)
                if (instance.startOverride[l] != kUnset) {
                    a.counter[l] = kUnset;
                    a.restartAt[l] = instance.startOverride[l];
                }
        }
        a.counter[level] = a.counter[level] == kUnset ? a.startOf(level) : a.counter[level] + 1;
        for (int l = level + 1; l < kLevels; ++l) a.counter[l] = kUnset;

        QString out;
        const QString& text = a.levels[level].text;
        for (qsizetype i = 0; i < text.size(); ++i) {
            if (text[i] == QLatin1Char('%') && i + 1 < text.size() && text[i + 1] >= QLatin1Char('1') &&
                text[i + 1] <= QLatin1Char('9')) {
                const int l = text[i + 1].unicode() - u'1';
                const int value = a.counter[l] == kUnset ? a.startOf(l) : a.counter[l];
                const bool decimal = a.levels[level].legal && l != level;
                out += FormatNumber(value, decimal ? QStringLiteral("decimal") : a.levels[l].format);
                ++i;
            } else {
                out += text[i];
            }
        }
        if (a.levels[level].suffix != QLatin1String("nothing")) out += QLatin1Char(' ');
        return out;
    }

private:
    static constexpr int kUnset = INT_MIN;
    struct Level {
        int start = 1;
        QString format = QStringLiteral("decimal");
        QString text;
        QString suffix;
        bool legal = false;
    };
    struct Abstract {
        QString styleLink;  // the numbering style whose list gives the levels
        Level levels[kLevels];
        int counter[kLevels] = {kUnset, kUnset, kUnset, kUnset, kUnset, kUnset, kUnset, kUnset, kUnset};
        int restartAt[kLevels] = {kUnset, kUnset, kUnset, kUnset, kUnset, kUnset, kUnset, kUnset, kUnset};
        int startOf(int l) const { return restartAt[l] != kUnset ? restartAt[l] : levels[l].start; }
    };
    struct Instance {
        QString abstract;
        int startOverride[kLevels] = {kUnset, kUnset, kUnset, kUnset, kUnset, kUnset, kUnset, kUnset, kUnset};
        bool used = false;
    };
    QHash<QString, Abstract> abstracts_;
    QHash<QString, Instance> instances_;
};

// ---- Formulas

// The most text a formula gives. Every character counts against it, those
// a formula adds itself (brackets, ^, separators, the characters its
// properties name) as well as its own text, at every level of nesting: a
// level only puts together what its parts already counted, so that a deep
// or wide formula stays cheap. No question holds more.
constexpr qsizetype kMaxFormulaText = 4096;

// A character a formula's properties name (m:chr, m:begChr, m:sepChr,
// m:endChr): its first, whatever the value holds.
QString OneCharacter(const QString& value) {
    return value.left(!value.isEmpty() && value.front().isHighSurrogate() ? 2 : 1);
}

// Linear text within the formula's room: what is appended past it is cut.
class FormulaText {
public:
    explicit FormulaText(qsizetype& room) : room_(room) {}
    // Text the formula adds, counted against the room.
    void add(QStringView piece) {
        const qsizetype n = std::min(piece.size(), room_);
        text_ += piece.first(n);
        room_ -= n;
    }
    void add(QChar c) { add(QStringView(&c, 1)); }
    // A part read before, which counted itself.
    void part(const QString& counted) { text_ += counted; }
    // A part written after ^, _ or /: bracketed unless it is one character
    // or a number (or bracketed already).
    void group(const QString& counted) {
        bool number = !counted.isEmpty();
        for (QChar c : counted) number = number && c.isDigit();
        if (counted.size() <= 1 || number ||
            (counted.startsWith(QLatin1Char('(')) && counted.endsWith(QLatin1Char(')')))) {
            part(counted);
            return;
        }
        add(QLatin1Char('('));
        part(counted);
        add(QLatin1Char(')'));
    }
    QString take() { return std::move(text_); }

private:
    qsizetype& room_;
    QString text_;
};

// Reads the properties element just started (m:dPr, m:naryPr …), noting
// the characters it names.
void ReadMathProperties(BoundedXml& x, QHash<QString, QString>& chars) {
    int depth = 0;
    while (x.next()) {
        if (x.isStart()) {
            ++depth;
            if (x.inMath() && x.name().endsWith(QLatin1String("Chr")))
                chars.insert(x.name().toString(), OneCharacter(x.mathAttribute(QLatin1String("val"))));
        } else if (x.isEnd() && depth-- == 0) {
            return;
        }
    }
}

// The math element just started, as linear text (x^2+1, a/b, √(x+1)),
// read to its end; its text takes at most `room` characters. Once the room
// is used up, the rest is only read past.
QString LinearMath(BoundedXml& x, qsizetype& room) {
    const QString name = x.name().toString();
    if (name == QLatin1String("t")) {
        QString text = x.readText();
        text.truncate(room);
        room -= text.size();
        return text;
    }
    const bool delimiter = name == QLatin1String("d");
    const bool spaced = name == QLatin1String("oMathPara") || name == QLatin1String("eqArr");
    QHash<QString, QString> chars;
    QHash<QString, QString> parts;  // the first part of each name
    FormulaText inOrder(room);      // the parts in order (of a d: its m:e, with separators)
    bool first = true;
    const auto character = [&chars](const char* n, const char* fallback) {
        const auto found = chars.find(QLatin1String(n));
        return found == chars.end() ? QString::fromUtf8(fallback) : found.value();
    };
    while (x.next()) {
        if (x.isEnd()) break;
        if (!x.isStart()) continue;
        if (!x.inMath() || room == 0) {
            x.skipElement();
        } else if (x.name().endsWith(QLatin1String("Pr"))) {
            ReadMathProperties(x, chars);
        } else {
            const QString child = x.name().toString();
            const QString text = LinearMath(x, room);
            if (delimiter && child != QLatin1String("e")) continue;
            if (!first && delimiter) inOrder.add(character("sepChr", "|"));
            if (!first && spaced) inOrder.add(QLatin1Char(' '));
            first = false;
            inOrder.part(text);
            if (!parts.contains(child)) parts.insert(child, text);
        }
    }
    const auto part = [&parts](const char* n) { return parts.value(QLatin1String(n)); };
    FormulaText out(room);
    if (name == QLatin1String("sSup")) {
        out.part(part("e")), out.add(QLatin1Char('^')), out.group(part("sup"));
    } else if (name == QLatin1String("sSub")) {
        out.part(part("e")), out.add(QLatin1Char('_')), out.group(part("sub"));
    } else if (name == QLatin1String("sSubSup")) {
        out.part(part("e")), out.add(QLatin1Char('_')), out.group(part("sub"));
        out.add(QLatin1Char('^')), out.group(part("sup"));
    } else if (name == QLatin1String("sPre")) {
        out.add(QLatin1Char('_')), out.group(part("sub")), out.add(QLatin1Char('^')), out.group(part("sup"));
        out.part(part("e"));
    } else if (name == QLatin1String("f")) {
        out.group(part("num")), out.add(QLatin1Char('/')), out.group(part("den"));
    } else if (name == QLatin1String("rad")) {
        out.part(part("deg")), out.add(QStringLiteral("√")), out.group(part("e"));
    } else if (name == QLatin1String("limLow")) {
        out.part(part("e")), out.add(QLatin1Char('_')), out.group(part("lim"));
    } else if (name == QLatin1String("limUpp")) {
        out.part(part("e")), out.add(QLatin1Char('^')), out.group(part("lim"));
    } else if (name == QLatin1String("func")) {
        const QString e = part("e");
        out.part(part("fName"));
        if (e.startsWith(QLatin1Char('('))) {
            out.part(e);
        } else {
            out.add(QLatin1Char('(')), out.part(e), out.add(QLatin1Char(')'));
        }
    } else if (delimiter) {
        out.add(character("begChr", "(")), out.part(inOrder.take()), out.add(character("endChr", ")"));
    } else if (name == QLatin1String("nary")) {
        out.add(character("chr", "∫"));
        if (!part("sub").isEmpty()) out.add(QLatin1Char('_')), out.group(part("sub"));
        if (!part("sup").isEmpty()) out.add(QLatin1Char('^')), out.group(part("sup"));
        out.part(part("e"));
    } else {
        return inOrder.take();  // oMathPara, eqArr, r, e, num, den, acc, bar, box, groupChr, m …: their parts in order
    }
    return out.take();
}

// ---- The document

// An option label at the start of a line: A. A． A、 A: A： A) (A) （A） Ａ．
bool StartsWithOptionLabel(std::u16string_view line) {
    while (!line.empty() && (line.front() == u' ' || line.front() == u'\t' || line.front() == u'\u3000'))
        line.remove_prefix(1);
    if (line.size() < 2) return false;
    std::size_t at = 0;
    if (line[0] == u'(' || line[0] == u'（') at = 1;
    const char16_t letter = line[at];
    if (!((letter >= u'A' && letter <= u'H') || (letter >= u'Ａ' && letter <= u'Ｈ'))) return false;
    if (at + 1 >= line.size()) return false;
    static constexpr std::u16string_view kAfter = u".．、:：)）";
    return kAfter.find(line[at + 1]) != std::u16string_view::npos;
}

// A question number at the start of a line: 1 1. (1) （1） 第1题.
bool StartsWithNumber(std::u16string_view line) {
    while (!line.empty() && (line.front() == u' ' || line.front() == u'\t' || line.front() == u'\u3000'))
        line.remove_prefix(1);
    if (!line.empty() && (line[0] == u'(' || line[0] == u'（' || line[0] == u'第')) line.remove_prefix(1);
    return !line.empty() && ((line[0] >= u'0' && line[0] <= u'9') || (line[0] >= u'０' && line[0] <= u'９'));
}

// A question's number label at the start of a line (1. 1、 1) (1) 第1题),
// not a value that starts with a digit (340, 0℃, 3.5).
bool StartsWithNumberLabel(std::u16string_view line) {
    while (!line.empty() && (line.front() == u' ' || line.front() == u'\t' || line.front() == u'\u3000'))
        line.remove_prefix(1);
    if (line.empty()) return false;
    const bool bracketed = line[0] == u'(' || line[0] == u'（';
    if (bracketed || line[0] == u'第') line.remove_prefix(1);
    const auto isDigit = [](char16_t c) { return (c >= u'0' && c <= u'9') || (c >= u'０' && c <= u'９'); };
    std::size_t digits = 0;
    while (digits < line.size() && isDigit(line[digits])) ++digits;
    if (digits == 0) return false;
    if (digits == line.size()) return false;  // a number alone
    const char16_t after = line[digits];
    if (bracketed) return after == u')' || after == u'）';
    if (after == u'题') return true;
    static constexpr std::u16string_view kMarks = u".．、)）:：";
    if (kMarks.find(after) == std::u16string_view::npos) return false;
    return digits + 1 == line.size() || !isDigit(line[digits + 1]);  // 3.5 is a number
}

// A line that gives an answer or closes a question: 答案, or a final "；".
bool IsAnswerLike(std::u16string_view line) {
    return line.find(u"答") != std::u16string_view::npos || line.ends_with(u"；") || line.ends_with(u";");
}

// Whether a run's colour (w:color w:val, RRGGBB) is a red.
bool IsRed(const QString& value) {
    if (value.size() != 6) return false;
    bool ok = false;
    const uint rgb = value.toUInt(&ok, 16);
    if (!ok) return false;
    const int r = static_cast<int>(rgb >> 16), g = static_cast<int>((rgb >> 8) & 0xFF), b = static_cast<int>(rgb & 0xFF);
    return r >= 0x99 && r - std::max(g, b) >= 0x60;
}

// A shading fill that shows: not auto, not white.
bool IsFill(const QString& fill) {
    return !fill.isEmpty() && fill.compare(QLatin1String("auto"), Qt::CaseInsensitive) != 0 &&
           fill.compare(QLatin1String("FFFFFF"), Qt::CaseInsensitive) != 0;
}

// Walks word/document.xml and collects its lines, marks, formulas and
// pictures' ids.
class DocumentText {
public:
    DocumentText(Numbering& numbering, const StyleNumbering& styles) : numbering_(numbering), styles_(styles) {}

    bool read(const QByteArray& documentXml) {
        BoundedXml x(documentXml);
        while (x.next()) {
            if (x.isStart()) {
                start(x);
            } else if (x.isEnd()) {
                end();
            }
        }
        limit = x.limit();
        if (!x.ok()) return false;
        readPrintedPaper();
        return true;
    }

    std::u16string text;
    std::vector<DocxMark> marks;
    std::u16string leftOutVersions;  // of a paper in several versions: the letters not read
    std::vector<std::int64_t> formulaLines;
    std::vector<DocxStandIn> standIns;
    struct Picture {
        std::int64_t line;
        QString id;
    };
    std::vector<Picture> pictures;
    XmlLimit limit = XmlLimit::None;

private:
    // The WordprocessingML elements whose children matter.
    enum class Tag : std::uint8_t { Other, P, PPr, NumPr, R, RPr, Tbl, Tr, Tc };
    // Raised or lowered text (w:vertAlign).
    enum class Script : std::uint8_t { None, Super, Sub };

    Tag parent() const { return open_.empty() ? Tag::Other : open_.back(); }

    void start(BoundedXml& x) {
        const QStringView name = x.name();
        if (x.xml().namespaceUri() == kMarkupCompatibility && name == QLatin1String("Fallback")) {
            // The same content again for older programs: read only the first form.
            x.skipElement();
            return;
        }
        if (x.inMath() && (name == QLatin1String("oMath") || name == QLatin1String("oMathPara"))) {
            qsizetype room = kMaxFormulaText;
            const std::u16string formula = LinearMath(x, room).toStdU16String();
            if (!formula.empty()) {
                text += formula;
                if (formulaLines.empty() || formulaLines.back() != line_) formulaLines.push_back(line_);
            }
            return;
        }
        if (name == QLatin1String("blip")) {  // DrawingML picture, stored or linked
            const QString embed = RelationshipAttribute(x, QStringLiteral("embed"));
            addPicture(embed.isEmpty() ? RelationshipAttribute(x, QStringLiteral("link")) : embed);
        } else if (name == QLatin1String("imagedata")) {  // VML picture
            addPicture(RelationshipAttribute(x, QStringLiteral("id")));
        }
        if (!x.inWord()) {
            open_.push_back(Tag::Other);
            return;
        }
        const Tag in = parent();
        if (name == QLatin1String("t")) {
            appendRun(x.readText().toStdU16String());
            return;
        }
        if (name == QLatin1String("txbxContent") || name == QLatin1String("del") ||
            name == QLatin1String("moveFrom") || name.endsWith(QLatin1String("PrChange"))) {
            // Text boxes, deleted text and the properties before a tracked change.
            x.skipElement();
            return;
        }
        Tag tag = Tag::Other;
        if (name == QLatin1String("p")) {
            tag = Tag::P;
            paragraphShaded_ = false;
        } else if (name == QLatin1String("shd") && in == Tag::PPr) {
            paragraphShaded_ = IsFill(x.wordAttribute(QLatin1String("fill")));
        } else if (name == QLatin1String("pPr") && in == Tag::P) {
            tag = Tag::PPr;
            numId_.clear();
            style_.clear();
            level_ = -1;
        } else if (name == QLatin1String("pStyle") && in == Tag::PPr) {
            style_ = x.wordAttribute(QLatin1String("val"));
        } else if (name == QLatin1String("numPr") && in == Tag::PPr) {
            tag = Tag::NumPr;
        } else if (name == QLatin1String("numId") && in == Tag::NumPr) {
            numId_ = x.wordAttribute(QLatin1String("val"));
        } else if (name == QLatin1String("ilvl") && in == Tag::NumPr) {
            level_ = x.wordAttribute(QLatin1String("val")).toInt();
        } else if (name == QLatin1String("r")) {
            tag = Tag::R;
            runMarked_ = false;
            runScript_ = Script::None;
            runRed_ = false;
        } else if (name == QLatin1String("rPr") && in == Tag::R) {
            tag = Tag::RPr;
        } else if (in == Tag::RPr) {
            if (name == QLatin1String("color")) {
                runRed_ = runRed_ || IsRed(x.wordAttribute(QLatin1String("val")));
                runMarked_ = runMarked_ || runRed_;
            } else if (name == QLatin1String("highlight")) {
                const QString value = x.wordAttribute(QLatin1String("val"));
                runMarked_ = runMarked_ || (!value.isEmpty() && value != QLatin1String("none"));
            } else if (name == QLatin1String("shd")) {
                runMarked_ = runMarked_ || IsFill(x.wordAttribute(QLatin1String("fill")));
            } else if (name == QLatin1String("vertAlign")) {
                const QString value = x.wordAttribute(QLatin1String("val"));
                runScript_ = value == QLatin1String("superscript") ? Script::Super
                             : value == QLatin1String("subscript") ? Script::Sub
                                                                   : Script::None;
            }
        } else if (in == Tag::R && name == QLatin1String("tab")) {
            text += u'\t';
        } else if (in == Tag::R && (name == QLatin1String("br") || name == QLatin1String("cr"))) {
            endLine();
        } else if (in == Tag::R && name == QLatin1String("noBreakHyphen")) {
            text += u'-';
        } else if (name == QLatin1String("tbl")) {
            tag = Tag::Tbl;
            if (tables_++ == 0) {
                tableText_ = text.size();
                tableLine_ = line_;
                tableAtLineStart_ = text.size() == lineStart_;
                cells_.clear();
                rows_.clear();
            }
        } else if (name == QLatin1String("tr")) {
            tag = Tag::Tr;
            if (tables_ == 1) rows_.push_back(cells_.size());
        } else if (name == QLatin1String("tc")) {
            tag = Tag::Tc;
            if (tables_ == 1) cells_.push_back({line_, line_});
        }
        open_.push_back(tag);
    }

    void end() {
        if (open_.empty()) return;
        const Tag tag = open_.back();
        open_.pop_back();
        switch (tag) {
        case Tag::P: endLine(); break;
        case Tag::PPr: number(); break;
        case Tag::Tc:
            if (tables_ == 1 && !cells_.empty()) cells_.back().second = line_;
            break;
        case Tag::Tbl:
            if (--tables_ == 0 && tableAtLineStart_ && !labelOptionTable()) joinRows();
            break;
        default: break;
        }
    }

    // The label of the paragraph's automatic numbering, before its text.
    void number() {
        QString numId = numId_;
        int level = level_;
        if (numId.isEmpty() && !style_.isEmpty()) {
            const auto [styleList, styleLevel] = styles_.of(style_);
            numId = styleList;
            if (level < 0) level = styleLevel;
        }
        if (numId.isEmpty()) return;
        text += numbering_.label(numId, std::max(level, 0), styles_).toStdU16String();
    }

    void appendRun(const std::u16string& run) {
        if (run.empty()) return;
        if (runScript_ != Script::None && run.find_first_not_of(u" \u3000") != std::u16string::npos) raise(run);
        const std::size_t begin = text.size() - lineStart_;
        text += run;
        scriptEnd_ = runScript_ == Script::None ? std::u16string::npos : text.size();
        lastScript_ = runScript_;
        if (!runMarked_ && !paragraphShaded_) return;
        if (!marks.empty() && marks.back().line == line_ && marks.back().end == begin)
            marks.back().end = begin + run.size();
        else
            marks.push_back({line_, begin, begin + run.size(), !runRed_});
    }

    // The parts of a printed paper that hold no question. An answer sheet
    // (its title "答题卡", and rows of bubbles "1.  ［A］ ［B］ ［C］ ［D］")
    // is left out. Of a paper in several versions, each part titled
    // "…（A 卷）", the first version is read and the others are left out. A
    // key grid of a row of numbers over a row of answers gets the names of
    // its rows, 题号 and 答案, as a grid typed in a text file has them.
    void readPrintedPaper() {
        if (text.empty()) return;
        std::vector<std::u16string_view> lines;  // into text, as read
        for (std::size_t at = 0; at < text.size();) {
            std::size_t lf = text.find(u'\n', at);
            if (lf == std::u16string::npos) lf = text.size();
            lines.emplace_back(text.data() + at, lf - at);
            at = lf + 1;
        }
        const bool endsWithLf = text.back() == u'\n';
        // The lines changed: their text, and how marks on them move (a row
        // name put before) or end (a title cut).
        struct Edit {
            std::u16string text;
            bool dropped = false;
            std::size_t shift = 0;
            std::size_t cut = std::u16string::npos;
        };
        std::map<std::size_t, Edit> edits;
        const auto lineAt = [&](std::size_t i) -> std::u16string_view {
            const auto e = edits.find(i);
            return e == edits.end() ? lines[i] : std::u16string_view(e->second.text);
        };
        const auto drop = [&](std::size_t i) { edits[i] = {.text = {}, .dropped = true}; };
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (lines[i].find(u'［') == std::u16string_view::npos || !IsBubbleRow(lines[i])) continue;
            drop(i);
            for (std::size_t back = 1; back <= 3 && back <= i; ++back)
                if (Trim(lines[i - back]).starts_with(u"答题卡")) {
                    for (std::size_t k = i - back; k < i; ++k) drop(k);
                    break;
                }
        }
        char16_t first = 0, current = 0;
        std::vector<std::size_t> keyTitles;  // of the version read
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (const char16_t v = VersionOf(lines[i]); v != 0) {
                current = v;
                if (first == 0) first = v;
                if (v != first && leftOutVersions.find(v) == std::u16string::npos) leftOutVersions += v;
                if (v == first && Trim(lines[i]).starts_with(u"参考答案")) keyTitles.push_back(i);
            }
            if (current != 0 && current != first) drop(i);
        }
        // Once the other versions are left out, the key of the one read is
        // the paper's key: "参考答案（A 卷）" becomes "参考答案".
        if (!leftOutVersions.empty())
            for (std::size_t i : keyTitles) {
                const std::u16string_view title = Trim(lines[i]);
                const std::size_t open = std::min(title.rfind(u'（'), title.rfind(u'('));
                const std::size_t cut = static_cast<std::size_t>(title.data() - lines[i].data()) + open;
                edits[i] = {.text = std::u16string(lines[i].substr(0, cut)), .cut = cut};
            }
        for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
            if (edits.contains(i) || edits.contains(i + 1)) continue;
            const std::size_t numbers = NumbersInRow(lines[i]);
            if (numbers < 2 || !IsAnswersRow(lines[i + 1], numbers)) continue;
            edits[i] = {.text = u"题号\t" + std::u16string(lines[i]), .shift = 3};
            edits[i + 1] = {.text = u"答案\t" + std::u16string(lines[i + 1]), .shift = 3};
            ++i;
        }
        if (edits.empty()) return;

        const auto editOf = [&](std::int64_t line) -> const Edit* {
            if (line < 1) return nullptr;
            const auto e = edits.find(static_cast<std::size_t>(line - 1));
            return e == edits.end() ? nullptr : &e->second;
        };
        const auto gone = [&](std::int64_t line) {
            const Edit* e = editOf(line);
            return e && e->dropped;
        };
        std::erase_if(marks, [&](const DocxMark& m) {
            const Edit* e = editOf(m.line);
            return e && (e->dropped || (e->cut != std::u16string::npos && m.end > e->cut));
        });
        for (DocxMark& m : marks)
            if (const Edit* e = editOf(m.line)) m.begin += e->shift, m.end += e->shift;
        std::erase_if(pictures, [&](const Picture& p) { return gone(p.line); });
        std::erase_if(formulaLines, gone);
        std::erase_if(standIns, [&](const DocxStandIn& s) { return gone(s.line); });
        std::u16string rebuilt;
        rebuilt.reserve(text.size() + 6 * edits.size());
        for (std::size_t i = 0; i < lines.size(); ++i) {
            rebuilt += lineAt(i);
            if (i + 1 < lines.size() || endsWithLf) rebuilt += u'\n';
        }
        text = std::move(rebuilt);
    }

    static std::u16string_view Trim(std::u16string_view s) {
        constexpr std::u16string_view kBlanks = u" \t\u3000";
        const std::size_t b = s.find_first_not_of(kBlanks);
        if (b == std::u16string_view::npos) return {};
        return s.substr(b, s.find_last_not_of(kBlanks) - b + 1);
    }

    // The cells of a row read as a line (apart by tabs), each trimmed.
    static std::vector<std::u16string_view> Cells(std::u16string_view line) {
        std::vector<std::u16string_view> cells;
        for (std::size_t at = 0;;) {
            const std::size_t tab = line.find(u'\t', at);
            cells.push_back(Trim(line.substr(at, tab == std::u16string_view::npos ? std::u16string_view::npos : tab - at)));
            if (tab == std::u16string_view::npos) return cells;
            at = tab + 1;
        }
    }

    // "1.  ［A］ ［B］ ［C］ ［D］" or "5.  ［对］ ［错］": a number and its bubbles.
    static bool IsBubbleCell(std::u16string_view cell) {
        std::size_t at = 0;
        while (at < cell.size() && cell[at] >= u'0' && cell[at] <= u'9') ++at;
        if (at == 0 || at == cell.size() || (cell[at] != u'.' && cell[at] != u'．')) return false;
        std::u16string_view rest = Trim(cell.substr(at + 1));
        if (rest.empty()) return false;
        while (!rest.empty()) {
            if (rest.front() != u'［') return false;
            const std::size_t close = rest.find(u'］');
            if (close == std::u16string_view::npos || close > 4) return false;
            rest = Trim(rest.substr(close + 1));
        }
        return true;
    }

    static bool IsBubbleRow(std::u16string_view line) {
        bool any = false;
        for (std::u16string_view cell : Cells(line)) {
            if (cell.empty()) continue;
            if (!IsBubbleCell(cell)) return false;
            any = true;
        }
        return any;
    }

    // The version a paper's part is titled with: "期中（A 卷）" "答题卡（B 卷）"; 0 for none.
    static char16_t VersionOf(std::u16string_view line) {
        line = Trim(line);
        if (!(line.ends_with(u"卷）") || line.ends_with(u"卷)"))) return 0;
        line.remove_suffix(2);
        while (!line.empty() && line.back() == u' ') line.remove_suffix(1);
        if (line.size() < 2) return 0;
        const char16_t letter = line.back(), open = line[line.size() - 2];
        return letter >= u'A' && letter <= u'Z' && (open == u'（' || open == u'(') ? letter : 0;
    }

    // A row of question numbers counting up (1 2 3 …, empty cells after
    // them): how many; 0 for another row.
    static std::size_t NumbersInRow(std::u16string_view line) {
        if (line.find(u'\t') == std::u16string_view::npos) return 0;
        std::size_t count = 0;
        int expected = -1;
        for (std::u16string_view cell : Cells(line)) {
            if (cell.empty()) {
                expected = 0;  // only empty cells may follow
                continue;
            }
            if (expected == 0 || cell.size() > 4) return 0;
            int n = 0;
            for (char16_t c : cell) {
                if (c < u'0' || c > u'9') return 0;
                n = n * 10 + (c - u'0');
            }
            if (expected > 0 && n != expected) return 0;
            expected = n + 1;
            ++count;
        }
        return count;
    }

    // A row of answers under a row of `numbers` numbers: letters, 对 错 √ ×.
    static bool IsAnswersRow(std::u16string_view line, std::size_t numbers) {
        std::size_t count = 0;
        for (std::u16string_view cell : Cells(line)) {
            if (cell.empty()) continue;
            if (cell.size() > 4) return false;
            for (char16_t c : cell)
                if (!((c >= u'A' && c <= u'H') || std::u16string_view(u"对错√×").find(c) != std::u16string_view::npos))
                    return false;
            ++count;
        }
        return count >= 1 && count <= numbers;
    }

    // Raised or lowered text is written after "^" or "_", as a text file's
    // superscript and subscript characters are; a run that goes on one just
    // before it shares its mark. The stand-in is noted for the review.
    void raise(const std::u16string& run) {
        const bool super = runScript_ == Script::Super;
        if (scriptEnd_ != text.size() || lastScript_ != runScript_) text += super ? u'^' : u'_';
        // Shown as the characters a text file would hold, where each has one.
        std::u16string shown;
        for (char16_t c : run) {
            const char16_t form = RaisedFormOf(c, super);
            if (form == 0) {
                shown = (super ? u"上标" : u"下标") + run;
                break;
            }
            shown += form;
        }
        constexpr std::size_t kShown = 16;
        if (shown.size() > kShown) shown.resize(kShown);
        std::u16string standIn = (super ? u"^" : u"_") + run.substr(0, kShown);
        standIns.push_back({line_, std::move(shown), std::move(standIn)});
    }

    void addPicture(const QString& id) {
        if (!id.isEmpty()) pictures.push_back({line_, id});
    }

    void endLine() {
        text += u'\n';
        lineStart_ = text.size();
        ++line_;
    }

    // A small table of options without labels under a question (its cells
    // "速度", "时间" …, one line each): each cell gets its label, A． B． …,
    // so that it reads as the option it is laid out as.
    bool labelOptionTable() {
        if (text.size() == tableText_ || text.back() != u'\n') return false;
        std::vector<std::u16string> lines;
        for (std::size_t at = tableText_; at < text.size();) {
            const std::size_t lf = text.find(u'\n', at);
            lines.push_back(text.substr(at, lf - at));
            at = lf + 1;
        }
        const auto lineOf = [&](std::int64_t line) -> std::u16string& {
            return lines[static_cast<std::size_t>(line - tableLine_)];
        };
        std::vector<std::int64_t> optionLines;
        for (const auto& [first, last] : cells_) {
            std::int64_t filled = 0, count = 0;
            for (std::int64_t l = first; l < last; ++l)
                if (!lineOf(l).empty()) filled = l, ++count;
            if (count == 0) continue;
            const std::u16string& cell = lineOf(filled);
            if (count > 1 || cell.size() > 60 || StartsWithOptionLabel(cell) || StartsWithNumberLabel(cell) ||
                IsAnswerLike(cell))
                return false;
            optionLines.push_back(filled);
        }
        if (optionLines.size() < 2 || optionLines.size() > 4 || !followsQuestion()) return false;
        for (std::size_t i = 0; i < optionLines.size(); ++i) {
            const std::u16string label = {static_cast<char16_t>(u'A' + i), u'．'};
            lineOf(optionLines[i]).insert(0, label);
            for (DocxMark& m : marks)
                if (m.line == optionLines[i]) m.begin += label.size(), m.end += label.size();
        }
        text.resize(tableText_);
        for (const std::u16string& line : lines) text += line + u'\n';
        lineStart_ = text.size();
        return true;
    }

    // Each row whose cells hold one line at most becomes one line, its cells
    // apart by tabs, as a grid typed in a text file reads (题号 1 2 3 …);
    // a row with a cell of several lines keeps them. What stands on the
    // lines moves with them.
    void joinRows() {
        if (text.size() == tableText_ || text.back() != u'\n' || rows_.empty()) return;
        std::vector<std::u16string> lines;
        for (std::size_t at = tableText_; at < text.size();) {
            const std::size_t lf = text.find(u'\n', at);
            lines.push_back(text.substr(at, lf - at));
            at = lf + 1;
        }
        // Per line of the table: its line afterwards (from 0) and the shift of its offsets.
        std::vector<std::pair<std::int64_t, std::size_t>> moved(lines.size());
        std::vector<std::u16string> joined;
        std::size_t next = 0;  // the first line not yet placed
        const auto keepUpTo = [&](std::size_t end) {
            for (; next < end; ++next) {
                moved[next] = {static_cast<std::int64_t>(joined.size()), 0};
                joined.push_back(std::move(lines[next]));
            }
        };
        bool changed = false;
        for (std::size_t r = 0; r < rows_.size(); ++r) {
            const std::size_t firstCell = rows_[r], endCell = r + 1 < rows_.size() ? rows_[r + 1] : cells_.size();
            if (endCell - firstCell < 2) continue;
            const auto [rowFirst, ignored] = cells_[firstCell];
            std::int64_t at = rowFirst;
            bool oneLineEach = true;
            for (std::size_t c = firstCell; c < endCell && oneLineEach; ++c) {
                const auto [first, last] = cells_[c];
                oneLineEach = first == at && last - first <= 1;
                at = last;
            }
            if (!oneLineEach || at == rowFirst) continue;
            keepUpTo(static_cast<std::size_t>(rowFirst - tableLine_));
            std::u16string row;
            for (std::size_t c = firstCell; c < endCell; ++c) {
                const auto [first, last] = cells_[c];
                if (c > firstCell) row += u'\t';
                if (last == first) continue;
                const auto l = static_cast<std::size_t>(first - tableLine_);
                moved[l] = {static_cast<std::int64_t>(joined.size()), row.size()};
                row += lines[l];
            }
            joined.push_back(std::move(row));
            next = static_cast<std::size_t>(at - tableLine_);
            changed = true;
        }
        if (!changed) return;
        keepUpTo(lines.size());

        const auto lineAfter = [&](std::int64_t line) { return tableLine_ + moved[static_cast<std::size_t>(line - tableLine_)].first; };
        for (DocxMark& m : marks) {
            if (m.line < tableLine_) continue;
            const std::size_t shift = moved[static_cast<std::size_t>(m.line - tableLine_)].second;
            m.line = lineAfter(m.line), m.begin += shift, m.end += shift;
        }
        for (Picture& p : pictures)
            if (p.line >= tableLine_) p.line = lineAfter(p.line);
        for (DocxStandIn& s : standIns)
            if (s.line >= tableLine_) s.line = lineAfter(s.line);
        const auto firstMoved = std::find_if(formulaLines.begin(), formulaLines.end(),
                                             [this](std::int64_t l) { return l >= tableLine_; });
        for (auto f = firstMoved; f != formulaLines.end(); ++f) *f = lineAfter(*f);
        formulaLines.erase(std::unique(firstMoved, formulaLines.end()), formulaLines.end());

        text.resize(tableText_);
        for (const std::u16string& line : joined) text += line + u'\n';
        lineStart_ = text.size();
        line_ = tableLine_ + static_cast<std::int64_t>(joined.size());
    }

    // Whether the table stands under a question's stem: going up from it, a
    // line that starts with a question number comes within a few lines, and
    // no answer line before it.
    bool followsQuestion() const {
        std::u16string_view before(text.data(), tableText_);
        for (int seen = 0; seen < 5 && !before.empty();) {
            if (before.back() == u'\n') before.remove_suffix(1);
            const std::size_t lf = before.rfind(u'\n');
            const std::u16string_view line = lf == std::u16string_view::npos ? before : before.substr(lf + 1);
            before = lf == std::u16string_view::npos ? std::u16string_view() : before.substr(0, lf + 1);
            if (line.empty()) continue;
            if (IsAnswerLike(line)) return false;
            if (StartsWithNumber(line)) return true;
            ++seen;
        }
        return false;
    }

    Numbering& numbering_;
    const StyleNumbering& styles_;
    std::vector<Tag> open_;
    std::int64_t line_ = 1;
    std::size_t lineStart_ = 0;  // where the line being read starts in text
    QString numId_, style_;
    int level_ = -1;
    bool runMarked_ = false;
    bool runRed_ = false;  // the run's colour is a red (else it is marked by highlight or shading)
    bool paragraphShaded_ = false;  // the paragraph's own shading marks all its text
    Script runScript_ = Script::None;
    Script lastScript_ = Script::None;              // of the run appended last
    std::size_t scriptEnd_ = std::u16string::npos;  // where that run ended in text, if raised or lowered
    int tables_ = 0;  // open tables
    std::size_t tableText_ = 0;
    std::int64_t tableLine_ = 0;
    bool tableAtLineStart_ = false;
    std::vector<std::pair<std::int64_t, std::int64_t>> cells_;  // the outer table's cells: [first, last) lines
    std::vector<std::size_t> rows_;  // the outer table's rows: the index of each one's first cell
};

// Whether the compound file (the old binary Office format) holds an
// encrypted Word document: its directory names the stream
// "EncryptedPackage" (UTF-16).
bool IsEncryptedPackage(std::string_view file) {
    static const std::string kName = [] {
        std::string name;
        for (char c : std::string_view("EncryptedPackage")) name += {c, '\0'};
        return name;
    }();
    return file.find(kName) != std::string_view::npos;
}

}  // namespace

std::string XmlLimitText(XmlLimit limit) {
    switch (limit) {
    case XmlLimit::None: break;
    case XmlLimit::Elements: return "more than " + std::to_string(kMaxXmlElements) + " XML elements";
    case XmlLimit::Depth: return "XML elements nested more than " + std::to_string(kMaxXmlDepth) + " deep";
    case XmlLimit::Attributes: return "an XML element with more than " + std::to_string(kMaxXmlAttributes) + " attributes";
    case XmlLimit::Namespaces:
        return "more than " + std::to_string(kMaxXmlNamespaces) + " XML namespace declarations in scope";
    case XmlLimit::Definitions:
        return "more than " + std::to_string(kMaxDefinitions) + " numbered lists or styles defined";
    }
    return {};
}

std::u16string XmlLimitTextZh(XmlLimit limit) {
    const auto number = [](std::int64_t n) {
        const std::string digits = std::to_string(n);
        return std::u16string(digits.begin(), digits.end());
    };
    switch (limit) {
    case XmlLimit::None: break;
    case XmlLimit::Elements: return u"XML元素超过" + number(kMaxXmlElements) + u"个";
    case XmlLimit::Depth: return u"XML元素嵌套超过" + number(kMaxXmlDepth) + u"层";
    case XmlLimit::Attributes: return u"一个XML元素的属性超过" + number(kMaxXmlAttributes) + u"个";
    case XmlLimit::Namespaces: return u"同时有效的XML命名空间声明超过" + number(kMaxXmlNamespaces) + u"个";
    case XmlLimit::Definitions: return u"定义的编号列表或样式超过" + number(kMaxDefinitions) + u"个";
    }
    return {};
}

DocxContent ReadDocx(std::string_view fileBytes) {
    DocxContent content;
    if (fileBytes.empty()) {
        content.error = DocxError::Empty;
        return content;
    }
    if (fileBytes.starts_with(kCompoundFileMagic)) {
        // Word stores a .docx with a password in a compound file; any other
        // compound file is an old binary document (.doc, .wps) under a new name.
        content.error = IsEncryptedPackage(fileBytes) ? DocxError::Encrypted : DocxError::OldWord;
        return content;
    }

    const ZipLibrary* z = TheZipLibrary();
    if (!z) {
        content.error = DocxError::NoZipLibrary;
        return content;
    }
    zip_error_t error;
    z->error_init(&error);
    zip_source_t* source = z->source_buffer_create(fileBytes.data(), fileBytes.size(), 0, &error);
    Zip zip(source ? z->open_from_source(source, ZIP_RDONLY, &error) : nullptr);
    if (!zip) {
        if (source) z->source_free(source);
        content.error = z->error_code_zip(&error) == ZIP_ER_NOZIP ? DocxError::NotZip : DocxError::Damaged;
        z->error_fini(&error);
        return content;
    }
    z->error_fini(&error);

    QByteArray xml;
    switch (ReadEntry(zip.get(), "word/document.xml", kMaxDocumentXmlBytes, xml)) {
    case EntryStatus::Ok: break;
    case EntryStatus::Missing: content.error = DocxError::NotDocument; return content;
    case EntryStatus::Encrypted: content.error = DocxError::Encrypted; return content;
    case EntryStatus::TooLarge: content.error = DocxError::TooLarge; return content;
    case EntryStatus::Damaged: content.error = DocxError::Damaged; return content;
    }
    const auto damaged = [&content](XmlLimit limit) {
        content.error = DocxError::Damaged;
        content.xmlLimit = limit;
        return content;
    };

    // The lists and the styles that number paragraphs, read first: a
    // missing part numbers nothing.
    Numbering numbering;
    StyleNumbering styles;
    QByteArray part;
    XmlLimit limit = XmlLimit::None;
    if (ReadEntry(zip.get(), "word/numbering.xml", kMaxDocumentXmlBytes, part) == EntryStatus::Ok &&
        !numbering.read(part, limit))
        return damaged(limit);
    if (ReadEntry(zip.get(), "word/styles.xml", kMaxDocumentXmlBytes, part) == EntryStatus::Ok &&
        !styles.read(part, limit))
        return damaged(limit);
    part.clear();

    DocumentText document(numbering, styles);
    if (!document.read(xml)) return damaged(document.limit);
    xml.clear();
    content.text = std::move(document.text);
    content.marks = std::move(document.marks);
    content.formulaLines = std::move(document.formulaLines);
    content.standIns = std::move(document.standIns);
    content.leftOutVersions = std::move(document.leftOutVersions);

    // Pictures: each entry read once, however often it is shown; past the
    // bounds a picture is left empty and the review says so.
    QByteArray relsXml;
    ReadEntry(zip.get(), "word/_rels/document.xml.rels", kMaxDocumentXmlBytes, relsXml);
    const QHash<QString, Target> targets = PictureTargets(relsXml, limit);
    if (limit != XmlLimit::None) {
        content.text.clear();
        content.marks.clear();
        content.formulaLines.clear();
        content.standIns.clear();
        return damaged(limit);
    }
    QHash<QString, QByteArray> read;
    std::size_t total = 0;
    for (const DocumentText::Picture& p : document.pictures) {
        const auto target = targets.find(p.id);
        if (target == targets.end()) continue;  // names nothing
        DocxPicture picture{.line = p.line, .entry = target->entry, .bytes = {}, .external = target->external};
        const QString key = QString::fromStdString(picture.entry);
        if (picture.external) {
            // Never read: only named.
        } else if (const auto seen = read.find(key); seen != read.end()) {
            picture.bytes = seen.value();
        } else if (ReadEntry(zip.get(), picture.entry, kMaxPictureBytes, picture.bytes) == EntryStatus::Ok &&
                   total + static_cast<std::size_t>(picture.bytes.size()) <= kMaxAllPicturesBytes) {
            total += static_cast<std::size_t>(picture.bytes.size());
            read.insert(key, picture.bytes);
        } else {
            picture.bytes.clear();
        }
        content.pictures.push_back(std::move(picture));
    }
    return content;
}
