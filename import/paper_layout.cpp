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
bool IsLower(char16_t c) { return c >= u'a' && c <= u'z'; }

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
constexpr Text kKeyHeadingFirst = u"【[参标答选单判"sv;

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
    // "[解析]", and a grid's row "|题号|1|2|".
    if (c.folded != 0) return c.folded == u'[' || c.folded == u'|';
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

// "解析" "【解析】" "试题解析：" … alone on a line: a part of explanations
// after the answers, its lines numbered as the questions they explain.
bool ExplanationsHeading(Text f) {
    std::size_t i = 0;
    const bool bracket = f.starts_with(u"【"sv) || f.starts_with(u"["sv);
    if (bracket) ++i;
    std::size_t word = 0;
    for (Text w : {u"试题解析"sv, u"答案解析"sv, u"解析"sv, u"详解"sv})
        if (StartsWithAt(f, i, w)) {
            word = w.size();
            break;
        }
    if (word == 0) return false;
    i = SkipBlanks(f, i + word);
    if (bracket) {
        if (!StartsWithAt(f, i, u"】"sv) && !StartsWithAt(f, i, u"]"sv)) return false;
        i = SkipBlanks(f, i + 1);
    }
    if (i < f.size() && f[i] == u':') i = SkipBlanks(f, i + 1);
    return i == f.size();
}

// "A 3　B 2　C 3　D 2　对 1　错 1" (after "答案分布："): a printed key's tally
// of its answers, which answers nothing.
bool AnswerTallyLine(Text f) {
    if (f.starts_with(u"答案分布"sv)) {
        f = f.substr(SkipBlanks(f, 4));
        if (f.empty() || f[0] != u':') return false;
        f = f.substr(1);
    }
    std::size_t i = SkipBlanks(f, 0), items = 0;
    while (i < f.size()) {
        if (!(IsUpper(f[i]) || f[i] == u'对' || f[i] == u'错')) return false;
        const std::size_t digits = SkipBlanks(f, i + 1);
        i = digits;
        while (i < f.size() && IsDigit(f[i])) ++i;
        if (i == digits) return false;
        ++items;
        i = SkipBlanks(f, i);
    }
    return items >= 2;
}

