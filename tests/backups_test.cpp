// Backups of a bank before it is replaced: their names, what they hold,
// the pruning, listing and restoring.
#include "bank/bank_backups.h"
#include "bank/bank_file.h"
#include "platform/filesystem.h"
#include "platform/text_codec.h"
#include "bank_support.h"
#include "test_support.h"

#include <filesystem>
#include <set>

using testing_support::BankImage;
using testing_support::ReadBytes;
using testing_support::ReadOnlyFolder;
using testing_support::ScopedWorkDir;
using testing_support::WriteBytes;

namespace {

constexpr std::int64_t kDay = 86400;
constexpr std::time_t kNoon = 1714564800;  // some moment; its local time doesn't matter
// Relative, so it is resolved against the current directory. The backups of a bank sit beside it,
// in a folder that carries the bank's own file name.
const std::filesystem::path kFolder = ".tiku-backups/b.tiku";

// A set, because directory_iterator gives no fixed order. A missing folder makes the iterator
// throw, which fails the test.
std::set<std::string> FilesIn(const std::filesystem::path& folder) {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) names.insert(e.path().filename().string());
    return names;
}

// Builds the expected name through LocalStamp and BackupFileName themselves, so the comparisons
// hold in whatever time zone the tests run. Sequence 1 is the bare name; a second backup in the
// same second ends in _2.
std::string NameAt(std::time_t t, int sequence = 1) {
    BackupStamp stamp = LocalStamp(t);
    stamp.sequence = sequence;
    return BackupFileName(stamp);
}

}  // namespace

TEST(BackupNameTest, NamesCarryTheLocalTimeAndOnlyBackupNamesAreTaken) {
    BackupStamp stamp;
    ASSERT_TRUE(ParseBackupFileName("2024-02-29_23-59-07_3.tiku", stamp));
    EXPECT_EQ(BackupFileName(stamp), "2024-02-29_23-59-07_3.tiku");
    EXPECT_EQ(StampText(stamp), "2024-02-29 23:59:07 (3)");
    EXPECT_EQ(stamp.sequence, 3);
    BackupStamp first;
    ASSERT_TRUE(ParseBackupFileName("2024-02-29_23-59-07.tiku", first));
    // Both stamps have the same seconds, so the order rests on the sequence alone: the bare name
    // comes before _3.
    EXPECT_LT(first, stamp);
    EXPECT_EQ(stamp.seconds - first.seconds, 0);

    // Each name misses the pattern in its own way: a 29 February outside a leap year, month 13,
    // hour 24, a tail after the extension, a path in front. _1 and _02 are refused because they
    // would be second spellings of the bare name and of _2.
    for (const char* foreign : {"2023-02-29_10-00-00.tiku", "2024-13-01_10-00-00.tiku", "2024-01-01_24-00-00.tiku",
                                "2024-01-01_10-00-00_1.tiku", "2024-01-01_10-00-00_02.tiku",
                                "2024-01-01_10-00-00_-2.tiku", "2024-01-01_10-00-00.tiku.Ab12Cd",
                                "2024-01-01 10-00-00.tiku", "../2024-01-01_10-00-00.tiku", "notes.txt", ""})
        EXPECT_FALSE(ParseBackupFileName(foreign, stamp)) << foreign;
}

