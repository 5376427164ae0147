#include "import/paper_layout.h"

#include "platform/text_codec.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace {

using Text = std::u16string_view;
using namespace std::string_view_literals;

// A field holds at most 1001 (content) or 999 (explanation) bytes: text
// past this many bytes can only be cut, so it is not kept.
constexpr std::size_t kKeptBytes = 1100;
// Questions kept while reading: the bank's capacity and room for some that
// are left out for their answer.
constexpr std::size_t kKeptQuestions = static_cast<std::size_t>(kMaxImportQuestions) + 512;
constexpr std::u16string_view kEmptyBrackets = u"（　　）"sv;

// Full-width ASCII as ASCII and the ideographic space as a blank, one code
// unit for one, so that offsets in the folded line are offsets in the line.
// (Written without branches, so that folding a line becomes vector
// instructions.)
char16_t Fold(char16_t c) {
    const char16_t ascii = static_cast<char16_t>(c - 0xFF01) <= 0xFF5E - 0xFF01 ? static_cast<char16_t>(c - 0xFEE0) : c;
    return c == 0x3000 || c == 0x00A0 ? u' ' : ascii;
}

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r'; }
bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
bool IsUpper(char16_t c) { return c >= u'A' && c <= u'Z'; }

std::size_t SkipBlanks(Text f, std::size_t i) {
    while (i < f.size() && IsBlank(f[i])) ++i;
    return i;
}

// Whether `c` stands in `f`; looked at whole, without a branch a unit.
bool Holds(Text f, char16_t c) {
    unsigned any = 0;
    for (const char16_t u : f) any |= static_cast<unsigned>(u == c);
    return any != 0;
}

bool StartsWithAt(Text f, std::size_t i, Text word) { return f.substr(std::min(i, f.size())).starts_with(word); }

// "1." "1、" "1)" "(1)" "第1题" at the start of a folded line: the number and
// the length of the label with the blanks after it.
struct Label {
    std::int32_t number = 0;
    std::size_t length = 0;
    // "21.0 ℃": the mark is followed by a digit, as in a decimal ("21.5");
    // such a label starts a question only where its number continues the run.
    bool decimal = false;
};

std::optional<Label> NumberLabel(Text f) {
    auto digits = [&](std::size_t& i, std::int32_t& n) {
        const std::size_t start = i;
        n = 0;
        while (i < f.size() && IsDigit(f[i]) && i - start < 4) n = n * 10 + (f[i++] - u'0');
        return i > start && !(i < f.size() && IsDigit(f[i])) && n > 0;
    };
    std::size_t i = 0;
    std::int32_t n = 0;
    if (f.starts_with(u"第"sv)) {
        i = SkipBlanks(f, 1);
        if (!digits(i, n)) return std::nullopt;
        i = SkipBlanks(f, i);
        if (!StartsWithAt(f, i, u"题"sv)) return std::nullopt;
        ++i;
        if (i < f.size() && (f[i] == u'.' || f[i] == u'、' || f[i] == u':')) ++i;
        return Label{n, SkipBlanks(f, i)};
    }
    if (f.starts_with(u"("sv)) {
        i = SkipBlanks(f, 1);
        if (!digits(i, n)) return std::nullopt;
        i = SkipBlanks(f, i);
        if (i >= f.size() || f[i] != u')') return std::nullopt;
        return Label{n, SkipBlanks(f, i + 1)};
    }
    if (!digits(i, n) || i >= f.size()) return std::nullopt;
    const char16_t mark = f[i];
    if (mark != u'.' && mark != u'、' && mark != u')') return std::nullopt;
    const bool decimal = mark == u'.' && i + 1 < f.size() && IsDigit(f[i + 1]);
    return Label{n, SkipBlanks(f, i + 1), decimal};
}

// The characters that may start a line of each kind (folded); a line
// starting with none of them is a label, text, or outside.
constexpr Text kChineseNumerals = u"一二三四五六七八九十"sv;
constexpr Text kHeadingFirst = u"第一二三四五六七八九十"sv;
constexpr Text kAnswerLineFirst = u"【[正参标答"sv;
constexpr Text kExplanationFirst = u"【[解分详点"sv;
constexpr Text kMetadataFirst = u"【知考难题来分能章出"sv;
constexpr Text kKeyHeadingFirst = u"【[参标答"sv;

bool IsChineseNumeral(char16_t c) { return kChineseNumerals.find(c) != Text::npos; }

// "一、选择题" "二．判断题" "第一部分" "第二大题": a section heading.
bool SectionHeading(Text f) {
    std::size_t i = f.starts_with(u"第"sv) ? 1 : 0;
    const std::size_t start = i;
    while (i < f.size() && IsChineseNumeral(f[i]) && i - start < 3) ++i;
    if (i == start || i >= f.size()) return false;
    if (start == 1) return StartsWithAt(f, i, u"部分"sv) || StartsWithAt(f, i, u"大题"sv) || f[i] == u'节' || f[i] == u'卷';
    return f[i] == u'、' || f[i] == u'.';
}

// "A." "A、" "A:" "(A)" at offset i of a folded line: the letter and the
// label's length, or 0.
std::size_t OptionLabelAt(Text f, std::size_t i, char16_t& letter) {
    if (i + 2 < f.size() && f[i] == u'(' && f[i + 1] >= u'A' && f[i + 1] <= u'H' && f[i + 2] == u')') {
        letter = f[i + 1];
        return 3;
    }
    if (i + 1 < f.size() && f[i] >= u'A' && f[i] <= u'H' &&
        (f[i + 1] == u'.' || f[i + 1] == u'、' || f[i + 1] == u':')) {
        letter = f[i];
        return 2;
    }
    return 0;
}

// The options that stand on a folded line: where each label starts.
struct OptionAt {
    char16_t letter = 0;
    std::size_t at = 0;
};

void OptionsOn(Text f, std::vector<OptionAt>& found) {
    found.clear();
    // A label is "(" or a letter A to H after a blank (or first on the
    // line), rare in a line of Chinese: blocks without one are passed over
    // after a look without branches.
    auto starts = [](char16_t before, char16_t c) {
        return static_cast<unsigned>(before == u' ' || before == u'\t' || before == u'\r') &
               (static_cast<unsigned>(c == u'(') | static_cast<unsigned>(static_cast<char16_t>(c - u'A') <= 7));
    };
    auto at = [&](std::size_t i) {
        char16_t letter = 0;
        if (OptionLabelAt(f, i, letter) == 0) return;
        // Options come in order: A, then B … on the line.
        if (found.empty() ? (i == 0 || letter == u'A') : letter == found.back().letter + 1) found.push_back({letter, i});
    };
    if (f.empty()) return;
    if (f[0] == u'(' || (f[0] >= u'A' && f[0] <= u'H')) at(0);
    constexpr std::size_t kBlock = 16;
    std::size_t i = 1;
    for (; i + kBlock <= f.size(); i += kBlock) {
        unsigned any = 0;
        for (std::size_t k = 0; k < kBlock; ++k) any |= starts(f[i + k - 1], f[i + k]);
        if (!any)
            continue;
        for (std::size_t k = 0; k < kBlock; ++k)
            if (starts(f[i + k - 1], f[i + k])) at(i + k);
    }
    for (; i < f.size(); ++i)
        if (starts(f[i - 1], f[i])) at(i);
}

// Most lines are read from their bytes, without decoding them: a line
// whose characters are all their own GBK round trip, with no ideographic
// space and no closing bracket, and whose first character starts no line
// of a kind of its own (the sets above). Once that first character is
// known, the rules look at nothing in such a line but ASCII, full-width
// ASCII and "、"; in GBK these are led by 0xA1 or 0xA3, and no other pair
// is one of them.
std::atomic<bool> linesFromBytes{true};

