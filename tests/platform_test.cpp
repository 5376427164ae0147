/*
 * Checks the conversions between UTF-16, GBK and UTF-8, the handling of file names as raw bytes,
 * the reading and replacing of files, and the millisecond tick counter. The codec tests compare
 * exact bytes and cover malformed input as closely as valid text. Each file test creates a
 * ScopedWorkDir first, since it then uses relative names and often counts what is left in the
 * current folder. Reads that might block run once under a time limit before their results are
 * checked. Byte literals are split in places because a hex escape would otherwise swallow a
 * following letter such as a or b.
 */
#include "platform/clock.h"
#include "platform/filesystem.h"
#include "platform/text_codec.h"
#include "test_support.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <set>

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
    // The lone high surrogate must not take the y after it as its other half: one bad unit gives
    // one question mark and the y survives.
    EXPECT_EQ(ToGbk(std::u16string(u"x\xD800y")), "x?y");  // unpaired surrogate
    EXPECT_EQ(ToGbk(std::u16string(u"x\xD800")), "x?");
    EXPECT_EQ(ToGbk(u"한"), "?");
}

TEST(GbkTest, UndecodableBytesBecomeReplacementCharacters) {
    // 0xFF begins no pair, so only that byte is replaced and the b after it is read normally.
    EXPECT_EQ(FromGbk("a\xFF" "b"), u"a\uFFFDb");
    EXPECT_EQ(FromGbk("\xB2"), u"\uFFFD");  // lead byte cut off at the end
    // A trail byte may be ASCII: 81 5C is one character, not a backslash.
    const std::u16string decoded = FromGbk("\x81\x5C");
    EXPECT_EQ(decoded.size(), 1u);
    EXPECT_NE(decoded, u"\\");
    // The length is given explicitly because a zero byte would end a C string; the decoder must go
    // by size and keep the zero as a character.
    EXPECT_EQ(FromGbk(std::string("a\0b", 3)), std::u16string(u"a\0b", 3));
}

TEST(GbkTest, PrefixLengthNeverSplitsACharacter) {
    const std::string gbk = ToGbk(u"ab题库");  // 2 + 2 + 2 bytes
    EXPECT_EQ(GbkPrefixLength(gbk, 6), 6u);
    // The bytes are a, b, then 2-3 for 题 and 4-5 for 库. A limit of 5 lands inside 库 and falls back
    // to 4; a limit of 3 lands inside 题 and falls back to 2.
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
    // 0xB2 is a continuation byte in UTF-8 and cannot start a character, which is how GBK text can
    // be told from UTF-8 here.
    EXPECT_FALSE(IsValidUtf8("\xB2\xBB"));        // GBK 不
    EXPECT_EQ(FromUtf8("a\xFF"), u"a\uFFFD");
}

TEST(FileSystemTest, ListsBankFilesAndFoldersInListingOrder) {
    ScopedWorkDir dir;
    WriteBytes("b.tiku", "");
    WriteBytes("a.tiku", "");
    WriteBytes("notes.txt", "");
    // The extension has to end the name; finding .tiku in the middle is not enough.
    WriteBytes("a.tiku.bak", "");
    ASSERT_TRUE(MakeFolder(u"单元.tiku"));
    std::vector<std::u16string> names = ListBankFiles();
    // Sorted by code unit, so the comparison checks which names are returned and does not depend
    // on the order the folder gives them in.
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
    // chmod ignores the umask, so the starting mode is exactly 0640. A save that puts a new file
    // in the old one's place would lose it unless it carried the mode over.
    chmod("bank.tiku", 0640);
    ASSERT_TRUE(WriteFileAtomically(u"bank.tiku", "new", 3));
    EXPECT_EQ(ReadBytes("bank.tiku"), "new");
    struct stat st;
    ASSERT_EQ(stat("bank.tiku", &st), 0);
    // The mask drops the file type bits that st_mode also holds.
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
    // Replacing the link's own name would leave a regular file here and the old contents in
    // store/real.tiku, so both the link and its target are checked.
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
    // The one entry is folder.tiku itself; a temporary left by any of the three failed saves in
    // this folder would raise the count.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator("."), {}), 1);
}

TEST(FileSystemTest, StoredPicturePathsUseSlashesOnDisk) {
    EXPECT_EQ(StoredPathToNative(u"unit\\123.bmp"), u"unit/123.bmp");
    // The picture of a unit whose folder is the bank's own: still relative.
    EXPECT_EQ(StoredPathToNative(u"\\123.bmp"), u"123.bmp");
}

