/*
 * Turns the text of an import into records and a list of warnings, and words those warnings for
 * people and programs. ReviewTextFile converts the bytes to GBK and hands them to ReviewGbkText,
 * which reads them in one layout or compares two, then adds what only the finished questions show:
 * lost characters, duplicates, formulas, pictures. In the "；" layout a Collector watches the byte
 * rules at work and gathers warnings question by question. Question numbers count from 1 and 0
 * means no question. Warnings must be sorted by line before ReviewRows merges them with the
 * questions.
 */
#include "import/import_review.h"

#include "import/duplicates.h"
#include "import/paper_layout.h"
#include "platform/text_codec.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>

namespace {

// Copying char by char into UTF-16 is enough because to_string gives only ASCII digits and a minus
// sign.
std::u16string Number(std::int64_t n) {
    const std::string digits = std::to_string(n);
    return std::u16string(digits.begin(), digits.end());
}

// Five Chinese characters of two bytes each fill bytes 0 to 9, as in "正确答案：B；", so the letter
// stands at byte 10.
constexpr std::size_t kAnswerIndex = 10;      // the answer letter's byte in an end line
// An end line longer than this that names no 答案 is a sentence, not an answer line.
constexpr std::size_t kLongEndLine = 24;
constexpr std::string_view kAnswerWord = "\xB4\xF0\xB0\xB8";  // 答案
constexpr std::string_view kSemicolon = "\xA3\xBB";           // ；
constexpr std::string_view kColon = "\xA3\xBA";               // ：

// The first byte of a GBK pair. The functions below still take such a byte as a single character
// when it is the last one of the text, so they never step past the end.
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

// Walks from the front like FindGbk: going backwards, there is no telling whether a byte is a lead
// or a trail byte.
std::size_t FindLastGbk(std::string_view text, std::string_view needle) {
    std::size_t last = std::string_view::npos;
    for (std::size_t i = 0; i < text.size(); i += (IsLead(text[i]) && i + 1 < text.size()) ? 2 : 1)
        if (text.substr(i, needle.size()) == needle) last = i;
    return last;
}

// The last character of GBK text (one byte or a pair).
std::string_view LastCharacter(std::string_view text) {
    // `start` follows the walk and ends on the last character's first byte. Empty text gives an
    // empty view.
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); i += (IsLead(text[i]) && i + 1 < text.size()) ? 2 : 1) start = i;
    return text.substr(start);
}

std::string_view TrimStart(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    return s;
}

