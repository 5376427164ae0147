// The open bank under the windows: two documents on one file, a change on
// disk before a save, the lock beside the bank, and the recovery file.
#include "document/bank_document.h"
#include "document/bank_lock.h"
#include "document/question_model.h"
#include "platform/filesystem.h"
#include "tests/test_support.h"

#include <QFile>
#include <QSignalSpy>
#include <QSysInfo>
#include <QTest>
#include <QUndoStack>

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <set>

#include <sys/stat.h>

using testing_support::ReadBytes;
using testing_support::ScopedWorkDir;
using testing_support::WriteBytes;

namespace {

QString Here() { return QString::fromStdString(std::filesystem::current_path().string()); }

BankSelection Bank(const char* name = "b.tiku") { return BankSelection{Here(), QString::fromUtf8(name), {}, true}; }

void WriteTwoQuestions() {
    const std::vector<BankRow> rows = {{1, u"u", u"一", 1, u"", u""}, {2, u"u", u"二", 2, u"", u""}};
    ASSERT_TRUE(SaveBankFile(u"b.tiku", u"u", rows).ok);
}

STR_TK Question(const char* content) {
    STR_TK q;
    q.content = QString::fromUtf8(content);
    return q;
}

void WriteLock(const QString& host, qint64 pid) {
    QFile file(BankLock::lockPathOf(Here() + QStringLiteral("/b.tiku")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write((QStringLiteral("someone\n") + host + QStringLiteral("\n%1\n2024-05-01T08:30:00\n").arg(pid)).toUtf8());
}

}  // namespace

TEST(DocumentTest, OpensAndSavesTheBankOfItsFolder) {
    ScopedWorkDir dir;
    WriteTwoQuestions();
    const std::string before = ReadBytes("b.tiku");
    BankDocument doc;
    const OpenResult opened = doc.open(Bank());
    EXPECT_EQ(opened.status, OpenStatus::Ok);
    EXPECT_EQ(doc.model()->rowCount(), 2);
    EXPECT_EQ(doc.unitDir(), QStringLiteral("u"));
    EXPECT_EQ(doc.bankPath(), Here() + QStringLiteral("/b.tiku"));
    EXPECT_FALSE(doc.isModified());
    ASSERT_TRUE(doc.save().ok());
    EXPECT_EQ(ReadBytes("b.tiku"), before);  // unchanged questions keep their bytes
}

// A save keeps the bank as it was as a hard link, no copy, which holds the
// old bytes once the new file is renamed over the bank; the same bytes saved
// again make no second backup, a change does; what a save wrote is known
// without reading it back (a later disk check finds no change).
TEST(DocumentTest, ASaveKeepsTheOldBankAsALinkAndBacksUpOnlyAChange) {
    ScopedWorkDir dir;
    WriteTwoQuestions();
    const std::string first = ReadBytes("b.tiku");
    struct stat old {};
    ASSERT_EQ(::stat("b.tiku", &old), 0);
    BankDocument doc;
    ASSERT_EQ(doc.open(Bank()).status, OpenStatus::Ok);
    const auto backups = [] {
        std::vector<std::filesystem::path> files;
        for (const auto& e : std::filesystem::directory_iterator(".tiku-backups/b.tiku"))
            if (e.path().filename() != "recovery.tiku") files.push_back(e.path());
        return files;
    };

    doc.changeQuestion(0, Question("改"));
    ASSERT_TRUE(doc.save().ok());
    ASSERT_EQ(backups().size(), 1u);
    struct stat kept {};
    ASSERT_EQ(::lstat(backups()[0].c_str(), &kept), 0);
    EXPECT_TRUE(S_ISREG(kept.st_mode));
    EXPECT_EQ(kept.st_ino, old.st_ino);  // the old file itself
    EXPECT_EQ(ReadBytes(backups()[0]), first);
    const std::string second = ReadBytes("b.tiku");
    EXPECT_NE(second, first);

    // Saved again: the bank as the first save left it is kept once (as a
    // link); the same bytes saved after that add nothing.
    for (int k = 0; k < 3; ++k) {
        ASSERT_TRUE(doc.save().ok());
        EXPECT_EQ(backups().size(), 2u);
    }

    // A change: the bank before it is the newest backup already.
    doc.changeQuestion(1, Question("再改"));
    ASSERT_TRUE(doc.save().ok());
    EXPECT_NE(ReadBytes("b.tiku"), second);
    ASSERT_EQ(backups().size(), 2u);
    std::set<std::string> held;
    for (const auto& b : backups()) held.insert(ReadBytes(b));
    EXPECT_EQ(held, (std::set<std::string>{first, second}));
    ASSERT_TRUE(doc.save().ok());
    EXPECT_EQ(backups().size(), 3u);  // now the changed bank is kept
}

// Two editors on one bank: the second save is not written over the first
// without a question; a file written again with the same bytes is no change.
TEST(DocumentTest, ASaveOverABankChangedOnDiskIsRefusedUntilOverwriteIsChosen) {
    ScopedWorkDir dir;
    WriteTwoQuestions();
    BankDocument first;
    BankDocument second;
    first.open(Bank());
    second.open(Bank());

    ASSERT_TRUE(second.addQuestion(Question("第二个编辑器的题")));
    ASSERT_TRUE(second.save().ok());
    const std::string written = ReadBytes("b.tiku");

    ASSERT_TRUE(first.addQuestion(Question("第一个编辑器的题")));
    EXPECT_TRUE(first.diskDiffers());
    const DocumentSave refused = first.save();
    EXPECT_EQ(refused.status, DocumentSave::Status::ChangedOnDisk);
    EXPECT_EQ(ReadBytes("b.tiku"), written);  // nothing written before the answer
    EXPECT_TRUE(first.isModified());

    // The same bytes written anew (another inode and time): nothing was lost.
    second.addQuestion(Question("再一道"));
    second.save();
    first.open(Bank());
    const std::string now = ReadBytes("b.tiku");
    std::filesystem::remove("b.tiku");
    WriteBytes("b.tiku", now);
    EXPECT_FALSE(first.diskDiffers());

    ASSERT_TRUE(first.addQuestion(Question("覆盖")));
    second.addQuestion(Question("又改了"));
    second.save();
    EXPECT_EQ(first.save().status, DocumentSave::Status::ChangedOnDisk);
    ASSERT_TRUE(first.save(true).ok());  // 覆盖
    QuestionList back;
    LoadBankQuestions(u"b.tiku", back);
    EXPECT_EQ(back.size(), 5u);
    EXPECT_FALSE(first.diskDiffers());
    // What a save wrote (digested as it was made) and what an open read
    // (digested as it was read, the rest of the file after it) are known
    // again when the file is read: the same bytes under a new inode are no
    // change; one byte more, or another byte in a question or at the end, is.
    const auto rewrittenDiffers = [&](const std::string& known) {
        for (const auto& [bytes, differs] :
             {std::pair{known, false}, std::pair{known + '\0', true},
              std::pair{std::string(known).replace(known.size() / 2, 1, "x"), true},
              std::pair{std::string(known).replace(known.size() - 1, 1, "x"), true}}) {
            std::filesystem::remove("b.tiku");
            WriteBytes("b.tiku", bytes);
            EXPECT_EQ(first.diskDiffers(), differs) << bytes.size();
        }
    };
    const std::string saved = ReadBytes("b.tiku");
    rewrittenDiffers(saved);
    WriteBytes("b.tiku", saved + "rest");
    ASSERT_EQ(first.open(Bank()).count, 5);
    rewrittenDiffers(saved + "rest");
}

TEST(DocumentTest, AReadOnlyDocumentWritesNothingAndSaveAsMovesIt) {
    ScopedWorkDir dir;
    WriteTwoQuestions();
    const std::string before = ReadBytes("b.tiku");
    BankDocument doc;
    doc.open(Bank());
    doc.setReadOnly(true);
    doc.addQuestion(Question("新"));
    EXPECT_EQ(doc.save().status, DocumentSave::Status::ReadOnly);
    EXPECT_EQ(ReadBytes("b.tiku"), before);
    ASSERT_TRUE(doc.saveAs(Here() + QStringLiteral("/copy.tiku")).ok());
    EXPECT_EQ(doc.bankFile(), QStringLiteral("copy.tiku"));
    EXPECT_FALSE(doc.isReadOnly());
    EXPECT_EQ(ReadBytes("b.tiku"), before);
    QuestionList copy;
    LoadBankQuestions(u"copy.tiku", copy);
    EXPECT_EQ(copy.size(), 3u);
}

TEST(DocumentTest, AChangeOnDiskIsReportedOnceAlsoAfterARename) {
    ScopedWorkDir dir;
    WriteTwoQuestions();
    BankDocument doc;
    doc.setWatchingDisk(true);
    doc.open(Bank());
    QSignalSpy changed(&doc, &BankDocument::changedOnDisk);
    // Another program saves by writing a new file and renaming it over.
    ASSERT_TRUE(SaveBankFile(u"b.tiku", u"u", std::vector<BankRow>{{7, u"u", u"外", 1, u"", u""}}).ok);
    EXPECT_TRUE(changed.wait(5000));
    QTest::qWait(200);
    EXPECT_EQ(changed.count(), 1);
    // Read again, and watched again: the next change is reported too.
    doc.open();
    EXPECT_EQ(doc.model()->rowCount(), 1);
    changed.clear();
    ASSERT_TRUE(SaveBankFile(u"b.tiku", u"u", std::vector<BankRow>{}).ok);
    EXPECT_TRUE(changed.wait(5000));
    // Its own save is no change.
    doc.open();
    changed.clear();
    doc.addQuestion(Question("自己的"));
    ASSERT_TRUE(doc.save().ok());
    QTest::qWait(300);
    EXPECT_EQ(changed.count(), 0);
}

TEST(DocumentTest, TheLockNamesItsOwnerAndIsTakenOverWhenItsProcessIsGone) {
    ScopedWorkDir dir;
    WriteTwoQuestions();
    const QString bank = Here() + QStringLiteral("/b.tiku");
    const QString lockPath = BankLock::lockPathOf(bank);
    EXPECT_TRUE(lockPath.endsWith(QStringLiteral("/.b.tiku.lock")));
    {
        BankDocument doc;
        ASSERT_EQ(doc.lockFor(bank), BankLock::Result::Taken);
        doc.select(Bank());
        EXPECT_TRUE(doc.holdsLock());
        LockOwner owner;
        ASSERT_TRUE(BankLock::readOwner(lockPath, owner));
        EXPECT_EQ(owner.pid, ::getpid());
        EXPECT_EQ(owner.host, QSysInfo::machineHostName());
        EXPECT_FALSE(owner.user.isEmpty());
        EXPECT_TRUE(owner.since.isValid());
        // The same bank opened again: still locked.
        ASSERT_EQ(doc.lockFor(bank), BankLock::Result::Taken);
        doc.select(Bank());
        EXPECT_TRUE(QFile::exists(lockPath));
        EXPECT_TRUE(doc.holdsLock());
        // Switched to another bank: given back.
        doc.select(Bank("other.tiku"));
        EXPECT_FALSE(QFile::exists(lockPath));
    }

    struct Case {
        const char* what;
        QString host;
        qint64 pid;
        BankLock::Result result;
    };
    const Case cases[] = {
        {"a running process of this host", QSysInfo::machineHostName(), 1, BankLock::Result::HeldByOther},
        {"a process of this host that is gone", QSysInfo::machineHostName(), 99999999, BankLock::Result::Taken},
        {"another host", QStringLiteral("elsewhere.example"), 99999999, BankLock::Result::HeldByOther},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteLock(c.host, c.pid);
        {
            BankDocument doc;
            EXPECT_EQ(doc.lockFor(bank), c.result);
            if (c.result == BankLock::Result::HeldByOther) {
                EXPECT_EQ(doc.lockOwner().user, QStringLiteral("someone"));
                EXPECT_EQ(doc.lockOwner().since.date(), QDate(2024, 5, 1));
                // "仍然打开"
                ASSERT_TRUE(doc.forceLockFor(bank));
            }
            doc.select(Bank());
            EXPECT_TRUE(doc.holdsLock());
        }
        // Ours goes with the document; an editor still running stays named
        // (the next one is warned about it), one that is gone was dropped.
        LockOwner left;
        const bool held = c.result == BankLock::Result::HeldByOther;
        EXPECT_EQ(BankLock::readOwner(lockPath, left), held);
        if (held) {
            EXPECT_EQ(left.user, QStringLiteral("someone"));
        }
        QFile::remove(lockPath);
    }
}

// A crash: the document ends without a save. Its recovery file brings the
// changes back as unsaved edits, or is dropped.
TEST(DocumentTest, ARecoveryFileBringsBackWhatWasNotSaved) {
    ScopedWorkDir dir;
    WriteTwoQuestions();
    const std::string bank = ReadBytes("b.tiku");
    QString recovery;
    {
        auto doc = std::make_unique<BankDocument>();
        doc->setRecoveryDelay(20);
        doc->open(Bank());
        recovery = doc->recoveryPath();
        doc->addQuestion(Question("新题"));
        doc->deleteQuestion(0);
        doc->changeQuestion(0, Question("改过"));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(recovery), 5000);
    }
    EXPECT_EQ(ReadBytes("b.tiku"), bank);

    for (bool restore : {true, false}) {
        SCOPED_TRACE(restore);
        BankDocument doc;
        doc.open(Bank());
        ASSERT_TRUE(doc.pendingRecovery().has_value());
        EXPECT_EQ(doc.pendingRecovery()->added, 1);
        EXPECT_EQ(doc.pendingRecovery()->changed, 1);
        EXPECT_EQ(doc.pendingRecovery()->deleted, 1);
        if (!restore) {
            doc.discardRecovery();
            EXPECT_FALSE(QFile::exists(recovery));
            break;
        }
        ASSERT_TRUE(doc.restoreRecovery());
        EXPECT_EQ(doc.model()->rowCount(), 2);
        EXPECT_EQ(doc.model()->text(0, QuestionModel::Content), QStringLiteral("改过"));
        EXPECT_EQ(doc.model()->text(1, QuestionModel::Content), QStringLiteral("新题"));
        EXPECT_TRUE(doc.isModified());
        EXPECT_EQ(doc.undoStack()->count(), 1);
        doc.undoStack()->undo();
        EXPECT_EQ(doc.model()->rowCount(), 2);
        EXPECT_EQ(doc.model()->text(0, QuestionModel::Content), QStringLiteral("一"));
        // Undone to what was saved: nothing to recover. Redone: written again.
        EXPECT_FALSE(QFile::exists(recovery));
        doc.setRecoveryDelay(20);
        doc.undoStack()->redo();
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(recovery), 5000);
    }
    BankDocument again;
    again.open(Bank());
    EXPECT_FALSE(again.pendingRecovery().has_value());
    EXPECT_EQ(ReadBytes("b.tiku"), bank);

    // A save removes it.
    again.setRecoveryDelay(20);
    again.addQuestion(Question("再"));
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(recovery), 5000);
    ASSERT_TRUE(again.save().ok());
    EXPECT_FALSE(QFile::exists(recovery));
}
