#include "platform/clock.h"
#include "platform/filesystem.h"
#include "platform/text_codec.h"
#include "test_support.h"

#include <sys/stat.h>

#include <algorithm>

using namespace platform;
using testing_support::ReadBytes;
using testing_support::ScopedWorkDir;
using testing_support::WriteBytes;

TEST(GbkTest, RoundTripsChineseAndAscii) {
    const std::u16string text = u"题库 Tiku：单选题，正确答案；\r\n€";
    const std::string gbk = ToGbk(text);
    EXPECT_EQ(FromGbk(gbk), text);
    // 不 一 只 ； are the characters whose second GBK byte is 0xBB.
    EXPECT_EQ(ToGbk(u"不一只；"), "\xB2\xBB\xD2\xBB\xD6\xBB\xA3\xBB");
    EXPECT_EQ(ToGbk(u"€"), "\x80");
}

TEST(GbkTest, UnencodableCharactersBecomeQuestionMarks) {
    EXPECT_EQ(ToGbk(u"a😀b"), "a?b");                    // a surrogate pair is one character
    EXPECT_EQ(ToGbk(std::u16string(u"x\xD800y")), "x?y");  // unpaired surrogate
    EXPECT_EQ(ToGbk(std::u16string(u"x\xD800")), "x?");
    EXPECT_EQ(ToGbk(u"한"), "?");
}

TEST(GbkTest, UndecodableBytesBecomeReplacementCharacters) {
    EXPECT_EQ(FromGbk("a\xFF" "b"), u"a\uFFFDb");
    EXPECT_EQ(FromGbk("\xB2"), u"\uFFFD");  // lead byte cut off at the end
    // A trail byte may be ASCII: 81 5C is one character, not a backslash.
    const std::u16string decoded = FromGbk("\x81\x5C");
    EXPECT_EQ(decoded.size(), 1u);
    EXPECT_NE(decoded, u"\\");
    EXPECT_EQ(FromGbk(std::string("a\0b", 3)), std::u16string(u"a\0b", 3));
}

TEST(GbkTest, PrefixLengthNeverSplitsACharacter) {
    const std::string gbk = ToGbk(u"ab题库");  // 2 + 2 + 2 bytes
    EXPECT_EQ(GbkPrefixLength(gbk, 6), 6u);
    EXPECT_EQ(GbkPrefixLength(gbk, 5), 4u);
    EXPECT_EQ(GbkPrefixLength(gbk, 3), 2u);
    EXPECT_EQ(GbkPrefixLength(gbk, 0), 0u);
}

TEST(Utf8Test, ConvertsBothWaysAndValidates) {
    const std::u16string text = u"单元 1/题😀";
    EXPECT_EQ(FromUtf8(ToUtf8(text)), text);
    EXPECT_TRUE(IsValidUtf8(ToUtf8(text)));
    EXPECT_FALSE(IsValidUtf8("\xC0\x80"));        // overlong
    EXPECT_FALSE(IsValidUtf8("\xED\xA0\x80"));    // surrogate
    EXPECT_FALSE(IsValidUtf8("\xB2\xBB"));        // GBK 不
    EXPECT_EQ(FromUtf8("a\xFF"), u"a\uFFFD");
}

TEST(FileSystemTest, ListsBankFilesAndFoldersInListingOrder) {
    ScopedWorkDir dir;
    WriteBytes("b.tiku", "");
    WriteBytes("a.tiku", "");
    WriteBytes("notes.txt", "");
    WriteBytes("a.tiku.bak", "");
    ASSERT_TRUE(MakeFolder(u"单元.tiku"));
    std::vector<std::u16string> names = ListBankFiles();
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::u16string>{u"a.tiku", u"b.tiku", u"单元.tiku"}));
}

TEST(FileSystemTest, MakeFolderFailsOnExistingAndEmptyNames) {
    ScopedWorkDir dir;
    EXPECT_TRUE(MakeFolder(u"第一单元"));
    EXPECT_TRUE(FileExists(u"第一单元"));
    EXPECT_FALSE(MakeFolder(u"第一单元"));
    EXPECT_FALSE(MakeFolder(u""));
    EXPECT_FALSE(FileExists(u"第二单元.tiku"));
}