bool IsBlankByte(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string_view TrimBlankBytes(std::string_view l) {
    while (!l.empty() && IsBlankByte(l.front())) l.remove_prefix(1);
    while (!l.empty() && IsBlankByte(l.back())) l.remove_suffix(1);
    return l;
}

// What the bytes reading needs of GBK: the folded characters the rules
// look at, of the pairs led by 0xA1 and 0xA3 (0: another character); the
// pairs a line may hold (their own round trip, but the ideographic space
// and the closing bracket); the GBK of the characters that start a line of
// a kind of its own, and of "答案".
struct ByteTables {
    std::array<char16_t, 512> folded{};
    std::array<std::uint64_t, 1024> plain{};
    std::vector<std::uint16_t> kindFirst;
    std::string answerWord = platform::ToGbk(u"答案");

    ByteTables() {
        for (unsigned lead : {0xA1u, 0xA3u})
            for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
                const char pair[2] = {static_cast<char>(lead), static_cast<char>(trail)};
                const std::u16string c = platform::FromGbk(std::string_view(pair, 2));
                const char16_t f = c.size() == 1 ? Fold(c[0]) : 0;
                if (f < 0x80 || f == u'、') folded[(lead == 0xA3u ? 256 : 0) + trail] = f;
            }
        std::copy_n(platform::GbkRoundTripBits(), plain.size(), plain.begin());
        for (const char16_t c : {u'\u3000', u'）'}) {
            const std::string gbk = platform::ToGbk(std::u16string_view(&c, 1));
            const unsigned pair = static_cast<unsigned char>(gbk[0]) << 8 | static_cast<unsigned char>(gbk[1]);
            plain[pair >> 6] &= ~(std::uint64_t{1} << (pair & 63));
        }
        std::u16string first;
        for (Text set : {kHeadingFirst, kAnswerLineFirst, kExplanationFirst, kMetadataFirst, kKeyHeadingFirst})
            first += set;
        const std::string gbk = platform::ToGbk(first);
        for (std::size_t i = 0; i + 1 < gbk.size(); i += static_cast<unsigned char>(gbk[i]) < 0x80 ? 1 : 2)
            if (static_cast<unsigned char>(gbk[i]) >= 0x80)
                kindFirst.push_back(static_cast<std::uint16_t>(static_cast<unsigned char>(gbk[i]) << 8 |
                                                               static_cast<unsigned char>(gbk[i + 1])));
    }

    // The character at byte i of a line the bytes reading takes: folded
    // where the rules look at it, else 0; and its width in bytes.
    struct Char {
        char16_t folded = 0;
        std::size_t width = 1;
    };
    Char at(std::string_view l, std::size_t i) const {
        const auto b = static_cast<unsigned char>(l[i]);
        if (b < 0x80) return {b, 1};
        const auto trail = static_cast<unsigned char>(l[i + 1]);
        if (b == 0xA1 || b == 0xA3) return {folded[(b == 0xA3 ? 256u : 0u) + trail], 2};
        return {0, 2};
    }
};

const ByteTables& Bytes() {
    static const ByteTables tables;
    return tables;
}

// One walk over a line trimmed of ASCII blanks: whether its characters are
// their own round trip, with no closing bracket and no ideographic space;
// and where a character follows a blank (where an option may start). A
// blank is a character of its own: no byte of a pair is below 0x40.
bool ScanPlainLine(const ByteTables& t, std::string_view l, std::vector<std::uint32_t>& afterBlank) {
    afterBlank.clear();
    const auto* const p = reinterpret_cast<const unsigned char*>(l.data());
    const std::size_t n = l.size();
    for (std::size_t i = 0; i < n;) {
        const unsigned b = p[i];
        if (b < 0x80) {
            if (b == ')') return false;
            if (b == ' ' || b == '\t' || b == '\r') afterBlank.push_back(static_cast<std::uint32_t>(i + 1));
            ++i;
            continue;
        }
        if (i + 1 == n) return false;
        const unsigned pair = b << 8 | p[i + 1];
        if (!(t.plain[pair >> 6] >> (pair & 63) & 1)) return false;
        i += 2;
    }
    return true;
}

// Whether such a line starts with a character that starts a line of a kind
// of its own (a heading, an answer, an explanation, a note, "第3题").
bool StartsOwnKind(const ByteTables& t, std::string_view l) {
    const ByteTables::Char c = t.at(l, 0);
    if (c.folded != 0) return c.folded == u'[';
    if (c.width == 1) return false;
    const auto code = static_cast<std::uint16_t>(static_cast<unsigned char>(l[0]) << 8 | static_cast<unsigned char>(l[1]));
    return std::find(t.kindFirst.begin(), t.kindFirst.end(), code) != t.kindFirst.end();
}

// "答案：B" (a letter A to D alone after the colon and blanks), the usual
// answer line: the letter, or 0.
char16_t AnswerLetterLine(const ByteTables& t, std::string_view l) {
    if (!l.starts_with(t.answerWord)) return 0;
    std::size_t i = t.answerWord.size();
    if (i >= l.size() || t.at(l, i).folded != u':') return 0;
    i += t.at(l, i).width;
    while (i < l.size() && IsBlankByte(l[i])) ++i;
    if (i >= l.size()) return 0;
    const ByteTables::Char c = t.at(l, i);
    return c.folded >= u'A' && c.folded <= u'D' && i + c.width == l.size() ? c.folded : 0;
}

// NumberLabel of such a line, in bytes ("(1)" and "第1题" are the decoded
// reading's): the number, a mark, the blanks after it.
std::optional<Label> ByteLabel(const ByteTables& t, std::string_view l) {
    std::size_t i = 0, count = 0;
    std::int32_t n = 0;
    auto digit = [&](std::size_t k, ByteTables::Char& c) {
        if (k >= l.size()) return false;
        c = t.at(l, k);
        return IsDigit(c.folded);
    };
    ByteTables::Char c;
    while (count < 4 && digit(i, c)) {
        n = n * 10 + (c.folded - u'0');
        i += c.width;
        ++count;
    }
    if (count == 0 || digit(i, c) || n == 0 || i >= l.size()) return std::nullopt;
    const ByteTables::Char mark = t.at(l, i);
    if (mark.folded != u'.' && mark.folded != u'、') return std::nullopt;
    i += mark.width;
    const bool decimal = mark.folded == u'.' && digit(i, c);
    while (i < l.size() && IsBlankByte(l[i])) ++i;
    return Label{n, i, decimal};
}

// OptionsOn of such a line, in bytes: "A." "Ａ．" "A、" "A:" ("(A)" holds a
// closing bracket). `f` starts at byte `from` of the line; `afterBlank` is
// the line's.
void OptionsOnBytes(const ByteTables& t, std::string_view f, std::size_t from, std::span<const std::uint32_t> afterBlank,
                    std::vector<OptionAt>& found) {
    found.clear();
    auto at = [&](std::size_t i) {
        const ByteTables::Char c = t.at(f, i);
        if (c.folded < u'A' || c.folded > u'H' || i + c.width >= f.size()) return;
        const char16_t mark = t.at(f, i + c.width).folded;
        if (mark != u'.' && mark != u'、' && mark != u':') return;
        if (found.empty() ? (i == 0 || c.folded == u'A') : c.folded == found.back().letter + 1)
            found.push_back({c.folded, i});
    };
    if (f.empty()) return;
    at(0);
    for (const std::uint32_t k : afterBlank)
        if (k > from) at(k - from);
}

// Where a content line's stem ends, from the options found on it: npos
// where it has none (it starts with an option, or its question has had
// options already). Options that can't be the line's are dropped.
std::size_t StemEnd(std::vector<OptionAt>& options, std::size_t size, bool hasOption) {
    if (!options.empty() && options.front().at > 0 && (options.size() < 2 || options.front().letter != u'A'))
        options.clear();
    const bool startsWithOption = !options.empty() && options.front().at == 0;
    if (startsWithOption || hasOption) return Text::npos;
    return options.empty() ? size : options.front().at;
}

// An answer as a paper writes it.
struct Answer {
    enum Kind { None, Code, NotStorable } kind = None;
    std::int32_t code = 0;
    std::u16string text;  // as written, for a warning
};

