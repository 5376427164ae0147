// The main window over a bank that another editor, another program or a
// crash may touch: the lock's question, read-only, a save over a bank
// changed on disk, reloading, and the recovery offered at opening.
#include "bank/bank_file.h"
#include "document/bank_lock.h"
#include "mainwindow/Unit1.h"
#include "modal.h"
#include "platform/dialogs.h"
#include "selection/Unit2.h"
#include "list_support.h"
#include "test_support.h"

#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QStatusBar>
#include <QSysInfo>
#include <QTest>
#include <QTreeView>
#include <QUndoStack>

#include <filesystem>
#include <functional>

using platform::Answer;
using platform::DialogRecorder;
using testing_support::Column;
using testing_support::Question;
using testing_support::ReadBytes;
using testing_support::ScopedWorkDir;
using testing_support::WhenModalShown;

namespace {

QString Here() { return QString::fromStdString(std::filesystem::current_path().string()); }

void WriteBank(std::initializer_list<const char16_t*> contents) {
    std::vector<BankRow> rows;
    std::int32_t id = 0;
    for (const char16_t* content : contents) rows.push_back({++id, u"u", content, 1, u"", u""});
    ASSERT_TRUE(SaveBankFile(u"b.tiku", u"u", rows).ok);
}

// Another editor, still running on this host (process 1), has b.tiku open.
void LockedByAnother() {
    QFile file(BankLock::lockPathOf(Here() + QStringLiteral("/b.tiku")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write((QStringLiteral("李老师\n") + QSysInfo::machineHostName() + QStringLiteral("\n1\n2024-05-01T08:30:00\n")).toUtf8());
}

void StartUp(TForm1& form) {
    WhenModalShown([](QDialog* d) { qobject_cast<TForm2*>(d)->Button1->click(); });
    form.FormCreate();
}

}  // namespace

TEST(BankLockWindowTest, ASecondEditorIsToldWhoHasTheBankAndChooses) {
    struct Case {
        const char* what;
        Answer answer;
        bool readOnly;
        bool ours;  // the lock names this process afterwards
    };
    const Case cases[] = {
        {"只读打开", Answer::Yes, true, false},
        {"仍然打开", Answer::No, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScopedWorkDir dir;
        WriteBank({u"一", u"二"});
        LockedByAnother();
        DialogRecorder dialogs;
        dialogs.setNextAnswer(c.answer);
        TForm1 form;
        StartUp(form);
        ASSERT_EQ(dialogs.texts().size(), 1);
        EXPECT_TRUE(dialogs.texts()[0].contains(QStringLiteral("李老师"))) << dialogs.texts()[0].toStdString();
        EXPECT_TRUE(dialogs.texts()[0].contains(QStringLiteral("2024-05-01 08:30")));
        EXPECT_EQ(form.questionModel->rowCount(), 2);
        EXPECT_EQ(form.document->isReadOnly(), c.readOnly);
        EXPECT_EQ(form.windowTitle().contains(QStringLiteral("[只读]")), c.readOnly);
        LockOwner owner;
        ASSERT_TRUE(BankLock::readOwner(BankLock::lockPathOf(form.document->bankPath()), owner));
        EXPECT_EQ(owner.user == QStringLiteral("李老师"), !c.ours);
    }
}

TEST(BankLockWindowTest, CancelShowsTheSelectionAgain) {
    ScopedWorkDir dir;
    WriteBank({u"一"});
    LockedByAnother();
    DialogRecorder dialogs;
    dialogs.setNextAnswer(Answer::Cancel);
    dialogs.setNextAnswer(Answer::No);  // the second time: 仍然打开
    int selections = 0;
    std::function<void(QDialog*)> open = [&](QDialog* d) {
        ++selections;
        if (selections == 1) WhenModalShown(open);
        qobject_cast<TForm2*>(d)->Button1->click();
    };
    WhenModalShown(open);
    TForm1 form;
    form.FormCreate();
    EXPECT_EQ(selections, 2);
    EXPECT_EQ(dialogs.texts().size(), 2);
    EXPECT_EQ(form.questionModel->rowCount(), 1);
}

TEST(BankLockWindowTest, AReadOnlyBankIsSavedOnlyElsewhere) {
    ScopedWorkDir dir;
    WriteBank({u"一"});
    const std::string before = ReadBytes("b.tiku");
    LockedByAnother();
    DialogRecorder dialogs;
    dialogs.setNextAnswer(Answer::Yes);  // 只读打开
    TForm1 form;
    StartUp(form);
    form.AddQuestion(Question("新"));

    dialogs.clear();
    dialogs.setNextAnswer(false);  // no 另存为…
    EXPECT_FALSE(form.SaveList());
    EXPECT_EQ(ReadBytes("b.tiku"), before);

    form.saveAsPath = [] { return Here() + QStringLiteral("/mine"); };
    dialogs.setNextAnswer(true);
    EXPECT_TRUE(form.SaveList());
    EXPECT_EQ(ReadBytes("b.tiku"), before);
    EXPECT_EQ(form.document->bankFile(), QStringLiteral("mine.tiku"));
    EXPECT_FALSE(form.windowTitle().contains(QStringLiteral("[只读]")));
    EXPECT_TRUE(form.document->holdsLock());
    QuestionList saved;
    LoadBankQuestions(u"mine.tiku", saved);
    EXPECT_EQ(saved.size(), 2u);
}

// Another editor saved first: 覆盖, 另存为… or 取消, nothing written before.
TEST(ChangedOnDiskWindowTest, ASaveAsksBeforeReplacingWhatSomeoneElseSaved) {
    struct Case {
        const char* what;
        Answer answer;
        bool saved;
        std::size_t inBank;  // questions in b.tiku afterwards
    };
    const Case cases[] = {
        {"覆盖", Answer::Yes, true, 2},
        {"另存为…", Answer::No, true, 3},
        {"取消", Answer::Cancel, false, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScopedWorkDir dir;
        WriteBank({u"一"});
        DialogRecorder dialogs;
        TForm1 form;
        StartUp(form);
        form.document->setWatchingDisk(false);  // the save's own check only
        form.AddQuestion(Question("这里的"));
        WriteBank({u"一", u"那边的", u"那边的二"});
        const std::string theirs = ReadBytes("b.tiku");
        form.saveAsPath = [] { return Here() + QStringLiteral("/elsewhere.tiku"); };
        dialogs.setNextAnswer(c.answer);
        EXPECT_EQ(form.SaveList(), c.saved);
        ASSERT_EQ(dialogs.texts().size(), 1);
        EXPECT_TRUE(dialogs.texts()[0].contains(QStringLiteral("改动")));
        QuestionList bank;
        LoadBankQuestions(u"b.tiku", bank);
        EXPECT_EQ(bank.size(), c.inBank);
        if (c.answer != Answer::Yes) {
            EXPECT_EQ(ReadBytes("b.tiku"), theirs);
        }
        EXPECT_EQ(std::filesystem::exists("elsewhere.tiku"), c.answer == Answer::No);
        EXPECT_EQ(form.undoStack->isClean(), c.saved);
    }
}

TEST(ChangedOnDiskWindowTest, AnUneditedListIsReadAgainAndAnEditedOneAsks) {
    ScopedWorkDir dir;
    WriteBank({u"一"});
    DialogRecorder dialogs;
    TForm1 form;
    StartUp(form);

    WriteBank({u"一", u"外面加的"});
    QTRY_COMPARE_WITH_TIMEOUT(form.questionModel->rowCount(), 2, 5000);
    EXPECT_TRUE(dialogs.texts().isEmpty());
    EXPECT_TRUE(form.statusBar()->currentMessage().contains(QStringLiteral("重新载入")));

    form.AddQuestion(Question("我的"));
    dialogs.setNextAnswer(Answer::No);  // 保留我的改动
    WriteBank({u"一", u"外面加的", u"又加的"});
    QTRY_COMPARE_WITH_TIMEOUT(dialogs.texts().size(), 1, 5000);
    EXPECT_EQ(Column(form, 2), QStringList({"一", "外面加的", "我的"}));

    dialogs.setNextAnswer(Answer::Yes);  // 重新载入
    WriteBank({u"最后"});
    QTRY_COMPARE_WITH_TIMEOUT(dialogs.texts().size(), 2, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(Column(form, 2), QStringList({"最后"}), 5000);
    EXPECT_TRUE(form.undoStack->isClean());
}

// After a crash the next start offers what was not saved; 否 at the close
// question drops it.
TEST(RecoveryWindowTest, UnsavedChangesComeBackAfterACrash) {
    ScopedWorkDir dir;
    WriteBank({u"一", u"二"});
    {
        DialogRecorder dialogs;
        auto form = std::make_unique<TForm1>();
        StartUp(*form);
        form->document->setRecoveryDelay(20);
        form->AddQuestion(Question("崩溃前写的"));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(form->document->recoveryPath()), 5000);
        // The process dies: nothing is asked, nothing saved.
    }
    for (Answer answer : {Answer::No, Answer::Yes}) {
        DialogRecorder dialogs;
        dialogs.setNextAnswer(answer);
        TForm1 form;
        StartUp(form);
        if (answer == Answer::No) {
            // 不恢复: only a later crash could offer it again, and there was none.
            EXPECT_EQ(dialogs.texts().size(), 1);
            EXPECT_EQ(form.questionModel->rowCount(), 2);
            EXPECT_FALSE(QFile::exists(form.document->recoveryPath()));
            // Made again for the next round.
            form.document->setRecoveryDelay(20);
            form.AddQuestion(Question("崩溃前写的"));
            QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(form.document->recoveryPath()), 5000);
            continue;
        }
        ASSERT_EQ(dialogs.texts().size(), 1);
        EXPECT_TRUE(dialogs.texts()[0].contains(QStringLiteral("新增 1 道题"))) << dialogs.texts()[0].toStdString();
        EXPECT_EQ(Column(form, 2), QStringList({"一", "二", "崩溃前写的"}));
        EXPECT_FALSE(form.undoStack->isClean());
        EXPECT_EQ(form.undoStack->count(), 1);

        // 否 at the close question: the changes and their recovery file go.
        form.show();
        dialogs.setNextAnswer(Answer::No);
        EXPECT_TRUE(form.close());
        EXPECT_FALSE(QFile::exists(form.document->recoveryPath()));
    }
}

// Two editors, two recovery files. A running editor's file is its unsaved
// work: neither offered nor removed. One left by an editor that is gone is
// offered, newest first, also while the bank is open elsewhere.
TEST(RecoveryWindowTest, OnlyTheFilesOfEditorsThatAreGoneAreOffered) {
    ScopedWorkDir dir;
    WriteBank({u"一"});
    QString own;
    {
        BankDocument other;
        other.open(BankSelection{Here(), QStringLiteral("b.tiku"), {}, true});
        other.addQuestion(Question("那边没保存的"));
        ASSERT_TRUE(other.writeRecovery());
        own = other.recoveryPath();
    }
    // Renamed as editors name theirs: one still running (process 1, as it
    // started), one gone.
    const QString folder = QFileInfo(own).path();
    QString host = QFileInfo(own).fileName().mid(9);
    host.chop(5);
    host = host.section(QLatin1Char('-'), 0, -3);
    QFile stat1(QStringLiteral("/proc/1/stat"));
    ASSERT_TRUE(stat1.open(QIODevice::ReadOnly));
    const QString line = QString::fromUtf8(stat1.readAll());
    const QString started = line.mid(line.lastIndexOf(QLatin1Char(')')) + 2).split(QLatin1Char(' ')).value(19);
    const QString live = folder + QStringLiteral("/recovery-%1-1-%2.tiku").arg(host, started);
    const QString gone = folder + QStringLiteral("/recovery-%1-99999999-7.tiku").arg(host);
    ASSERT_TRUE(QFile::copy(own, live));
    ASSERT_TRUE(QFile::rename(own, gone));
    LockedByAnother();
    DialogRecorder dialogs;
    dialogs.setNextAnswer(Answer::No);      // 仍然打开
    dialogs.setNextAnswer(Answer::Yes);     // 恢复
    TForm1 form;
    StartUp(form);
    ASSERT_EQ(dialogs.texts().size(), 2);  // the lock's question, one offer
    EXPECT_TRUE(dialogs.texts()[1].contains(QStringLiteral("新增 1 道题"))) << dialogs.texts()[1].toStdString();
    EXPECT_EQ(Column(form, 2), QStringList({"一", "那边没保存的"}));
    EXPECT_TRUE(QFile::exists(live));
    // Taken over: this editor's own file now.
    EXPECT_FALSE(QFile::exists(gone));
    EXPECT_TRUE(QFile::exists(form.document->recoveryPath()));
}

// The bank deleted, damaged or replaced by a folder while open: the list
// stays, unsaved, and a bar above it says what happened; 保存 writes it back.
TEST(ChangedOnDiskWindowTest, ABankThatNoLongerReadsWholeIsNotReadAgain) {
    struct Case {
        const char* what;
        std::function<void()> change;
        const char* said;
        bool savesThere;
    };
    const Case cases[] = {
        {"deleted", [] { std::filesystem::remove("b.tiku"); }, "删除", true},
        {"damaged", [] { std::filesystem::resize_file("b.tiku", kRecordSize + 10); }, "损坏", true},
        {"a folder",
         [] {
             std::filesystem::remove("b.tiku");
             std::filesystem::create_directory("b.tiku");
         },
         "文件夹", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScopedWorkDir dir;
        WriteBank({u"一", u"二"});
        DialogRecorder dialogs;
        TForm1 form;
        StartUp(form);
        form.show();
        const QRect listBefore = form.lv1->geometry();
        c.change();
        const auto barText = [&form] {
            const auto* label = form.findChild<QLabel*>(QStringLiteral("diskBarText"));
            return label && label->isVisible() ? label->text() : QString();
        };
        QTRY_VERIFY_WITH_TIMEOUT(barText().contains(QString::fromUtf8(c.said)), 5000);
        const QString text = barText();
        const auto* bar = form.findChild<QWidget*>(QStringLiteral("diskBar"));
        EXPECT_TRUE(dialogs.texts().isEmpty());  // no box over the author's work
        EXPECT_EQ(Column(form, 2), QStringList({"一", "二"}));
        EXPECT_FALSE(form.undoStack->isClean());
        EXPECT_EQ(form.lv1->y(), listBefore.y() + bar->height());
        if (!c.savesThere) continue;
        EXPECT_TRUE(text.contains(QStringLiteral("保存")));
        ASSERT_TRUE(form.SaveList());
        EXPECT_TRUE(dialogs.texts().isEmpty());
        QuestionList bank;
        EXPECT_EQ(LoadBankQuestions(u"b.tiku", bank).status, LoadStatus::Ok);
        EXPECT_EQ(bank.size(), 2u);
        EXPECT_FALSE(bar->isVisible());
        EXPECT_EQ(form.lv1->geometry(), listBefore);
    }
}
