// The main window and the bank selection at start: the states start-up
// leaves, the list, deleting, saving, closing, and the related-questions dialog.
#include "bank/bank_file.h"
#include "entry/Formtianjia.h"
#include "mainwindow/Unit1.h"
#include "document/question_model.h"
#include "modal.h"
#include "platform/dialogs.h"
#include "platform/filesystem.h"
#include "platform/process.h"
#include "platform/text_codec.h"
#include "related/Unit3.h"
#include "selection/Daoru.h"
#include "selection/Unit2.h"
#include "list_support.h"
#include "test_support.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTreeView>

#include <sys/stat.h>

#include <functional>
#include <optional>

using platform::DialogKind;
using platform::DialogRecorder;
using testing_support::Column;
using testing_support::Question;
using testing_support::ReadBytes;
using testing_support::ScopedWorkDir;
using testing_support::WhenModalShown;
using testing_support::WriteBytes;

namespace {

// ASSERT_TRUE returns only from this helper, so a failed write marks the test as failed but the
// calling test still runs on. The asserts placed in dialog callbacks further down behave the same
// way: they leave the callback, not the test.
void WriteBank(const std::u16string& name, const std::u16string& unit, const std::vector<BankRow>& rows) {
    ASSERT_TRUE(SaveBankFile(name, unit, rows).ok);
}

// Rows keep the order of the ids given. The content repeats the id ("题5" for 5), so a row can be
// recognised from either column, and answer 2 is the one the list shows as "B".
std::vector<BankRow> NumberedRows(std::initializer_list<std::int32_t> ids) {
    std::vector<BankRow> rows;
    for (std::int32_t id : ids)
        rows.push_back({id, u"单元", u"题" + platform::FromUtf8(std::to_string(id)), 2, u"解析", u""});
    return rows;
}

// Runs start-up, doing `choose` in the bank selection dialog.
void StartUp(TForm1& form, std::function<void(TForm2*)> choose) {
    // The hook has to be in place before FormCreate is called, because FormCreate runs the
    // selection dialog modally and comes back only when that dialog has closed. `choose` therefore
    // has to end in something that closes it, such as opening a bank or creating a unit.
    WhenModalShown([choose](QDialog* d) { choose(qobject_cast<TForm2*>(d)); });
    form.FormCreate();
}

// Nothing is picked in the combo box first: the dialog preselects entry 0, so with a single bank
// in the working directory this opens that bank.
void OpenFirst(TForm2* d) { d->Button1->click(); }

// A refused name leaves the dialog open, so a test may call this several times on one dialog, or
// click another button after it.
void CreateUnit(TForm2* d, const QString& name) {
    d->edt1->setText(name);
    d->Button2->click();
}

}  // namespace

// ---- Start-up and the bank selection dialog --------------------------------

TEST(StartUpTest, OpensTheChosenBankInFileOrder) {
    ScopedWorkDir dir;
    // The ids are neither ascending nor descending, so a list that sorted its rows instead of
    // keeping file order would fail the column checks.
    std::vector<BankRow> rows = NumberedRows({5, 2, 9});
    rows[1].answer = 9;  // outside 1..6: an empty answer cell
    rows[2].answer = 6;
    rows[2].picture = u"第一单元\\1.bmp";
    WriteBank(u"第一单元.tiku", u"第一单元", rows);
    DialogRecorder dialogs;
    TForm1 form;
    StartUp(form, OpenFirst);

    EXPECT_EQ(form.document->bankFile(), "第一单元.tiku");
    EXPECT_EQ(form.document->unitDir(), "第一单元");
    EXPECT_TRUE(form.document->readsBank());
    EXPECT_TRUE(form.watchClip);
    EXPECT_EQ(form.selIndex, 0);
    EXPECT_EQ(Column(form, 0), QStringList({"5", "2", "9"}));
    EXPECT_EQ(Column(form, 1), QStringList({"单元", "单元", "单元"}));
    EXPECT_EQ(Column(form, 2), QStringList({"题5", "题2", "题9"}));
    // Answer codes become captions row by row: 2 gives "B", 9 lies outside the range and gives an
    // empty cell, and 6 gives "对".
    EXPECT_EQ(Column(form, 3), QStringList({"B", "", "对"}));
    EXPECT_EQ(Column(form, 4), QStringList({"解析", "解析", "解析"}));
    EXPECT_EQ(Column(form, 5), QStringList({"", "", "第一单元\\1.bmp"}));
    EXPECT_TRUE(dialogs.shown().empty());
}

TEST(StartUpTest, ListsEveryBankOfTheWorkingDirectoryFirstSelected) {
    ScopedWorkDir dir;
    // Empty files are enough here, since the listing goes by the file name and does not need a
    // readable bank. c.txt is there to be left out.
    WriteBytes("a.tiku", "");
    WriteBytes("b.tiku", "");
    WriteBytes("c.txt", "");
    TForm1 form;
    // Built directly rather than through StartUp, so no modal loop runs and the combo box can be
    // inspected at leisure.
    TForm2 dialog(&form, form.document->folder());
    ASSERT_EQ(dialog.cbb1->count(), 2);
    EXPECT_EQ(dialog.cbb1->currentIndex(), 0);
    QStringList names = {dialog.cbb1->itemText(0), dialog.cbb1->itemText(1)};
    // Sorted before comparing, so the test does not depend on the order in which the folder's
    // entries are listed; only the preselected index is fixed.
    names.sort();
    EXPECT_EQ(names, QStringList({"a.tiku", "b.tiku"}));
    EXPECT_FALSE(dialog.cbb1->isEditable());
}