TEST(ClockTest, TickCountAdvancesInMilliseconds) {
    const std::uint32_t a = TickCount();
    usleep(20000);
    const std::uint32_t b = TickCount();
    // Unsigned subtraction stays right when the counter wraps between the readings: from
    // 0xFFFFFFF0 to 0x00000004 is 20. The lower bound allows for a coarse tick below the 20 ms
    // sleep, the upper one for a busy machine. A counter in microseconds would advance by at least
    // 20000 and fail.
    EXPECT_GE(static_cast<std::uint32_t>(b - a), 15u);
    EXPECT_LT(static_cast<std::uint32_t>(b - a), 5000u);
}

TEST(GbkTest, BoundedEncodingStopsAtACharacterBoundary) {
    char field[5];
    bool cut = false;
    // ab and 题 fill four of the five bytes. 库 needs two more and only one is left, so it is
    // dropped whole and the cut is reported.
    EXPECT_EQ(EncodeGbkBounded(u"ab题库", field, 5, &cut), 4u);
    EXPECT_TRUE(cut);
    EXPECT_EQ(std::string(field, 4), ToGbk(u"ab题"));
    EXPECT_EQ(EncodeGbkBounded(u"a😀", field, 5, &cut), 2u);  // a pair is one "?"
    // cut is still true from the first call, so this also shows that a text that fits resets the
    // flag.
    EXPECT_FALSE(cut);
    EXPECT_EQ(std::string(field, 2), "a?");
}

TEST(GbkTest, OnePassRoundTripEqualsDecodeThenEncode) {
    // The inputs cover valid pairs, a pair with an ASCII trail byte, a stray byte, a cut-off lead
    // byte, a lead byte before a digit, and nothing at all.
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
        // The result is an index into the bytes, not into the decoded text: for B2 BB B2 it is 2,
        // although the replacement character is the second character, at index 1.
        EXPECT_EQ(FirstInvalidGbkByte(c.bytes), c.expected);
        EXPECT_EQ(FromGbk(c.bytes).find(u'\uFFFD') != std::u16string::npos, c.expected != std::string::npos);
    }
}

TEST(GbkTest, AnUnmappedPairIsOneReplacementCharacter) {
    // 笔画€最少 as a GB18030 editor saves it: its € (A2 E3) is no GBK character.
    const std::string gb18030 = ToGbk(u"笔画") + "\xA2\xE3" + ToGbk(u"最少");
    // A lead byte with a proper trail byte but no mapping uses up both bytes. Before a byte that
    // cannot be a trail it uses up only itself, and the next byte is read afresh. So 81 FF A1 A1
    // gives two replacements and then U+3000, with the last pair still in step.
    const struct {
        std::string bytes;
        std::u16string text;
    } cases[] = {
        {gb18030, u"笔画\uFFFD最少"},
        {"\xA2\x80" "a", u"\uFFFDa"},            // 0x80 is a trail byte too
        {"\x81\x30" "a", u"\uFFFD0a"},          // an ASCII byte after a lead is read on its own
        {"\x81\x7F" "a", u"\uFFFD\x7F" "a"},    // 0x7F is no trail byte
        {"\x81\xFF\xA1\xA1", u"\uFFFD\uFFFD\u3000"},
        {"\x80\xA1\xA1", u"€\u3000"},           // 0x80 alone is the euro sign
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FromGbk(c.bytes), c.text);
        std::string once;  // the importer's one-pass form agrees
        AppendGbkRoundTrip(c.bytes, once);
        // U+FFFD has no GBK form and is written as a question mark, so 81 30 61 comes out as ?0a.
        EXPECT_EQ(once, ToGbk(c.text));
    }
}

// A name and its display text are different things. The name must lead back to the exact bytes on
// disk, while the display text may lose information and so cannot be used to open a file.
TEST(NameTest, NamesKeepTheirBytesAndShowNonUtf8PartsAsGbk) {
    const std::string gbkUnit = "\xB5\xDA\xD2\xBB\xB5\xA5\xD4\xAA";  // 第一单元 in GBK
    const struct {
        std::string bytes;
        std::u16string shown;
    } cases[] = {
        {"第一单元.tiku", u"第一单元.tiku"},
        {gbkUnit + ".tiku", u"第一单元.tiku"},
        {"题库/" + gbkUnit + "/1.bmp", u"题库/第一单元/1.bmp"},  // each part decoded by itself
        {"\x81\x40\x81\x5C.tiku", u"丂乗.tiku"},                   // GBK trail bytes that are ASCII
        {"caf\xE9.tiku", u"caf\uFFFD.tiku"},                        // neither UTF-8 nor GBK
        {"\xFF", u"\uFFFD"},
    };
    for (const auto& c : cases) {
        const std::u16string name = NameFromNative(c.bytes);
        // Holds even where the display is lossy: caf followed by E9 shows a replacement character,
        // yet the E9 byte comes back unchanged.
        EXPECT_EQ(NativePath(name), c.bytes);
        EXPECT_EQ(DisplayName(name), c.shown);
    }
}

