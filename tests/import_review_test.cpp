/*
 * Runs text files built in memory through the import review and checks the question count, the
 * warnings with their lines, and the stored records. The usual path is bytes from G, End and
 * Repeat into ReviewTextFile, then SeenOf for the full warning list or FirstOf for one warning's
 * details. The picture test converts to GBK first and calls ReviewGbkText, because it has to pass
 * picture lines too. The duplicate tests skip the file step and compare UTF-16 texts directly. The
 * encoding tests take the GBK form of a text as reference and expect identical record bytes from
 * the other encodings. The tests share no state, so their order is free.
 */
#include "import/duplicates.h"
#include "import/import_review.h"
#include "platform/text_codec.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

using testing_support::Utf16;

namespace {

// Chinese literals are UTF-16 here and become two bytes per character, which the byte counts in
// the cases depend on.
std::string G(std::u16string_view text) { return platform::ToGbk(text); }

// "正确答案：X；" with its LF: the letter is byte 10.
std::string End(char letter) { return G(u"正确答案：") + letter + G(u"；") + "\n"; }

std::string Repeat(const std::string& s, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += s;
    return out;
}

// kind, question, line, last line
using Seen = std::tuple<WarningKind, std::int32_t, std::int64_t, std::int64_t>;

// Keeps the order of review.warnings, so comparing the result also checks the order and number of
// warnings. The fields text, count and other are left out and need their own checks.
std::vector<Seen> SeenOf(const ImportReview& review) {
    std::vector<Seen> seen;
    for (const ReviewWarning& w : review.warnings) seen.emplace_back(w.kind, w.question, w.line, w.lastLine);
    return seen;
}

// The pointer leads into review.warnings, so the review must outlive it. It is null when the kind
// doesn't occur, which is why callers assert before they read through it.
const ReviewWarning* FirstOf(const ImportReview& review, WarningKind kind) {
    for (const ReviewWarning& w : review.warnings)
        if (w.kind == kind) return &w;
    return nullptr;
}

}  // namespace

struct ReviewCase {
    const char* name;
    std::string file;
    EncodingChoice choice;
    std::int32_t questions;
    std::vector<Seen> warnings;
};

// Each file shows one kind of warning (with the first line dropped).
TEST(ImportReviewTest, OneFilePerKindOfWarning) {
    using K = WarningKind;
    const auto A = EncodingChoice::Auto;
    const std::string chinese150 = Repeat(G(u"中"), 150);  // 300 bytes: the 199-byte cut halves a character
    const ReviewCase cases[] = {
        {"clean", "T\nQ1\n" + End('B') + "Q2\n" + End('C'), A, 2, {}},
        {"no question at all", "T\nQ\n", A, 0, {{K::UnclosedText, 0, 2, 2}, {K::NoQuestions, 0, 0, 0}}},
        {"text after the last end line", "T\nQ1\n" + End('B') + "rest\n\nmore\n", A, 1,
         {{K::UnclosedText, 0, 4, 6}}},
        {"answer letter not A-D", "T\nQ1\n" + End('b') + "Q2\n" + G(u"答案：B；") + "\n", A, 2,
         {{K::AnswerNotAtoD, 1, 3, 3}, {K::AnswerNotAtoD, 2, 5, 5}}},
        {"answer line without its semicolon", "T\nQ1\n" + G(u"正确答案：B") + "\nQ2\n" + End('C'), A, 1,
         {{K::LooksLikeEndLine, 1, 3, 3}}},
        {"a line ending in bu closes by accident",
         "T\n" + G(u"下列说法") + "\n" + G(u"中哪一项不") + "\n" + G(u"正确") + "\n" + End('B'), A, 2,
         {{K::AccidentalEnd, 1, 3, 3}}},
        {"two end lines in a row", "T\nQ1\n" + End('B') + End('C'), A, 2, {{K::EmptyQuestion, 2, 4, 4}}},
        {"text too long for its field", "T\n" + Repeat(std::string(99, 'x') + "\n", 11) + End('A'), A, 1,
         {{K::TextCut, 1, 2, 13}}},
        {"lines longer than 199 bytes", "T\n" + std::string(250, 'x') + "\n" + chinese150 + "\n" + End('D'), A, 1,
         {{K::LongLine, 1, 2, 2}, {K::LongLine, 1, 3, 3}}},
        {"bytes that are not GBK", "T\nQ\xFF\n" + End('A'), A, 1, {{K::NotStorable, 1, 2, 2}}},
        {"characters GBK can't store", "T\nQ\xF0\x9F\x98\x80\n" + platform::ToUtf8(u"正确答案：B；") + "\n", A, 1,
         {{K::NotStorable, 1, 2, 2}}},
        {"GB18030 four-byte sequence", "T\nQ\x95\x32\x82\x36\n" + End('A'), A, 1, {{K::Gb18030, 1, 2, 2}}},
        {"NUL byte", "T\n" + std::string("ab\0cd", 5) + "\n" + End('A'), A, 1, {{K::NulByte, 1, 2, 2}}},
        {"same question", "T\n" + G(u"1. 中国的首都是哪里？") + "\n" + End('A') + G(u"（2）中国的首都是哪里?") + "\n" +
                              End('B'),
         A, 2, {{K::Same, 2, 4, 5}}},
    };
    for (const ReviewCase& c : cases) {
        SCOPED_TRACE(c.name);
        const ImportReview review = ReviewTextFile(c.file, c.choice, true);
        EXPECT_EQ(review.count(), c.questions);
        EXPECT_EQ(SeenOf(review), c.warnings);
        // Checks that each kind met here has a description; the wording itself is left open.
        for (const ReviewWarning& w : review.warnings) EXPECT_FALSE(DescribeWarning(w).empty());
    }
}