// With no bank listed, "打开" says what to do and the dialog stays open.
TEST(StartUpTest, OpenWithNoBankListedAsksForOneAndStaysOpen) {
    ScopedWorkDir dir;
    DialogRecorder dialogs;
    TForm1 form;
    // The callback runs while FormCreate is still waiting for the dialog, which lets it check the
    // half-finished state: the message has been shown, yet the dialog is visible, has no result
    // and has given the document no bank name.
    StartUp(form, [&](TForm2* d) {
        EXPECT_EQ(Form2, d);  // the dialog's global, while it lives
        EXPECT_EQ(d->cbb1->count(), 0);
        d->Button1->click();
        EXPECT_TRUE(d->isVisible());
        EXPECT_EQ(d->result(), 0);
        EXPECT_EQ(form.document->bankFile(), "");
        ASSERT_EQ(dialogs.shown().size(), 1u);
        EXPECT_TRUE(dialogs.shown()[0].text.contains("创建新单元"));
        // Creating a unit is the way out when no bank is listed. It closes the dialog, and only
        // then does StartUp return.
        CreateUnit(d, "新");
    });
    EXPECT_EQ(form.document->bankFile(), "新.tiku");
    EXPECT_EQ(Form2, nullptr);  // released when it closed
    EXPECT_EQ(dialogs.shown().size(), 1u);
}