TEST(FileSystemTest, NonUtf8NamesAreListedOpenedAndSavedByTheirBytes) {
    ScopedWorkDir dir;
    const std::string gbkName = "\xB5\xDA\xD2\xBB\xB5\xA5\xD4\xAA.tiku";
    WriteBytes(gbkName, "old");
    const std::vector<std::u16string> names = ListBankFiles();
    ASSERT_EQ(names.size(), 1u);
    // The listed name is passed on as it is; the calls below must turn it back into the original
    // GBK bytes to find the file.
    EXPECT_TRUE(FileExists(names[0]));
    std::string bytes;
    EXPECT_EQ(ReadWholeFile(names[0], bytes, 100), ReadStatus::Ok);
    EXPECT_EQ(bytes, "old");
    ASSERT_TRUE(WriteFileAtomically(names[0], "new", 3));
    EXPECT_EQ(ReadBytes(gbkName), "new");
    // Saving under a UTF-8 spelling of the name would create a new file and leave the old one,
    // making two entries.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator("."), {}), 1);  // no second file beside it
}

TEST(FileSystemTest, ReadWholeFileTakesRegularFilesUpToTheLimit) {
    ScopedWorkDir dir;
    WriteBytes("ten", "0123456789");
    std::filesystem::create_symlink("/nonexistent/x", "dangling");
    std::filesystem::create_symlink("loop", "loop");
    struct Case {
        std::string name;
        std::uint64_t limit;
        ReadStatus status;
    };
    // The limit is inclusive: ten bytes pass at 10 and are too large at 9. Links that lead nowhere
    // and folders count as Failed, not as NotRegularFile.
    std::vector<Case> cases = {{"ten", 10, ReadStatus::Ok},
                               {"ten", 9, ReadStatus::TooLarge},
                               {"missing", 100, ReadStatus::Failed},
                               {"dangling", 100, ReadStatus::Failed},
                               {"loop", 100, ReadStatus::Failed},
                               {".", 100, ReadStatus::Failed}};
    for (const std::string& name : testing_support::MakeNonRegularFiles())
        cases.push_back({name, 100, ReadStatus::NotRegularFile});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Opening a FIFO for reading can wait forever for a writer. This trial run ends the test
        // if the call does not return, before the same call is made directly below.
        ASSERT_TRUE(testing_support::FinishesWithin(5, [&] {
            std::string out;
            ReadWholeFile(NameFromNative(c.name), out, c.limit);
        }));
        // out starts with old contents to show that a failed read empties it instead of leaving
        // them for the caller to mistake for file data.
        std::string out = "stale", error;
        EXPECT_EQ(ReadWholeFile(NameFromNative(c.name), out, c.limit, &error), c.status);
        EXPECT_EQ(out, c.status == ReadStatus::Ok ? "0123456789" : "");
        EXPECT_EQ(error.empty(), c.status == ReadStatus::Ok) << error;
        if (c.status == ReadStatus::TooLarge) {
            EXPECT_EQ(error, kTooLargeText);
        }
        if (c.status == ReadStatus::NotRegularFile) {
            EXPECT_EQ(error, kNotRegularFileText);
        }
    }
}