Answer AnswerOf(Text t) {
    while (!t.empty() && (IsBlank(t.back()) || Text(u".。;,，、"sv).find(t.back()) != Text::npos)) t.remove_suffix(1);
    while (!t.empty() && IsBlank(t.front())) t.remove_prefix(1);
    Answer a;
    a.text = t;
    if (t.empty()) return a;
    // The usual answer, one letter A to D, decided at once.
    if (t.size() == 1 && t[0] >= u'A' && t[0] <= u'D') return {Answer::Code, t[0] - u'A' + 1, a.text};
    for (Text yes : {u"对"sv, u"正确"sv, u"√"sv, u"✓"sv, u"✔"sv, u"T"sv, u"TRUE"sv, u"True"sv, u"true"sv})
        if (t == yes) return {Answer::Code, 6, a.text};
    for (Text no : {u"错"sv, u"错误"sv, u"×"sv, u"✗"sv, u"✘"sv, u"F"sv, u"FALSE"sv, u"False"sv, u"false"sv})
        if (t == no) return {Answer::Code, 5, a.text};
    if (!std::all_of(t.begin(), t.end(), IsUpper) || t.size() > 7) return a;
    if (t.size() == 1 && t[0] <= u'D') return {Answer::Code, t[0] - u'A' + 1, a.text};
    a.kind = Answer::NotStorable;  // E or later, or several letters
    return a;
}

// The characters an answer token is made of.
bool IsAnswerCharacter(char16_t c) { return IsUpper(c) || Text(u"√×✓✗✔✘对错正确误"sv).find(c) != Text::npos; }

// "答案：B" "【答案】B" "正确答案:B" "答：B": what follows the answer word.
std::optional<Text> AnswerLineRest(Text f) {
    if (f.empty() || kAnswerLineFirst.find(f[0]) == Text::npos) return std::nullopt;
    std::size_t i = 0;
    const bool bracket = f.starts_with(u"【"sv) || f.starts_with(u"["sv);
    if (bracket) i = SkipBlanks(f, 1);
    std::size_t word = 0;
    for (Text w : {Text(u"正确答案"sv), Text(u"参考答案"sv), Text(u"标准答案"sv), Text(u"答案"sv), Text(u"答"sv)})
        if (StartsWithAt(f, i, w)) {
            word = w.size();
            break;
        }
    if (word == 0) return std::nullopt;
    i = SkipBlanks(f, i + word);
    if (bracket) {
        if (!StartsWithAt(f, i, u"】"sv) && !StartsWithAt(f, i, u"]"sv)) return std::nullopt;
        i = SkipBlanks(f, i + 1);
        if (i < f.size() && f[i] == u':') ++i;
    } else if (i < f.size() && f[i] == u':') {
        ++i;
    } else {
        // "答案 B", "正确答案B": without a colon only an answer may follow.
        if (word < 2 || AnswerOf(f.substr(i)).kind == Answer::None) return std::nullopt;
    }
    return f.substr(SkipBlanks(f, i));
}

// "【解析】" "解析：" …: the marker's length at offset i, or 0.
std::size_t ExplanationMarkerAt(Text f, std::size_t i) {
    if (i >= f.size() || kExplanationFirst.find(f[i]) == Text::npos) return 0;
    for (Text m : {u"【解析】"sv, u"【分析】"sv, u"【详解】"sv, u"【点睛】"sv, u"【解答】"sv, u"【点评】"sv, u"[解析]"sv, u"[分析]"sv})
        if (StartsWithAt(f, i, m)) return m.size();
    for (Text m : {u"解析"sv, u"分析"sv, u"详解"sv, u"点睛"sv, u"解答"sv, u"点评"sv})
        if (StartsWithAt(f, i, m)) {
            const std::size_t k = SkipBlanks(f, i + m.size());
            if (k < f.size() && f[k] == u':') return k + 1 - i;
        }
    return 0;
}

// "【知识点】" "【考点】" "难度：" …: a line the explanation keeps at its end.
bool MetadataLine(Text f) {
    if (f.empty() || kMetadataFirst.find(f[0]) == Text::npos) return false;
    for (Text m : {u"知识点"sv, u"考点"sv, u"难度"sv, u"题型"sv, u"来源"sv, u"分值"sv, u"考查"sv, u"能力"sv, u"章节"sv, u"出处"sv, u"题源"sv}) {
        if (f.starts_with(u"【"sv) && StartsWithAt(f, 1, m) && StartsWithAt(f, 1 + m.size(), u"】"sv)) return true;
        if (f.starts_with(m)) {
            const std::size_t k = SkipBlanks(f, m.size());
            if (k < f.size() && f[k] == u':') return true;
        }
    }
    return false;
}

// "参考答案" "答案与解析" … opening an answer key: the rest of the line, or
// nullopt. `explicitWord`: the heading names 参考/与解析 (not a bare 答案：).
std::optional<Text> KeyHeadingRest(Text f, bool& explicitWord) {
    if (f.empty() || kKeyHeadingFirst.find(f[0]) == Text::npos) return std::nullopt;
    std::size_t i = 0;
    const bool bracket = f.starts_with(u"【"sv) || f.starts_with(u"["sv);
    if (bracket) ++i;
    std::size_t word = 0;
    for (Text w : {Text(u"参考答案与解析"sv), Text(u"参考答案及解析"sv), Text(u"答案与解析"sv), Text(u"答案及解析"sv),
                   Text(u"参考答案"sv), Text(u"标准答案"sv), Text(u"答案"sv)})
        if (StartsWithAt(f, i, w)) {
            word = w.size();
            explicitWord = w != Text(u"答案"sv) && w != Text(u"标准答案"sv);
            break;
        }
    if (word == 0) return std::nullopt;
    i = SkipBlanks(f, i + word);
    if (bracket) {
        if (!StartsWithAt(f, i, u"】"sv) && !StartsWithAt(f, i, u"]"sv)) return std::nullopt;
        i = SkipBlanks(f, i + 1);
    }
    bool colon = false;
    if (i < f.size() && f[i] == u':') {
        colon = true;
        ++i;
    }
    if (!colon && !explicitWord && i < f.size()) return std::nullopt;  // "答案不唯一"
    return f.substr(SkipBlanks(f, i));
}

// One answer of an answer key.
struct KeyEntry {
    std::int32_t number = 0;
    Answer answer;
};

// Reads "1.A 2.B", "1-5 ABCDA", "1～5：ABCDA" from a folded text. Returns
// false when the text does not start with one; `explanation` is set to where
// an explanation after the last answer starts (npos: none). `strict` (for a
// line inside an explanation, where "2. 对于……" goes on explaining): the
// line must be answers only, each ending where a word would, up to its end
// or an explanation.
bool ReadKeyEntries(Text f, std::vector<KeyEntry>& entries, std::size_t& explanation, bool strict = false) {
    explanation = Text::npos;
    const std::size_t before = entries.size();
    std::size_t i = 0;
    while (true) {
        while (i < f.size() && (IsBlank(f[i]) || Text(u",;，；、"sv).find(f[i]) != Text::npos)) ++i;
        if (i >= f.size()) break;
        if (entries.size() > before) {
            if (const std::size_t m = ExplanationMarkerAt(f, i); m > 0) {
                explanation = i + m;
                break;
            }
        }
        if (!IsDigit(f[i])) break;
        std::int32_t n = 0;
        const std::size_t start = i;
        while (i < f.size() && IsDigit(f[i]) && i - start < 4) n = n * 10 + (f[i++] - u'0');
        if (i < f.size() && IsDigit(f[i])) break;
        i = SkipBlanks(f, i);
        // A range: "1-5 ABCDA".
        if (i < f.size() && Text(u"-–—~～至"sv).find(f[i]) != Text::npos) {
            std::size_t k = SkipBlanks(f, i + 1);
            std::int32_t m = 0;
            const std::size_t mStart = k;
            while (k < f.size() && IsDigit(f[k]) && k - mStart < 4) m = m * 10 + (f[k++] - u'0');
            if (k == mStart || m < n || m - n > 100) break;
            k = SkipBlanks(f, k);
            if (k < f.size() && (f[k] == u':' || f[k] == u'.' || f[k] == u'、')) k = SkipBlanks(f, k + 1);
            std::vector<KeyEntry> range;
            while (k < f.size() && static_cast<std::int32_t>(range.size()) < m - n + 1) {
                if (IsBlank(f[k])) {
                    ++k;
                    continue;
                }
                if (!IsUpper(f[k]) && Text(u"√×✓✗"sv).find(f[k]) == Text::npos) break;
                range.push_back({n + static_cast<std::int32_t>(range.size()), AnswerOf(f.substr(k, 1))});
                ++k;
            }
            if (static_cast<std::int32_t>(range.size()) != m - n + 1 || (k < f.size() && IsUpper(f[k]))) break;
            entries.insert(entries.end(), range.begin(), range.end());
            i = k;
            continue;
        }
        if (i < f.size() && (f[i] == u'.' || f[i] == u'、' || f[i] == u':' || f[i] == u')')) i = SkipBlanks(f, i + 1);
        const std::size_t token = i;
        while (i < f.size() && IsAnswerCharacter(f[i])) ++i;
        if (i == token) break;
        if (strict && i < f.size() && !IsBlank(f[i]) && !IsDigit(f[i]) && ExplanationMarkerAt(f, i) == 0 &&
            Text(u",;，；、.。()"sv).find(f[i]) == Text::npos)
            break;
        const Answer answer = AnswerOf(f.substr(token, i - token));
        if (answer.kind == Answer::None) break;
        entries.push_back({n, answer});
    }
    if (strict && entries.size() > before && i < f.size() && explanation == Text::npos) {
        entries.resize(before);
        return false;
    }
    return entries.size() > before;
}

