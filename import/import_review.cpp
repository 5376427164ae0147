#include "import/import_review.h"

#include "import/duplicates.h"
#include "platform/text_codec.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>

namespace {

constexpr std::size_t kPieceBytes = 199;     // the longest piece the byte rules read
constexpr std::size_t kAnswerIndex = 10;      // the answer letter's byte in an end line
constexpr std::string_view kAnswerWord = "\xB4\xF0\xB0\xB8";  // 答案
constexpr std::string_view kSemicolon = "\xA3\xBB";           // ；
constexpr std::string_view kColon = "\xA3\xBA";               // ：

bool IsLead(char c) {
    const unsigned char b = static_cast<unsigned char>(c);
    return b >= 0x81 && b <= 0xFE;
}

// Offset of `needle` in GBK text where a character starts there, or npos:
// a GBK trail byte can look like anything, so the text is walked by
// characters.
std::size_t FindGbk(std::string_view text, std::string_view needle) {
    for (std::size_t i = 0; i < text.size(); i += (IsLead(text[i]) && i + 1 < text.size()) ? 2 : 1)
        if (text.substr(i, needle.size()) == needle) return i;
    return std::string_view::npos;
}

std::size_t FindLastGbk(std::string_view text, std::string_view needle) {
    std::size_t last = std::string_view::npos;
    for (std::size_t i = 0; i < text.size(); i += (IsLead(text[i]) && i + 1 < text.size()) ? 2 : 1)
        if (text.substr(i, needle.size()) == needle) last = i;
    return last;
}

// The last character of GBK text (one byte or a pair).
std::string_view LastCharacter(std::string_view text) {
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); i += (IsLead(text[i]) && i + 1 < text.size()) ? 2 : 1) start = i;
    return text.substr(start);
}

std::string_view TrimStart(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    return s;
}