std::string_view TrimEnd(std::string_view s) {
    // Comparing bytes from the back is sound here: a GBK trail byte is 0x40 or higher, so none of
    // these four can be the second half of a character.
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

// A text line that reads like an answer line ("正确答案：B", "答案:C。")
// but does not end in the byte that closes a question.
bool LooksLikeAnswerLine(std::string_view line) {
    // The last 答案 counts, since a line may name the word earlier in a sentence: "答案见下，正确答案：B" is
    // judged by what follows the second one.
    const std::size_t at = FindLastGbk(line, kAnswerWord);
    if (at == std::string_view::npos) return false;
    std::string_view tail = TrimStart(line.substr(at + kAnswerWord.size()));
    if (tail.starts_with(kColon)) tail.remove_prefix(kColon.size());
    if (tail.starts_with(":")) tail.remove_prefix(1);
    tail = TrimEnd(TrimStart(tail));
    if (tail.empty() || !((tail[0] >= 'A' && tail[0] <= 'D') || (tail[0] >= 'a' && tail[0] <= 'd'))) return false;
    // Measured in bytes: "C。" is one byte and a pair, three in all, and passes. "Both" starts with
    // a letter from A to D too, but its four bytes make it a word.
    return tail.size() <= 3;  // the letter and at most one mark after it
}

// What stands where the answer letter is read, shown to the author: the
// character that covers that byte (a Chinese character stands on two).
std::u16string AnswerByteText(std::string_view endLine) {
    // Empty means that the line ends before the answer byte. DescribeWarning relies on this to say
    // that the line is too short.
    if (endLine.size() <= kAnswerIndex) return {};
    auto width = [&](std::size_t at) -> std::size_t { return IsLead(endLine[at]) && at + 1 < endLine.size() ? 2 : 1; };
    // Steps over characters that end before byte 10. With a pair on bytes 9 and 10 it stops at 9,
    // as 9 + 2 is past 10, and the whole character is shown rather than its second half.
    std::size_t start = 0;
    while (start + width(start) <= kAnswerIndex) start += width(start);
    const std::string_view character = endLine.substr(start, width(start));
    const unsigned char b = static_cast<unsigned char>(character[0]);
    // A space or control character would be invisible between the quotation marks of the message,
    // so a word stands for it.
    if (character.size() == 1 && (b <= 0x20 || b == 0x7F)) return u"空白";
    return platform::FromGbk(character);
}

// A first line that reads like a question: it starts with a number label,
// or ends in a question mark or an empty pair of brackets.
bool LooksLikeQuestion(std::string_view line) {
    // Decoded first, so that full-width digits and brackets are single units that can be compared
    // directly.
    const std::u16string text = platform::FromGbk(TrimEnd(TrimStart(line)));
    if (text.empty()) return false;
    std::size_t i = 0;
    if (text[0] == u'(' || text[0] == u'（') ++i;
    const std::size_t digits = i;
    while (i < text.size() && ((text[i] >= u'0' && text[i] <= u'9') || (text[i] >= u'０' && text[i] <= u'９'))) ++i;
    // "12、" and "(3)" are labels. "3.5米" is not: a digit after an ASCII point makes it a decimal
    // number. "2024年" isn't either, as 年 is no label mark.
    if (i > digits && i < text.size() && std::u16string_view(u".．、)）").find(text[i]) != std::u16string_view::npos &&
        !(text[i] == u'.' && i + 1 < text.size() && text[i + 1] >= u'0' && text[i + 1] <= u'9'))
        return true;
    if (text.back() == u'？' || text.back() == u'?') return true;
    for (std::u16string_view empty : {u"（　　）", u"（  ）", u"(  )", u"（ ）", u"( )", u"（）", u"()"})
        if (text.ends_with(empty)) return true;
    return false;
}

// Collects what the byte rules do, line by line.
class Collector : public ImportObserver {
public:
    // `from` and `to` are the part of the progress scale, in thousandths, that this reading may
    // fill; `size` is the length of the text in bytes. `control` may be null.
    Collector(std::size_t size, ReviewControl* control, std::int32_t from, std::int32_t to)
        : size_(size), control_(control), from_(from), to_(to) {}

    // Moves the progress in proportion to the offset: half way through a text read from 300 to 600
    // it stores 450. The max keeps an empty text from dividing by zero. `cancelled` keeps the
    // answer, so that ReadEndLineLayout knows the result is only half read.
    bool stop(std::size_t offset) override {
        if (!control_) return false;
        control_->permille.store(from_ + static_cast<std::int32_t>((to_ - from_) * static_cast<double>(offset) /
                                                                   static_cast<double>(std::max<std::size_t>(size_, 1))),
                                 std::memory_order_relaxed);
        cancelled = control_->cancel.load(std::memory_order_relaxed);
        return cancelled;
    }

    void textPiece(std::int64_t line, std::string_view piece, bool continues) override {
        if (textLines.empty() || textLines.back().second + 1 < line)
            textLines.emplace_back(line, line);
        else
            textLines.back().second = line;
        // 0 stands for "no text yet in this question", which works because lines count from 1.
        if (firstText_ == 0) firstText_ = line;
        lastText_ = line;

        const std::size_t nul = piece.find('\0');
        // With no NUL byte `nul` is npos and `used` is the whole piece. The checks below look at
        // `used` only, as what follows the NUL isn't imported.
        const std::string_view used = piece.substr(0, nul);
        if (nul != std::string_view::npos) add({.kind = WarningKind::NulByte, .line = line});

        // The last piece of a long line no longer says that it continues, so it is recognised by
        // its line number. A line in three pieces adds one warning, whose count reaches 3.
        const bool sameLongLine = longLine_ != kNone && current_[longLine_].line == line;
        if (continues || sameLongLine) {
            if (!sameLongLine) {
                // add() lists nothing once the limit is reached. Comparing the sizes shows whether
                // there is an entry to count on; without that, longLine_ would point past the end
                // of current_.
                const std::size_t before = current_.size();
                add({.kind = WarningKind::LongLine, .line = line});
                longLine_ = current_.size() > before ? before : kNone;
            }
            if (longLine_ != kNone) ++current_[longLine_].count;
        }
        if (platform::FirstInvalidGbkByte(used) != std::string_view::npos)
            add({.kind = WarningKind::NotStorable, .line = line});

        // Only the piece that finishes a line is tested, since an answer line is judged by how it
        // ends.
        if (!continues && LooksLikeAnswerLine(used)) add({.kind = WarningKind::LooksLikeEndLine, .line = line});
    }

    // Closes the question gathered so far. Its answer is checked in three steps, of which at most
    // one applies, so a question adds at most 1 to `unanswered`, the figure by which the layouts
    // are compared.
    void endLine(std::int64_t line, std::string_view piece, std::int32_t number) override {
        if (number > kMaxImportQuestions) {
            // Questions past the limit share one warning, which runs from the first one's text to
            // the last one's end line. Their own warnings are dropped with startQuestion, as they
            // concern nothing that is stored.
            if (leftOut_.count++ == 0) leftOut_.line = firstText_ != 0 ? firstText_ : line;
            leftOut_.lastLine = line;
            startQuestion();
            return;
        }
        // The warnings noted during the text couldn't know their question yet; the number comes
        // only with the end line.
        for (ReviewWarning& w : current_) w.question = number;
        // Closed by a character other than "；" (不, 一, 只 … end in the
        // same byte): said at that line, and not counted as an answer when
        // the layouts are compared.
        const std::string_view body = TrimEnd(piece);
        const std::string_view closing = LastCharacter(body);
        const bool namesAnswer = FindGbk(piece, kAnswerWord) != std::string_view::npos;
        if (closing != kSemicolon) {
            add({.kind = WarningKind::AccidentalEnd, .question = number, .line = line,
                 .text = platform::FromGbk(closing)});
            ++unanswered;
        } else if (const char a = piece.size() > kAnswerIndex ? piece[kAnswerIndex] : '\0'; a < 'A' || a > 'D') {
            // AnswerByteText finds the character over byte 10. The warning text stays empty when
            // the piece is too short to have that byte.
            add({.kind = WarningKind::AnswerNotAtoD, .question = number, .line = line, .text = AnswerByteText(piece)});
            ++unanswered;
        } else if (!namesAnswer && body.size() > kLongEndLine) {
            // A sentence ending in "；" ("故本选项不合题意；" in an explanation)
            // whose byte 10 happens to be a letter: no answer line.
            ++unanswered;
        }
        warnings.insert(warnings.end(), current_.begin(), current_.end());
        // A question without text has no first line of its own, so the end line serves as both.
        // `lines`, `endLines` and the stored questions must grow together, since all are looked up
        // by question number.
        lines.push_back({firstText_ != 0 ? firstText_ : line, line});
        endLines.emplace_back(piece.substr(0, piece.size() - (piece.ends_with('\n') ? 1 : 0)));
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
    std::vector<std::string> endLines;  // of the stored questions, without LF
    std::vector<std::pair<std::int64_t, std::int64_t>> textLines;  // runs of lines that gave text, ascending
    std::int64_t unlisted = 0;    // warnings past kMaxListedWarnings
    std::int32_t unanswered = 0;  // questions whose end line gives no answer A-D
    bool cancelled = false;

private:
    static constexpr std::size_t kNone = SIZE_MAX;

    void add(ReviewWarning w) {
        // Warnings still waiting in current_ count towards the limit too, because endLine moves
        // them to `warnings` without checking again.
        if (warnings.size() + current_.size() >= kMaxListedWarnings) {
            ++unlisted;
            return;
        }
        if (w.lastLine == 0) w.lastLine = w.line;
        current_.push_back(std::move(w));
    }
    void startQuestion() {
        // longLine_ is an index into current_, so the two must be reset together.
        current_.clear();
        longLine_ = kNone;
        firstText_ = lastText_ = 0;
    }

    std::size_t size_;
    ReviewControl* control_;
    std::int32_t from_, to_;
    std::vector<ReviewWarning> current_;  // of the question being read; numbered at its end line
    std::int64_t firstText_ = 0, lastText_ = 0;
    std::size_t longLine_ = kNone;  // the LongLine warning in current_ of the line being read
    ReviewWarning leftOut_{.kind = WarningKind::LeftOut};
};

// The "；" layout: the byte rules, and what the review notes of them.
LayoutResult ReadEndLineLayout(const GbkText& text, bool dropFirstLine, TK_RECORD* records, ReviewControl* control,
                               std::int32_t from, std::int32_t to) {
    // The steps depend on their order: the byte rules run first, finish() adds what is left over,
    // and only then are the collector's lists moved out.
    LayoutResult result;
    Collector c(text.bytes.size(), control, from, to);
    result.report = ImportGbkText(text.bytes, dropFirstLine, records, &c);
    // Returns without warnings or lines; the caller must look at `cancelled` before using anything
    // else.
    if (c.cancelled) {
        result.cancelled = true;
        return result;
    }
    c.finish();
    if (dropFirstLine) {
        const std::string_view bytes = text.bytes;
        // Without a line feed find gives npos, and the min makes the whole text the first line.
        const std::string_view first = bytes.substr(0, std::min(bytes.find('\n'), bytes.size()));
        if (LooksLikeQuestion(first))
            c.warnings.push_back({.kind = WarningKind::FirstLineLikeQuestion, .line = 1, .lastLine = 1});
    }
    result.warnings = std::move(c.warnings);
    result.lines = std::move(c.lines);
    result.endLines = std::move(c.endLines);
    result.storedLines = std::move(c.textLines);
    result.sources.assign(static_cast<std::size_t>(result.report.count), AnswerSource::EndLine);
    // Counts only stored questions on both sides: endLine returns before touching `unanswered` for
    // those past the limit.
    result.answered = result.report.count - c.unanswered;
    result.unlisted = c.unlisted;
    return result;
}

// The stored question whose lines hold `line`, 0 for none.
std::int32_t QuestionOfLine(const std::vector<QuestionLines>& lines, std::int64_t line) {
    const auto it = std::lower_bound(lines.begin(), lines.end(), line,
                                     [](const QuestionLines& q, std::int64_t l) { return q.end < l; });
    return it == lines.end() ? 0 : static_cast<std::int32_t>(it - lines.begin()) + 1;
}

bool InRuns(const std::vector<std::pair<std::int64_t, std::int64_t>>& runs, std::int64_t line) {
    const auto it = std::lower_bound(runs.begin(), runs.end(), line,
                                     [](const std::pair<std::int64_t, std::int64_t>& r, std::int64_t l) {
                                         return r.second < l;
                                     });
    return it != runs.end() && it->first <= line;
}

// One warning per line for the characters that became "?" there, and one
// for those written as a stand-in.
void AddLostCharacters(const GbkText& text, const LayoutResult& layout, std::vector<ReviewWarning>& warnings) {
    // Maps a line and kind to the index of its warning. Indexes stay right when the vector grows,
    // where pointers would not.
    std::map<std::pair<std::int64_t, WarningKind>, std::size_t> ofLine;
    for (const LostCharacter& lost : text.lost) {
        // Only what is stored matters: not the dropped first line, not end lines.
        if (!InRuns(layout.storedLines, lost.line)) continue;
        const WarningKind kind = lost.why == LostCharacter::Why::FourByteGb18030 ? WarningKind::Gb18030
                                 : lost.why == LostCharacter::Why::StandIn       ? WarningKind::StandIn
                                                                                 : WarningKind::NotStorable;
        // The value offered is the index the new warning will get if it is pushed next.
        const auto [it, isNew] = ofLine.emplace(std::make_pair(lost.line, kind), warnings.size());
        if (isNew) {
            if (warnings.size() >= kMaxListedWarnings) {
                // No warning was pushed, so the entry must go: a later character of the same line
                // would otherwise use an index that doesn't exist.
                ofLine.erase(it);
                continue;
            }
            warnings.push_back({.kind = kind, .question = QuestionOfLine(layout.lines, lost.line), .line = lost.line,
                                .lastLine = lost.line});
        }
        // Taken only after the push_back above, which may move the elements.
        ReviewWarning& w = warnings[it->second];
        ++w.count;
        constexpr std::size_t kShown = 16;
        if (kind == WarningKind::StandIn) {
            const std::u16string shown = lost.character + u"→" + lost.standIn;
            // `count` goes on counting, but the text shows each replacement once and takes no more
            // after about 48 units. The length is tested before adding, so the last one may run a
            // little over.
            if (w.text.size() < kShown * 3 && w.text.find(shown) == std::u16string::npos)
                w.text += (w.text.empty() ? u"" : u"　") + shown;
        } else if (w.text.size() < kShown && w.text.find(lost.character) == std::u16string::npos) {
            w.text += lost.character;
        }
    }
}

}  // namespace

// Reads the text in the layout asked for, or in the better of the two, and then completes the
// warnings. The progress runs to 600 while reading, is 650 before the search for duplicates and
// 1000 at the end. After a cancel the records are released and only `cancelled` is to be relied
// on.
ImportReview ReviewGbkText(const GbkText& text, bool dropFirstLine, const ReviewInput& input) {
    ImportReview review;
    review.encoding = text.taken;
    // Records as many as the text can fill: a small file costs little.
    const std::size_t recordsNeeded = ImportRecordsNeeded(text.bytes);
    // Questions are stored from index 1, as the loops below show: question k is records[k].
    review.records.reset(new TK_RECORD[recordsNeeded]);
    ReviewControl* control = input.control;
    const std::span<const std::int64_t> pictures = input.pictures;

    // On a file of unknown layout the one that reads more of it as
    // questions with an answer is taken, the "；" layout on a tie. A layout
    // reads at most as many questions as its cheap bound counts lines that
    // could start (or close) one, so the layout read first is taken without
    // reading the other when the other's bound can't beat it: the same
    // choice as reading both, at the cost of one.
    LayoutResult layout;
    const ImportLayout asked = input.layout;
    // Both readers take their target and share of the progress, so that two readings in a row can
    // have separate records and move the progress on without going back.
    auto readEndLine = [&](TK_RECORD* records, std::int32_t from, std::int32_t to) {
        return ReadEndLineLayout(text, dropFirstLine, records, control, from, to);
    };
    auto readPaper = [&](TK_RECORD* records, std::int32_t from, std::int32_t to) {
        return ReadPaperLayout(text, dropFirstLine, records, input.marks, control, from, to);
    };
    if (asked == ImportLayout::EndLine) {
        // A layout that was asked for is the only one read here, so it gets the whole range up to
        // 600.
        layout = readEndLine(review.records.get(), 0, 600);
        review.layout = ImportLayout::EndLine;
    } else if (asked == ImportLayout::Paper) {
        layout = readPaper(review.records.get(), 0, 600);
        review.layout = ImportLayout::Paper;
    } else {
        const std::int64_t endLineBound = EndLineBound(text.bytes);
        const std::int64_t paperBound = PaperQuestionBound(text.bytes);
        // The layout with the higher bound is read first, as it is the likelier one to make the
        // second reading unnecessary.
        if (paperBound <= endLineBound) {
            layout = readEndLine(review.records.get(), 0, 300);
            review.layout = ImportLayout::EndLine;
            // The paper layout must have strictly more answers to win. With 15 answered here and a
            // paper bound of 12 it can't, and isn't read. With 8 answered it is read, and taken
            // from 9 answers on.
            if (!layout.cancelled && paperBound > layout.answered) {
                // A separate array, because the first reading's records must survive if it turns
                // out to be the better one.
                std::unique_ptr<TK_RECORD[]> records(new TK_RECORD[recordsNeeded]);
                LayoutResult paper = readPaper(records.get(), 300, 600);
                // Questions without answers rather than none at all: each is flagged.
                if (paper.cancelled || paper.answered > layout.answered ||
                    (layout.report.count == 0 && paper.report.count > 0)) {
                    // A cancelled reading is taken over as well, so that the single check below
                    // the branches sees it. Records and layout must change hands together.
                    layout = std::move(paper);
                    review.records = std::move(records);
                    review.layout = ImportLayout::Paper;
                }
            }
        } else {
            layout = readPaper(review.records.get(), 0, 300);
            review.layout = ImportLayout::Paper;
            // Here it is <=, not <, because a tie goes to the "；" layout: with 12 answered and a
            // bound of 12 it could still draw level and be chosen.
            if (!layout.cancelled && layout.answered <= endLineBound) {
                std::unique_ptr<TK_RECORD[]> records(new TK_RECORD[recordsNeeded]);
                LayoutResult endLine = readEndLine(records.get(), 300, 600);
                // The exception covers a tie at 0 answers: when the "；" layout finds no question
                // and the paper layout finds 7 without answers, the 7 are kept.
                if (endLine.cancelled || (layout.answered <= endLine.answered &&
                                          !(endLine.report.count == 0 && layout.report.count > 0))) {
                    layout = std::move(endLine);
                    review.records = std::move(records);
                    review.layout = ImportLayout::EndLine;
                }
            }
        }
    }
    if (layout.cancelled) {
        // Releasing the records makes sure that a half-read bank can't be written.
        review.cancelled = true;
        review.records.reset();
        return review;
    }
    // Nothing read in the layout asked for: whether the other reads some.
    if (layout.report.count == 0 && layout.report.leftOut == 0 && asked != ImportLayout::Auto) {
        // Scratch space for a trial: only the number of questions found is used, and the records
        // are dropped at the end of this block.
        std::unique_ptr<TK_RECORD[]> records(new TK_RECORD[BANK_CAPACITY]);
        const bool paperAsked = asked == ImportLayout::Paper;
        // The range 600 to 600 holds the progress still during the trial, while a cancel is still
        // noticed.
        const LayoutResult other = paperAsked ? readEndLine(records.get(), 600, 600) : readPaper(records.get(), 600, 600);
        if (other.cancelled) {
            review.cancelled = true;
            review.records.reset();
            return review;
        }
        if (other.report.count > 0) {
            review.layoutThatReads = paperAsked ? ImportLayout::EndLine : ImportLayout::Paper;
            review.countThatReads = other.report.count;
        }
    }

    review.report = layout.report;
    // A reference into `layout`, used up to the end of the function; the list is moved into the
    // review only once it is complete and sorted.
    std::vector<ReviewWarning>& warnings = layout.warnings;
    AddLostCharacters(text, layout, warnings);

    const std::int32_t count = review.report.count;
    // Valid for 1 to count only; question 0 would wrap around to a huge index.
    auto linesOf = [&](std::int32_t k) { return layout.lines[static_cast<std::size_t>(k - 1)]; };
    // From here on warnings go through this limit, and those that find no room are counted for the
    // closing MoreWarnings line.
    auto add = [&](ReviewWarning w) {
        if (warnings.size() < kMaxListedWarnings)
            warnings.push_back(std::move(w));
        else
            ++layout.unlisted;
    };
    // The hint is built from layoutThatReads and countThatReads, so this has to come after the
    // trial above. It is pushed directly, so that an import without questions always says why.
    if (count == 0 && review.report.leftOut == 0)
        warnings.push_back(
            {.kind = review.layout == ImportLayout::Paper ? WarningKind::NoNumberedQuestions : WarningKind::NoQuestions,
             .count = review.countThatReads, .text = EmptyReviewHint(review)});
    if (review.layout == ImportLayout::EndLine)
        for (std::int32_t k = 1; k <= count; ++k)
            if (review.records[k].content[0] == '\0')
                add({.kind = WarningKind::EmptyQuestion, .question = k, .line = linesOf(k).end,
                     .lastLine = linesOf(k).end});
    for (std::int32_t k : review.report.cutNumbers)
        add({.kind = WarningKind::TextCut, .question = k, .line = linesOf(k).first, .lastLine = linesOf(k).end});

    if (control) control->permille.store(650, std::memory_order_relaxed);
    std::vector<std::u16string> contents;
    contents.reserve(static_cast<std::size_t>(count));
    // Puts question k at index k - 1, which is why 1 is added below to the indexes FindDuplicates
    // returns.
    for (std::int32_t k = 1; k <= count; ++k) contents.push_back(FieldText(review.records[k].content));
    for (const DuplicatePair& pair : FindDuplicates(contents)) {
        const auto k = static_cast<std::int32_t>(pair.later) + 1;
        // The warning goes to the later question of the pair and names the earlier one in `other`,
        // so each pair is reported once.
        add({.kind = pair.match.kind == DuplicateKind::Same ? WarningKind::Same : WarningKind::Similar, .question = k,
             .line = linesOf(k).first, .lastLine = linesOf(k).end, .other = static_cast<std::int32_t>(pair.match.index) + 1,
             .similarity = pair.match.similarity});
    }
    // FindDuplicates gets no control and can't be stopped, so a cancel made during it is noticed
    // here.
    if (control && control->cancel.load(std::memory_order_relaxed)) {
        review.cancelled = true;
        review.records.reset();
        return review;
    }

    // A formula written out as text: one warning for each question holding one.
    std::int32_t lastWithFormula = 0;
    for (std::int64_t line : input.formulaLines) {
        const std::int32_t k = QuestionOfLine(layout.lines, line);
        // Comparing with the last question only is enough when the lines come in ascending order:
        // formulas in questions 2, 2 and 5 give two warnings.
        if (k == 0 || k == lastWithFormula) continue;
        lastWithFormula = k;
        add({.kind = WarningKind::Formula, .question = k, .line = line, .lastLine = line});
    }

    // A picture belongs to the question whose lines hold it; a question
    // takes its first. Pictures of questions left out go with them.
    std::int32_t lastWithPicture = 0;
    for (std::int64_t line : pictures) {
        const bool inFirstLine = dropFirstLine && line == 1 && review.layout == ImportLayout::EndLine;
        std::int32_t k = inFirstLine ? 0 : QuestionOfLine(layout.lines, line);
        if (k != 0 && k == lastWithPicture) {
            add({.kind = WarningKind::ExtraPicture, .question = k, .line = line, .lastLine = line});
            // The extra picture gets no question, but lastWithPicture keeps its value, so a third
            // picture in the same question is reported as extra too.
            k = 0;
        } else if (k == 0 && (inFirstLine || review.report.leftOut == 0)) {
            // When questions were left out, a picture without a question may belong to one of
            // them, and the LeftOut warning already speaks for those. Only a picture on the
            // dropped first line is still reported then.
            add({.kind = WarningKind::PictureLeftOut, .line = line, .lastLine = line});
        }
        if (k != 0) lastWithPicture = k;
        // One entry for each picture, 0 included, so that the list matches input.pictures index by
        // index.
        review.questionOfPicture.push_back(k);
    }

    SortWarnings(warnings);
    // Added after sorting: it has no line, and must stay the last of the list.
    if (layout.unlisted > 0) warnings.push_back({.kind = WarningKind::MoreWarnings, .count = layout.unlisted});
    review.warnings = std::move(warnings);
    // The lines can be moved only now, as linesOf and QuestionOfLine read them up to this point.
    review.lines = std::move(layout.lines);
    review.sources = std::move(layout.sources);
    review.endLines = std::move(layout.endLines);
    if (control) control->permille.store(1000, std::memory_order_relaxed);
    return review;
}

// For a caller that has only pictures to pass; everything else in ReviewInput keeps its default.
ImportReview ReviewGbkText(const GbkText& text, bool dropFirstLine, std::span<const std::int64_t> pictures) {
    return ReviewGbkText(text, dropFirstLine, ReviewInput{.pictures = pictures});
}

// Reviews the file in the encoding chosen. When that gives nothing, other encodings are tried, but
// only to suggest one: the review returned stays that of the first reading.
ImportReview ReviewTextFile(std::string_view fileBytes, EncodingChoice choice, bool dropFirstLine, ImportLayout layout,
                            ReviewControl* control) {
    ImportReview review =
        ReviewGbkText(ToGbkText(fileBytes, choice), dropFirstLine, ReviewInput{.layout = layout, .control = control});
    // Questions past the limit count as something read, and a layout that works is already a
    // useful hint. In both cases trying encodings would only cost time.
    if (review.cancelled || review.count() > 0 || review.report.leftOut > 0 || review.layoutThatReads) return review;
    // Nothing read: whether the file read in another encoding gives questions.
    for (const EncodingChoice other : {EncodingChoice::Utf8, EncodingChoice::Utf16, EncodingChoice::Gbk}) {
        const GbkText text = ToGbkText(fileBytes, other);
        // Treats UTF-8 with and without a byte order mark as one, and both byte orders of UTF-16
        // as one, so the encoding that has just failed isn't tried again under another name.
        auto family = [](Encoding e) { return e == Encoding::Utf8Bom ? Encoding::Utf8 : e == Encoding::Utf16Be ? Encoding::Utf16Le : e; };
        if (family(text.taken) == family(review.encoding)) continue;
        // Two quick counts spare a full review of text that has no line able to start or close a
        // question.
        if (EndLineBound(text.bytes) == 0 && PaperQuestionBound(text.bytes) == 0) continue;
        const ImportReview read = ReviewGbkText(text, dropFirstLine, ReviewInput{.layout = layout, .control = control});
        if (read.cancelled) {
            review.cancelled = true;
            review.records.reset();
            return review;
        }
        if (read.count() == 0) continue;
        review.encodingThatReads = text.taken;
        review.countThatReads = read.count();
        // The "nothing found" warning was written before this encoding was known, so its count and
        // hint are filled in again. encodingThatReads must be set first, as EmptyReviewHint reads
        // it.
        for (ReviewWarning& w : review.warnings)
            if (w.kind == WarningKind::NoQuestions || w.kind == WarningKind::NoNumberedQuestions) {
                w.count = read.count();
                w.text = EmptyReviewHint(review);
            }
        break;
    }
    return review;
}

// A layout comes before an encoding, as it works with the text as already read. Empty when neither
// is known; DescribeWarning then gives general advice.
std::u16string EmptyReviewHint(const ImportReview& review) {
    const std::u16string count = Number(review.countThatReads);
    if (review.layoutThatReads)
        return u"把格式换成“" + LayoutName(*review.layoutThatReads) + u"”可以读出" + count + u"道题。";
    if (review.encodingThatReads)
        return u"把编码换成“" + EncodingName(*review.encodingThatReads) + u"”可以读出" + count + u"道题。";
    return {};
}

// The same choice as EmptyReviewHint, worded as the option to type, for example "--layout paper
// reads 1 question".
std::string EmptyReviewHintForCommandLine(const ImportReview& review) {
    const std::string count =
        std::to_string(review.countThatReads) + (review.countThatReads == 1 ? " question" : " questions");
    if (review.layoutThatReads)
        return "--layout " + std::string(LayoutKeyword(*review.layoutThatReads)) + " reads " + count;
    if (review.encodingThatReads) {
        const Encoding e = *review.encodingThatReads;
        const char* name = e == Encoding::Gbk ? "gbk" : (e == Encoding::Utf8 || e == Encoding::Utf8Bom) ? "utf-8" : "utf-16";
        return "--encoding " + std::string(name) + " reads " + count;
    }
    return {};
}

// Lists each question followed by its warnings, with the warnings that belong to no question
// placed between them by line. The rows point into review.warnings, so the review must outlive
// them and its warnings must not change meanwhile.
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
    // The questions after the last general warning; without such warnings this lists them all.
    listQuestionsFrom(0);
    return rows;
}