// A question while it is read.
struct OptionSpan {
    std::int64_t line = 0;
    char16_t letter = 0;
    std::size_t begin = 0, end = 0;  // in the line as read
};

struct Question {
    std::int64_t first = 0, last = 0;
    std::int32_t section = 0;
    std::int32_t number = 0;  // its label
    bool trueFalse = false;
    // The content is written straight into the record of the question's
    // place as it is read (into `spill` for a place past the bank's), with
    // as many bytes as its field holds; `contentSize` counts all of them.
    // All after the content is made zero when the question ends.
    std::int32_t slot = 0;
    std::size_t contentSize = 0;
    std::string spill;
    std::string explanation, metadata;  // GBK, as stored
    bool explanationStarted = false;
    bool hasOption = false, hasStem = false, optionsFirst = false;
    Answer answer;
    AnswerSource source = AnswerSource::None;
    std::vector<OptionSpan> options;
    std::vector<ReviewWarning> warnings;
};

// Makes all of a record after its content zero, the content cut at a
// character where it is longer than its field holds (the bytes past the
// field were never kept: they can't change where it is cut).
void PadRecord(TK_RECORD& r, std::size_t contentSize) {
    const std::size_t stored = std::min(contentSize, sizeof r.content);
    char* const padding = r.content + platform::GbkPrefixLength(std::string_view(r.content, stored), sizeof r.content - 1);
    std::memset(padding, 0, static_cast<std::size_t>(reinterpret_cast<char*>(&r + 1) - padding));
}

Text Trimmed(Text t) {
    while (!t.empty() && (IsBlank(Fold(t.front())))) t.remove_prefix(1);
    while (!t.empty() && (IsBlank(Fold(t.back())))) t.remove_suffix(1);
    return t;
}

class PaperReader {
public:
    PaperReader(bool dropFirstLine, std::span<const TextMark> marks, TK_RECORD* records)
        : dropFirstLine_(dropFirstLine), marks_(marks), records_(records) {}

    // The line being read: its GBK bytes and its text; text taken from it
    // is copied as bytes, not encoded again. `same`: the bytes are their own
    // GBK round trip, so each unit of 0x80 or more stands for two bytes and
    // each other unit for one, and parts are copied as they are. Otherwise
    // `byteAt` gives where each unit starts in the bytes (one more at the
    // end) and parts go through the round trip.
    void setLine(std::string_view bytes, bool same, Text raw, const std::vector<std::uint32_t>& byteAt) {
        lineBytes_ = bytes;
        lineSame_ = same;
        rawLine_ = raw.data();
        rawSize_ = raw.size();
        byteAt_ = &byteAt;
    }

    // Decodes a line of the file and reads it. Lines after a label inside an
    // explanation are kept (as views of the file) until that label proves
    // to start a question or not.
    void read(std::int64_t number, std::string_view bytes) {
        if (!provisional_ && !inKey_ && marks_.empty() && linesFromBytes.load(std::memory_order_relaxed) &&
            readBytes(number, bytes))
            return;
        Text text = decode(bytes);
        if (provisional_) {
            if (endsChunk(text)) {
                revert();
                text = decode(bytes);
            } else {
                chunkLines_.emplace_back(number, bytes);
            }
        }
        line(number, text);
        // A question has options or an answer: the chunk holds questions.
        if (provisional_ && current_ && (current_->hasOption || current_->source != AnswerSource::None))
            confirmChunk();
    }

    void line(std::int64_t number, Text raw) {
        // The folded text in a buffer that only grows: no clearing a line.
        if (folded_.size() < raw.size()) folded_.resize(raw.size());
        std::transform(raw.begin(), raw.end(), folded_.begin(), Fold);
        const Text f(folded_.data(), raw.size());
        std::size_t s = 0, e = f.size();
        while (s < e && IsBlank(f[s])) ++s;
        while (e > s && IsBlank(f[e - 1])) --e;
        if (s == e) return;
        const Text fl = f.substr(s, e - s);
        const Text rl = raw.substr(s, e - s);
        lineNumber_ = number;

        if (inKey_) {
            // Unless it left the key for a question, read below.
            if (!keyLine(fl, rl)) return;
        }
        bool explicitWord = false;
        const bool heading = SectionHeading(fl);
        if (const auto rest = KeyHeadingRest(heading ? Text() : fl, explicitWord)) {
            std::vector<KeyEntry> entries;
            std::size_t explanation = Text::npos;
            const bool hasEntries = ReadKeyEntries(*rest, entries, explanation);
            const bool answerLine = current_ && !explicitWord && !hasEntries;
            if (!answerLine && (rest->empty() || hasEntries)) {
                startKey();
                keyLine(*rest, rl.substr(rl.size() - rest->size()));
                return;
            }
        }
        if (heading) {
            confirmChunk();
            finishQuestion();
            if (fl.find(u"答案"sv) != Text::npos) {
                startKey();
                return;
            }
            ++section_;
            trueFalse_ = fl.find(u"判断"sv) != Text::npos;
            lastNumber_ = 0;
            return;
        }
        if (const auto label = NumberLabel(fl)) {
            if (runs(*label) && !replaying_) {
                // The next number inside an explanation may go on explaining
                // ("2. 由于……"): what follows it decides (see endsChunk).
                if (!provisional_ && current_ && (current_->explanationStarted || inMetadata_) &&
                    questions.size() + 2 < kKeptQuestions)
                    beginChunk(false, label->number);
                startQuestion(*label, fl.substr(label->length), rl.substr(label->length));
                return;
            }
            if (current_ && !current_->explanationStarted && !label->decimal)
                note(current_->warnings, {.kind = WarningKind::NumberOutOfRun, .line = number, .lastLine = number,
                                          .count = label->number});
        }
        if (!current_) {
            outside(number);
            return;
        }
        Question& q = *current_;
        q.last = number;
        if (const auto rest = AnswerLineRest(fl)) {
            answerLine(*rest, rl.substr(rl.size() - rest->size()));
            return;
        }
        if (const std::size_t m = ExplanationMarkerAt(fl, 0); m > 0) {
            explain(q, m, rl);
            return;
        }
        if (MetadataLine(fl)) {
            inMetadata_ = true;
            appendExplanation(q.metadata, rl);
            return;
        }
        if (inMetadata_) {
            appendExplanation(q.metadata, rl);
            return;
        }
        if (q.explanationStarted) {
            appendExplanation(q.explanation, rl);
            return;
        }
        contentLine(q, fl, rl);
    }