std::string_view TrimEnd(std::string_view s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

// A text line that reads like an answer line ("正确答案：B", "答案:C。")
// but does not end in the byte that closes a question.
bool LooksLikeAnswerLine(std::string_view line) {
    const std::size_t at = FindLastGbk(line, kAnswerWord);
    if (at == std::string_view::npos) return false;
    std::string_view tail = TrimStart(line.substr(at + kAnswerWord.size()));
    if (tail.starts_with(kColon)) tail.remove_prefix(kColon.size());
    if (tail.starts_with(":")) tail.remove_prefix(1);
    tail = TrimEnd(TrimStart(tail));
    if (tail.empty() || !((tail[0] >= 'A' && tail[0] <= 'D') || (tail[0] >= 'a' && tail[0] <= 'd'))) return false;
    return tail.size() <= 3;  // the letter and at most one mark after it
}

// The byte read as the answer, shown to the author: the character, or its
// value where it is no character on its own.
std::u16string AnswerByteText(std::string_view endLine) {
    if (endLine.size() <= kAnswerIndex) return {};
    const unsigned char b = static_cast<unsigned char>(endLine[kAnswerIndex]);
    if (b > 0x20 && b < 0x7F) return std::u16string(1, static_cast<char16_t>(b));
    char hex[8];
    std::snprintf(hex, sizeof hex, "0x%02X", b);
    return std::u16string(hex, hex + std::strlen(hex));
}

// Collects what the byte rules do, line by line.
class Collector : public ImportObserver {
public:
    void textPiece(std::int64_t line, std::string_view piece) override {
        if (textLines.empty() || textLines.back() != line) textLines.push_back(line);
        if (firstText_ == 0) firstText_ = line;
        lastText_ = line;

        const std::size_t nul = piece.find('\0');
        const std::string_view used = piece.substr(0, nul);
        if (nul != std::string_view::npos) add({.kind = WarningKind::NulByte, .line = line});

        // A piece of 199 bytes without its LF is followed by more of its line.
        const bool continues = piece.size() == kPieceBytes && piece.back() != '\n';
        const bool sameLongLine = longLine_ != kNone && current_[longLine_].line == line;
        const std::size_t invalid = platform::FirstInvalidGbkByte(used);
        bool invalidExplained = false;
        if (continues || sameLongLine) {
            if (!sameLongLine) {
                longLine_ = current_.size();
                add({.kind = WarningKind::LongLine, .line = line});
                cutBefore_ = false;
            }
            ReviewWarning& longLine = current_[longLine_];
            ++longLine.count;
            // After a character cut at the previous piece's end, this piece
            // starts with its second byte and is read out of step.
            if (cutBefore_ && invalid != std::string_view::npos) invalidExplained = true;
            cutBefore_ = continues && invalid != std::string_view::npos && invalid + 1 == used.size() &&
                         IsLead(used.back());
            if (cutBefore_) {
                longLine.characterCut = true;
                invalidExplained = true;
            }
        }
        if (invalid != std::string_view::npos && !invalidExplained)
            add({.kind = WarningKind::NotStorable, .line = line});

        if (!continues && LooksLikeAnswerLine(used)) add({.kind = WarningKind::LooksLikeEndLine, .line = line});
    }

    void endLine(std::int64_t line, std::string_view piece, std::int32_t number) override {
        if (number > kMaxImportQuestions) {
            if (leftOut_.count++ == 0) leftOut_.line = firstText_ != 0 ? firstText_ : line;
            leftOut_.lastLine = line;
            startQuestion();
            return;
        }
        for (ReviewWarning& w : current_) w.question = number;
        // Closed by a character other than "；" on a line that names no
        // answer: most likely an ordinary line ending in 不, 一, 只 ….
        const std::string_view closing = LastCharacter(piece.substr(0, piece.size() - 1));
        const bool accidental = closing != kSemicolon && FindGbk(piece, kAnswerWord) == std::string_view::npos &&
                                FindGbk(piece, kSemicolon) == std::string_view::npos;
        if (accidental) {
            add({.kind = WarningKind::AccidentalEnd, .question = number, .line = line,
                 .text = platform::FromGbk(closing)});
        } else if (const char a = piece.size() > kAnswerIndex ? piece[kAnswerIndex] : '\0'; a < 'A' || a > 'D') {
            add({.kind = WarningKind::AnswerNotAtoD, .question = number, .line = line, .text = AnswerByteText(piece)});
        }
        warnings.insert(warnings.end(), current_.begin(), current_.end());
        lines.push_back({firstText_ != 0 ? firstText_ : line, line});
        startQuestion();
    }

    // After the last line: text no end line closed.
    void finish() {
        if (firstText_ != 0)
            warnings.push_back({.kind = WarningKind::UnclosedText, .line = firstText_, .lastLine = lastText_});
        warnings.insert(warnings.end(), current_.begin(), current_.end());
        if (leftOut_.count > 0) warnings.push_back(leftOut_);
    }

    std::vector<ReviewWarning> warnings;
    std::vector<QuestionLines> lines;   // of the stored questions
    std::vector<std::int64_t> textLines;  // lines that gave text, ascending

private:
    static constexpr std::size_t kNone = SIZE_MAX;

    void add(ReviewWarning w) {
        if (w.lastLine == 0) w.lastLine = w.line;
        current_.push_back(std::move(w));
    }
    void startQuestion() {
        current_.clear();
        longLine_ = kNone;
        firstText_ = lastText_ = 0;
    }

    std::vector<ReviewWarning> current_;  // of the question being read; numbered at its end line
    std::int64_t firstText_ = 0, lastText_ = 0;
    std::size_t longLine_ = kNone;  // the LongLine warning in current_ of the line being read
    bool cutBefore_ = false;
    ReviewWarning leftOut_{.kind = WarningKind::LeftOut};
};

// The stored question whose lines hold `line`, 0 for none.
std::int32_t QuestionOfLine(const std::vector<QuestionLines>& lines, std::int64_t line) {
    const auto it = std::lower_bound(lines.begin(), lines.end(), line,
                                     [](const QuestionLines& q, std::int64_t l) { return q.end < l; });
    return it == lines.end() ? 0 : static_cast<std::int32_t>(it - lines.begin()) + 1;
}

// One warning per line for the characters that became "?" there.
void AddLostCharacters(const GbkText& text, const Collector& c, std::vector<ReviewWarning>& warnings) {
    std::map<std::pair<std::int64_t, WarningKind>, std::size_t> ofLine;
    for (const LostCharacter& lost : text.lost) {
        // Only what is stored matters: not the dropped first line, not end lines.
        if (!std::binary_search(c.textLines.begin(), c.textLines.end(), lost.line)) continue;
        const WarningKind kind =
            lost.why == LostCharacter::Why::FourByteGb18030 ? WarningKind::Gb18030 : WarningKind::NotStorable;
        const auto [it, isNew] = ofLine.emplace(std::make_pair(lost.line, kind), warnings.size());
        if (isNew)
            warnings.push_back({.kind = kind, .question = QuestionOfLine(c.lines, lost.line), .line = lost.line,
                                .lastLine = lost.line});
        ReviewWarning& w = warnings[it->second];
        ++w.count;
        constexpr std::size_t kShown = 16;
        if (w.text.size() < kShown && w.text.find(lost.character) == std::u16string::npos) w.text += lost.character;
    }
}

}  // namespace