// Two rules are joined here: a stamp stays if it is among the twenty newest, or if it is the
// newest of its calendar day within the last thirty days.
TEST(BackupPruneTest, KeepsTheNewestTwentyAndTheNewestOfEachOfTheLastThirtyDays) {
    // A whole multiple of kDay, so it falls on a midnight and the offsets below read as times of
    // day. The stamps are built directly, without LocalStamp, so no time zone enters.
    const std::int64_t today = 20000 * kDay;
    const BackupStamp now{today + 12 * 3600};
    std::vector<BackupStamp> stamps;
    for (int k = 0; k < 25; ++k) stamps.push_back({today + 10 * 3600 + k * 60});  // 25 today: the 5 oldest go
    stamps.push_back({today + 11 * 3600 + 24 * 60, 2});                           // same second as the newest
    // Index 26, as 26 stamps for today come before it. This one is expected to go: it is neither
    // among the twenty newest nor the last of its day.
    const std::size_t yesterdayEarly = stamps.size();
    stamps.push_back({today - kDay + 8 * 3600});
    stamps.push_back({today - kDay + 20 * 3600});  // yesterday's newest stays
    stamps.push_back({today - 29 * kDay + 23 * 3600 + 3599});  // 30th day back, counting today
    // Only 29 days, 12 hours and 1 second before `now`, so counting back 30 times 24 hours would
    // keep it. It goes because calendar days are counted.
    stamps.push_back({today - 30 * kDay + 23 * 3600 + 3599});  // 31st: goes
    stamps.push_back({today - 400 * kDay});

    const std::vector<bool> kept = BackupsKept(stamps, now);
    std::vector<bool> expected(stamps.size(), false);
    // The twenty newest are index 25 and the nineteen before it, 6 to 24. Indexes 0 to 5 get no
    // help from the daily rule, since today's newest is already kept.
    for (int k = 6; k < 25; ++k) expected[k] = true;  // 19 of today's first run and its second in one second
    expected[25] = true;
    expected[yesterdayEarly + 1] = true;
    expected[yesterdayEarly + 2] = true;
    EXPECT_EQ(kept, expected);

    // Fewer than twenty: every one stays, however old.
    const std::vector<BackupStamp> few = {{today - 400 * kDay}, {today - 90 * kDay}, {today - 90 * kDay, 2}};
    EXPECT_EQ(BackupsKept(few, now), std::vector<bool>(3, true));
}

TEST(BackupTest, HoldsTheOldBytesExactlyTwiceInOneSecondAndNotForAnUnchangedBank) {
    ScopedWorkDir dir;
    // A new bank has nothing to keep.
    BackupResult none = BackUpBank(u"b.tiku", kNoon);
    // Success with an empty `made` means there was nothing to back up; a caller must not take the
    // empty name for a failure. Not even the folder is created.
    EXPECT_TRUE(none.ok);
    EXPECT_TRUE(none.made.empty());
    EXPECT_FALSE(std::filesystem::exists(".tiku-backups"));

    // Bytes of no valid bank at all: kept as they are.
    const std::string odd("\x01\x00\xff\x80\\x", 6);
    // `odd` is built with its length, 6, because it holds a zero byte that would otherwise end the
    // string after one character.
    WriteBytes("b.tiku", odd);
    const BackupResult first = BackUpBank(u"b.tiku", kNoon);
    ASSERT_TRUE(first.ok) << first.error;
    EXPECT_EQ(first.made, u".tiku-backups/b.tiku/" + platform::FromUtf8(NameAt(kNoon)));
    EXPECT_EQ(ReadBytes(kFolder / NameAt(kNoon)), odd);

    // Saved again as it is: the newest backup holds it already.
    EXPECT_TRUE(BackUpBank(u"b.tiku", kNoon).made.empty());

    const std::string bank = BankImage(2);
    WriteBytes("b.tiku", bank);
    // The content differs from the newest backup, so a new one is due, and kNoon's bare name is
    // taken. The next sequence is used and the first backup is not overwritten.
    ASSERT_FALSE(BackUpBank(u"b.tiku", kNoon).made.empty());
    EXPECT_EQ(FilesIn(kFolder), (std::set<std::string>{NameAt(kNoon), NameAt(kNoon, 2)}));
    EXPECT_EQ(ReadBytes(kFolder / NameAt(kNoon, 2)), bank);

    // The list runs from newest to oldest, and its names come without the extension, hence the
    // added ".tiku" below.
    const std::vector<BackupEntry> listed = ListBackups(u"b.tiku");
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].name + ".tiku", NameAt(kNoon, 2));
    EXPECT_EQ(listed[0].questions, 2);
    EXPECT_EQ(listed[1].name + ".tiku", NameAt(kNoon));
    EXPECT_EQ(listed[1].questions, 0);  // too short for a header: read as empty
}