TEST(ImportReviewTest, WarningsSayWhatTheyFound) {
    const ImportReview letters =
        ReviewTextFile("T\nQ1\n" + End('b') + "Q2\n" + G(u"答案：B；") + "\n", EncodingChoice::Auto, true);
    ASSERT_EQ(letters.warnings.size(), 2u);
    // The five characters before the letter take ten bytes in GBK, so the offending b is byte 10,
    // counted from 0.
    EXPECT_EQ(letters.warnings[0].text, u"b");
    EXPECT_EQ(letters.warnings[1].text, u"");  // the line has no byte 10

    // 只 is D6 BB in GBK. Its second byte is the one that ends ；, so the line closes a question
    // although it is ordinary text.
    const ImportReview accidental =
        ReviewTextFile("T\n" + G(u"只") + "\nQ\n" + End('B'), EncodingChoice::Auto, true);
    ASSERT_NE(FirstOf(accidental, WarningKind::AccidentalEnd), nullptr);
    EXPECT_EQ(FirstOf(accidental, WarningKind::AccidentalEnd)->text, u"只");

    // Read as UTF-8, 0x95 and 0x82 are two separate undecodable bytes, yet U+FFFD is expected once
    // in the text: a character is listed once however often it occurs. The emoji decodes properly
    // but has no place in GBK.
    const ImportReview lost = ReviewTextFile("T\nQ\x95\x32\x82\x36\xF0\x9F\x98\x80\n" +
                                                 platform::ToUtf8(u"正确答案：B；") + "\n",
                                             EncodingChoice::Utf8, true);
    ASSERT_NE(FirstOf(lost, WarningKind::NotStorable), nullptr);
    EXPECT_EQ(FirstOf(lost, WarningKind::NotStorable)->text, u"\uFFFD😀");

    const ImportReview fourByte = ReviewTextFile("T\nQ\x95\x32\x82\x36\n" + End('A'), EncodingChoice::Gbk, true);
    ASSERT_NE(FirstOf(fourByte, WarningKind::Gb18030), nullptr);
    EXPECT_EQ(FirstOf(fourByte, WarningKind::Gb18030)->text, u"𠀀");
    // The four-byte sequence is one character, so it leaves one question mark and not four. The
    // warning's text above still names the real character.
    EXPECT_STREQ(fourByte.question(1).content, "Q?\n\r\n");

    const std::string chinese150 = Repeat(G(u"中"), 150);
    const ImportReview longLines =
        ReviewTextFile("T\n" + std::string(250, 'x') + "\n" + chinese150 + "\n" + End('D'), EncodingChoice::Auto, true);
    ASSERT_EQ(longLines.warnings.size(), 2u);
    // 250 bytes make two pieces, 199 and 51 plus the LF. The Chinese line is cut after 99
    // characters, 198 bytes, because a 100th would need byte 200; the other 51 characters form the
    // second piece.
    EXPECT_EQ(longLines.warnings[0].count, 2);
    // The 199-byte cut never halves a character: every 中 of the 300-byte line is stored.
    EXPECT_EQ(FieldText(longLines.question(1).content),
              std::u16string(199, u'x') + u"\r\n" + std::u16string(51, u'x') + u"\n\r\n" + std::u16string(99, u'中') +
                  u"\r\n" + std::u16string(51, u'中') + u"\n\r\n");
}