ImportReview ReviewGbkText(const GbkText& text, bool dropFirstLine, std::span<const std::int64_t> pictures) {
    ImportReview review;
    review.encoding = text.taken;
    review.records.reset(new TK_RECORD[BANK_CAPACITY]);
    Collector c;
    review.report = ImportGbkText(text.bytes, dropFirstLine, review.records.get(), &c);
    c.finish();
    std::vector<ReviewWarning>& warnings = c.warnings;
    AddLostCharacters(text, c, warnings);

    const std::int32_t count = review.report.count;
    auto linesOf = [&](std::int32_t k) { return c.lines[static_cast<std::size_t>(k - 1)]; };
    if (count == 0 && review.report.leftOut == 0) warnings.push_back({.kind = WarningKind::NoQuestions});
    for (std::int32_t k = 1; k <= count; ++k)
        if (review.records[k].content[0] == '\0')
            warnings.push_back({.kind = WarningKind::EmptyQuestion, .question = k, .line = linesOf(k).end,
                                .lastLine = linesOf(k).end});
    for (std::int32_t k : review.report.cutNumbers)
        warnings.push_back(
            {.kind = WarningKind::TextCut, .question = k, .line = linesOf(k).first, .lastLine = linesOf(k).end});

    std::vector<std::u16string> contents;
    contents.reserve(static_cast<std::size_t>(count));
    for (std::int32_t k = 1; k <= count; ++k) contents.push_back(FieldText(review.records[k].content));
    for (const DuplicatePair& pair : FindDuplicates(contents)) {
        const auto k = static_cast<std::int32_t>(pair.later) + 1;
        warnings.push_back({.kind = pair.match.kind == DuplicateKind::Same ? WarningKind::Same : WarningKind::Similar,
                            .question = k, .line = linesOf(k).first, .lastLine = linesOf(k).end,
                            .other = static_cast<std::int32_t>(pair.match.index) + 1,
                            .similarity = pair.match.similarity});
    }

    // A picture belongs to the question whose lines hold it; a question
    // takes its first. Pictures of questions left out go with them.
    std::int32_t lastWithPicture = 0;
    for (std::int64_t line : pictures) {
        const bool inFirstLine = dropFirstLine && line == 1;
        std::int32_t k = inFirstLine ? 0 : QuestionOfLine(c.lines, line);
        if (k != 0 && k == lastWithPicture) {
            warnings.push_back({.kind = WarningKind::ExtraPicture, .question = k, .line = line, .lastLine = line});
            k = 0;
        } else if (k == 0 && (inFirstLine || review.report.leftOut == 0)) {
            warnings.push_back({.kind = WarningKind::PictureLeftOut, .line = line, .lastLine = line});
        }
        if (k != 0) lastWithPicture = k;
        review.questionOfPicture.push_back(k);
    }

    SortWarnings(warnings);
    review.warnings = std::move(warnings);
    review.lines = std::move(c.lines);
    return review;
}