// A stored picture path is read only as a regular file inside the bank's
// folder, never waiting and within the bound, however the path is written
// and wherever links lead.
TEST(FileSystemTest, StoredPicturesAreReadOnlyAsRegularFilesInsideTheBanksFolder) {
    ScopedWorkDir dir;
    std::filesystem::create_directories("bank/u");
    std::filesystem::create_directories("secret");
    WriteBytes("bank/u/1.bmp", "picture");
    WriteBytes("secret/s.bmp", "secret");
    const std::string secret = std::filesystem::absolute("secret/s.bmp").string();
    std::filesystem::create_symlink(secret, "bank/u/out.bmp");
    // A relative link is resolved from the folder that holds it, so two steps up from bank/u reach
    // the folder beside bank. The link before it leaves by an absolute path.
    std::filesystem::create_symlink("../../secret/s.bmp", "bank/u/up.bmp");
    std::filesystem::create_symlink("1.bmp", "bank/u/in.bmp");
    // Here a folder in the middle of the path leads out, so checking only the last component for
    // links would miss it.
    std::filesystem::create_directory_symlink(std::filesystem::absolute("secret"), "bank/away");
    ASSERT_EQ(mkfifo("bank/u/fifo.bmp", 0644), 0);
    WriteBytes("bank/big.bmp", "");
    // One byte over the limit, the smallest size that must be refused.
    std::filesystem::resize_file("bank/big.bmp", kMaxPictureFileSize + 1);  // sparse
    // The absolute path already starts with a slash, so after the replacement it begins with two
    // backslashes. Dropping just one, as for a relative path, would still leave an absolute path.
    std::u16string absolute = u"\\" + FromUtf8(secret);
    std::replace(absolute.begin(), absolute.end(), u'/', u'\\');

    // Dots are allowed while the path stays at or below the bank's folder: u, .., u never rises
    // above it, but u, .., .. does. Links are judged by where they end, so in.bmp is accepted and
    // out.bmp is not.
    const struct {
        std::u16string stored;
        ReadStatus status;
    } cases[] = {
        {u"u\\1.bmp", ReadStatus::Ok},
        {u"\\u\\1.bmp", ReadStatus::Ok},  // a leading backslash is relative
        {u"u\\..\\u\\.\\1.bmp", ReadStatus::Ok},
        {u"u\\in.bmp", ReadStatus::Ok},
        {u"..\\secret\\s.bmp", ReadStatus::Outside},
        {u"u\\..\\..\\secret\\s.bmp", ReadStatus::Outside},
        {u"..\\bank\\u\\1.bmp", ReadStatus::Outside},  // climbs out, even to come back
        {absolute, ReadStatus::Outside},
        {u"u\\out.bmp", ReadStatus::Outside},
        {u"u\\up.bmp", ReadStatus::Outside},
        {u"away\\s.bmp", ReadStatus::Outside},
        {u"u\\fifo.bmp", ReadStatus::NotRegularFile},
        {u"big.bmp", ReadStatus::TooLarge},
        {u"u\\missing.bmp", ReadStatus::Failed},
        {u"u", ReadStatus::Failed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(ToUtf8(c.stored));
        ASSERT_TRUE(testing_support::FinishesWithin(5, [&] {
            std::string out;
            ReadStoredPicture(u"bank", c.stored, out);
        }));
        std::string out = "stale", error;
        std::u16string resolved;
        EXPECT_EQ(ReadStoredPicture(u"bank", c.stored, out, &error, &resolved), c.status);
        EXPECT_EQ(out, c.status == ReadStatus::Ok ? "picture" : "");
        EXPECT_EQ(error.empty(), c.status == ReadStatus::Ok) << error;
        if (c.status == ReadStatus::Outside) {
            EXPECT_EQ(error, kOutsideText);
        }
        if (c.status == ReadStatus::Ok) {
            // Each accepted spelling, the link included, resolves to the same real path of the
            // picture.
            EXPECT_EQ(ToUtf8(resolved), std::filesystem::canonical("bank/u/1.bmp").string());
        }
    }
}

TEST(FileSystemTest, AtomicWriteReplacesOnlyARegularFileOrNothing) {
    ScopedWorkDir dir;
    ASSERT_EQ(mkfifo("fifo.tiku", 0644), 0);
    ASSERT_TRUE(testing_support::MakeSocketFile("socket.tiku"));
    std::filesystem::create_symlink("fifo.tiku", "to-fifo.tiku");
    std::filesystem::create_symlink("to-fifo.tiku", "to-link-to-fifo.tiku");
    std::filesystem::create_symlink("loop-b.tiku", "loop-a.tiku");
    std::filesystem::create_symlink("loop-a.tiku", "loop-b.tiku");
    // Links are listed as well as the nodes themselves, since a save follows links and must judge
    // what stands at the end of the chain.
    std::vector<std::string> refused = {"fifo.tiku", "socket.tiku", "to-fifo.tiku", "to-link-to-fifo.tiku",
                                        "loop-a.tiku"};
    // A device node of our own (as /dev/null's), where we may make one.
    if (mknod("device.tiku", S_IFCHR | 0666, makedev(1, 3)) == 0) refused.push_back("device.tiku");

    // Records each name with its full mode, type bits included, so a node swapped for a regular
    // file shows up as well as an added or missing entry. Sorting is needed because folder order
    // is not fixed.
    auto kinds = [] {
        std::vector<std::pair<std::string, mode_t>> entries;
        for (const auto& e : std::filesystem::directory_iterator(".")) {
            struct stat st;
            // lstat describes the link itself; stat would follow it, and would fail on the loop.
            lstat(e.path().c_str(), &st);
            entries.emplace_back(e.path().filename().string(), st.st_mode);
        }
        std::sort(entries.begin(), entries.end());
        return entries;
    };
    const auto before = kinds();
    for (const std::string& name : refused) {
        std::string error;
        EXPECT_FALSE(WriteFileAtomically(NameFromNative(name), "x", 1, &error)) << name;
        EXPECT_FALSE(error.empty()) << name;
    }
    EXPECT_EQ(kinds(), before);  // every node as it was, no file left beside them

    // A link to nothing is written through: the file appears where it points.
    std::filesystem::create_symlink("made.tiku", "to-new.tiku");
    ASSERT_TRUE(WriteFileAtomically(u"to-new.tiku", "new", 3));
    EXPECT_EQ(ReadBytes("made.tiku"), "new");
}

TEST(FileSystemTest, TemporaryFilesFitLongNamesAndStaleOnesAreRemoved) {
    ScopedWorkDir dir;
    // The longest names a folder can hold save like any other.
    for (std::size_t length : {251u, 255u}) {
        // The extension takes five of the bytes. At 255, the usual limit for one name, a temporary
        // name made by adding anything to the full name would be too long to create.
        const std::string name = std::string(length - 5, 'x') + ".tiku";
        std::string error;
        EXPECT_TRUE(WriteFileAtomically(NameFromNative(name), "bank", 4, &error)) << length << ": " << error;
        EXPECT_EQ(ReadBytes(name), "bank");
        // Leaves the folder empty again; the search for a leftover below takes whatever is not
        // b.tiku.
        std::filesystem::remove(name);
    }

    // A save killed halfway: here by the file-size limit, whose signal ends
    // the process in the middle of writing its temporary file.
    WriteBytes("b.tiku", "old");
    const std::string image(100000, 'n');
    const pid_t killed = fork();
    if (killed == 0) {
        // Set in the child only, so the parent can still write freely. The image of 100000 bytes
        // is far beyond the 1000 allowed.
        const rlimit small = {1000, 1000};
        setrlimit(RLIMIT_FSIZE, &small);
        WriteFileAtomically(u"b.tiku", image.data(), image.size());
        // Reached only if the save was not killed, which the WIFSIGNALED check then reports. _exit
        // keeps the child from running the test program's own exit handling.
        _exit(0);
    }
    int status = 0;
    // Besides fetching the status this reaps the child. Until then its process id would still
    // exist and its leftover could pass for that of a running process.
    waitpid(killed, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    std::string leftover;
    for (const auto& e : std::filesystem::directory_iterator("."))
        if (e.path().filename() != "b.tiku") leftover = e.path().filename().string();
    ASSERT_FALSE(leftover.empty());
    EXPECT_EQ(leftover[0], '.') << leftover;  // hidden, and named after the bank
    EXPECT_NE(leftover.find("b.tiku"), std::string::npos) << leftover;

    // The same leftover of a process that is still there stays, and so do
    // those of other banks and files that merely look alike.
    const pid_t alive = fork();
    if (alive == 0) {
        pause();
        _exit(0);
    }
    // The leftover's name holds the writer's process id between hyphens. Swapping in the id of the
    // paused child gives a name that differs only in its owner still running.
    const std::string killedPid = "-" + std::to_string(killed) + "-";
    std::string ofAlive = leftover;
    ofAlive.replace(ofAlive.find(killedPid), killedPid.size(), "-" + std::to_string(alive) + "-");
    WriteBytes(ofAlive, "busy");
    std::string ofOtherBank = leftover;
    // Only the bank's name changes, six characters for six; the dead process id stays, so the name
    // alone must protect this file.
    ofOtherBank.replace(ofOtherBank.find("b.tiku"), 6, "c.tiku");
    WriteBytes(ofOtherBank, "other");
    WriteBytes("b.tiku.notes", "mine");

    // This save does the cleaning up, so the paused child has to live until it returns and is
    // killed only afterwards.
    ASSERT_TRUE(WriteFileAtomically(u"b.tiku", "new", 3));
    kill(alive, SIGKILL);
    waitpid(alive, nullptr, 0);
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(".")) names.insert(e.path().filename().string());
    // The one name gone is the dead process's leftover for b.tiku; the save's own temporary must
    // be gone too.
    EXPECT_EQ(names, (std::set<std::string>{"b.tiku", ofAlive, ofOtherBank, "b.tiku.notes"}));
    EXPECT_EQ(ReadBytes("b.tiku"), "new");
}