TEST(ImportReviewTest, QuestionsAreTheRecordsTheImportWrites) {
    // Lines: 1 title, 2 Q1, 3 empty, 4 more, 5 end, 6 Q2, 7 end with a letter outside A to D, 8
    // trailing. The mix makes the review and the import agree on dropped lines, CR LF and a
    // doubtful answer at once.
    const std::string file = "Title\r\nQ1 " + G(u"中文") + "\r\n\r\nmore\r\n" + End('B') + "Q2\r\n" + End('x') +
                             "trailing\r\n";
    for (bool drop : {true, false}) {
        const ImportReview review = ReviewTextFile(file, EncodingChoice::Auto, drop);
        std::unique_ptr<TK_RECORD[]> records(new TK_RECORD[BANK_CAPACITY]);
        const ImportReport report = ImportQuestions(file, drop, records.get());
        ASSERT_EQ(review.count(), report.count);
        // The two extra records are the header at index 0 and the trailing record after the last
        // question. The equal counts asserted above keep the comparison within what both sides
        // filled.
        EXPECT_EQ(std::memcmp(review.records.get(), records.get(), (report.count + 2) * kRecordSize), 0);
    }
    const ImportReview review = ReviewTextFile(file, EncodingChoice::Auto, true);
    ASSERT_EQ(review.lines.size(), 2u);
    EXPECT_EQ(review.lines[0].first, 2);
    EXPECT_EQ(review.lines[0].end, 5);
    EXPECT_EQ(review.lines[1].first, 6);
    EXPECT_EQ(review.lines[1].end, 7);
}

TEST(ImportReviewTest, LeftOutQuestionsAreCountedFromTheirFirstLine) {
    const ImportReview review = ReviewTextFile(Repeat("Q\n" + End('B'), 3000), EncodingChoice::Auto, false);
    EXPECT_EQ(review.count(), kMaxImportQuestions);
    const ReviewWarning* leftOut = FirstOf(review, WarningKind::LeftOut);
    ASSERT_NE(leftOut, nullptr);
    EXPECT_EQ(leftOut->count, 2);
    EXPECT_EQ(leftOut->line, 2 * 2999 - 1);
    EXPECT_EQ(leftOut->lastLine, 2 * 3000);
    // Identical questions: every one after the first is the same as question 1.
    const ReviewWarning* same = FirstOf(review, WarningKind::Same);
    ASSERT_NE(same, nullptr);
    EXPECT_EQ(same->question, 2);
    // A repeated text is reported against its earliest match, not against the question just before
    // it.
    EXPECT_EQ(same->other, 1);
}

TEST(ImportReviewTest, PicturesGoToTheQuestionWhoseLinesHoldThem) {
    // Lines: 1 title, 2 Q1, 3 end, 4 Q2, 5 end, 6 trailing.
    const GbkText text = ToGbkText("T\nQ1\n" + End('A') + "Q2\n" + End('B') + "rest\n", EncodingChoice::Auto);
    const std::int64_t pictures[] = {1, 2, 3, 4, 4, 6};
    const ImportReview review = ReviewGbkText(text, true, pictures);
    EXPECT_EQ(review.questionOfPicture, (std::vector<std::int32_t>{0, 1, 0, 2, 0, 0}));
    std::vector<Seen> pictureWarnings;
    for (const Seen& s : SeenOf(review))
        if (std::get<0>(s) != WarningKind::UnclosedText) pictureWarnings.push_back(s);
    EXPECT_EQ(pictureWarnings, (std::vector<Seen>{{WarningKind::PictureLeftOut, 0, 1, 1},
                                                  {WarningKind::ExtraPicture, 1, 3, 3},
                                                  {WarningKind::ExtraPicture, 2, 4, 4},
                                                  {WarningKind::PictureLeftOut, 0, 6, 6}}));
}

struct PairCase {
    std::u16string a;
    std::u16string b;
    DuplicateKind kind;
};