ImportReview ReviewTextFile(std::string_view fileBytes, EncodingChoice choice, bool dropFirstLine) {
    return ReviewGbkText(ToGbkText(fileBytes, choice), dropFirstLine);
}

std::vector<ReviewRow> ReviewRows(const ImportReview& review) {
    std::vector<std::vector<const ReviewWarning*>> ofQuestion(static_cast<std::size_t>(review.count()));
    for (const ReviewWarning& w : review.warnings)
        if (w.question > 0 && w.question <= review.count()) ofQuestion[static_cast<std::size_t>(w.question - 1)].push_back(&w);

    std::vector<ReviewRow> rows;
    std::int32_t next = 1;  // the first question not yet listed
    auto listQuestionsFrom = [&](std::int64_t line) {
        for (; next <= review.count() && (line == 0 || review.lines[static_cast<std::size_t>(next - 1)].first <= line);
             ++next) {
            rows.push_back({next, nullptr});
            for (const ReviewWarning* w : ofQuestion[static_cast<std::size_t>(next - 1)]) rows.push_back({next, w});
        }
    };
    for (const ReviewWarning& w : review.warnings) {
        if (w.question > 0 && w.question <= review.count()) continue;
        listQuestionsFrom(w.line);
        rows.push_back({0, &w});
    }
    listQuestionsFrom(0);
    return rows;
}

void SortWarnings(std::vector<ReviewWarning>& warnings) {
    std::stable_sort(warnings.begin(), warnings.end(), [](const ReviewWarning& a, const ReviewWarning& b) {
        const std::int64_t la = a.line == 0 ? INT64_MAX : a.line, lb = b.line == 0 ? INT64_MAX : b.line;
        return la < lb;
    });
}

std::u16string OneLine(std::u16string_view text) {
    std::u16string out;
    out.reserve(text.size());
    bool blank = false;
    for (char16_t c : text) {
        if (c == u'\r' || c == u'\n') {
            blank = !out.empty();
            continue;
        }
        if (blank) out += u' ';
        blank = false;
        out += c;
    }
    return out;
}

namespace {

std::u16string Number(std::int64_t n) {
    const std::string digits = std::to_string(n);
    return std::u16string(digits.begin(), digits.end());
}

// The parts one after the other.
std::u16string Join(std::initializer_list<std::u16string_view> parts) {
    std::u16string out;
    for (std::u16string_view p : parts) out += p;
    return out;
}

std::u16string Lines(const ReviewWarning& w) {
    if (w.lastLine > w.line) return Join({u"第", Number(w.line), u"–", Number(w.lastLine), u"行"});
    return Join({u"第", Number(w.line), u"行"});
}

constexpr std::u16string_view kAnswerHint = u"答案字母要在结尾行的第11个字节，如“正确答案：B；”。";

}  // namespace

