// The questions of the open bank: stored bytes kept as they are, the ids
// handed out, fields encoded to their capacity, and the table model over them.
#include "bank/question_list.h"
#include "document/question_model.h"
#include "platform/text_codec.h"
#include "test_support.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <cstring>
#include <limits>

using testing_support::ReadBytes;
using testing_support::ScopedWorkDir;

namespace {

// Takes content as bytes already encoded, so a test can store ones that are not valid GBK.
StoredQuestion Stored(std::int32_t id, std::string content, std::int32_t answer = 2) {
    StoredQuestion q;
    q.id = id;
    q.answer = answer;
    q.unit = "u";
    q.content = std::move(content);
    return q;
}

}  // namespace

TEST(QuestionListTest, NextIdFollowsTheHighestIdReadAndHandedOut) {
    QuestionList list;
    // The highest id goes in first, so counting on from the last entry would give 4 instead of 8.
    list.append(Stored(7, "a"));
    list.append(Stored(3, "b"));
    EXPECT_EQ(list.takeNextId(), 8);
    list.take(0);  // deleting the highest id does not give it out again
    EXPECT_EQ(list.takeNextId(), 9);

    QuestionList top;
    // With the largest 32-bit id in use no next id exists; the result is an empty optional, not a
    // number wrapped round to a negative one.
    top.append(Stored(std::numeric_limits<std::int32_t>::max(), "x"));
    EXPECT_EQ(top.takeNextId(), std::nullopt);
}

TEST(QuestionListTest, EncodeFieldCutsAtCharacterBoundariesAndTellsOfLostCharacters) {
    struct Case {
        std::u16string text;
        std::size_t capacity;
        std::string bytes;
        bool cut;
        bool lossy;
    } cases[] = {
        {u"题目", 10, "\xCC\xE2\xC4\xBF", false, false},
        {u"题目", 3, "\xCC\xE2", true, false},       // never half a character
        {u"x²?", 10, "x??", false, true},            // ² has no GBK form; the "?" typed stays
        {u"a?b", 10, "a?b", false, false},
        {u"✓✓✓✓", 2, "??", true, true},
    };
    for (const Case& c : cases) {
        bool cut = false, lossy = false;
        EXPECT_EQ(EncodeField(c.text, c.capacity, &cut, &lossy), c.bytes);
        EXPECT_EQ(cut, c.cut);
        EXPECT_EQ(lossy, c.lossy);
    }
}

TEST(QuestionListTest, SaveWritesStoredBytesUnchangedAndNamesCutAndLossyIds) {
    ScopedWorkDir dir;
    QuestionList list;
    // Bytes that don't decode as GBK and an imported LF CR LF are kept exactly.
    list.append(Stored(1, std::string("x\n\r\ny\x80\xFF", 7)));
    // This row is both cut and lossy: 600 characters need 1200 bytes, more than the content field
    // holds, and • is stored as "?". Question 1 must appear in neither list, although its bytes
    // aren't GBK, because stored bytes are not encoded again.
    BankRow row{2, u"单元.tiku", std::u16string(600, u'题'), 5, u"解析•", u"u\\1.bmp"};
    list.append(StoredQuestionOf(row));
    const SaveResult saved = SaveStoredQuestions(u"b.tiku", u"单元", list.all());
    ASSERT_TRUE(saved.ok);
    EXPECT_EQ(saved.cutIds, std::vector<std::int32_t>{2});
    EXPECT_EQ(saved.lossyIds, std::vector<std::int32_t>{2});

    const std::string file = ReadBytes(dir.path() / "b.tiku");
    // Two questions make four records: a head record whose answer field holds the count, the
    // questions in list order, and a closing record of zeros.
    ASSERT_EQ(file.size(), 4 * kRecordSize);
    TK_RECORD r[4];
    // The size check above must stay fatal and come first, since it keeps this copy within the
    // four records of r.
    std::memcpy(r, file.data(), file.size());
    EXPECT_EQ(r[0].answer, 2);
    EXPECT_EQ(FieldBytes(r[1].content), std::string_view("x\n\r\ny\x80\xFF", 7));
    EXPECT_EQ(FieldBytes(r[2].content).size(), 1000u);  // 500 characters of two bytes fit in 1001
    EXPECT_EQ(r[2].answer, 5);
    EXPECT_EQ(FieldBytes(r[2].explanation), "\xBD\xE2\xCE\xF6?");
    EXPECT_EQ(std::string(file.substr(3 * kRecordSize)), std::string(kRecordSize, '\0'));
}

TEST(QuestionModelTest, PassesTheModelTesterThroughInsertRemoveReplaceAndReset) {
    QuestionModel model;
    // Attached before the first reset, so each change below is checked as the model signals it. In
    // Fatal mode a broken model rule ends the run without any EXPECT.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QuestionList list;
    for (int i = 1; i <= 5; ++i) list.append(Stored(i, "q" + std::to_string(i)));
    model.reset(std::move(list));
    model.insertQuestion(2, Stored(9, "new"));
    model.insertQuestion(99, Stored(10, "end"));  // past the end: appended
    // The ids stand at 1, 2, 9, 3, 4, 5, 10 here. Removing row 0 leaves six rows, with 9 at row 1
    // and 10 at row 5.
    EXPECT_EQ(model.removeQuestion(0).id, 1);
    // Created after the inserts and the removal, so it counts the signals of the replacement
    // alone.
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    model.replaceQuestion(1, Stored(9, "changed", 6));
    EXPECT_EQ(changed.size(), 1);
    EXPECT_EQ(model.rowCount(), 6);
    EXPECT_EQ(model.text(1, QuestionModel::Content), QStringLiteral("changed"));
    EXPECT_EQ(model.text(1, QuestionModel::Answer), QStringLiteral("对"));
    EXPECT_EQ(model.text(5, QuestionModel::Id), QStringLiteral("10"));
}

TEST(QuestionModelTest, CellsShowOneShortenedLineAndTheTooltipTheWholeText) {
    QuestionModel model;
    QuestionList list;
    std::string longText = platform::ToGbk(std::u16string(150, u'题'));
    list.append(Stored(1, "a\r\n\r\nb\n\r\nc"));
    list.append(Stored(2, longText, 9));
    model.reset(std::move(list));
    // Each run of line breaks, whatever its mix of CR and LF, becomes a single space.
    EXPECT_EQ(model.data(model.index(0, QuestionModel::Content)).toString(), QStringLiteral("a b c"));
    EXPECT_EQ(model.data(model.index(0, QuestionModel::Content), Qt::ToolTipRole).toString(),
              QStringLiteral("a\r\n\r\nb\n\r\nc"));
    const QString shown = model.data(model.index(1, QuestionModel::Content)).toString();
    EXPECT_EQ(shown, QString(QuestionModel::kShownCharacters, QChar(u'题')) + QChar(0x2026));
    EXPECT_EQ(model.data(model.index(1, QuestionModel::Content), QuestionModel::FullTextRole).toString().size(), 150);
    EXPECT_EQ(model.data(model.index(1, QuestionModel::Answer)).toString(), QString());  // code 9: no text
    QStringList titles;
    // Walks the columns up to ColumnCount, so one added, moved or renamed changes the joined
    // string.
    for (int c = 0; c < QuestionModel::ColumnCount; ++c)
        titles << model.headerData(c, Qt::Horizontal).toString();
    EXPECT_EQ(titles.join(u','), QStringLiteral("id,单元,内容,答案,解析,图片"));
}