TEST(BackupTest, PrunesOnlyItsOwnFilesInAFolderBesideTheBank) {
    ScopedWorkDir dir;
    std::filesystem::create_directories("sub/.tiku-backups/b.tiku");
    const std::filesystem::path folder = "sub/.tiku-backups/b.tiku";
    // All 22 are more than thirty days old, so the daily rule saves none of them and only the
    // limit of twenty decides.
    for (int k = 0; k < 22; ++k) WriteBytes(folder / NameAt(kNoon - 100 * kDay + k), "old");
    WriteBytes(folder / "notes.txt", "mine");
    WriteBytes("sub/b.tiku", "now");
    ASSERT_TRUE(BackUpBank(u"sub/b.tiku", kNoon).ok);

    // With the new backup there are 23. It and the nineteen youngest old ones, k = 3 to 21, make
    // twenty, so k = 0 to 2 go. notes.txt is neither counted nor removed.
    std::set<std::string> expected = {"notes.txt", NameAt(kNoon)};
    for (int k = 3; k < 22; ++k) expected.insert(NameAt(kNoon - 100 * kDay + k));
    EXPECT_EQ(FilesIn(folder), expected);
}

TEST(BackupTest, ARefusedBackupSaysWhyAndLeavesTheBank) {
    ScopedWorkDir dir;
    WriteBytes("b.tiku", "bank");
    ReadOnlyFolder readOnly(".tiku-backups");
    // Where permissions don't bind, as for root, the backup would succeed and the test would prove
    // nothing.
    if (!readOnly.ok()) GTEST_SKIP() << "cannot make a read-only folder here";
    const BackupResult result = BackUpBank(u"b.tiku", kNoon);
    EXPECT_FALSE(result.ok);
    EXPECT_NE(result.error.find(".tiku-backups/b.tiku"), std::string::npos) << result.error;
    EXPECT_EQ(ReadBytes("b.tiku"), "bank");
}

// A restore first backs up the bank it replaces, so each one can be undone by another. `made`
// names that backup, not the one restored.
TEST(RestoreTest, BringsBackAVersionAndKeepsTheCurrentOne) {
    ScopedWorkDir dir;
    const std::string v1 = BankImage(3), v2 = BankImage(1);
    WriteBytes("b.tiku", v1);
    ASSERT_TRUE(BackUpBank(u"b.tiku", kNoon).ok);
    WriteBytes("b.tiku", v2);

    const std::string name = ListBackups(u"b.tiku").at(0).name;
    const BackupResult restored = RestoreBackup(u"b.tiku", name, kNoon + 60);
    ASSERT_TRUE(restored.ok) << restored.error;
    EXPECT_EQ(ReadBytes("b.tiku"), v1);
    EXPECT_EQ(ReadBytes(platform::NativePath(restored.made)), v2);

    // And back again, naming it with its extension.
    ASSERT_TRUE(RestoreBackup(u"b.tiku", NameAt(kNoon + 60), kNoon + 120).ok);
    EXPECT_EQ(ReadBytes("b.tiku"), v2);

    // A deleted bank comes back too.
    std::filesystem::remove("b.tiku");
    // With no bank file there is no current version to keep, and that must not stop the restore.
    ASSERT_TRUE(RestoreBackup(u"b.tiku", name, kNoon + 180).ok);
    EXPECT_EQ(ReadBytes("b.tiku"), v1);
}

TEST(RestoreTest, UnknownOrForeignNamesChangeNothing) {
    ScopedWorkDir dir;
    WriteBytes("b.tiku", "bank");
    // From the backup folder, ../../x leads to this very file. It exists, so the refusal below
    // can't be put down to a missing target.
    WriteBytes("x.tiku", "other");
    ASSERT_TRUE(BackUpBank(u"b.tiku", kNoon).ok);
    // The dated name is well formed but no such backup exists; the others are not backup names at
    // all.
    for (const char* name : {"../../x", "../../x.tiku", "2000-01-01_00-00-00", "", "notes"}) {
        const BackupResult result = RestoreBackup(u"b.tiku", name, kNoon + 60);
        EXPECT_FALSE(result.ok) << name;
        EXPECT_FALSE(result.error.empty());
    }
    EXPECT_EQ(ReadBytes("b.tiku"), "bank");
    EXPECT_EQ(FilesIn(kFolder).size(), 1u);
}