    void finish() {
        confirmChunk();
        finishQuestion();
        if (outsideFirst_ != 0) flushOutside();
    }

    std::vector<Question> questions;
    std::int64_t notKept = 0;  // questions past kKeptQuestions
    std::int64_t notKeptFirst = 0, notKeptLast = 0;
    std::vector<ReviewWarning> warnings;  // of no question

private:
    void startQuestion(const Label& label, Text fRest, Text rRest) {
        Question& q = openQuestion(label);
        if (!fRest.empty()) contentLine(q, fRest, rRest);
    }

    Question& openQuestion(const Label& label) {
        finishQuestion();
        if (outsideFirst_ != 0) flushOutside();
        lastNumber_ = label.number;
        sawQuestion_ = true;
        inMetadata_ = false;
        // Made anew where it stands: no question built aside and moved in.
        std::destroy_at(&open_);
        std::construct_at(&open_);
        current_ = &open_;
        Question& q = open_;
        const auto place = static_cast<std::int32_t>(questions.size()) + 1;
        q.slot = place <= kMaxImportQuestions ? place : 0;
        q.first = q.last = lineNumber_;
        q.section = section_;
        q.number = label.number;
        q.trueFalse = trueFalse_;
        return q;
    }

    void finishQuestion() {
        if (!current_) return;
        if (questions.size() < kKeptQuestions) {
            if (open_.slot != 0) PadRecord(records_[open_.slot], open_.contentSize);
            questions.push_back(std::move(open_));
        } else {
            if (notKept++ == 0) notKeptFirst = current_->first;
            notKeptLast = current_->last;
        }
        current_ = nullptr;
    }

    // A line of the stem or the options. The stem's brackets give up the
    // answer they hold; options written after the stem go on their own line.
    void contentLine(Question& q, Text f, Text r) {
        std::vector<OptionAt>& options = options_;
        OptionsOn(f, options);
        if (const std::size_t stemEnd = StemEnd(options, f.size(), q.hasOption); stemEnd != Text::npos) {
            // Stem text, perhaps followed by its options on the same line.
            Text stem = r.substr(0, stemEnd);
            if (Holds(f.substr(0, stemEnd), u')')) {
                stem_.assign(stem);
                if (stemBrackets(q, stem_)) stem = stem_;
            }
            contentLine(q, Trimmed(stem));
            q.hasStem = true;
            if (options.empty()) return;
            for (OptionAt& o : options) o.at -= stemEnd;
            f = f.substr(stemEnd);
            r = r.substr(stemEnd);
        }
        if (!options.empty()) {
            if (!q.hasStem && !q.hasOption) q.optionsFirst = true;
            q.hasOption = true;
        }
        // Where the options stand matters only to marks that may lie on them.
        if (!options.empty() && !marks_.empty()) {
            const std::size_t offset = static_cast<std::size_t>(r.data() - rawLine_);
            for (std::size_t k = 0; k < options.size(); ++k) {
                const std::size_t end = k + 1 < options.size() ? options[k + 1].at : r.size();
                q.options.push_back({lineNumber_, options[k].letter, offset + options[k].at, offset + end});
            }
        }
        contentLine(q, r);
    }

    // A line of the question's content.
    void contentLine(Question& q, Text line) {
        if (q.contentSize >= kKeptBytes) return;
        if (const auto bytes = bytesOf(line)) return putLine(q, *bytes);
        piece_.clear();
        appendText(piece_, line);
        putLine(q, piece_);
    }

    void putLine(Question& q, std::string_view bytes) {
        if (q.contentSize >= kKeptBytes) return;
        putContent(q, bytes);
        putContent(q, "\r\n");
    }

    void putContent(Question& q, std::string_view bytes) {
        constexpr std::size_t field = sizeof(TK_RECORD::content);
        if (q.contentSize < field) {
            const std::size_t n = std::min(bytes.size(), field - q.contentSize);
            if (q.slot != 0)
                std::memcpy(records_[q.slot].content + q.contentSize, bytes.data(), n);
            else
                q.spill.append(bytes.substr(0, n));
        }
        q.contentSize += bytes.size();
    }

    // Reads a line from its bytes, without decoding it, when it is one of
    // the lines most papers are made of: a question's label with its stem
    // and options, or a line of a stem, of options or of an explanation.
    // For any other line, and for one holding a character that only the
    // decoded reading looks at (a closing bracket, an ideographic space)
    // or that is not its own round trip, it returns false having changed
    // nothing: the line is decoded and read as usual, to the same end.
    bool readBytes(std::int64_t number, std::string_view bytes) {
        const std::string_view l = TrimBlankBytes(bytes);
        if (l.empty()) return true;
        const ByteTables& t = bytes_;
        if (!ScanPlainLine(t, l, afterBlank_)) return false;
        if (current_) {
            if (const char16_t letter = AnswerLetterLine(t, l)) {
                lineNumber_ = number;
                Question& q = *current_;
                q.last = number;
                q.answer = {Answer::Code, letter - u'A' + 1, std::u16string(1, letter)};
                q.source = AnswerSource::AnswerLine;
                return true;
            }
        }
        if (StartsOwnKind(t, l)) return false;
        if (const auto label = ByteLabel(t, l)) {
            // A number out of run is warned of; inside an explanation it may
            // go on explaining: both are the decoded reading's.
            if (!runs(*label) || (current_ && (current_->explanationStarted || inMetadata_))) return false;
            lineNumber_ = number;
            Question& q = openQuestion(*label);
            if (label->length < l.size()) contentBytes(q, l, label->length);
            return true;
        }
        lineNumber_ = number;
        if (!current_) {
            outside(number);
            return true;
        }
        Question& q = *current_;
        q.last = number;
        if (inMetadata_)
            appendExplanation(q.metadata, l);
        else if (q.explanationStarted)
            appendExplanation(q.explanation, l);
        else
            contentBytes(q, l, 0);
        return true;
    }

    // Whether a label goes on from the last question's number (or starts
    // the numbering); "21.0" only where the numbering has begun.
    bool runs(const Label& label) const {
        return label.number == lastNumber_ + 1 ? !label.decimal || lastNumber_ > 0
                                                : lastNumber_ == 0 && !label.decimal;
    }

    // contentLine, on the bytes of a line that readBytes takes, from byte `from`.
    void contentBytes(Question& q, std::string_view l, std::size_t from) {
        std::string_view f = l.substr(from);
        std::vector<OptionAt>& options = options_;
        OptionsOnBytes(bytes_, f, from, afterBlank_, options);
        if (const std::size_t stemEnd = StemEnd(options, f.size(), q.hasOption); stemEnd != Text::npos) {
            putLine(q, TrimBlankBytes(f.substr(0, stemEnd)));
            q.hasStem = true;
            if (options.empty()) return;
            f = f.substr(stemEnd);
        }
        if (!options.empty()) {
            if (!q.hasStem && !q.hasOption) q.optionsFirst = true;
            q.hasOption = true;
        }
        putLine(q, f);
    }

    // "（ B ）" in a stem: the answer, and the brackets emptied; false when
    // the stem holds none.
    bool stemBrackets(Question& q, std::u16string& stem) {
        std::u16string& f = bracketFolded_;
        f.resize(stem.size());
        std::transform(stem.begin(), stem.end(), f.begin(), Fold);
        for (std::size_t close = f.size(); close-- > 0;) {
            if (f[close] != u')') continue;
            const std::size_t open = f.rfind(u'(', close);
            if (open == std::u16string::npos || close - open > 12) continue;
            Text inner = Text(f).substr(open + 1, close - open - 1);
            while (!inner.empty() && IsBlank(inner.front())) inner.remove_prefix(1);
            while (!inner.empty() && IsBlank(inner.back())) inner.remove_suffix(1);
            if (inner.empty() || !std::all_of(inner.begin(), inner.end(), [](char16_t c) {
                    return IsUpper(c) || Text(u"√×✓✗✔✘"sv).find(c) != Text::npos;
                }))
                continue;
            const Answer answer = AnswerOf(inner);
            if (answer.kind == Answer::None) continue;
            stem.replace(open, close - open + 1, kEmptyBrackets);
            if (q.source == AnswerSource::None) {
                q.answer = answer;
                q.source = AnswerSource::StemBrackets;
            }
            return true;
        }
        return false;
    }