TEST(FileSystemTest, AtomicWriteReplacesFileAndKeepsMode) {
    ScopedWorkDir dir;
    WriteBytes("bank.tiku", "old contents");
    chmod("bank.tiku", 0640);
    ASSERT_TRUE(WriteFileAtomically(u"bank.tiku", "new", 3));
    EXPECT_EQ(ReadBytes("bank.tiku"), "new");
    struct stat st;
    ASSERT_EQ(stat("bank.tiku", &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    // Nothing but the bank is left in the folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator("."), {}), 1);
}

TEST(FileSystemTest, AtomicWriteFollowsSymbolicLinks) {
    ScopedWorkDir dir;
    std::filesystem::create_directory("store");
    WriteBytes("store/real.tiku", "old");
    std::filesystem::create_symlink("store/real.tiku", "link.tiku");
    ASSERT_TRUE(WriteFileAtomically(u"link.tiku", "new", 3));
    EXPECT_TRUE(std::filesystem::is_symlink("link.tiku"));
    EXPECT_EQ(ReadBytes("store/real.tiku"), "new");
}

TEST(FileSystemTest, FailedAtomicWriteLeavesOldFileAndNoTemporary) {
    ScopedWorkDir dir;
    std::filesystem::create_directory("folder.tiku");
    std::string error;
    EXPECT_FALSE(WriteFileAtomically(u"folder.tiku", "x", 1, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(WriteFileAtomically(u"missing-folder/bank.tiku", "x", 1));
    EXPECT_FALSE(WriteFileAtomically(u"", "x", 1));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator("."), {}), 1);
}

TEST(FileSystemTest, StoredPicturePathsUseSlashesOnDisk) {
    EXPECT_EQ(StoredPathToNative(u"unit\\123.bmp"), u"unit/123.bmp");
}

TEST(ClockTest, TickCountAdvancesInMilliseconds) {
    const std::uint32_t a = TickCount();
    usleep(20000);
    const std::uint32_t b = TickCount();
    EXPECT_GE(static_cast<std::uint32_t>(b - a), 15u);
    EXPECT_LT(static_cast<std::uint32_t>(b - a), 5000u);
}

TEST(GbkTest, BoundedEncodingStopsAtACharacterBoundary) {
    char field[5];
    bool cut = false;
    EXPECT_EQ(EncodeGbkBounded(u"ab题库", field, 5, &cut), 4u);
    EXPECT_TRUE(cut);
    EXPECT_EQ(std::string(field, 4), ToGbk(u"ab题"));
    EXPECT_EQ(EncodeGbkBounded(u"a😀", field, 5, &cut), 2u);  // a pair is one "?"
    EXPECT_FALSE(cut);
    EXPECT_EQ(std::string(field, 2), "a?");
}

TEST(GbkTest, OnePassRoundTripEqualsDecodeThenEncode) {
    for (std::string bytes : {std::string("\xB2\xBB\x81\x5C" "abc\x80"), std::string("a\xFF\xB2"),
                              std::string("\x81\x30\xA3\xBB\n"), std::string()}) {
        std::string once;
        AppendGbkRoundTrip(bytes, once);
        EXPECT_EQ(once, ToGbk(FromGbk(bytes)));
    }
}

TEST(GbkTest, FirstInvalidByteIsWhereDecodingReplaces) {
    const struct {
        std::string bytes;
        std::size_t expected;
    } cases[] = {
        {"", std::string::npos},
        {"ab\xB2\xBB\x80", std::string::npos},
        {"a\xFF" "b", 1},
        {"\xB2\xBB\xB2", 2},        // a lead byte cut off at the end
        {"\x81\x30", 0},            // a lead byte before an ASCII byte that is no trail
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FirstInvalidGbkByte(c.bytes), c.expected);
        EXPECT_EQ(FromGbk(c.bytes).find(u'\uFFFD') != std::u16string::npos, c.expected != std::string::npos);
    }
}