// Warnings without a line go to the end. The sort is stable, so those of one line keep the order
// in which they were found.
void SortWarnings(std::vector<ReviewWarning>& warnings) {
    std::stable_sort(warnings.begin(), warnings.end(), [](const ReviewWarning& a, const ReviewWarning& b) {
        const std::int64_t la = a.line == 0 ? INT64_MAX : a.line, lb = b.line == 0 ? INT64_MAX : b.line;
        return la < lb;
    });
}

// Any run of line breaks between text becomes one space, so "甲\r\n\r\n乙" gives "甲 乙". Breaks at
// the start are dropped because nothing is written yet, those at the end because the space is
// added only before the next character.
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

// The parts one after the other.
std::u16string Join(std::initializer_list<std::u16string_view> parts) {
    // Must build its own copy: many parts are views of temporaries such as Number(…), which are
    // gone once the caller's statement ends.
    std::u16string out;
    for (std::u16string_view p : parts) out += p;
    return out;
}

// "第3行", "第3–5行"; a Word document's lines are its paragraphs: "第 3 段".
std::u16string Lines(const ReviewWarning& w, bool word) {
    if (word) {
        if (w.lastLine > w.line) return Join({u"第 ", Number(w.line), u"–", Number(w.lastLine), u" 段"});
        return Join({u"第 ", Number(w.line), u" 段"});
    }
    if (w.lastLine > w.line) return Join({u"第", Number(w.line), u"–", Number(w.lastLine), u"行"});
    return Join({u"第", Number(w.line), u"行"});
}