    void answerLine(Text fRest, Text rRest) {
        Question& q = *current_;
        std::size_t i = 0;
        while (i < fRest.size() && !IsBlank(fRest[i]) && ExplanationMarkerAt(fRest, i) == 0) ++i;
        const Answer answer = AnswerOf(fRest.substr(0, i));
        if (answer.kind != Answer::None) {
            q.answer = answer;
            q.source = AnswerSource::AnswerLine;
        }
        const std::size_t after = SkipBlanks(fRest, i);
        if (const std::size_t m = ExplanationMarkerAt(fRest, after); m > 0) explain(q, m, rRest.substr(after));
    }

    // An explanation line starting with a marker of length m.
    void explain(Question& q, std::size_t m, Text r) {
        inMetadata_ = false;
        // The first marker is the field's own; later ones ("【点睛】") stay.
        const Text text = q.explanationStarted ? r : Trimmed(r.substr(m));
        q.explanationStarted = true;
        if (!text.empty()) appendExplanation(q.explanation, text);
    }

    void startKey() {
        confirmChunk();
        finishQuestion();
        inKey_ = true;
        keyFrom_ = afterKey_;
        keyTrueFalse_ = trueFalse_;
        keySection_ = 0;
        keyEntriesInSection_ = 0;
        lastKeyNumber_ = 0;
        keyQuestion_ = nullptr;
    }

    // A line of the answer key; true when it starts a question after the key.
    bool keyLine(Text f, Text r) {
        if (f.empty()) return false;
        if (SectionHeading(f)) {
            keyTrueFalse_ = f.find(u"判断"sv) != Text::npos;
            keyExplaining_ = false;
            if (keyEntriesInSection_ > 0) ++keySection_;
            keyEntriesInSection_ = 0;
            lastKeyNumber_ = 0;
            keyQuestion_ = nullptr;
            return false;
        }
        std::vector<KeyEntry> entries;
        std::size_t explanation = Text::npos;
        // Inside an explanation only a line of answers alone is read as answers.
        if (ReadKeyEntries(f, entries, explanation, keyExplaining_)) {
            for (const KeyEntry& e : entries) keyAnswer(e);
            keyExplaining_ = explanation != Text::npos && keyQuestion_;
            if (keyExplaining_) {
                const Text text = Trimmed(r.substr(explanation));
                if (!text.empty()) appendExplanation(keyQuestion_->explanation, text);
            }
            return false;
        }
        // A question after the key (a second part, numbered anew or on from
        // the first): a label that is no answer and starts at 1 or continues
        // the questions' numbers. Inside an explanation it may go on
        // explaining, as in the questions.
        if (const auto label = NumberLabel(f); label && !replaying_) {
            const bool continues = label->decimal ? lastNumber_ > 0 && label->number == lastNumber_ + 1
                                             : label->number == lastNumber_ + 1 || label->number == 1;
            if (continues && questions.size() + 2 < kKeptQuestions) {
                if (keyExplaining_) beginChunk(true, label->number);
                inKey_ = false;
                keyExplaining_ = false;
                keyQuestion_ = nullptr;
                afterKey_ = questions.size();
                ++section_;
                trueFalse_ = keyTrueFalse_;
                // The label is read as the questions' next one.
                lastNumber_ = label->number - 1;
                return true;
            }
        }
        // An explanation of the answer before, over one line or more.
        if (keyQuestion_) {
            if (const std::size_t m = ExplanationMarkerAt(f, 0); m > 0) {
                keyExplaining_ = true;
                const Text text = Trimmed(r.substr(m));
                if (!text.empty()) appendExplanation(keyQuestion_->explanation, text);
                return false;
            }
            if (MetadataLine(f)) {
                appendExplanation(keyQuestion_->metadata, r);
                return false;
            }
            if (keyExplaining_) {
                appendExplanation(keyQuestion_->explanation, r);
                return false;
            }
        }
        if (outsideFirst_ == 0) outsideFirst_ = lineNumber_;
        outsideLast_ = lineNumber_;
        return false;
    }

    void keyAnswer(const KeyEntry& e) {
        if (outsideFirst_ != 0) flushOutside();
        if (e.number <= lastKeyNumber_ && keyEntriesInSection_ > 0) {
            ++keySection_;
            keyEntriesInSection_ = 0;
        }
        lastKeyNumber_ = e.number;
        ++keyEntriesInSection_;
        keyQuestion_ = findQuestion(e.number);
        if (!keyQuestion_) {
            note(warnings, {.kind = WarningKind::KeyWithoutQuestion, .line = lineNumber_, .lastLine = lineNumber_,
                            .count = e.number});
            return;
        }
        Question& q = *keyQuestion_;
        q.answer = e.answer;
        q.source = AnswerSource::AnswerKey;
    }

    // The question of that number in the key's section (sections counted
    // among those holding questions); else the first of that number the key
    // has not answered yet.
    Question* findQuestion(std::int32_t number) {
        std::int32_t ordinal = -1, lastSection = -1;
        for (std::size_t k = keyFrom_; k < questions.size(); ++k) {
            Question& q = questions[k];
            if (q.section != lastSection) {
                ++ordinal;
                lastSection = q.section;
            }
            if (ordinal == keySection_ && q.number == number) return &q;
        }
        for (Question& q : questions)
            if (q.number == number && q.source != AnswerSource::AnswerKey) return &q;
        return nullptr;
    }

    // A chunk: the questions read from a label that stood inside an
    // explanation (of a question, or of an answer key's answer). Its lines
    // are kept until it shows what a question has, an option or an answer
    // (it is then kept as questions, as it is when a heading, a key or the
    // end of the file comes first). A label of the chunk's first number
    // again (or, after a key, a line of answers) before that shows the
    // numbering the chunk took was the explanation's: its lines go back to
    // that explanation and are read again as such.
    [[gnu::cold]] void beginChunk(bool fromKey, std::int32_t number) {
        provisional_ = true;
        chunkFromKey_ = fromKey;
        chunkNumber_ = number;
        chunkFrom_ = questions.size() + (current_ ? 1 : 0);
        saved_ = {lastNumber_, section_, trueFalse_, inMetadata_, inKey_, keyExplaining_, keySection_,
                  keyEntriesInSection_, lastKeyNumber_, keyQuestion_, keyFrom_, afterKey_, outsideFirst_,
                  outsideLast_, warnings.size(), noted_, unlisted, notKept, notKeptFirst, notKeptLast};
        chunkLines_.clear();
        chunkLines_.emplace_back(lineNumber_, lineBytes_);
    }

    void confirmChunk() {
        provisional_ = false;
        chunkLines_.clear();
    }

    // Whether a line shows the chunk was explanation.
    [[gnu::cold]] bool endsChunk(Text raw) {
        if (folded_.size() < raw.size()) folded_.resize(raw.size());
        std::transform(raw.begin(), raw.end(), folded_.begin(), Fold);
        const Text f = Trimmed(Text(folded_.data(), raw.size()));
        if (const auto label = NumberLabel(f); label && !label->decimal && label->number == chunkNumber_) return true;
        if (!chunkFromKey_) return false;
        std::size_t explanation = Text::npos;
        chunkEntries_.clear();
        return ReadKeyEntries(f, chunkEntries_, explanation, true);
    }