TEST(RestoreTest, NothingIsRestoredWhenTheCurrentBankCanNotBeKept) {
    ScopedWorkDir dir;
    WriteBytes("b.tiku", "old");
    ASSERT_TRUE(BackUpBank(u"b.tiku", kNoon).ok);
    // The content must differ from the newest backup. An unchanged bank needs no new backup, so
    // the read-only folder would not get in the way.
    WriteBytes("b.tiku", "current");
    const std::string name = ListBackups(u"b.tiku").at(0).name;
    // The old backup can still be read here; only writing the new one fails. This shows that the
    // current bank is kept before it is replaced.
    ReadOnlyFolder readOnly(kFolder);
    if (!readOnly.ok()) GTEST_SKIP() << "cannot make a read-only folder here";
    EXPECT_FALSE(RestoreBackup(u"b.tiku", name, kNoon + 60).ok);
    EXPECT_EQ(ReadBytes("b.tiku"), "current");
}

// A backup folder, or a backup, that is a symbolic link leads elsewhere:
// nothing is written there, nothing there is pruned, read or restored.
TEST(BackupLinkTest, LinkedBackupFoldersAndBackupsAreNeitherWrittenNorPrunedNorRestored) {
    const struct {
        const char* name;
        const char* link;    // the link made
        const char* target;  // the folder it leads to, with 22 backup-named files
    } cases[] = {
        {"the bank's backup folder", ".tiku-backups/b.tiku", "elsewhere"},
        {".tiku-backups itself", ".tiku-backups", "elsewhere"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedWorkDir dir;
        std::filesystem::create_directories(std::string(c.target) + "/b.tiku");
        // Where the bank's backups would land through the link: in the target itself when b.tiku
        // is the link, one level deeper when .tiku-backups is.
        const std::filesystem::path foreign =
            std::string(c.link) == ".tiku-backups" ? std::filesystem::path(c.target) / "b.tiku" : c.target;
        // Twenty-two old backup names are enough for pruning to show: if it followed the link,
        // some would be gone from `before`. Their one question also differs from the bank's two,
        // so a restore would be noticed.
        for (int k = 0; k < 22; ++k) WriteBytes(foreign / NameAt(kNoon - 100 * kDay + k), BankImage(1));
        // The link's parent must exist before the link is made. For .tiku-backups the parent path
        // is empty, so the current directory stands in.
        std::filesystem::create_directories(std::filesystem::path(c.link).parent_path().empty()
                                                ? "."
                                                : std::filesystem::path(c.link).parent_path());
        // Absolute, because a relative target is resolved from the link's own folder: "elsewhere"
        // would mean .tiku-backups/elsewhere in the first case.
        std::filesystem::create_directory_symlink(std::filesystem::absolute(c.target), c.link);
        const std::set<std::string> before = FilesIn(foreign);
        WriteBytes("b.tiku", BankImage(2));

        const BackupResult made = BackUpBank(u"b.tiku", kNoon);
        EXPECT_FALSE(made.ok);
        EXPECT_NE(made.error.find("symbolic link"), std::string::npos) << made.error;
        EXPECT_EQ(FilesIn(foreign), before) << "nothing written or pruned there";
        EXPECT_TRUE(ListBackups(u"b.tiku").empty());
        // This backup exists behind the link and the restore is forced, so neither a missing file
        // nor damage explains the refusal.
        EXPECT_FALSE(RestoreBackup(u"b.tiku", NameAt(kNoon - 100 * kDay), kNoon, true).ok);
        EXPECT_EQ(ReadBytes("b.tiku"), BankImage(2));
    }
}

TEST(BackupLinkTest, ABackupThatIsALinkIsListedUnreadAndNeverRestored) {
    ScopedWorkDir dir;
    WriteBytes("b.tiku", BankImage(2));
    // A whole bank of five questions: if the link were followed, the listing would show 5 instead
    // of -1.
    WriteBytes("private.tiku", BankImage(5));
    std::filesystem::permissions("private.tiku", std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    std::filesystem::create_directories(kFolder);
    std::filesystem::create_symlink(std::filesystem::absolute("private.tiku"), kFolder / NameAt(kNoon));

    const std::vector<BackupEntry> listed = ListBackups(u"b.tiku");
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_TRUE(listed[0].damaged);
    EXPECT_EQ(listed[0].questions, -1) << "never looked into";
    // Forcing gets past damage only, not past a backup that isn't a regular file.
    for (bool force : {false, true}) {
        const BackupResult result = RestoreBackup(u"b.tiku", listed[0].name, kNoon + 60, force);
        EXPECT_FALSE(result.ok);
        EXPECT_NE(result.error.find("not a regular file"), std::string::npos) << result.error;
    }
    EXPECT_EQ(ReadBytes("b.tiku"), BankImage(2));
    // The next backup takes another name and leaves the link alone.
    ASSERT_TRUE(BackUpBank(u"b.tiku", kNoon).ok);
    // kNoon's bare name belongs to the link. Writing to that name would go through it and
    // overwrite private.tiku.
    EXPECT_EQ(ReadBytes("private.tiku"), BankImage(5));
    EXPECT_EQ(FilesIn(kFolder), (std::set<std::string>{NameAt(kNoon), NameAt(kNoon, 2)}));
}

TEST(BackupDamageTest, ADamagedBackupIsMarkedAndRestoredOnlyWhenForced) {
    ScopedWorkDir dir;
    const std::string whole = BankImage(3);
    // An image is one header record followed by one record for each question, so two records hold
    // the header and question 1, while the header still counts three.
    const std::string damaged = whole.substr(0, 2 * kRecordSize);  // the header and one of three questions
    WriteBytes("b.tiku", BankImage(2));
    std::filesystem::create_directories(kFolder);
    WriteBytes(kFolder / NameAt(kNoon - 60), damaged);

    const std::vector<BackupEntry> listed = ListBackups(u"b.tiku");
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_TRUE(listed[0].damaged);

    BackupResult result = RestoreBackup(u"b.tiku", listed[0].name, kNoon);
    EXPECT_FALSE(result.ok);
    // `damaged` and `readable` are filled in on refusal too, so a caller can say what would be
    // recovered before forcing.
    EXPECT_TRUE(result.damaged);
    EXPECT_EQ(result.readable, 1);
    EXPECT_NE(result.error.find("damaged"), std::string::npos) << result.error;
    EXPECT_EQ(ReadBytes("b.tiku"), BankImage(2));

    result = RestoreBackup(u"b.tiku", listed[0].name, kNoon, true);
    ASSERT_TRUE(result.ok) << result.error;
    // Success doesn't clear `damaged`: the caller still learns that only part of the bank came
    // back.
    EXPECT_TRUE(result.damaged);
    EXPECT_EQ(result.readable, 1);
    // Written as the bank of the question it gave: it reads whole now,
    // the question's record as the backup held it.
    const LoadResult restored = ProbeBankFile(u"b.tiku");
    EXPECT_EQ(restored.status, LoadStatus::Ok);
    EXPECT_EQ(restored.count, 1);
    // Compared from the second record on, as the header can't match: its count goes from 3 to 1.
    EXPECT_EQ(ReadBytes("b.tiku").substr(kRecordSize, kRecordSize), damaged.substr(kRecordSize, kRecordSize));
    // A forced restore keeps the replaced bank as well.
    EXPECT_EQ(ReadBytes(platform::NativePath(result.made)), BankImage(2));
}