// A bank that is there but can't be read is named with the reason, and no
// save of the session touches it: the questions go to a new file, named.
TEST(StartUpTest, ABankThatCanNotBeReadIsNeverOverwritten) {
    namespace fs = std::filesystem;
    // `make` puts the obstacle at 坏.tiku by a relative path, so it may only run once the case's
    // ScopedWorkDir exists.
    struct Case {
        const char* what;
        bool needsNonRoot;
        std::function<void()> make;
    };
    // Three records' worth of zero bytes plus a text tail: content that a save would not
    // reproduce, so an overwrite shows up in the comparison at the end.
    const std::string locked = std::string(3 * 2252, '\0') + "locked";
    const Case cases[] = {
        {"a folder", false, [] { fs::create_directory("坏.tiku"); }},
        {"a device", false, [] { fs::create_symlink("/dev/null", "坏.tiku"); }},
        {"a link to nothing", false, [] { fs::create_symlink("missing/x.tiku", "坏.tiku"); }},
        {"a link to itself", false, [] { fs::create_symlink("坏.tiku", "坏.tiku"); }},
        {"no read permission", true,
         [&] {
             WriteBytes("坏.tiku", locked);
             // Mode 0200 lets the owner write but not read. Opening fails while a plain overwrite
             // would still succeed, which is the situation this test guards against.
             chmod("坏.tiku", 0200);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Root can read a file whatever its permission bits say, so this case would not produce an
        // unreadable bank.
        if (c.needsNonRoot && testing_support::RunningAsRoot()) continue;
        ScopedWorkDir dir;
        c.make();
        // symlink_status looks at the link itself. Following it would report the device for the
        // /dev/null link and nothing usable for the link to nothing or to itself, and a link
        // replaced by a regular file could go unnoticed.
        const fs::file_status before = fs::symlink_status("坏.tiku");
        DialogRecorder dialogs;
        {
            TForm1 form;
            StartUp(form, OpenFirst);
            ASSERT_EQ(dialogs.shown().size(), 1u);
            EXPECT_TRUE(dialogs.shown()[0].text.contains("“坏.tiku”无法读取：")) << dialogs.shown()[0].text.toStdString();
            EXPECT_EQ(form.questionModel->rowCount(), 0);

            form.AddQuestion(Question("新写的题"));
            // The first save cannot use the name that was opened, so it picks 坏-1.tiku and says so
            // in the second message. From then on the session stays with that file.
            form.saveClick();
            ASSERT_EQ(dialogs.shown().size(), 2u);
            EXPECT_TRUE(dialogs.shown()[1].text.contains("“坏-1.tiku”")) << dialogs.shown()[1].text.toStdString();
            form.AddQuestion(Question("又一道"));
            form.show();
            dialogs.setNextAnswer(true);
            EXPECT_TRUE(form.close());  // the next save goes to the same new file, without a word
            // The third entry is the save question asked by close(). A fourth would mean that the
            // second save had announced the file name again.
            EXPECT_EQ(dialogs.shown().size(), 3u);
        }
        EXPECT_EQ(fs::symlink_status("坏.tiku").type(), before.type());
        // `before` describes the entry itself, so among these cases this holds only for the file
        // without read permission. Its mode has to be widened first, or the test could not read it
        // back.
        if (fs::is_regular_file(before)) {
            chmod("坏.tiku", 0600);
            EXPECT_TRUE(ReadBytes("坏.tiku") == locked);
        }
        // Writing through the link to missing/x.tiku would need that folder, so its absence shows
        // that the save did not follow the link.
        EXPECT_FALSE(fs::exists("missing"));
        auto records = std::make_unique<TK_RECORD[]>(BANK_CAPACITY);
        const LoadResult saved = LoadBankFile(u"坏-1.tiku", records.get());
        ASSERT_EQ(saved.status, LoadStatus::Ok);
        ASSERT_EQ(saved.count, 2);
        // Record 0 is the header, so the questions start at index 1.
        EXPECT_EQ(FieldText(records[1].content), u"新写的题");
        EXPECT_EQ(FieldText(records[2].content), u"又一道");
    }
}

// A bank in a read-only folder is said to be so when it opens, in the
// author's words, and 另存为 is offered then, not after a failed save.
TEST(StartUpTest, ABankInAReadOnlyFolderOpensReadOnlyAndOffersSaveAsAtOnce) {
    namespace fs = std::filesystem;
    ScopedWorkDir dir;
    fs::create_directory("ro");
    fs::create_directory("rw");
    WriteBank(u"ro/b.tiku", u"b", NumberedRows({1, 2}));
    const std::string before = ReadBytes("ro/b.tiku");
    chmod("ro", 0555);
    const QString here = QString::fromStdString(dir.path().string());
    // Declining comes first on purpose: rw/c.tiku must not exist after that pass, and it would if
    // the accepting pass had already written it.
    for (const bool saveElsewhere : {false, true}) {
        SCOPED_TRACE(saveElsewhere);
        DialogRecorder dialogs;
        dialogs.setNextAnswer(saveElsewhere);
        {
            TForm1 form;
            // Stands in for the file chooser. It has to be set before FormCreate, because the
            // offer to save elsewhere is made during that call.
            form.saveAsPath = [&] { return here + QStringLiteral("/rw/c.tiku"); };
            // Given a path, FormCreate opens that bank directly, so no selection dialog has to be
            // answered here.
            form.FormCreate(here + QStringLiteral("/ro/b.tiku"));
            ASSERT_EQ(dialogs.shown().size(), 1u);
            const QString said = dialogs.shown()[0].text;
            EXPECT_TRUE(said.contains(QStringLiteral("只读")) && said.contains(QStringLiteral("另存为"))) << said.toStdString();
            EXPECT_EQ(form.questionModel->rowCount(), 2);
            // Accepting moves the document over to c.tiku, which is writable, so both the
            // read-only state and its mark in the title go away. Declining keeps b.tiku open with
            // both.
            EXPECT_EQ(form.document->isReadOnly(), !saveElsewhere);
            EXPECT_EQ(form.windowTitle().contains(QStringLiteral("只读")), !saveElsewhere);
            EXPECT_EQ(form.document->bankFile(), saveElsewhere ? QStringLiteral("c.tiku") : QStringLiteral("b.tiku"));
        }
        EXPECT_EQ(fs::exists("rw/c.tiku"), saveElsewhere);
    }
    auto records = std::make_unique<TK_RECORD[]>(BANK_CAPACITY);
    EXPECT_EQ(LoadBankFile(u"rw/c.tiku", records.get()).count, 2);
    // Nothing inside a folder without write permission can be deleted, so the bit is restored once
    // the checks that depend on it are done.
    chmod("ro", 0755);
    EXPECT_EQ(ReadBytes("ro/b.tiku"), before);
}

// A bank that is not there shows just its name, and the first save writes it.
TEST(StartUpTest, AMissingBankShowsItsNameAndIsWrittenAtTheFirstSave) {
    ScopedWorkDir dir;
    WriteBank(u"gone.tiku", u"gone", NumberedRows({1}));
    DialogRecorder dialogs;
    TForm1 form;
    StartUp(form, [](TForm2* d) {
        std::filesystem::remove("gone.tiku");  // between the listing and "打开"
        d->Button1->click();
    });
    EXPECT_EQ(dialogs.texts(), QStringList({"gone.tiku"}));
    form.AddQuestion(Question("q"));
    form.saveClick();
    EXPECT_EQ(dialogs.texts().size(), 1);
    // Header, one question and trailer, 2252 bytes each. The question the bank held before it was
    // removed is not in the new file.
    EXPECT_EQ(ReadBytes("gone.tiku").size(), 3u * 2252);
}

TEST(StartUpTest, ABankWithAGbkNameIsShownDecodedAndOpenedAndSavedByItsName) {
    ScopedWorkDir dir;
    const std::string gbkName = platform::ToGbk(u"第一单元") + ".tiku";  // unpacked from an archive made on Windows
    // The name is carried as UTF-16 but has to turn back into exactly these GBK bytes on disk; the
    // directory listing at the end of the test checks that round trip.
    WriteBank(platform::NameFromNative(gbkName), u"第一单元", NumberedRows({1, 2}));
    DialogRecorder dialogs;
    TForm1 form;
    StartUp(form, [](TForm2* d) {
        EXPECT_EQ(d->cbb1->currentText(), "第一单元.tiku");
        d->Button1->click();
    });
    EXPECT_EQ(form.questionModel->rowCount(), 2);
    EXPECT_TRUE(form.SaveList());
    EXPECT_TRUE(dialogs.shown().empty());
    // Saved in place, no second bank beside it (the backup folder and the
    // lock, named by the same bytes, aside).
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(".")) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    // std::string compares bytes as unsigned values, so the two names starting with a dot sort
    // ahead of the bank, whose first byte is a GBK lead byte above 0x7F.
    EXPECT_EQ(names, (std::vector<std::string>{".tiku-backups", "." + gbkName + ".lock", gbkName}));
}

TEST(StartUpTest, NewUnitCreatesTheFolderAndStartsEmpty) {
    ScopedWorkDir dir;
    WriteBank(u"old.tiku", u"old", NumberedRows({1}));
    DialogRecorder dialogs;
    TForm1 form;
    StartUp(form, [](TForm2* d) { CreateUnit(d, "第二单元"); });
    EXPECT_TRUE(std::filesystem::is_directory("第二单元"));
    // Only the folder is made at this point. The bank file appears with the first save, and
    // readsBank() is false because there is nothing to load yet.
    EXPECT_FALSE(std::filesystem::exists("第二单元.tiku"));
    EXPECT_EQ(form.document->unitDir(), "第二单元");
    EXPECT_EQ(form.document->bankFile(), "第二单元.tiku");
    EXPECT_FALSE(form.document->readsBank());
    EXPECT_EQ(form.questionModel->rowCount(), 0);
    EXPECT_TRUE(dialogs.shown().empty());
}

TEST(StartUpTest, NewUnitMessagesKeepTheDialogOpen) {
    ScopedWorkDir dir;
    std::filesystem::create_directory("有了");
    WriteBank(u"同名.tiku", u"同名", NumberedRows({1, 2}));
    DialogRecorder dialogs;
    TForm1 form;
    TForm2 d(&form, form.document->folder());

    CreateUnit(&d, "有了");
    CreateUnit(&d, "有了");
    CreateUnit(&d, "");
    CreateUnit(&d, "同名");  // folder new, bank file exists
    EXPECT_TRUE(std::filesystem::is_directory("同名"));
    CreateUnit(&d, "同名");  // now the folder exists too
    // Traced in order: 有了 exists as a folder, so it fails twice; the empty name leaves nothing in
    // front of 文件夹; 同名 gets its folder first and is then stopped by the existing bank file; the
    // second 同名 already fails at the folder that the first one left behind.
    EXPECT_EQ(dialogs.texts(), QStringList({"有了文件夹创建失败,修改单元名重试", "有了文件夹创建失败,修改单元名重试",
                                            "文件夹创建失败,修改单元名重试", "单元名已经存在，请输入新建的单元名",
                                            "同名文件夹创建失败,修改单元名重试"}));
    EXPECT_EQ(d.result(), 0);  // never closed
}

// The header holds the unit folder name in 29 bytes of GBK: a name that
// does not fit whole creates nothing.
TEST(StartUpTest, UnitNamesTheBankCanNotHoldAreRefused) {
    struct Case {
        QString name;
        bool accepted;
    };
    // A Chinese character takes two bytes in GBK and an ASCII letter one: 14 × 2 + 1 = 29 just
    // fits, while 15 × 2 and 30 × 1 are one byte too long. The last two names are short but hold
    // characters GBK lacks.
    const Case cases[] = {
        {QString(14, QChar(u'单')) + "x", true},  // 29 bytes
        {QString(15, QChar(u'单')), false},       // 30 bytes
        {QString(30, QChar('u')), false},
        {"x²", false},
        {"题😀", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        ScopedWorkDir dir;
        DialogRecorder dialogs;
        TForm1 form;
        TForm2 d(&form, form.document->folder());
        CreateUnit(&d, c.name);
        EXPECT_EQ(std::filesystem::exists(c.name.toStdString()), c.accepted);
        EXPECT_EQ(d.result() == QDialog::Accepted, c.accepted);
        if (c.accepted) {
            EXPECT_TRUE(dialogs.shown().empty());
        } else {
            ASSERT_EQ(dialogs.shown().size(), 1u);
            EXPECT_TRUE(dialogs.shown()[0].text.contains(c.name));
            EXPECT_TRUE(form.document->bankFile().isEmpty());
            // Refusal has to come before anything is created; a check made after creating the
            // folder would leave it behind here.
            EXPECT_TRUE(std::filesystem::is_empty("."));
        }
    }
}

TEST(StartUpTest, OpeningAfterAnExistingUnitNameLoadsTheBank) {
    // "单元名已经存在…" leaves loadBank false; a bank opened afterwards must
    // still be read, or the next save would replace it with an empty list.
    ScopedWorkDir dir;
    WriteBank(u"同名.tiku", u"同名", NumberedRows({1, 2}));
    DialogRecorder dialogs;
    TForm1 form;
    StartUp(form, [](TForm2* d) {
        // This creates the folder, meets the existing bank file and leaves the dialog open with
        // its message. The click that follows then opens the bank that was listed from the start.
        CreateUnit(d, "同名");
        d->Button1->click();
    });
    EXPECT_TRUE(form.document->readsBank());
    EXPECT_EQ(form.document->bankFile(), "同名.tiku");
    EXPECT_EQ(form.questionModel->rowCount(), 2);
}

TEST(StartUpTest, QuitEndsTheProcessWithStatusZero) {
    ScopedWorkDir dir;
    int status = -1;
    // The handler takes the place of ending the process, which would otherwise take the test run
    // with it. Status starts at -1 so that a 0 can only have come from the handler.
    platform::SetEndProcessHandler([&](int s) { status = s; });
    TForm1 form;
    TForm2 d(&form, form.document->folder());
    d.Button3->click();
    // Removed before the test returns, because the handler holds a reference to the local
    // `status`.
    platform::SetEndProcessHandler({});
    EXPECT_EQ(status, 0);
}

TEST(StartUpTest, SelectionDialogCannotBeClosedWithoutAChoice) {
    ScopedWorkDir dir;
    TForm1 form;
    TForm2 d(&form, form.document->folder());
    d.show();
    // Both ways out are tried: reject(), which Escape leads to, and close(), as from the title
    // bar. The window has to survive the two of them.
    d.reject();
    EXPECT_FALSE(d.close());
    EXPECT_TRUE(d.isVisible());
    EXPECT_EQ(d.windowTitle(), "选择题库");
}

TEST(StartUpTest, DamagedBankIsReadAsFarAsItGoesAndReported) {
    ScopedWorkDir dir;
    WriteBank(u"d.tiku", u"d", NumberedRows({1, 2, 3}));
    std::string bytes = ReadBytes("d.tiku");
    // The full file has five records, 11260 bytes. Cutting it to 6856 leaves the header, questions
    // 1 and 2, and 100 bytes of question 3, which must not turn into a row.
    bytes.resize(2252 * 3 + 100);  // header, two whole questions, a piece of the third
    WriteBytes("d.tiku", bytes);
    DialogRecorder dialogs;
    TForm1 form;
    StartUp(form, OpenFirst);
    EXPECT_EQ(Column(form, 0), QStringList({"1", "2"}));
    ASSERT_EQ(dialogs.shown().size(), 1u);
    EXPECT_TRUE(dialogs.shown()[0].text.contains("损坏"));
    EXPECT_TRUE(dialogs.shown()[0].text.contains("2"));
}

// ---- Ids, deleting ---------------------------------------------------------

TEST(ListTest, NewIdsFollowTheHighestIdSeen) {
    ScopedWorkDir dir;
    WriteBank(u"b.tiku", u"b", NumberedRows({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    {
        DialogRecorder dialogs;
        TForm1 form;
        StartUp(form, OpenFirst);
        // Row 9 is the tenth question, id 10. After it is deleted the new question still gets 11,
        // since an id handed out or loaded in this session is not used again.
        form.selIndex = 9;
        form.dele_buttClick();
        form.AddQuestion(Question("新"));
        EXPECT_EQ(Column(form, 0).last(), "11");
        // Keep only the deletion in the file.
        form.questionModel->removeQuestion(9);
        form.saveClick();
    }
    DialogRecorder dialogs;
    // The file now ends at id 9, and a fresh window knows only what it loads, so the next id is
    // 10. The highest id seen is kept per session and not in the bank.
    TForm1 again;
    StartUp(again, OpenFirst);
    again.AddQuestion(Question("再"));
    EXPECT_EQ(Column(again, 0).last(), "10");
}

TEST(ListTest, NewUnitHandsOutIdsFromOneWithTheBankFileAsUnit) {
    ScopedWorkDir dir;
    DialogRecorder dialogs;
    TForm1 form;
    StartUp(form, [](TForm2* d) { CreateUnit(d, "单元三"); });
    for (int answer : {1, 5, 6}) form.AddQuestion(Question("q", answer));
    EXPECT_EQ(Column(form, 0), QStringList({"1", "2", "3"}));
    // The unit cell of a new question takes the bank's file name with its extension, not the
    // folder name.
    EXPECT_EQ(Column(form, 1), QStringList({"单元三.tiku", "单元三.tiku", "单元三.tiku"}));
    EXPECT_EQ(Column(form, 3), QStringList({"A", "错", "对"}));
    EXPECT_EQ(form.curId, "3");
}

TEST(ListTest, DeleteTakesTheRowAtSelIndex) {
    ScopedWorkDir dir;
    WriteBank(u"b.tiku", u"b", NumberedRows({1, 2, 3, 4}));
    DialogRecorder dialogs;
    TForm1 form;
    StartUp(form, OpenFirst);

    form.dele_buttClick();  // nothing selected yet: the first row
    EXPECT_EQ(Column(form, 0), QStringList({"2", "3", "4"}));

    form.lv1->setCurrentIndex(form.questionModel->index(1, 0));  // as a click would
    EXPECT_EQ(form.selIndex, 1);
    EXPECT_EQ(form.curId, "3");
    form.dele_buttClick();
    // selIndex stays at 1 after a deletion. From 2, 3, 4 the first click removes 3, the second
    // removes 4, which has moved up to row 1, and then row 1 no longer exists.
    form.dele_buttClick();  // the row that moved into its place
    EXPECT_EQ(Column(form, 0), QStringList({"2"}));
    EXPECT_EQ(form.selIndex, 1);
    form.dele_buttClick();  // past the last row: nothing
    EXPECT_EQ(Column(form, 0), QStringList({"2"}));
    form.selIndex = 0;
    form.dele_buttClick();
    form.dele_buttClick();  // empty list: nothing
    EXPECT_EQ(form.questionModel->rowCount(), 0);
    EXPECT_TRUE(dialogs.shown().empty());
}

TEST(ListTest, RowsShowOneLineAndKeepTheirText) {
    ScopedWorkDir dir;
    TForm1 form;
    form.AddQuestion(Question("题干\r\n\r\nA. 一\nB. 二"));
    // Read through the view's own model, which is what the user sees: a run of line breaks becomes
    // one space. The question model still returns the text with its breaks, and the tooltip shows
    // it that way too.
    const QModelIndex cell = form.lv1->model()->index(0, 2);
    EXPECT_EQ(cell.data().toString(), "题干 A. 一 B. 二");
    EXPECT_EQ(cell.data(Qt::ToolTipRole).toString(), "题干\r\n\r\nA. 一\nB. 二");
    EXPECT_EQ(form.questionModel->text(0, 2), "题干\r\n\r\nA. 一\nB. 二");
}

TEST(ListTest, ColumnClickPutsTheCaptionInCurId) {
    ScopedWorkDir dir;
    TForm1 form;
    // Emitting the header's signal stands in for a mouse click. Afterwards curId holds a caption
    // instead of an id, a state N3Click has to cope with.
    emit form.lv1->header()->sectionClicked(3);
    EXPECT_EQ(form.curId, "答案");
}

// ---- Saving and closing ----------------------------------------------------

TEST(SaveTest, EmptyListWritesHeaderAndTrailer) {
    ScopedWorkDir dir;
    DialogRecorder dialogs;
    TForm1 form;
    StartUp(form, [](TForm2* d) { CreateUnit(d, "空"); });
    form.saveClick();
    // Two records of 2252 bytes, header and trailer, zero throughout except for the unit name.
    // That starts at offset 4 and takes two bytes in GBK, so the replacement keeps the length.
    std::string expected(4504, '\0');
    expected.replace(4, 2, platform::ToGbk(u"空"));
    EXPECT_TRUE(ReadBytes("空.tiku") == expected);
    EXPECT_TRUE(dialogs.shown().empty());
}

TEST(SaveTest, WritesRowsInListOrderAndReopensTheSame) {
    ScopedWorkDir dir;
    std::vector<BankRow> rows = NumberedRows({30, 4, 17});
    rows[0].answer = 0;  // shows empty, saved as A
    rows[1].answer = 5;
    WriteBank(u"b.tiku", u"b", rows);
    DialogRecorder dialogs;
    {
        TForm1 form;
        StartUp(form, OpenFirst);
        // `third` is a separate copy; the list changes only when replaceQuestion puts it back.
        StoredQuestion third = form.questionModel->question(2);
        third.answer = 9;  // any other code is A too
        form.questionModel->replaceQuestion(2, third);
        form.saveClick();
    }
    auto records = std::make_unique<TK_RECORD[]>(BANK_CAPACITY);
    const LoadResult loaded = LoadBankFile(u"b.tiku", records.get());
    ASSERT_EQ(loaded.count, 3);
    EXPECT_EQ(loaded.unitDir, u"b");
    // Codes 0 and 9 both come back as 1, while 5 is kept. The ids return in list order, unsorted.
    const std::int32_t ids[] = {30, 4, 17}, answers[] = {1, 5, 1};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(records[i + 1].id, ids[i]);
        EXPECT_EQ(records[i + 1].answer, answers[i]);
        EXPECT_EQ(FieldText(records[i + 1].content), rows[i].content);
    }
}

TEST(SaveTest, UnwritableTargetShowsErrorAndKeepsOldFileAndList) {
    ScopedWorkDir dir;
    WriteBank(u"b.tiku", u"b", NumberedRows({1, 2}));
    const std::string before = ReadBytes("b.tiku");
    DialogRecorder dialogs;
    TForm1 form;
    StartUp(form, OpenFirst);
    // A folder that does not exist makes the save fail for every user, root included, which taking
    // away permissions would not.
    form.document->setNames("no-such-folder/b.tiku", form.document->unitDir());
    form.dele_buttClick();
    form.saveClick();
    // "错误" and why.
    ASSERT_EQ(dialogs.texts().size(), 1);
    EXPECT_TRUE(dialogs.texts()[0].startsWith(QStringLiteral("错误："))) << dialogs.texts()[0].toStdString();
    EXPECT_EQ(Column(form, 0), QStringList({"2"}));
    EXPECT_EQ(ReadBytes("b.tiku"), before);
}

TEST(SaveTest, CutTextIsReportedOnceWithItsIds) {
    ScopedWorkDir dir;
    DialogRecorder dialogs;
    TForm1 form;
    // These 14 characters take 28 bytes and fit the 29 the header has for the folder name. With
    // ".tiku" added they come to 33, which is too long for a question's unit cell.
    StartUp(form, [](TForm2* d) { CreateUnit(d, "长单元名长单元名长单元名长单"); });
    form.AddQuestion(Question("短"));  // its unit cell (the bank file name) is cut quietly
    // 600 characters make 1200 bytes of GBK, more than the content field holds. The next question
    // does the same to the explanation with 1200 ASCII letters, so ids 2 and 3 are the ones
    // reported as cut.
    form.AddQuestion(Question(QString(600, QChar(u'题'))));
    STR_TK q = Question("x");
    q.explanation = QString(1200, QChar('e'));
    form.AddQuestion(q);
    form.AddQuestion(Question("10²"));  // characters GBK can't hold: told in the same message
    q = Question("好");
    q.explanation = "✓ 😀";
    form.AddQuestion(q);
    form.saveClick();
    ASSERT_EQ(dialogs.shown().size(), 1u);
    const QStringList lines = dialogs.shown()[0].text.split('\n');
    // One message with a line for each kind of loss: cut texts first, replaced characters second.
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].endsWith("：2、3")) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].endsWith("：4、5")) << lines[1].toStdString();

    // The substitution stays: the file format is GBK.
    auto records = std::make_unique<TK_RECORD[]>(BANK_CAPACITY);
    ASSERT_EQ(LoadBankFile(u"长单元名长单元名长单元名长单.tiku", records.get()).count, 5);
    EXPECT_EQ(FieldText(records[4].content), u"10?");
    // Each character GBK lacks becomes a single "?", including the emoji, which is two UTF-16
    // units long.
    EXPECT_EQ(FieldText(records[5].explanation), u"? ?");
}