// States in words what kAnswerIndex sets in bytes; the two must change together.
constexpr std::u16string_view kAnswerHint = u"答案字母要紧跟在五个汉字之后，如“正确答案：B；”。";

}  // namespace

// What `text`, `count` and `other` mean depends on the kind: `count` may be a number of questions,
// of lines or a question's number on the paper. Code that creates a warning must fill them as its
// case here reads them.
std::u16string DescribeWarning(const ReviewWarning& w, bool wordDocument) {
    // Hides the function of the same name, so that no case can forget whether lines or paragraphs
    // are meant.
    auto Lines = [wordDocument](const ReviewWarning& of) { return ::Lines(of, wordDocument); };
    const std::u16string_view thisLine = wordDocument ? u"这一段" : u"这一行";
    switch (w.kind) {
    case WarningKind::NoQuestions:
        if (!w.text.empty()) return Join({u"没有找到题目：没有一行以“；”结尾。", w.text});
        return u"没有找到题目：没有一行以“；”结尾。请检查文件内容，或换一种编码再看。";
    case WarningKind::UnclosedText:
        return Join({Lines(w), u"的文字后面没有结尾行（以“；”结尾的行），不会成为题目。"});
    case WarningKind::AnswerNotAtoD:
        if (w.text.empty()) return Join({u"结尾行太短，读不到答案字母，答案存为A。", kAnswerHint});
        return Join({u"结尾行在答案字母的位置上是“", w.text, u"”，不是A–D，答案存为A。", kAnswerHint});
    case WarningKind::LooksLikeEndLine:
        return Join({thisLine, u"像是答案行，但没有以“；”结尾：它成了题目文字，这道题和下一道题连在了一起。"});
    case WarningKind::AccidentalEnd:
        return Join({thisLine, u"以“", w.text,
                     u"”结尾，在“；”格式里它结束了这道题：题目可能在句子中间断开，后面的文字成了下一道题。"});
    case WarningKind::EmptyQuestion:
        return u"这道题没有题目文字：结尾行前面没有文字。";
    case WarningKind::TextCut:
        return u"题目太长（一道题最多约500个汉字），超出的部分不会导入。";
    case WarningKind::LeftOut:
        return Join({u"一个题库最多", Number(kMaxImportQuestions), u"道题：", Lines(w), u"的", Number(w.count),
                     u"道题不会导入。"});
    case WarningKind::LongLine:
        return Join({thisLine, u"太长（超过约99个汉字），被分成", Number(w.count), u"行导入。"});
    // Three forms: without text the whole message is about the encoding; otherwise characters that
    // could be read are shown, and U+FFFD, which stands for bytes that couldn't, gets a sentence
    // of its own. A text holding both gives both sentences.
    case WarningKind::NotStorable: {
        if (w.text.empty()) return u"有无法识别的文字，导入后为“?”。如果文件不是GBK编码，请在“读作”中选择它的编码。";
        std::u16string shown;
        for (char16_t c : w.text)
            if (c != u'\uFFFD') shown += c;
        std::u16string text;
        if (!shown.empty()) text = Join({u"“", shown, u"”题库里存不下，导入后为“?”。"});
        if (shown.size() < w.text.size()) text += u"有无法识别的文字，导入后为“?”。";
        return text;
    }
    case WarningKind::Gb18030:
        return Join({u"生僻字“", w.text, u"”题库里存不下，导入后为“?”。"});
    case WarningKind::NulByte:
        return Join({thisLine, u"中有一个看不见的空字符（文件可能已损坏），它后面的文字不会导入。"});
    case WarningKind::Same:
        return Join({u"与第", Number(w.other), u"题相同。"});
    // The similarity is a fraction: 0.873 is shown as 87%.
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
    case WarningKind::NoNumberedQuestions:
        if (!w.text.empty()) return Join({u"没有找到题目：没有一行以题号（如“1.”“2、”“（3）”）开头。", w.text});
        return u"没有找到题目：没有一行以题号（如“1.”“2、”“（3）”）开头。请检查文件，或换一种格式、编码再看。";
    case WarningKind::NoAnswer:
        if (!w.text.empty()) return Join({u"答案“", w.text, u"”不是A–D或对/错，答案存为A。请导入后改正。"});
        return u"没有找到这道题的答案（答案行、题干括号、卷尾答案都没有），答案存为A。请导入后改正。";
    // Here `count` is the number the question has in the document, since a question that isn't
    // imported has none in the bank.
    case WarningKind::AnswerNotStorable:
        return Join({u"第", Number(w.count), u"题的答案是“", w.text,
                     u"”，题库只能存一个答案（A–D或对/错）：这道题没有导入。"});
    case WarningKind::OptionsWithoutStem:
        return u"这道题的题号后面直接是选项，没有题干。";
    case WarningKind::NumberOutOfRun:
        return Join({thisLine, u"以题号", Number(w.count), u"开头，但题号没有接着上一题，它被当作上一题的文字。"});
    case WarningKind::OutsideText:
        return Join({Lines(w), u"不属于任何题目（在第一题之前、两题之间或答案之后），不会导入。"});
    case WarningKind::KeyWithoutQuestion:
        return Join({u"答案里有第", Number(w.count), u"题，但没有这道题，这个答案没有用上。"});
    case WarningKind::ExplanationCut:
        return u"解析太长（最多约500个汉字），超出的部分不会导入。";
    case WarningKind::Formula:
        return u"这道题有公式，已写成一行文字（如x^2+1、√(x+1)、a/b），请检查。";
    case WarningKind::StandIn:
        return Join({u"题库里存不下的字符换成了相近的写法：", w.text, u"。"});
    case WarningKind::FirstLineLikeQuestion:
        if (wordDocument) return u"第 1 段按“忽略第一行”没有导入，但它像是一道题的文字。如果它是题目，请取消“忽略第一行”。";
        return u"第1行按“忽略第一行”没有导入，但它像是一道题的文字。如果它是题目，请取消“忽略第一行”。";
    case WarningKind::MoreWarnings:
        return Join({u"还有", Number(w.count), u"条警告没有列出。"});
    // This message and the next repeat kMaxPictureSide and kMaxImportPixels from file_import.h as
    // words, so a change there needs one here.
    case WarningKind::PictureScaled: return Join({u"图片“", w.text, u"”超过4096像素，导入时按比例缩小。"});
    case WarningKind::PictureSkipped:
        return Join({u"这次导入的图片已超过2亿像素，图片“", w.text, u"”没有导入，这道题没有图片。请分几次导入。"});
    case WarningKind::PictureExternal:
        return Join({u"图片“", w.text, u"”链接在文档之外，没有导入。请在Word中把图片插入文档后再导入。"});
    case WarningKind::Converted: return u"这是.doc或.wps文件，已用LibreOffice转换为.docx后读取，请核对结果。";
    case WarningKind::VersionsLeftOut:
        return Join({u"这份试卷有几个版本，只导入了第一个版本的题目和答案；", w.text, u"卷没有导入。"});
    case WarningKind::PdfPicture:
        return u"这道题的位置有图片，PDF里的图片还不能导入。请在导入后给这道题补上图片。";
    case WarningKind::PdfPagesWithoutText:
        return Join({u"PDF的第", w.text, u"页没有文字（可能是扫描的图片），这些页没有读取。"});
    case WarningKind::NotChoice:
        return Join({w.text.empty() ? Lines(w) : std::u16string_view(w.text), u"：", Number(w.count),
                     u" 道题不是选择题，未导入"});
    case WarningKind::PageFurniture:
        return Join({u"“", w.text, u"”等", Number(w.count), u"行是页眉页脚或重复的标题，没有导入。"});
    // `other` is the first question of the group and `count` the last. For 5 and 8 the questions
    // without the passage are 6–8; for 5 and 6 the range would be a single question, so only 6 is
    // named.
    case WarningKind::SharedPassage:
        return Join({u"第", Number(w.other), u"–", Number(w.count), u"题共用这段材料：它放在了第", Number(w.other),
                     u"题里，第",
                     w.count > w.other + 1 ? Join({Number(w.other + 1), u"–", Number(w.count)}) : Number(w.count),
                     u"题没有它，请导入后核对。"});
    }
    return {};
}