// "参考答案" "答案与解析" … opening an answer key: the rest of the line, or
// nullopt. `explicitWord`: the heading names 参考/与解析 (not a bare 答案：).
std::optional<Text> KeyHeadingRest(Text f, bool& explicitWord) {
    if (f.empty() || kKeyHeadingFirst.find(f[0]) == Text::npos) return std::nullopt;
    std::size_t i = 0;
    const bool bracket = f.starts_with(u"【"sv) || f.starts_with(u"["sv);
    if (bracket) ++i;
    std::size_t word = 0;
    for (Text w : {Text(u"参考答案与试题解析"sv), Text(u"参考答案及评分标准"sv), Text(u"参考答案与评分标准"sv),
                   Text(u"参考答案及评分意见"sv), Text(u"答案与试题解析"sv), Text(u"答案及评分标准"sv),
                   Text(u"参考答案与解析"sv), Text(u"参考答案及解析"sv), Text(u"答案与解析"sv), Text(u"答案及解析"sv),
                   Text(u"选择题参考答案"sv), Text(u"选择题答案"sv), Text(u"单选题答案"sv), Text(u"判断题答案"sv),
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
        // "(1)B": a number in brackets.
        const bool bracket = f[i] == u'(';
        if (bracket) i = SkipBlanks(f, i + 1);
        if (i >= f.size() || !IsDigit(f[i])) break;
        std::int32_t n = 0;
        const std::size_t start = i;
        while (i < f.size() && IsDigit(f[i]) && i - start < 4) n = n * 10 + (f[i++] - u'0');
        if (i < f.size() && IsDigit(f[i])) break;
        i = SkipBlanks(f, i);
        if (bracket) {
            if (i >= f.size() || f[i] != u')') break;
            i = SkipBlanks(f, i + 1);
        }
        // A range: "1-5 ABCDA" (or "bcdab").
        if (!bracket && i < f.size() && Text(u"-–—~～至"sv).find(f[i]) != Text::npos) {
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
                const char16_t c = IsLower(f[k]) ? static_cast<char16_t>(f[k] - u'a' + u'A') : f[k];
                if (!IsUpper(c) && Text(u"√×✓✗"sv).find(c) == Text::npos) break;
                range.push_back({n + static_cast<std::int32_t>(range.size()), AnswerOf(Text(&c, 1))});
                ++k;
            }
            if (static_cast<std::int32_t>(range.size()) != m - n + 1 ||
                (k < f.size() && (IsUpper(f[k]) || IsLower(f[k]))))
                break;
            entries.insert(entries.end(), range.begin(), range.end());
            i = k;
            continue;
        }
        if (!bracket && i < f.size() && (f[i] == u'.' || f[i] == u'、' || f[i] == u':' || f[i] == u')'))
            i = SkipBlanks(f, i + 1);
        const std::size_t token = i;
        // One small letter alone ("1.b") is an answer as its capital.
        if (i < f.size() && IsLower(f[i]) && f[i] <= u'h' && !(i + 1 < f.size() && (IsLower(f[i + 1]) || IsUpper(f[i + 1])))) {
            const char16_t c = static_cast<char16_t>(f[i] - u'a' + u'A');
            entries.push_back({n, AnswerOf(Text(&c, 1))});
            ++i;
            continue;
        }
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

// The cells of a row of an answer grid: split at tabs or "|" where it
// has them (an empty cell kept: a question without an answer), else at
// blanks. A Word table comes as such a line, its cells joined by tabs.
void GridCells(Text f, std::vector<Text>& cells) {
    cells.clear();
    auto trim = [](Text t) {
        while (!t.empty() && IsBlank(t.front())) t.remove_prefix(1);
        while (!t.empty() && IsBlank(t.back())) t.remove_suffix(1);
        return t;
    };
    if (Holds(f, u'\t') || Holds(f, u'|')) {
        for (std::size_t i = 0; i <= f.size();) {
            std::size_t e = i;
            while (e < f.size() && f[e] != u'\t' && f[e] != u'|') ++e;
            cells.push_back(trim(f.substr(i, e - i)));
            i = e + 1;
        }
        // The table's outer rules: "|题号|1|2|".
        if (!cells.empty() && cells.front().empty()) cells.erase(cells.begin());
        while (!cells.empty() && cells.back().empty()) cells.pop_back();
        return;
    }
    for (std::size_t i = SkipBlanks(f, 0); i < f.size(); i = SkipBlanks(f, i)) {
        const std::size_t start = i;
        while (i < f.size() && !IsBlank(f[i])) ++i;
        cells.push_back(f.substr(start, i - start));
    }
    // "题 号  1  2": a heading spaced out is one cell.
    if (cells.size() >= 2 && cells[0].size() == 1 && cells[1].size() == 1 && cells[0][0] >= 0x80 &&
        cells[1][0] >= 0x80) {
        cells[0] = f.substr(static_cast<std::size_t>(cells[0].data() - f.data()),
                            static_cast<std::size_t>(cells[1].data() - cells[0].data()) + 1);
        cells.erase(cells.begin() + 1);
    }
}

// The first cell without its blanks ("题　号").
bool FirstCellIs(Text cell, std::initializer_list<Text> words) {
    std::u16string joined;
    for (const char16_t c : cell)
        if (!IsBlank(c)) joined += c;
    return std::find(words.begin(), words.end(), Text(joined)) != words.end();
}

// "题号 1 2 3 …": the row of numbers of an answer grid.
bool GridNumbers(Text f, std::vector<std::int32_t>& numbers) {
    numbers.clear();
    if (f.empty() || (f[0] != u'题' && f[0] != u'|')) return false;
    std::vector<Text> cells;
    GridCells(f, cells);
    if (cells.size() < 2 || !FirstCellIs(cells[0], {u"题号"sv, u"题次"sv})) return false;
    for (std::size_t k = 1; k < cells.size(); ++k) {
        const Text c = cells[k];
        if (c.empty() || c.size() > 4 || !std::all_of(c.begin(), c.end(), IsDigit)) return false;
        std::int32_t n = 0;
        for (const char16_t d : c) n = n * 10 + (d - u'0');
        numbers.push_back(n);
    }
    return true;
}

// "答案 B C …": the row of answers under a row of numbers; an empty cell
// gives none (kind None).
bool GridAnswers(Text f, std::vector<Answer>& answers) {
    answers.clear();
    std::vector<Text> cells;
    GridCells(f, cells);
    if (cells.size() < 2 || !FirstCellIs(cells[0], {u"答案"sv, u"参考答案"sv, u"选项"sv, u"答"sv})) return false;
    bool any = false;
    for (std::size_t k = 1; k < cells.size(); ++k) {
        Text c = cells[k];
        char16_t upper = 0;
        if (c.size() == 1 && IsLower(c[0]) && c[0] <= u'h') {
            upper = static_cast<char16_t>(c[0] - u'a' + u'A');
            c = Text(&upper, 1);
        }
        Answer a = c.empty() ? Answer{} : AnswerOf(c);
        if (!c.empty() && a.kind == Answer::None) return false;
        any = any || a.kind != Answer::None;
        answers.push_back(std::move(a));
    }
    return any;
}

// "一、选择题：1-5 BCDAB": where the answers after a heading's colon start,
// or npos.
std::size_t HeadingEntriesAt(Text f) {
    const std::size_t colon = f.find(u':');
    if (colon == Text::npos) return Text::npos;
    std::vector<KeyEntry> entries;
    std::size_t explanation = Text::npos;
    const std::size_t at = SkipBlanks(f, colon + 1);
    return ReadKeyEntries(f.substr(at), entries, explanation, true) ? at : Text::npos;
}

// "…故选：B．" "故选B": the answer an explanation concludes with, from its
// GBK text; None where it names none.
Answer ConclusionOf(std::string_view gbk) {
    // "故选" in GBK: looked for in the bytes first, decoded only when there.
    if (gbk.find("\xB9\xCA\xD1\xA1") == std::string_view::npos) return {};
    const std::u16string text = platform::FromGbk(gbk);
    const std::size_t at = text.rfind(u"故选");
    if (at == std::u16string::npos) return {};
    std::u16string f(text.begin() + static_cast<std::ptrdiff_t>(at + 2), text.end());
    std::transform(f.begin(), f.end(), f.begin(), Fold);
    std::size_t i = SkipBlanks(f, 0);
    if (i < f.size() && f[i] == u':') i = SkipBlanks(f, i + 1);
    if (i >= f.size() || f[i] < u'A' || f[i] > u'D') return {};
    if (i + 1 < f.size() && (IsUpper(f[i + 1]) || IsLower(f[i + 1]) || IsDigit(f[i + 1]))) return {};
    return {Answer::Code, f[i] - u'A' + 1, std::u16string(1, f[i])};
}

// "三、填空题" "四、解答题": a section whose questions are no choice questions.
bool NotChoiceHeading(Text f) {
    if (f.find(u"选择"sv) != Text::npos || f.find(u"判断"sv) != Text::npos) return false;
    for (Text kind : {u"填空"sv, u"解答"sv, u"计算"sv, u"简答"sv, u"问答"sv, u"作图"sv, u"实验"sv, u"探究"sv,
                      u"综合"sv, u"材料"sv, u"作文"sv, u"写作"sv, u"阅读理解"sv, u"应用题"sv, u"证明"sv, u"推断"sv})
        if (f.find(kind) != Text::npos) return true;
    return false;
}

// "阅读下面的材料，完成1～3题。" "读图，回答第4-5小题": the questions a shared
// passage serves.
bool PassageRange(Text f, std::int32_t& first, std::int32_t& last) {
    // It ends in "题", perhaps with a full stop or a colon after it.
    if (!f.empty() && (f.back() == u'。' || f.back() == u'.' || f.back() == u':')) f.remove_suffix(1);
    if (f.empty() || f.back() != u'题' || f.size() > 80) return false;
    bool names = false;
    for (Text w : {u"阅读"sv, u"读"sv, u"回答"sv, u"完成"sv, u"据此"sv, u"材料"sv, u"根据"sv})
        names = names || f.find(w) != Text::npos;
    if (!names) return false;
    for (std::size_t at = f.find(u'题'); at != Text::npos; at = f.find(u'题', at + 1)) {
        std::size_t i = at;
        auto back = [&] { while (i > 0 && IsBlank(f[i - 1])) --i; };
        if (i > 0 && f[i - 1] == u'小') --i;
        back();
        auto number = [&](std::int32_t& n) {
            const std::size_t end = i;
            while (i > 0 && IsDigit(f[i - 1]) && end - i < 3) --i;
            if (i == end) return false;
            n = 0;
            for (std::size_t k = i; k < end; ++k) n = n * 10 + (f[k] - u'0');
            return true;
        };
        if (!number(last)) continue;
        back();
        if (i == 0 || Text(u"-–—~～至到"sv).find(f[i - 1]) == Text::npos) continue;
        --i;
        back();
        if (!number(first)) continue;
        if (first >= 1 && last > first && last - first <= 20) return true;
    }
    return false;
}

// Whether GBK text ends in "题", perhaps with a full stop or colon after it.
bool EndsWithTi(std::string_view l) {
    for (const std::string_view mark : {"\xA1\xA3", "\xA3\xAE", ".", "\xA3\xBA", ":"})
        if (l.ends_with(mark)) {
            l.remove_suffix(mark.size());
            break;
        }
    return l.ends_with("\xCC\xE2");
}

// A section of the paper, by its heading.
struct Section {
    std::u16string name;     // "三、填空题"
    bool notChoice = false;  // its questions are no choice questions
};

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
    std::u16string unreadAnswer;  // an answer line's text that names no answer ("答案：美德")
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
        if (!provisional_ && !inKey_ && !passage_ && marks_.empty() && linesFromBytes.load(std::memory_order_relaxed) &&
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
        // A reading passage shared by the questions after it ("阅读下面的材料，
        // 完成1～3题。"): kept until the first of them starts, which takes it.
        if (passage_) {
            const auto label = NumberLabel(fl);
            if (!(label && runs(*label)) && !SectionHeading(fl) && !KeyHeadingRest(fl, explicitWord_)) {
                passage_->last = number;
                appendLine(passage_->text, rl);
                return;
            }
            if (!(label && runs(*label))) dropPassage();
        }
        // An answer grid's row of numbers, with or without a heading before it.
        if (std::vector<std::int32_t> numbers; GridNumbers(fl, numbers)) {
            startKey();
            gridNumbers_ = std::move(numbers);
            return;
        }
        bool explicitWord = false;
        const bool heading = SectionHeading(fl);
        // "一、选择题：1-5 BCDAB" after the questions: a key of its own.
        if (heading && sawQuestion_ && HeadingEntriesAt(fl) != Text::npos) {
            startKey();
            keyLine(fl, rl);
            return;
        }
        if (const auto rest = KeyHeadingRest(heading ? Text() : fl, explicitWord)) {
            std::vector<KeyEntry> entries;
            std::size_t explanation = Text::npos;
            const bool hasEntries = ReadKeyEntries(*rest, entries, explanation);
            // "答案" alone on its line heads a key; "答案：B" answers the question.
            const bool answerLine = current_ && !explicitWord && !hasEntries && !rest->empty();
            if (!answerLine && (rest->empty() || hasEntries)) {
                startKey();
                // "答案与解析": its numbered lines without answers explain.
                explanations_ = fl.substr(0, fl.size() - rest->size()).find(u"解析"sv) != Text::npos;
                keyLine(*rest, rl.substr(rl.size() - rest->size()));
                return;
            }
        }
        if (heading) {
            confirmChunk();
            finishQuestion();
            if (fl.find(u"答案"sv) != Text::npos) {
                startKey();
                explanations_ = fl.find(u"解析"sv) != Text::npos;
                return;
            }
            openSection(fl, rl);
            lastNumber_ = 0;
            return;
        }
        const auto label = NumberLabel(fl);
        // Answers after the last question without a heading ("1.A 2.B",
        // "1-5 BCDAB", "（1）B （2）C"): a line of answers alone, the first
        // for a question read, that starts no question.
        if (current_ && !replaying_ && (IsDigit(fl[0]) || fl[0] == u'(') && !(label && runs(*label)) &&
            answersAlone(fl)) {
            startKey();
            keyLine(fl, rl);
            return;
        }
        if (label) {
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
            if (!startsPassage(number, fl, rl)) outside(number);
            return;
        }
        Question& q = *current_;
        const std::int64_t lastBefore = q.last;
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
        if (opensPassage(fl)) {
            q.last = lastBefore;  // the passage is the next question's
            startsPassage(number, fl, rl);
            return;
        }
        contentLine(q, fl, rl);
    }

    // A line of text that opens a passage for the next questions.
    bool opensPassage(Text fl) const {
        std::int32_t first = 0, last = 0;
        return !provisional_ && !replaying_ && PassageRange(fl, first, last) && first == lastNumber_ + 1;
    }

    bool startsPassage(std::int64_t number, Text fl, Text rl) {
        std::int32_t first = 0, last = 0;
        if (!opensPassage(fl)) return false;
        PassageRange(fl, first, last);
        finishQuestion();
        if (outsideFirst_ != 0) flushOutside();
        passage_ = Passage{};
        passage_->first = passage_->last = number;
        passage_->lastNumber = last;
        appendLine(passage_->text, rl);
        return true;
    }

    void finish() {
        confirmChunk();
        finishQuestion();
        if (passage_) dropPassage();
        if (outsideFirst_ != 0) flushOutside();
    }

    std::vector<Question> questions;
    std::vector<Section> sections;  // [n] for section n (0: before any heading)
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
        if (passage_) {
            // The passage goes before the first question's own text.
            putContent(q, passage_->text);
            q.first = passage_->first;
            note(q.warnings, {.kind = WarningKind::SharedPassage, .line = passage_->first, .lastLine = passage_->last,
                              .other = label.number, .count = passage_->lastNumber});
            passage_.reset();
        }
        return q;
    }

    // A passage no question took (a heading or a key came first): text outside the questions.
    void dropPassage() {
        note(warnings, {.kind = WarningKind::OutsideText, .line = passage_->first, .lastLine = passage_->last});
        passage_.reset();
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
        const auto label = ByteLabel(t, l);
        // A line starting with a digit that is no label may be answers ("1-5 BCDAB").
        if (!label && IsDigit(t.at(l, 0).folded)) return false;
        if (label) {
            // A number out of run is warned of; inside an explanation it may
            // go on explaining: both are the decoded reading's.
            if (!runs(*label) || (current_ && (current_->explanationStarted || inMetadata_))) return false;
            lineNumber_ = number;
            Question& q = openQuestion(*label);
            if (label->length < l.size()) contentBytes(q, l, label->length);
            return true;
        }
        lineNumber_ = number;
        // A line ending in "题" may open a shared passage: the decoded reading's.
        if (EndsWithTi(l) && !(current_ && (current_->explanationStarted || inMetadata_))) return false;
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
    // A decimal label ("1．3 的倒数是", "1.1+1=") starts a question where its
    // number is the next; "1.5 千克" inside question 20 is text.
    bool runs(const Label& label) const {
        return label.number == lastNumber_ + 1 || (lastNumber_ == 0 && !label.decimal);
    }

    // Whether a line is answers alone whose first is for a question read.
    bool answersAlone(Text f) {
        chunkEntries_.clear();
        std::size_t explanation = Text::npos;
        if (!ReadKeyEntries(f, chunkEntries_, explanation, true)) return false;
        const std::int32_t first = chunkEntries_.front().number;
        return first == 1 || (first >= 1 && first <= lastNumber_);
    }

    // A section heading: whether its questions can be choice questions.
    void openSection(Text f, Text r) {
        ++section_;
        trueFalse_ = f.find(u"判断"sv) != Text::npos;
        Section s;
        // "三、填空题（每空2分）": named up to its first bracket, colon or blank.
        std::size_t end = 0;
        while (end < f.size() && Text(u"(:,，;；。 \t"sv).find(f[end]) == Text::npos) ++end;
        s.name = r.substr(0, end);
        s.notChoice = !trueFalse_ && NotChoiceHeading(f.substr(0, end));
        if (sections.size() <= static_cast<std::size_t>(section_)) sections.resize(static_cast<std::size_t>(section_) + 1);
        sections[static_cast<std::size_t>(section_)] = std::move(s);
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
            // An answer in brackets sits within a few characters of its
            // opening bracket: the search looks no further back, so that a
            // line of closing brackets costs no more than its length.
            const std::size_t from = close > 12 ? close - 12 : 0;
            std::size_t open = Text(f).substr(from, close - from).rfind(u'(');
            if (open == Text::npos) continue;
            open += from;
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
        } else if (i > 0 && q.unreadAnswer.empty()) {
            // "答案：美德": named in a warning, never dropped in silence.
            q.unreadAnswer = rRest.substr(0, std::min<std::size_t>(i, 20));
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
        repeating_ = false;
        explanations_ = false;
        gridNumbers_.clear();
    }

    // The part of explanations after the answers: its numbers count anew.
    void startExplanations() {
        explanations_ = true;
        keyExplaining_ = repeating_ = false;
        keyQuestion_ = nullptr;
        keySection_ = keyEntriesInSection_ = lastKeyNumber_ = 0;
    }

    // A line of the answer key; true when it starts a question after the key.
    bool keyLine(Text f, Text r) {
        if (f.empty()) return false;
        // An answer grid: its row of answers under its row of numbers.
        if (!gridNumbers_.empty()) {
            std::vector<Answer> answers;
            const bool read = GridAnswers(f, answers);
            if (read) {
                for (std::size_t k = 0; k < answers.size() && k < gridNumbers_.size(); ++k)
                    if (answers[k].kind != Answer::None) keyAnswer({gridNumbers_[k], std::move(answers[k])});
                gridNumbers_.clear();
                keyExplaining_ = false;
                return false;
            }
        }
        if (std::vector<std::int32_t> numbers; GridNumbers(f, numbers)) {
            gridNumbers_ = std::move(numbers);
            repeating_ = keyExplaining_ = false;
            keyQuestion_ = nullptr;
            return false;
        }
        if (SectionHeading(f)) {
            keyTrueFalse_ = f.find(u"判断"sv) != Text::npos;
            keyExplaining_ = false;
            repeating_ = false;
            if (keyEntriesInSection_ > 0) ++keySection_;
            keyEntriesInSection_ = 0;
            lastKeyNumber_ = 0;
            keyQuestion_ = nullptr;
            // "一、选择题：1-5 BCDAB": the section's answers on its line.
            if (const std::size_t at = HeadingEntriesAt(f); at != Text::npos) {
                std::vector<KeyEntry> entries;
                std::size_t explanation = Text::npos;
                ReadKeyEntries(f.substr(at), entries, explanation, true);
                for (const KeyEntry& e : entries) keyAnswer(e);
            }
            return false;
        }
        if (AnswerTallyLine(f)) return false;
        if (ExplanationsHeading(f)) {
            if (outsideFirst_ != 0) flushOutside();
            startExplanations();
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
        const auto label = NumberLabel(f);
        // A part that repeats each question before its explanation (组卷
        // sites' "参考答案与试题解析"): the repeat is the question's, not a new one.
        if (label && !replaying_) {
            if (Question* q = repeatedQuestion(*label, r.substr(label->length))) {
                if (outsideFirst_ != 0) flushOutside();
                keyQuestion_ = q;
                repeating_ = true;
                keyExplaining_ = false;
                if (label->number <= lastKeyNumber_ && keyEntriesInSection_ > 0) {
                    ++keySection_;
                    keyEntriesInSection_ = 0;
                }
                lastKeyNumber_ = label->number;
                ++keyEntriesInSection_;
                return false;
            }
        }
        // In a part of explanations a label names the question its lines
        // explain; it never starts a question.
        if (label && explanations_ && !replaying_) {
            if (Question* q = explainedQuestion(label->number)) {
                if (outsideFirst_ != 0) flushOutside();
                keyQuestion_ = q;
                keyExplaining_ = true;
                repeating_ = false;
                Text text = Trimmed(r.substr(label->length));
                if (const std::size_t m = ExplanationMarkerAt(Trimmed(f.substr(label->length)), 0); m > 0)
                    text = Trimmed(text.substr(m));
                if (!text.empty()) appendExplanation(q->explanation, text);
                return false;
            }
        }
        // A question after the key (a second part, numbered anew or on from
        // the first): a label that is no answer and starts at 1 or continues
        // the questions' numbers. Inside an explanation it may go on
        // explaining, as in the questions.
        if (label && !replaying_ && !explanations_) {
            const bool continues = label->decimal ? lastNumber_ > 0 && label->number == lastNumber_ + 1
                                             : label->number == lastNumber_ + 1 || label->number == 1;
            if (continues && questions.size() + 2 < kKeptQuestions) {
                if (keyExplaining_) beginChunk(true, label->number);
                inKey_ = false;
                keyExplaining_ = false;
                repeating_ = false;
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
                // The first marker is the field's own; later ones ("【解答】") stay.
                const Text text = keyExplaining_ && !keyQuestion_->explanation.empty() ? r : Trimmed(r.substr(m));
                keyExplaining_ = true;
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
            // The repeated question's own stem and options.
            if (repeating_) return false;
        }
        if (outsideFirst_ == 0) outsideFirst_ = lineNumber_;
        outsideLast_ = lineNumber_;
        return false;
    }

    // The question a label in the key repeats: one of that number whose
    // stem's first line the rest of the label's line gives (or begins alike).
    Question* repeatedQuestion(const Label& label, Text rest) {
        rest = Trimmed(rest);
        if (rest.empty()) return nullptr;
        piece_.clear();
        appendText(piece_, rest);
        const std::string_view line = piece_;
        for (std::size_t k = keyFrom_; k < questions.size(); ++k) {
            Question& q = questions[k];
            if (q.number != label.number) continue;
            std::string_view content = q.slot != 0 ? std::string_view(records_[q.slot].content,
                                                                      std::min(q.contentSize, sizeof(TK_RECORD::content)))
                                                   : std::string_view(q.spill);
            content = content.substr(0, content.find("\r\n"));
            if (content.empty()) continue;
            std::size_t same = 0;
            while (same < content.size() && same < line.size() && content[same] == line[same]) ++same;
            const std::size_t shorter = std::min(content.size(), line.size());
            if (same == content.size() && same == line.size()) return &q;
            if (shorter >= 4 && same >= std::min<std::size_t>(16, shorter)) return &q;
        }
        return nullptr;
    }

    void keyAnswer(const KeyEntry& e) {
        if (outsideFirst_ != 0) flushOutside();
        if (e.number <= lastKeyNumber_ && keyEntriesInSection_ > 0) {
            ++keySection_;
            keyEntriesInSection_ = 0;
        }
        lastKeyNumber_ = e.number;
        ++keyEntriesInSection_;
        repeating_ = false;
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

    // The question an explanation's number names: that number in the
    // part's section (a number not above the one before starts the next),
    // else the first of that number the key answers.
    Question* explainedQuestion(std::int32_t number) {
        if (number <= lastKeyNumber_ && keyEntriesInSection_ > 0) {
            ++keySection_;
            keyEntriesInSection_ = 0;
        }
        lastKeyNumber_ = number;
        ++keyEntriesInSection_;
        std::int32_t ordinal = -1, lastSection = -1;
        Question* first = nullptr;
        for (std::size_t k = keyFrom_; k < questions.size(); ++k) {
            Question& q = questions[k];
            if (q.section != lastSection) {
                ++ordinal;
                lastSection = q.section;
            }
            if (q.number != number) continue;
            if (ordinal == keySection_) return &q;
            if (!first) first = &q;
        }
        return first;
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
    struct Passage {
        std::int64_t first = 0, last = 0;  // its lines
        std::int32_t lastNumber = 0;       // the last question it serves
        std::string text;                  // GBK, as stored
    };
    std::optional<Passage> passage_;
    bool explicitWord_ = false;
    bool explanations_ = false;  // the key's part of numbered explanations
    bool repeating_ = false;  // the key repeats keyQuestion_'s stem and options before explaining it
    std::vector<std::int32_t> gridNumbers_;  // an answer grid's numbers, until its answers come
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

// The lines of a page's header or footer: a page number ("第1页（共3页）",
// "七年级历史　第2页"), a line that stands beside page numbers with the same
// text more than once (a site's name on every page), and the first line
// (a title) where it comes again. Found before the questions are read, at
// the cost of a look at each line's end.
struct Furniture {
    std::vector<std::int64_t> lines;  // ascending
    std::u16string first;             // the text of the first
};

bool PageNumberLine(std::string_view line) {
    std::string_view t = TrimBlankBytes(line);
    // Ends in "页", "页）" or "页)": only then is the line decoded.
    if (t.ends_with(")")) t.remove_suffix(1);
    else if (t.ends_with("\xA3\xA9")) t.remove_suffix(2);
    if (!t.ends_with("\xD2\xB3") || t.size() > 120) return false;
    std::u16string f = platform::FromGbk(TrimBlankBytes(line));
    std::transform(f.begin(), f.end(), f.begin(), Fold);
    std::erase_if(f, IsBlank);
    // "第N页" with N in digits, perhaps "共M页" beside it.
    for (std::size_t at = f.find(u'第'); at != std::u16string::npos; at = f.find(u'第', at + 1)) {
        std::size_t i = at + 1;
        while (i < f.size() && IsDigit(f[i])) ++i;
        if (i > at + 1 && i < f.size() && f[i] == u'页') return true;
    }
    return false;
}

// Whether a line is a page number or the first line again: a look at its ends.
bool FurnitureSign(std::string_view line, std::int64_t number, std::string_view firstLine) {
    const std::string_view t = TrimBlankBytes(line);
    if (number > 1 && firstLine.size() >= 6 && t.size() == firstLine.size() && t == firstLine) return true;
    return (t.ends_with("\xD2\xB3") || t.ends_with("\xB3\xA3\xA9") || t.ends_with("\xB3)")) && PageNumberLine(t);
}

Furniture FindFurniture(std::string_view bytes) {
    Furniture found;
    struct Line {
        std::int64_t number;
        std::string_view text;
    };
    std::vector<Line> pageLines;
    std::vector<Line> beside;  // the lines next to a page number
    std::string_view firstLine, previous;
    std::int64_t previousNumber = 0;
    bool afterPage = false;
    std::int64_t number = 0;
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t lf = bytes.find('\n', at);
        const std::size_t end = lf == std::string_view::npos ? bytes.size() : lf;
        ++number;
        const std::string_view line = TrimBlankBytes(bytes.substr(at, end - at));
        at = end + 1;
        if (line.empty()) continue;
        if (number == 1) firstLine = line;
        if (number > 1 && firstLine.size() >= 6 && line.size() == firstLine.size() && line == firstLine) {
            found.lines.push_back(number);
            continue;
        }
        if (PageNumberLine(line)) {
            found.lines.push_back(number);
            if (!previous.empty()) beside.push_back({previousNumber, previous});
            afterPage = true;
            continue;
        }
        if (afterPage) beside.push_back({number, line});
        afterPage = false;
        previous = line;
        previousNumber = number;
    }
    // A text beside page numbers twice or more is the pages' own.
    std::sort(beside.begin(), beside.end(), [](const Line& a, const Line& b) { return a.text < b.text; });
    for (std::size_t i = 0; i < beside.size();) {
        std::size_t j = i + 1;
        while (j < beside.size() && beside[j].text == beside[i].text) ++j;
        if (j - i >= 2)
            for (std::size_t k = i; k < j; ++k) found.lines.push_back(beside[k].number);
        i = j;
    }
    std::sort(found.lines.begin(), found.lines.end());
    found.lines.erase(std::unique(found.lines.begin(), found.lines.end()), found.lines.end());
    if (!found.lines.empty()) {
        std::int64_t n = 0;
        for (std::size_t at = 0; at < bytes.size(); ++n) {
            const std::size_t lf = bytes.find('\n', at);
            const std::size_t end = lf == std::string_view::npos ? bytes.size() : lf;
            if (n + 1 == found.lines.front()) {
                found.first = platform::FromGbk(TrimBlankBytes(bytes.substr(at, end - at)));
                break;
            }
            at = end + 1;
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

    const std::string_view bytes = text.bytes;
    const std::string_view firstLine = TrimBlankBytes(bytes.substr(0, std::min(bytes.find('\n'), bytes.size())));
    // Most papers have no page furniture: the text is read at once, and
    // read again, the furniture left out, only where a line shows some.
    Furniture furniture;
    bool furnitureKnown = false;
    std::optional<PaperReader> reading;
    for (bool again = true; again;) {
        again = false;
        PaperReader& reader = reading.emplace(dropFirstLine, sortedMarks, records);
        // A question takes a line of two bytes at least ("1."): room for all,
        // so that none is moved.
        reader.questions.reserve(std::min<std::size_t>(kKeptQuestions, bytes.size() / 3 + 2));
        std::size_t nextFurniture = 0;
        std::int64_t number = 0;
        constexpr std::size_t kPollBytes = 64 * 1024;
        std::size_t nextPoll = kPollBytes;
        for (std::size_t at = 0; at < bytes.size();) {
            const std::size_t lf = bytes.find('\n', at);
            const std::size_t end = lf == std::string_view::npos ? bytes.size() : lf;
            ++number;
            // Asked every 4096 lines, and every 64 KiB of text (long lines).
            if (control && ((number & 0xFFF) == 0 || at >= nextPoll)) {
                nextPoll = at + kPollBytes;
                if (control->cancel.load(std::memory_order_relaxed)) {
                    result.cancelled = true;
                    return result;
                }
                control->permille.store(from + static_cast<std::int32_t>((to - from) * static_cast<double>(at) /
                                                                         static_cast<double>(bytes.size())),
                                        std::memory_order_relaxed);
            }
            const std::string_view line = bytes.substr(at, end - at);
            if (nextFurniture < furniture.lines.size() && furniture.lines[nextFurniture] == number) {
                ++nextFurniture;
            } else if (!furnitureKnown && FurnitureSign(line, number, firstLine)) {
                furniture = FindFurniture(bytes);
                furnitureKnown = again = true;
                break;
            } else {
                reader.read(number, line);
            }
            at = end + 1;
        }
    }
    PaperReader& reader = *reading;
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
    if (!furniture.lines.empty())
        add({.kind = WarningKind::PageFurniture, .line = furniture.lines.front(), .lastLine = furniture.lines.back(),
             .count = static_cast<std::int64_t>(furniture.lines.size()), .text = furniture.first});
    std::int32_t count = 0;
    std::int64_t leftOutFirst = 0, leftOutLast = 0;
    // Questions that are no choice questions, left out: one warning for
    // each section (or run of them outside any heading).
    ReviewWarning notChoice{.kind = WarningKind::NotChoice};
    std::int32_t notChoiceAt = -1;
    auto flushNotChoice = [&] {
        if (notChoice.count > 0) add(std::move(notChoice));
        notChoice = {.kind = WarningKind::NotChoice};
    };
    for (Question& q : reader.questions) {
        // "…故选：B．" in its explanation answers a question that gives no other.
        if (q.source == AnswerSource::None) {
            if (Answer a = ConclusionOf(q.explanation); a.kind == Answer::Code) {
                q.answer = std::move(a);
                q.source = AnswerSource::Conclusion;
            }
        }
        const bool letterAnswer = q.source != AnswerSource::None && q.answer.kind == Answer::Code && q.answer.code <= 4;
        const bool trueFalse = q.trueFalse || (q.source != AnswerSource::None && q.answer.code >= 5);
        const std::size_t sectionIndex = static_cast<std::size_t>(q.section);
        const bool notChoiceSection =
            sectionIndex < reader.sections.size() && reader.sections[sectionIndex].notChoice;
        if (!q.hasOption && !trueFalse && (notChoiceSection || !letterAnswer) &&
            q.answer.kind != Answer::NotStorable) {
            if (q.section != notChoiceAt && notChoice.count > 0) flushNotChoice();
            notChoiceAt = q.section;
            if (notChoice.count++ == 0) {
                notChoice.line = q.first;
                // Named by its heading where that names a kind without choices, else by its lines.
                if (notChoiceSection) notChoice.text = reader.sections[sectionIndex].name;
            }
            notChoice.lastLine = q.last;
            continue;
        }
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
            add({.kind = WarningKind::NoAnswer, .question = k, .line = q.first, .lastLine = q.last,
                 .text = q.unreadAnswer});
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
    flushNotChoice();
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