std::u16string DescribeWarning(const ReviewWarning& w) {
    switch (w.kind) {
    case WarningKind::NoQuestions:
        return u"没有找到题目：没有一行以“；”结尾。请检查文件内容，或换一种编码再看。";
    case WarningKind::UnclosedText:
        return Join({Lines(w), u"的文字后面没有结尾行（以“；”结尾的行），不会成为题目。"});
    case WarningKind::AnswerNotAtoD:
        if (w.text.empty()) return Join({u"结尾行不到11个字节，读不到答案字母，答案存为A。", kAnswerHint});
        return Join({u"结尾行的第11个字节是“", w.text, u"”，不是A–D，答案存为A。", kAnswerHint});
    case WarningKind::LooksLikeEndLine:
        return u"这一行像是答案行，但没有以“；”结尾：它成了题目文字，这道题和下一道题连在了一起。";
    case WarningKind::AccidentalEnd:
        return Join({u"这一行以“", w.text, u"”结尾，被当作了结尾行：题目可能在句子中间断开，后面的文字成了下一道题。"});
    case WarningKind::EmptyQuestion:
        return u"这道题没有题目文字：结尾行前面没有文字。";
    case WarningKind::TextCut:
        return u"题目超过1001字节，超出的部分不会导入。";
    case WarningKind::LeftOut:
        return Join({u"一个题库最多", Number(kMaxImportQuestions), u"道题：", Lines(w), u"的", Number(w.count),
                     u"道题不会导入。"});
    case WarningKind::LongLine:
        return Join({u"这一行超过199字节，被分成", Number(w.count), u"行导入",
                     w.characterCut ? u"，断开处的汉字被拆开，这一行后面的文字会变成“?”或别的字。请把它分成几行。"
                                    : u"。"});
    case WarningKind::NotStorable: {
        if (w.text.empty()) return u"有不是GBK编码的字节，导入后为“?”。如果文件不是GBK编码，请选择它的编码。";
        std::u16string shown;
        for (char16_t c : w.text)
            if (c != u'\uFFFD') shown += c;
        std::u16string text;
        if (!shown.empty()) text = Join({u"“", shown, u"”GBK无法存储，导入后为“?”。"});
        if (shown.size() < w.text.size()) text += u"有无法识别的字节，导入后为“?”。";
        return text;
    }
    case WarningKind::Gb18030:
        return Join({u"GB18030四字节字符“", w.text, u"”GBK无法存储，导入后为“?”。"});
    case WarningKind::NulByte:
        return u"这一行有NUL字节（0x00），它后面的文字不会导入。";
    case WarningKind::Same:
        return Join({u"与第", Number(w.other), u"题相同。"});
    case WarningKind::Similar:
        return Join({u"与第", Number(w.other), u"题相似（三字组相似度", Number(std::lround(w.similarity * 100)),
                     u"%）。"});
    case WarningKind::ExtraPicture:
        if (!w.text.empty()) return Join({u"这道题有不止一张图片，只导入第一张：图片“", w.text, u"”没有导入。"});
        return u"这道题有不止一张图片，只导入第一张。";
    case WarningKind::PictureLeftOut:
        return u"这张图片不在任何题目中（在忽略的第一行里，或在最后一个结尾行之后），不会导入。";
    case WarningKind::PictureUnreadable:
        return Join({u"图片“", w.text, u"”无法读取（格式不支持或已损坏），这道题没有图片。"});
    case WarningKind::PictureScaled: return Join({u"图片“", w.text, u"”超过4096像素，导入时按比例缩小。"});
    case WarningKind::PictureSkipped:
        return Join({u"这次导入的图片已超过2亿像素，图片“", w.text, u"”没有导入，这道题没有图片。请分几次导入。"});
    case WarningKind::PictureExternal:
        return Join({u"图片“", w.text, u"”链接在文档之外，没有导入。请在Word中把图片插入文档后再导入。"});
    case WarningKind::Converted: return u"这是.doc或.wps文件，已用LibreOffice转换为.docx后读取，请核对结果。";
    }
    return {};
}

std::string_view WarningKindName(WarningKind kind) {
    switch (kind) {
    case WarningKind::NoQuestions: return "no_questions";
    case WarningKind::UnclosedText: return "unclosed_text";
    case WarningKind::AnswerNotAtoD: return "answer_not_a_to_d";
    case WarningKind::LooksLikeEndLine: return "looks_like_end_line";
    case WarningKind::AccidentalEnd: return "accidental_end";
    case WarningKind::EmptyQuestion: return "empty_question";
    case WarningKind::TextCut: return "text_cut";
    case WarningKind::LeftOut: return "left_out";
    case WarningKind::LongLine: return "long_line";
    case WarningKind::NotStorable: return "not_storable";
    case WarningKind::Gb18030: return "gb18030";
    case WarningKind::NulByte: return "nul_byte";
    case WarningKind::Same: return "same";
    case WarningKind::Similar: return "similar";
    case WarningKind::ExtraPicture: return "extra_picture";
    case WarningKind::PictureLeftOut: return "picture_left_out";
    case WarningKind::PictureUnreadable: return "picture_unreadable";
    case WarningKind::PictureScaled: return "picture_scaled";
    case WarningKind::PictureSkipped: return "picture_skipped";
    case WarningKind::PictureExternal: return "picture_external";
    case WarningKind::Converted: return "converted";
    }
    return "";
}