std::u16string LayoutName(ImportLayout layout) {
    switch (layout) {
    case ImportLayout::Auto: return u"自动";
    case ImportLayout::EndLine: return u"“；”结尾";
    case ImportLayout::Paper: return u"试卷格式";
    }
    return u"";
}

// Matches exactly, capitals included. An unknown name gives nullopt, so the caller can tell it
// from "auto".
std::optional<ImportLayout> LayoutChoiceOf(std::string_view name) {
    if (name == "auto") return ImportLayout::Auto;
    if (name == "end-line") return ImportLayout::EndLine;
    if (name == "paper") return ImportLayout::Paper;
    return std::nullopt;
}

// Must give the words LayoutChoiceOf accepts, since the command line hint tells the user to type
// them.
std::string_view LayoutKeyword(ImportLayout layout) {
    switch (layout) {
    case ImportLayout::Auto: return "auto";
    case ImportLayout::EndLine: return "end-line";
    case ImportLayout::Paper: return "paper";
    }
    return "";
}

std::u16string AnswerSourceName(AnswerSource source) {
    switch (source) {
    case AnswerSource::EndLine: return u"结尾行";
    case AnswerSource::AnswerLine: return u"答案行";
    case AnswerSource::StemBrackets: return u"题干括号";
    case AnswerSource::AnswerKey: return u"卷尾答案";
    case AnswerSource::RedOption: return u"红色选项";
    case AnswerSource::Conclusion: return u"解析“故选”";
    case AnswerSource::HighlightedOption: return u"高亮选项";
    case AnswerSource::None: return u"未找到";
    }
    return u"";
}