TEST(DuplicatesTest, PairsThatMustAndMustNotMatch) {
    using D = DuplicateKind;
    const std::u16string longText =
        u"下列关于中华人民共和国宪法的说法中，哪一项是正确的？A. 宪法是国家的根本大法，具有最高的法律效力；"
        u"B. 宪法只规定公民的权利；C. 宪法可以随时修改；D. 宪法不适用于国家机关。";
    std::u16string oneChanged = longText;
    oneChanged[40] = u'x';
    // Numbering, spacing and full-width forms don't count as differences. A leading "1." is
    // numbering only when it isn't part of a number: 1.5千克 must not turn into 5千克. Two empty texts
    // are no pair either, or questions without text would all match one another.
    const PairCase cases[] = {
        {u"中国的首都是哪里？", u"中国的首都是哪里？", D::Same},
        {u"1. 中国的首都是哪里？", u"中国的首都是哪里?", D::Same},
        {u"（12）中国的首都是哪里？", u"12、中国的首都是哪里？", D::Same},
        {u"①中国的首都是哪里？", u"⑴ 中国的首都是哪里？", D::Same},
        {u"ＡＢＣ１２３，“你好”。", u"ABC123,\"你好\".", D::Same},
        {u"中国的\r\n首都\u3000 是哪里？", u"中国的 首都 是哪里？", D::Same},
        {longText, longText + u"A", D::Similar},
        {longText, oneChanged, D::Similar},
        {longText.substr(0, 37), u"下列关于中华人民共和国刑法的说法中，哪一项是错误的？", D::None},
        {u"1.5千克等于多少克？", u"5千克等于多少克？", D::None},
        {u"1+1=?", u"1+2=?", D::None},
        {u"", u"", D::None},
        {u"是", u"否", D::None},
    };
    for (const PairCase& c : cases) {
        SCOPED_TRACE(platform::ToUtf8(c.a + u" | " + c.b));
        const std::u16string contents[] = {c.a, c.b};
        const std::vector<DuplicatePair> pairs = FindDuplicates(contents);
        if (c.kind == D::None) {
            EXPECT_TRUE(pairs.empty());
            // With no pair there is no pairs[0] to look at.
            continue;
        }
        ASSERT_EQ(pairs.size(), 1u);
        // Positions count from 0, and the pair is reported from the later text, 1, back to the
        // earlier one, 0.
        EXPECT_EQ(pairs[0].later, 1u);
        EXPECT_EQ(pairs[0].match.index, 0u);
        EXPECT_EQ(pairs[0].match.kind, c.kind);
        EXPECT_GE(pairs[0].match.similarity, kSimilarThreshold);
    }
}

TEST(DuplicatesTest, FindDuplicateOfNamesTheRowsId) {
    std::vector<BankRow> rows(3);
    // The ids differ from the positions 0, 1 and 2, so returning an index in place of an id would
    // fail.
    rows[0].id = 7;
    rows[0].content = u"水的沸点是多少摄氏度？";
    rows[1].id = 9;
    rows[1].content = u"下列关于中华人民共和国宪法的说法中，哪一项是正确的？";
    rows[2].id = 12;
    rows[2].content = u"铁的元素符号是什么？";
    EXPECT_EQ(FindDuplicateOf(u"3. 铁的元素符号是什么?", rows).id, 12);
    EXPECT_EQ(FindDuplicateOf(u"3. 铁的元素符号是什么?", rows).kind, DuplicateKind::Same);
    const RowDuplicate similar = FindDuplicateOf(u"下列关于中华人民共和国宪法的说法中，哪一项是正确的？？", rows);
    EXPECT_EQ(similar.kind, DuplicateKind::Similar);
    EXPECT_EQ(similar.id, 9);
    // One character out of ten differs, which is too much in so short a text, while one change in
    // the long text above still counts as similar.
    EXPECT_EQ(FindDuplicateOf(u"金的元素符号是什么？", rows).kind, DuplicateKind::None);
}

namespace {

// The length is passed explicitly because records contain zero bytes, at which a plain C string
// would end. The header and the trailing record are included.
std::string RecordBytes(const ImportReview& review) {
    return std::string(reinterpret_cast<const char*>(review.records.get()),
                       static_cast<std::size_t>(review.count() + 2) * kRecordSize);
}

}  // namespace