TEST(CloseTest, AsksEveryTimeAndSavesOnYes) {
    ScopedWorkDir dir;
    WriteBank(u"b.tiku", u"b", NumberedRows({1, 2}));
    const std::string before = ReadBytes("b.tiku");
    DialogRecorder dialogs;
    TForm1 form;
    StartUp(form, OpenFirst);
    form.show();

    // Saving an unchanged bank gives the same bytes, so `before` still describes the file after
    // this click. The deletion that follows is what "No" must leave out of it.
    form.saveClick();
    form.dele_buttClick();
    dialogs.setNextAnswer(false);
    EXPECT_TRUE(form.close());  // No: the file stays as last saved
    EXPECT_EQ(ReadBytes("b.tiku"), before);
    ASSERT_EQ(dialogs.shown().size(), 1u);
    EXPECT_EQ(dialogs.shown()[0].kind, DialogKind::Question);
    EXPECT_EQ(dialogs.shown()[0].text, "文件没有保存，是否保存");
    EXPECT_EQ(dialogs.shown()[0].caption, "是否保存？");

    form.show();
    dialogs.setNextAnswer(true);
    EXPECT_TRUE(form.close());
    // Closing does not clear the list, so the second close still has the deletion to save: header,
    // one question and trailer.
    EXPECT_EQ(ReadBytes("b.tiku").size(), 3u * 2252);
}