// Fixed keywords with underscores, apart from the Chinese names above, so the wording shown to
// people can change without touching them.
std::string_view AnswerSourceKeyword(AnswerSource source) {
    switch (source) {
    case AnswerSource::EndLine: return "end_line";
    case AnswerSource::AnswerLine: return "answer_line";
    case AnswerSource::StemBrackets: return "stem_brackets";
    case AnswerSource::AnswerKey: return "answer_key";
    case AnswerSource::RedOption: return "red_option";
    case AnswerSource::Conclusion: return "conclusion";
    case AnswerSource::HighlightedOption: return "highlighted_option";
    case AnswerSource::None: return "none";
    }
    return "";
}

// The switch has no default, so a compiler that warns about unhandled values can point out a new
// kind missing here. A value outside the list gives an empty name.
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
    case WarningKind::NoNumberedQuestions: return "no_numbered_questions";
    case WarningKind::NoAnswer: return "no_answer";
    case WarningKind::AnswerNotStorable: return "answer_not_storable";
    case WarningKind::OptionsWithoutStem: return "options_without_stem";
    case WarningKind::NumberOutOfRun: return "number_out_of_run";
    case WarningKind::OutsideText: return "outside_text";
    case WarningKind::KeyWithoutQuestion: return "key_without_question";
    case WarningKind::ExplanationCut: return "explanation_cut";
    case WarningKind::Formula: return "formula";
    case WarningKind::StandIn: return "stand_in";
    case WarningKind::FirstLineLikeQuestion: return "first_line_like_question";
    case WarningKind::MoreWarnings: return "more_warnings";
    case WarningKind::PictureScaled: return "picture_scaled";
    case WarningKind::PictureSkipped: return "picture_skipped";
    case WarningKind::PictureExternal: return "picture_external";
    case WarningKind::Converted: return "converted";
    case WarningKind::VersionsLeftOut: return "versions_left_out";
    case WarningKind::PdfPicture: return "pdf_picture";
    case WarningKind::PdfPagesWithoutText: return "pdf_pages_without_text";
    case WarningKind::NotChoice: return "not_choice";
    case WarningKind::PageFurniture: return "page_furniture";
    case WarningKind::SharedPassage: return "shared_passage";
    }
    return "";
}