    [[gnu::cold]] void revert() {
        std::vector<std::pair<std::int64_t, std::string_view>> lines = std::move(chunkLines_);
        chunkLines_.clear();
        provisional_ = false;
        current_ = nullptr;
        questions.erase(questions.begin() + static_cast<std::ptrdiff_t>(chunkFrom_), questions.end());
        if (!chunkFromKey_) {
            // Moved back by construction: the move assignment stays the
            // reading's own, inlined where each question starts.
            std::destroy_at(&open_);
            std::construct_at(&open_, std::move(questions.back()));
            questions.pop_back();
            current_ = &open_;
        }
        const Saved& v = saved_;
        lastNumber_ = v.lastNumber;
        section_ = v.section;
        trueFalse_ = v.trueFalse;
        inMetadata_ = v.inMetadata;
        inKey_ = v.inKey;
        keyExplaining_ = v.keyExplaining;
        keySection_ = v.keySection;
        keyEntriesInSection_ = v.keyEntriesInSection;
        lastKeyNumber_ = v.lastKeyNumber;
        keyQuestion_ = v.keyQuestion;
        keyFrom_ = v.keyFrom;
        afterKey_ = v.afterKey;
        outsideFirst_ = v.outsideFirst;
        outsideLast_ = v.outsideLast;
        warnings.resize(v.warnings);
        noted_ = v.noted;
        unlisted = v.unlisted;
        notKept = v.notKept;
        notKeptFirst = v.notKeptFirst;
        notKeptLast = v.notKeptLast;
        // Read again, with no label starting a question: they explain.
        replaying_ = true;
        for (const auto& [number, bytes] : lines) line(number, decode(bytes));
        replaying_ = false;
        chunkLines_ = std::move(lines);
        chunkLines_.clear();
    }

    // The line's text; for a line that is not its own round trip, also
    // where each of its units starts in its bytes.
    Text decode(std::string_view bytes) {
        // The buffer only grows: no clearing a line.
        if (raw_.size() < bytes.size()) raw_.resize(bytes.size());
        bool same = false;
        Text text(raw_.data(), platform::DecodeGbkInto(bytes, raw_.data(), same));
        if (!same) {
            platform::DecodeGbkWithStarts(bytes, slowRaw_, byteStarts_);
            text = slowRaw_;
        }
        setLine(bytes, same, text, byteStarts_);
        return text;
    }

    // Text that belongs to no question: the title line is dropped, the rest named.
    void outside(std::int64_t number) {
        if (!sawQuestion_ && !titleSeen_) {
            titleSeen_ = true;
            if (dropFirstLine_) return;
        }
        // One warning for the lines between two questions (or after the key's answers).
        if (outsideFirst_ == 0) outsideFirst_ = number;
        outsideLast_ = number;
    }

    void flushOutside() {
        note(warnings, {.kind = WarningKind::OutsideText, .line = outsideFirst_, .lastLine = outsideLast_});
        outsideFirst_ = outsideLast_ = 0;
    }

    // The bytes of a part of the line being read, when they are their own
    // round trip: each unit of 0x80 or more stands for two bytes.
    std::optional<std::string_view> bytesOf(Text t) const {
        if (!lineSame_ || t.data() < rawLine_ || t.data() + t.size() > rawLine_ + rawSize_) return std::nullopt;
        auto pairs = [](const char16_t* p, std::size_t n) {
            // Counted in blocks whose count fits 16 bits: eight units a step.
            std::size_t count = 0;
            while (n > 0) {
                const std::size_t m = std::min<std::size_t>(n, 0xFFFF);
                std::uint16_t c = 0;
                for (std::size_t k = 0; k < m; ++k) c = static_cast<std::uint16_t>(c + (p[k] >= 0x80));
                count += c;
                p += m;
                n -= m;
            }
            return count;
        };
        const auto a = static_cast<std::size_t>(t.data() - rawLine_);
        return lineBytes_.substr(a + pairs(rawLine_, a), t.size() + pairs(t.data(), t.size()));
    }

    // Text of the line being read as GBK: its own bytes (as the "；" layout
    // copies them), or encoded where it is text made anew (an emptied bracket).
    void appendText(std::string& to, Text t) {
        if (t.empty()) return;
        if (const auto bytes = bytesOf(t)) {
            to.append(*bytes);
            return;
        }
        if (t.data() >= rawLine_ && t.data() + t.size() <= rawLine_ + rawSize_) {
            const auto a = static_cast<std::size_t>(t.data() - rawLine_);
            const std::vector<std::uint32_t>& at = *byteAt_;
            platform::AppendGbkRoundTrip(lineBytes_.substr(at[a], at[a + t.size()] - at[a]), to);
        } else {
            platform::AppendGbk(t, to);
        }
    }

    void appendLine(std::string& to, Text line) {
        if (to.size() >= kKeptBytes) return;
        appendText(to, line);
        to += "\r\n";
    }

    void appendExplanation(std::string& to, Text line) {
        if (to.size() >= kKeptBytes) return;
        if (!to.empty()) to += "\r\n";
        appendText(to, line);
    }

    void appendExplanation(std::string& to, std::string_view bytes) {
        if (to.size() >= kKeptBytes) return;
        if (!to.empty()) to += "\r\n";
        to.append(bytes);
    }

    // Warnings while reading are kept up to the bound, the rest counted.
    void note(std::vector<ReviewWarning>& to, ReviewWarning w) {
        if (noted_ >= kMaxListedWarnings) {
            ++unlisted;
            return;
        }
        ++noted_;
        to.push_back(std::move(w));
    }

public:
    std::int64_t unlisted = 0;

private:
    std::size_t noted_ = 0;

    std::string_view lineBytes_;
    bool lineSame_ = false;
    const char16_t* rawLine_ = nullptr;
    std::size_t rawSize_ = 0;
    const std::vector<std::uint32_t>* byteAt_ = nullptr;

    bool dropFirstLine_;
    std::span<const TextMark> marks_;
    TK_RECORD* records_;
    std::string piece_;
    std::u16string folded_, stem_, bracketFolded_;
    std::vector<OptionAt> options_;
    std::vector<std::uint32_t> afterBlank_;
    const ByteTables& bytes_ = Bytes();
    std::int64_t lineNumber_ = 0;
    Question open_;
    Question* current_ = nullptr;
    std::int32_t section_ = 0;
    bool trueFalse_ = false;
    std::int32_t lastNumber_ = 0;
    bool sawQuestion_ = false, titleSeen_ = false, inMetadata_ = false;
    bool inKey_ = false, keyExplaining_ = false, keyTrueFalse_ = false;
    std::size_t keyFrom_ = 0, afterKey_ = 0;  // the questions a key answers start here
    std::u16string raw_, slowRaw_;
    std::vector<std::uint32_t> byteStarts_;
    bool provisional_ = false, chunkFromKey_ = false, replaying_ = false;
    std::int32_t chunkNumber_ = 0;
    std::size_t chunkFrom_ = 0;
    std::vector<std::pair<std::int64_t, std::string_view>> chunkLines_;
    std::vector<KeyEntry> chunkEntries_;
    struct Saved {
        std::int32_t lastNumber, section;
        bool trueFalse, inMetadata, inKey, keyExplaining;
        std::int32_t keySection, keyEntriesInSection, lastKeyNumber;
        Question* keyQuestion;
        std::size_t keyFrom, afterKey;
        std::int64_t outsideFirst, outsideLast;
        std::size_t warnings, noted;
        std::int64_t unlisted, notKept, notKeptFirst, notKeptLast;
    } saved_{};
    std::int32_t keySection_ = 0, keyEntriesInSection_ = 0, lastKeyNumber_ = 0;
    Question* keyQuestion_ = nullptr;
    std::int64_t outsideFirst_ = 0, outsideLast_ = 0;
};

// The option of a question marked in red or highlighted, 0 for none or
// more than one; `highlighted` tells how it was marked.
char16_t MarkedOption(const Question& q, std::span<const TextMark> marks, bool& highlighted) {
    char16_t found = 0;
    highlighted = false;
    for (const OptionSpan& o : q.options) {
        auto it = std::lower_bound(marks.begin(), marks.end(), o.line,
                                   [](const TextMark& m, std::int64_t line) { return m.line < line; });
        for (; it != marks.end() && it->line == o.line; ++it) {
            if (it->begin >= o.end || it->end <= o.begin) continue;
            if (found != 0 && found != o.letter) return 0;
            found = o.letter;
            highlighted = it->highlighted;
        }
    }
    return found;
}

}  // namespace