// Cancel, Escape and the question's own close box keep the window open
// with nothing saved and nothing lost.
TEST(CloseTest, CancellingTheQuestionKeepsTheWindowAndTheWork) {
    struct Case {
        const char* what;
        std::function<void(QDialog*)> answer;  // on the real question box; none: Cancel recorded
    };
    const Case cases[] = {
        {"Cancel", nullptr},
        {"Escape", [](QDialog* box) { QTest::keyClick(box, Qt::Key_Escape); }},
        {"close box", [](QDialog* box) { box->close(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScopedWorkDir dir;
        WriteBank(u"b.tiku", u"b", NumberedRows({1, 2}));
        const std::string before = ReadBytes("b.tiku");
        TForm1 form;
        {
            // The recorder answers messages in place of real boxes, so it is confined to start-up.
            // Were it still alive at close(), Escape and the close box would have no real question
            // to act on.
            DialogRecorder start;
            StartUp(form, OpenFirst);
        }
        form.dele_buttClick();
        form.show();
        bool asked = false;
        std::optional<DialogRecorder> dialogs;
        if (c.answer) {
            WhenModalShown([&](QDialog* box) {
                asked = true;
                EXPECT_EQ(box->windowTitle(), "是否保存？");
                c.answer(box);
            });
        } else {
            dialogs.emplace();
            dialogs->setNextAnswer(platform::Answer::Cancel);
        }
        EXPECT_FALSE(form.close());
        EXPECT_TRUE(form.isVisible());
        if (c.answer) {
            EXPECT_TRUE(asked);
        } else {
            EXPECT_EQ(dialogs->texts(), QStringList({"文件没有保存，是否保存"}));
        }
        EXPECT_EQ(ReadBytes("b.tiku"), before);
        EXPECT_EQ(Column(form, 0), QStringList({"2"}));
        // Once the question has been cancelled, the window must still close normally on "No".
        DialogRecorder closing;
        closing.setNextAnswer(false);
        EXPECT_TRUE(form.close());
    }
}

TEST(CloseTest, FailedSaveKeepsTheWindowOpen) {
    ScopedWorkDir dir;
    DialogRecorder dialogs;
    TForm1 form;
    StartUp(form, [](TForm2* d) { CreateUnit(d, "u"); });
    // The unit was created properly; only the save target is moved to a folder that does not
    // exist, so answering Yes leads to a failing save.
    form.document->setNames("missing/u.tiku", form.document->unitDir());
    form.AddQuestion(Question("work"));
    form.show();
    dialogs.setNextAnswer(true);
    // close() is refused because the save failed, not because of the answer. Letting the window go
    // here would lose the only copy of the new question.
    EXPECT_FALSE(form.close());
    EXPECT_TRUE(form.isVisible());
    ASSERT_EQ(dialogs.texts().size(), 2);
    EXPECT_EQ(dialogs.texts()[0], QStringLiteral("文件没有保存，是否保存"));
    EXPECT_TRUE(dialogs.texts()[1].startsWith(QStringLiteral("错误："))) << dialogs.texts()[1].toStdString();
    EXPECT_EQ(form.questionModel->rowCount(), 1);
    dialogs.setNextAnswer(false);
    EXPECT_TRUE(form.close());
}

// ---- The related-questions dialog ------------------------------------------

TEST(RelatedTest, ShowsTheCurrentIdAndChangesNothing) {
    ScopedWorkDir dir;
    WriteBank(u"b.tiku", u"b", NumberedRows({17, 2}));
    const std::string before = ReadBytes("b.tiku");
    DialogRecorder dialogs;
    TForm1 form;
    StartUp(form, OpenFirst);
    // "-3" is a valid number and passes from curId into the field unchanged, although typing a
    // minus sign there is refused.
    for (const QString& id : {QString("17"), QString("-3")}) {
        form.curId = id;
        QString shown;
        WhenModalShown([&](QDialog* d) {
            auto* related = qobject_cast<TForm3*>(d);
            ASSERT_NE(related, nullptr);
            EXPECT_EQ(Form3, related);
            shown = related->edtaddid->text();
            EXPECT_EQ(related->windowTitle(), "关联体");
            EXPECT_EQ(related->lv1->model()->rowCount(), 0);
            related->btn1->click();
            related->close();
        });
        form.N3Click();
        EXPECT_EQ(shown, id);
        EXPECT_EQ(Form3, nullptr);  // released when it closed
        // The form is the dialog's parent, so a dialog that was merely hidden would still be found
        // here, and one more would pile up with each call.
        EXPECT_TRUE(form.findChildren<TForm3*>().isEmpty());
    }
    EXPECT_TRUE(form.findChildren<TForm2*>().isEmpty());  // the bank selection too
    form.saveClick();
    EXPECT_EQ(ReadBytes("b.tiku"), before);
    EXPECT_TRUE(dialogs.shown().empty());
}

TEST(RelatedTest, NonNumericCurIdReportsAnErrorAndOpensNothing) {
    ScopedWorkDir dir;
    DialogRecorder dialogs;
    TForm1 form;
    // Neither text is a number, and the list is empty, so there is no selected row to take an id
    // from. Each attempt ends in one message and leaves curId as it was.
    for (const QString& id : {QString(""), QString("答案")}) {
        form.curId = id;
        Form3 = nullptr;
        form.N3Click();
        EXPECT_EQ(Form3, nullptr);
        EXPECT_EQ(form.curId, id);
    }
    ASSERT_EQ(dialogs.shown().size(), 2u);
    EXPECT_EQ(dialogs.shown()[0].kind, DialogKind::Error);
}

// A click on a column title leaves its caption in curId: 添加关联 then
// takes the selected row's question.
TEST(RelatedTest, AfterAColumnClickTheSelectedRowsQuestionIsTaken) {
    ScopedWorkDir dir;
    WriteBank(u"b.tiku", u"b", NumberedRows({17, 2}));
    DialogRecorder dialogs;
    TForm1 form;
    StartUp(form, OpenFirst);
    // Row 1 holds id 2. The column click then overwrites curId with a caption, so the "2" shown by
    // the dialog can only come from the selected row.
    form.selectRow(1);
    form.lv1ColumnClick(2);
    QString shown;
    WhenModalShown([&](QDialog* d) {
        auto* related = qobject_cast<TForm3*>(d);
        ASSERT_NE(related, nullptr);
        shown = related->edtaddid->text();
        related->close();
    });
    form.N3Click();
    EXPECT_EQ(shown, "2");
    EXPECT_TRUE(dialogs.shown().empty());
}

TEST(RelatedTest, IdFieldAcceptsDigitsOnly) {
    ScopedWorkDir dir;
    TForm1 form;
    TForm3 related(&form, 5);
    // The dialog is constructed with an id, so the field is emptied first to leave only what the
    // typed keys put there.
    related.edtaddid->clear();
    QTest::keyClicks(related.edtaddid, "1a2-");
    EXPECT_EQ(related.edtaddid->text(), "12");
}

// ---- Where the windows open -------------------------------------------------

// Each window opens at its designed position where it fits on the screen's
// available area, and inside that area where it does not. Run once as it is
// and once more at a scale factor of 2, where none of them fits.
TEST(PlacementTest, EveryWindowOpensWhereDesignedOrInsideTheScreen) {
    ScopedWorkDir dir;
    DialogRecorder dialogs;
    TForm1 form;
    struct Case {
        const char* what;
        std::function<std::unique_ptr<QWidget>()> make;
        QPoint designed;
    };
    // A case without `make` uses the form itself. The others are created with the form as parent
    // and destroyed at the end of their own round, while the form lives on.
    const Case cases[] = {
        {"main window", nullptr, {183, 50}},
        {"bank selection", [&] { return std::make_unique<TForm2>(&form, form.document->folder()); }, {411, 250}},
        {"import", [&] { return std::make_unique<TFormDaoru>(&form); }, {309, 225}},
        {"entry", [&] { return std::make_unique<TTianjia>(&form, *form.document); }, {286, 129}},
    };
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<QWidget> owned = c.make ? c.make() : nullptr;
        QWidget* window = owned ? owned.get() : &form;
        window->show();
        // The frame includes the title bar and borders, so the whole window has to fit and not
        // just its contents.
        const QRect frame = window->frameGeometry();
        // Across and down alike: the designed place where the window fits
        // there, else inside the area, else (a window larger than the area)
        // at the area's start.
        const auto expectPlaced = [](int at, int length, int designed, int start, int room) {
            // For example, with start 0 and room 1024, a length of 800 designed at 183 ends at 983
            // and must stay there. A length of 900 would end at 1083, so it only has to lie
            // inside, and one of 1100 must begin at 0.
            if (designed >= start && designed + length <= start + room)
                EXPECT_EQ(at, designed);
            else if (length <= room)
                EXPECT_TRUE(at >= start && at + length <= start + room) << at;
            else
                EXPECT_EQ(at, start);
        };
        expectPlaced(frame.x(), frame.width(), c.designed.x(), area.x(), area.width());
        expectPlaced(frame.y(), frame.height(), c.designed.y(), area.y(), area.height());
        window->hide();
    }
}