TEST(ImportEncodingTest, SameQuestionsInEveryEncodingGiveTheSameBank) {
    // 主 ends in 0xBB in UTF-8 and ； does not: read as bytes, the UTF-8
    // file would close its questions in the wrong places.
    const std::u16string text = u"单选题\r\n中文题目主\r\n正确答案：B；\r\n第二题 €\r\n正确答案：C；\r\n";
    const std::string gbk = platform::ToGbk(text);
    const std::string utf8 = platform::ToUtf8(text);
    // The last field is the encoding the review must report. The two files without a BOM use the
    // same choice, so the byte order has to be found from the bytes.
    const struct {
        const char* name;
        std::string bytes;
        EncodingChoice choice;
        Encoding taken;
    } files[] = {
        {"GBK", gbk, EncodingChoice::Auto, Encoding::Gbk},
        {"UTF-8", utf8, EncodingChoice::Auto, Encoding::Utf8},
        {"UTF-8 with BOM", "\xEF\xBB\xBF" + utf8, EncodingChoice::Auto, Encoding::Utf8Bom},
        {"UTF-16 LE with BOM", Utf16(text, false, true), EncodingChoice::Auto, Encoding::Utf16Le},
        {"UTF-16 BE with BOM", Utf16(text, true, true), EncodingChoice::Auto, Encoding::Utf16Be},
        {"UTF-16 BE without BOM, chosen", Utf16(text, true, false), EncodingChoice::Utf16, Encoding::Utf16Be},
        {"UTF-16 LE without BOM, chosen", Utf16(text, false, false), EncodingChoice::Utf16, Encoding::Utf16Le},
    };
    const ImportReview fromGbk = ReviewTextFile(gbk, EncodingChoice::Auto, true);
    // The reference is checked first; otherwise reviews that are all empty would compare equal.
    ASSERT_EQ(fromGbk.count(), 2);
    EXPECT_TRUE(fromGbk.warnings.empty());
    for (const auto& f : files) {
        SCOPED_TRACE(f.name);
        const ImportReview review = ReviewTextFile(f.bytes, f.choice, true);
        EXPECT_EQ(review.encoding, f.taken);
        EXPECT_EQ(RecordBytes(review), RecordBytes(fromGbk));
        EXPECT_TRUE(review.warnings.empty());
    }
}

TEST(ImportEncodingTest, GbkThatIsAlsoValidUtf8ImportsAsGbkWhenToldSo) {
    // 小山 and an end line closed by 一 (D2 BB): every pair is also a
    // two-byte UTF-8 sequence.
    const std::string file = "T\n\xD0\xA1\xC9\xBD\nAnswer is:B\xD2\xBB\n";
    // Guards the premise: if the bytes weren't valid UTF-8, the automatic choice below would prove
    // nothing.
    ASSERT_TRUE(platform::IsValidUtf8(file));

    const ImportReview automatic = ReviewTextFile(file, EncodingChoice::Auto, true);
    EXPECT_EQ(automatic.encoding, Encoding::Utf8);
    // As UTF-8, D2 BB is the single character U+04BB, which GBK lacks. The line then no longer
    // ends in 0xBB, and no question is closed.
    EXPECT_EQ(automatic.count(), 0);

    const ImportReview gbk = ReviewTextFile(file, EncodingChoice::Gbk, true);
    EXPECT_EQ(gbk.encoding, Encoding::Gbk);
    ASSERT_EQ(gbk.count(), 1);
    EXPECT_STREQ(gbk.question(1).content, "\xD0\xA1\xC9\xBD\n\r\n");
    EXPECT_EQ(gbk.question(1).answer, 2);
}

TEST(ImportEncodingTest, BytesThatDontDecodeBecomeQuestionMarks) {
    // The first case has two bad bytes and gets two question marks. In the second the lone
    // surrogate gives one, and the odd last byte comes after the final LF, so it can't reach
    // question 1.
    const struct {
        const char* name;
        std::string bytes;
        EncodingChoice choice;
        const char* content;
    } cases[] = {
        {"UTF-8 chosen for bytes that aren't", "T\nQ\xFF\xFE\nAnswer is:A\xEF\xBC\x9B\n",
         EncodingChoice::Utf8, "Q??\n\r\n"},
        {"UTF-16 with a lone surrogate and an odd last byte",
         Utf16(u"T\nQ\xD800x\nAnswer is:A；\n", false, true) + "!", EncodingChoice::Auto, "Q?x\n\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ImportReview review = ReviewTextFile(c.bytes, c.choice, true);
        ASSERT_EQ(review.count(), 1);
        EXPECT_STREQ(review.question(1).content, c.content);
    }
}