void ReadPaperLinesFromBytes(bool on) { linesFromBytes.store(on, std::memory_order_relaxed); }

PaperLineKind PaperLineKindOf(std::u16string_view line, std::int32_t* number) {
    std::u16string f(line.size(), u'\0');
    std::transform(line.begin(), line.end(), f.begin(), Fold);
    std::size_t s = 0, e = f.size();
    while (s < e && IsBlank(f[s])) ++s;
    while (e > s && IsBlank(f[e - 1])) --e;
    const Text fl = Text(f).substr(s, e - s);
    if (fl.empty()) return PaperLineKind::Text;
    bool explicitWord = false;
    const bool heading = SectionHeading(fl);
    if (!heading && KeyHeadingRest(fl, explicitWord)) return PaperLineKind::Answer;
    if (heading) return PaperLineKind::Heading;
    if (const auto label = NumberLabel(fl)) {
        if (number) *number = label->number;
        return PaperLineKind::Label;
    }
    if (AnswerLineRest(fl)) return PaperLineKind::Answer;
    if (ExplanationMarkerAt(fl, 0) > 0) return PaperLineKind::Explanation;
    if (MetadataLine(fl)) return PaperLineKind::Metadata;
    return PaperLineKind::Text;
}

std::int64_t PaperQuestionBound(std::string_view gbk) {
    std::int64_t bound = 0;
    std::u16string decoded;
    for (std::size_t at = 0; at < gbk.size();) {
        std::size_t end = gbk.find('\n', at);
        if (end == std::string_view::npos) end = gbk.size();
        // The first character that is no blank, decoded as the layout decodes
        // the line: a pair, or a byte that starts none on its own.
        for (std::size_t i = at; i < end;) {
            const unsigned char b = static_cast<unsigned char>(gbk[i]);
            char16_t c = b;
            std::size_t width = 1;
            if (b >= 0x80) {
                decoded.clear();
                platform::AppendFromGbk(gbk.substr(i, std::min<std::size_t>(2, end - i)), decoded);
                c = decoded[0];
                width = decoded.size() == 1 && end - i >= 2 ? 2 : 1;
            }
            const char16_t f = Fold(c);
            if (IsBlank(f)) {
                i += width;
                continue;
            }
            if (IsDigit(f) || f == u'(' || f == u'第') ++bound;
            break;
        }
        at = end + 1;
    }
    return bound;
}

LayoutResult ReadPaperLayout(const GbkText& text, bool dropFirstLine, TK_RECORD* records, std::span<const TextMark> marks,
                             ReviewControl* control, std::int32_t from, std::int32_t to) {
    LayoutResult result;
    std::memset(static_cast<void*>(&records[0]), 0, kRecordSize);
    std::vector<TextMark> sortedMarks(marks.begin(), marks.end());
    std::stable_sort(sortedMarks.begin(), sortedMarks.end(),
                     [](const TextMark& a, const TextMark& b) { return a.line < b.line; });

    PaperReader reader(dropFirstLine, sortedMarks, records);
    const std::string_view bytes = text.bytes;
    // A question takes a line of two bytes at least ("1."): room for all,
    // so that none is moved.
    reader.questions.reserve(std::min<std::size_t>(kKeptQuestions, bytes.size() / 3 + 2));
    std::int64_t number = 0;
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t lf = bytes.find('\n', at);
        const std::size_t end = lf == std::string_view::npos ? bytes.size() : lf;
        ++number;
        if ((number & 0xFFF) == 0 && control) {
            if (control->cancel.load(std::memory_order_relaxed)) {
                result.cancelled = true;
                return result;
            }
            control->permille.store(from + static_cast<std::int32_t>((to - from) * static_cast<double>(at) /
                                                                     static_cast<double>(bytes.size())),
                                    std::memory_order_relaxed);
        }
        reader.read(number, bytes.substr(at, end - at));
        at = end + 1;
    }
    reader.finish();

    // The questions in order; those whose answer the bank can't hold are
    // left out, named by their number.
    std::vector<ReviewWarning>& warnings = result.warnings;
    auto add = [&](ReviewWarning w) {
        if (warnings.size() < kMaxListedWarnings)
            warnings.push_back(std::move(w));
        else
            ++result.unlisted;
    };
    for (ReviewWarning& w : reader.warnings) add(std::move(w));
    std::int32_t count = 0;
    std::int64_t leftOutFirst = 0, leftOutLast = 0;
    for (Question& q : reader.questions) {
        if (q.answer.kind == Answer::NotStorable) {
            add({.kind = WarningKind::AnswerNotStorable, .line = q.first, .lastLine = q.last, .count = q.number,
                 .text = q.answer.text});
            continue;
        }
        if (count == kMaxImportQuestions) {
            if (result.report.leftOut++ == 0) leftOutFirst = q.first;
            leftOutLast = q.last;
            continue;
        }
        const std::int32_t k = ++count;
        if (q.source == AnswerSource::None) {
            bool highlighted = false;
            if (const char16_t letter = MarkedOption(q, sortedMarks, highlighted); letter >= u'A' && letter <= u'D') {
                q.answer = {Answer::Code, letter - u'A' + 1, std::u16string(1, letter)};
                q.source = highlighted ? AnswerSource::HighlightedOption : AnswerSource::RedOption;
            }
        }
        for (ReviewWarning& w : q.warnings) {
            w.question = k;
            add(std::move(w));
        }
        if (q.optionsFirst)
            add({.kind = WarningKind::OptionsWithoutStem, .question = k, .line = q.first, .lastLine = q.first});
        if (q.source == AnswerSource::None)
            add({.kind = WarningKind::NoAnswer, .question = k, .line = q.first, .lastLine = q.last});
        else
            ++result.answered;

        // Every byte of the record is written: the content and the zeros
        // after it stand in place already, unless a question before it was
        // left out; then the answer and the explanation.
        TK_RECORD& r = records[k];
        r.id = k;
        std::memset(r.unit, 0, sizeof r.unit);
        if (q.slot != k) {
            const std::size_t stored = std::min(q.contentSize, sizeof r.content);
            if (q.slot == 0)
                std::memcpy(r.content, q.spill.data(), stored);
            else if (q.slot != k)
                std::memmove(r.content, records[q.slot].content, stored);
            PadRecord(r, q.contentSize);
        }
        r.answer = q.source == AnswerSource::None ? 1 : q.answer.code;
        if (q.contentSize > sizeof r.content - 1) result.report.cutNumbers.push_back(k);
        std::string& explanation = q.explanation;
        if (!q.metadata.empty()) {
            if (!explanation.empty()) explanation += "\r\n";
            explanation += q.metadata;
        }
        const std::size_t keptExplanation = platform::GbkPrefixLength(explanation, sizeof r.explanation - 1);
        std::memcpy(r.explanation, explanation.data(), keptExplanation);
        if (keptExplanation < explanation.size())
            add({.kind = WarningKind::ExplanationCut, .question = k, .line = q.first, .lastLine = q.last});
        result.lines.push_back({q.first, q.last});
        result.sources.push_back(q.source);
        if (!result.storedLines.empty() && result.storedLines.back().second + 1 >= q.first)
            result.storedLines.back().second = q.last;
        else
            result.storedLines.emplace_back(q.first, q.last);
    }
    result.unlisted += reader.unlisted;
    result.report.leftOut += static_cast<std::int32_t>(reader.notKept);
    if (reader.notKept > 0) {
        if (leftOutFirst == 0) leftOutFirst = reader.notKeptFirst;
        leftOutLast = reader.notKeptLast;
    }
    if (result.report.leftOut > 0)
        add({.kind = WarningKind::LeftOut, .line = leftOutFirst, .lastLine = leftOutLast,
             .count = result.report.leftOut});
    result.report.count = count;
    records[0].answer = count;
    std::memset(static_cast<void*>(&records[count + 1]), 0, kRecordSize);
    return result;
}
