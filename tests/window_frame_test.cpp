// The window around the list: title and modified mark, status bar, picture
// pane, menus, growing and remembered size, switching banks, and the bank
// named on the command line.
#include "bank/bank_file.h"
#include "document/bank_document.h"
#include "document/question_model.h"
#include "entry/Formtianjia.h"
#include "entry/picture_preview.h"
#include "mainwindow/Unit1.h"
#include "mainwindow/picture_pane.h"
#include "modal.h"
#include "platform/dialogs.h"
#include "platform/process.h"
#include "selection/Unit2.h"
#include "list_support.h"
#include "test_support.h"

#include <QTreeView>
#include <QDir>
#include <QDockWidget>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QStatusBar>
#include <QTest>
#include <QUndoStack>

#include <filesystem>
#include <map>

using platform::Answer;
using platform::DialogRecorder;
using testing_support::Question;
using testing_support::ScopedWorkDir;
using testing_support::WhenModalShown;

namespace {

// The rows differ only in id. The ids are given by the caller, so a test can choose ones that
// don't match the row numbers.
std::vector<BankRow> Rows(std::initializer_list<std::int32_t> ids) {
    std::vector<BankRow> rows;
    for (std::int32_t id : ids) rows.push_back({id, u"u", u"题", 1, u"", u""});
    return rows;
}

void WriteBank(const std::filesystem::path& file, const std::vector<BankRow>& rows) {
    // A fatal assertion in a helper leaves only the helper: the failure is recorded, but the
    // calling test goes on.
    ASSERT_TRUE(SaveBankFile(file.u16string(), u"u", rows).ok);
}

// Asks the file itself, so the result doesn't depend on what a form holds in memory.
std::int32_t CountOnDisk(const std::filesystem::path& file) { return ProbeBankFile(file.u16string()).count; }

QString Title(const TForm1& form) {
    // The title as the desktop shows it: "[*]" becomes "*" while modified.
    QString title = form.windowTitle();
    return title.replace(QStringLiteral("[*]"), form.isWindowModified() ? QStringLiteral("*") : QString());
}

}  // namespace

TEST(WindowTitleTest, TitleNamesTheBankAndMarksChangesSinceTheLastSaveOrLoad) {
    ScopedWorkDir dir;
    DialogRecorder dialogs;
    WriteBank("示例单元.tiku", Rows({1, 2}));
    TForm1 form;
    form.FormCreate(QStringLiteral("示例单元.tiku"));
    EXPECT_EQ(form.windowTitle(), QStringLiteral("示例单元.tiku[*] — 添加题库"));

    // Each step works on the state the one before it left, so their order matters. The mark
    // follows the distance from the saved point, not whether something was ever changed: undoing
    // past the save sets it, and redoing back to the save clears it again.
    const std::pair<std::function<void()>, const char*> steps[] = {
        {[] {}, "示例单元.tiku — 添加题库"},
        {[&] { form.AddQuestion(Question("新题")); }, "示例单元.tiku* — 添加题库"},
        {[&] { form.undoStack->undo(); }, "示例单元.tiku — 添加题库"},
        {[&] { form.undoStack->redo(); }, "示例单元.tiku* — 添加题库"},
        {[&] { form.saveClick(); }, "示例单元.tiku — 添加题库"},
        {[&] { form.undoStack->undo(); }, "示例单元.tiku* — 添加题库"},  // past the save
        {[&] { form.undoStack->redo(); }, "示例单元.tiku — 添加题库"},
    };
    for (const auto& [step, title] : steps) {
        step();
        EXPECT_EQ(Title(form), QString::fromUtf8(title));
    }
    // Saving reports in the status bar. The recorder being empty shows that no message box came up
    // in any step.
    EXPECT_EQ(form.statusBar()->currentMessage(), "已保存");
    EXPECT_TRUE(dialogs.shown().empty());
}

TEST(StatusBarTest, CountAndSelectedIdFollowTheList) {
    ScopedWorkDir dir;
    DialogRecorder dialogs;
    // The ids are far from the row numbers 0 to 2, so a mix-up of id and row can't pass.
    WriteBank("b.tiku", Rows({10, 21, 32}));
    TForm1 form;
    form.FormCreate(QStringLiteral("b.tiku"));
    EXPECT_EQ(form.countLabel->text(), "共 3 道题");

    EXPECT_TRUE(form.goToId(21));
    EXPECT_EQ(form.currentRow(), 1);
    EXPECT_EQ(form.idLabel->text(), "题号 21");
    EXPECT_EQ(form.curId, "21");

    // An unknown id gives one message and a false result, and the selection stays on the row it
    // was on.
    EXPECT_FALSE(form.goToId(99));
    EXPECT_EQ(dialogs.texts(), QStringList{"没有题号为 99 的题目。"});
    EXPECT_EQ(form.currentRow(), 1);

    // The deletion takes the current row, id 21. Undo puts it back, and the label has to follow
    // both ways, 3 to 2 to 3.
    form.dele_buttClick();
    EXPECT_EQ(form.countLabel->text(), "共 2 道题");
    form.undoStack->undo();
    EXPECT_EQ(form.countLabel->text(), "共 3 道题");
}

TEST(PicturePaneTest, ShowsThePictureItsPathOrWhyNot) {
    ScopedWorkDir dir;
    DialogRecorder dialogs;
    std::filesystem::create_directory("u");
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(Qt::blue);
    ASSERT_TRUE(image.save("u/1.png"));
    std::vector<BankRow> rows = Rows({1, 2, 3});
    // Banks store picture paths with a backslash while the file was saved as u/1.png, so the
    // picture is found only if the separator is translated.
    rows[0].picture = u"u\\1.png";
    // No such file exists yet; it is written further down to test the cache.
    rows[2].picture = u"u\\gone.bmp";
    WriteBank("b.tiku", rows);
    TForm1 form;
    form.FormCreate(QStringLiteral("b.tiku"));
    form.show();

    struct Case {
        int row;
        bool shown;
        QString note;  // the view's text where no picture is shown
        QString path;
        bool markedMissing;
    };
    // The three states of the pane: a picture with its path, no picture set, and a path whose file
    // is absent. Only the last counts as missing; a question without a picture doesn't.
    const Case cases[] = {
        {0, true, "", "u\\1.png", false},
        {1, false, "没有图片", "", false},
        {2, false, "图片文件不存在", "u\\gone.bmp", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        form.goToRow(c.row);
        EXPECT_EQ(form.picturePane->preview->hasPicture(), c.shown);
        EXPECT_EQ(form.picturePane->preview->text(), c.note);
        EXPECT_EQ(form.picturePane->pathLabel->text(), c.path);
        EXPECT_EQ(form.pictureMissing(c.row), c.markedMissing);
    }

    // A change of the list checks again: the missing file has come.
    ASSERT_TRUE(image.save("u/gone.bmp", "BMP"));
    // The file exists by now, yet the answer is still the one found earlier: looking at a row
    // doesn't check the disk again.
    EXPECT_TRUE(form.pictureMissing(2));  // cached
    STR_TK question = Question("改过");
    question.picture = QStringLiteral("u\\gone.bmp");
    // The picture path is the same as before, so it is the change of the list, not a new path,
    // that drops the cached answer. Row 2 is still the current one from the loop, and the pane
    // reloads with it.
    form.ChangeQuestion(2, question);
    EXPECT_FALSE(form.pictureMissing(2));
    EXPECT_TRUE(form.picturePane->preview->hasPicture());

    // Hidden, the pane is not kept up to date; shown again, it is.
    form.pictureDock->hide();
    form.goToRow(1);
    // Row 1 has no picture, but the preview still holds the one of row 2, because the hidden pane
    // did not follow the move.
    EXPECT_TRUE(form.picturePane->preview->hasPicture());
    form.pictureDock->show();
    EXPECT_FALSE(form.picturePane->preview->hasPicture());
}

TEST(MenuTest, EveryCommandIsThereWithItsShortcut) {
    ScopedWorkDir dir;
    TForm1 form;
    // The whole map is compared, so an added, renamed or removed command fails the test as well as
    // a changed shortcut. PortableText keeps the key names independent of the desktop's language.
    std::map<QString, QString> found;  // "menu/command" -> shortcut
    for (QAction* top : form.menuBar()->actions())
        for (QAction* command : top->menu()->actions())
            if (!command->isSeparator())
                found[top->text() + "/" + command->text()] = command->shortcut().toString(QKeySequence::PortableText);
    const std::map<QString, QString> expected = {
        {"文件/打开题库…", ""}, {"文件/新建单元…", ""}, {"文件/导入题库…", ""},   {"文件/合并题库…", ""},
        {"文件/保存", "Ctrl+S"},
        {"文件/打印试卷…", "Ctrl+P"}, {"文件/导出…", ""}, {"文件/恢复备份…", ""}, {"文件/退出", "Ctrl+Q"},
        {"编辑/添加", ""},         {"编辑/修改", ""},     {"编辑/删除", ""},       {"编辑/复制到…", ""},
        {"编辑/移动到…", ""},      {"编辑/撤销", "Ctrl+Z"},
        {"编辑/重做", "Ctrl+Shift+Z"}, {"编辑/查找", "Ctrl+F"}, {"编辑/转到题号…", "Ctrl+G"},
        {"编辑/在所有题库中查找…", "Ctrl+Shift+F"}, {"编辑/清除警告标记", ""},
        {"视图/图片", ""},         {"视图/题库", ""},     {"视图/只看有警告的题", ""}, {"帮助/关于", ""},
    };
    EXPECT_EQ(found, expected);

    // No key is claimed twice in the window.
    std::map<QString, int> uses;
    // The search covers all actions below the window, not just those in menus. Qt treats a key
    // claimed by two active actions as ambiguous and triggers neither, so each may be used once.
    for (QAction* action : form.findChildren<QAction*>())
        for (const QKeySequence& key : action->shortcuts()) ++uses[key.toString()];
    for (const auto& [key, count] : uses) EXPECT_EQ(count, 1) << key.toStdString();
}

// The editor builds its frame after the bank selection: the same menus,
// and the status bar and pane follow the bank that was opened.
TEST(MenuTest, AFrameBuiltAfterTheSelectionIsTheSame) {
    ScopedWorkDir dir;
    DialogRecorder dialogs;
    WriteBank("b.tiku", Rows({1, 2}));
    // Unlike the map in the test above, this list keeps the order of the commands and the
    // separators, which appear with an empty name.
    const auto commands = [](TForm1& form) {
        QStringList found;
        for (QAction* top : form.menuBar()->actions())
            for (QAction* command : top->menu()->actions()) found << top->text() + "/" + command->text();
        return found;
    };
    // Built with its frame at once and never given a bank; it serves as the pattern for the menus.
    TForm1 atOnce;
    // This form has no frame until FormCreate has opened the bank, so the labels and the pane
    // checked below are made after the questions are there.
    TForm1 form(nullptr, TForm1::Frame::AfterSelection);
    form.FormCreate(QStringLiteral("b.tiku"));
    EXPECT_EQ(commands(form), commands(atOnce));
    EXPECT_EQ(form.countLabel->text(), "共 2 道题");
    EXPECT_EQ(form.picturePane->preview->text(), "没有图片");
    form.show();
    EXPECT_EQ(form.clientArea->size(), QSize(577, 595));
}

TEST(WindowSizeTest, TheListGrowsWithTheWindowAndTheButtonsStayBelowIt) {
    ScopedWorkDir dir;
    TForm1 form;
    form.show();
    EXPECT_EQ(form.clientArea->size(), QSize(577, 595));
    // The list leaves 595 - 523 = 72 pixels of height below it for the buttons.
    EXPECT_EQ(form.lv1->geometry(), QRect(0, 0, 577, 523));
    // The designed place of each control, relative to the list's corner.
    const auto placeOf = [&](QWidget* w) { return w->mapTo(&form, QPoint()) - form.lv1->mapTo(&form, QPoint()); };
    EXPECT_EQ(placeOf(form.Button1), QPoint(29, 529));
    EXPECT_EQ(placeOf(form.save), QPoint(413, 529));

    // The widths are read before the resize; later checks compare with them, not with fixed
    // numbers that depend on the font and style.
    const int content = form.lv1->columnWidth(2);
    const int picture = form.lv1->columnWidth(5);
    form.resize(form.width() + 200, form.height() + 100);
    // Resize events and layout have to be handled before any geometry is read, or the old sizes
    // would be seen.
    QApplication::processEvents();
    // 577 + 200 and 523 + 100: the list takes all of the growth.
    EXPECT_EQ(form.lv1->size(), QSize(777, 623));
    // The content column takes the extra width; the others keep theirs.
    EXPECT_EQ(form.lv1->columnWidth(2), content + 200);
    EXPECT_EQ(form.lv1->columnWidth(5), picture);
    // The buttons move down by the 100 pixels of added height, from 529 to 629, and keep their x.
    for (auto [button, x] : {std::pair{form.Button1, 29}, {form.dele_butt, 214}, {form.save, 413}})
        EXPECT_EQ(placeOf(button), QPoint(x, 629));

    // Far below the designed size. The client area stops at 577 x 595, so the content column
    // returns to its first width.
    form.resize(100, 100);
    QApplication::processEvents();
    EXPECT_EQ(form.clientArea->size(), QSize(577, 595));
    EXPECT_EQ(form.lv1->columnWidth(2), content);
}

// Chinese text, in every window, in the one font fontconfig gives for
// sans-serif Chinese, whatever serif CJK font is installed beside it.
TEST(FontTest, ChineseTextUsesFontconfigsSansSerifChineseFont) {
    // The format prints just the first family name, with no line break after it, so the output can
    // be compared as it is.
    FILE* pipe = popen("fc-match -f '%{family[0]}' 'sans-serif:lang=zh-cn' 2>/dev/null", "r");
    ASSERT_NE(pipe, nullptr);
    char buffer[256] = {};
    // One byte of the buffer is left unused, and the text is taken by its length n, not by a
    // terminator.
    const std::size_t n = fread(buffer, 1, sizeof buffer - 1, pipe);
    pclose(pipe);
    // With no fontconfig tool there is no output and nothing to compare with, so the test is
    // skipped, not failed.
    if (n == 0) GTEST_SKIP() << "fc-match gives no font";
    const QString expected = QString::fromUtf8(buffer, static_cast<qsizetype>(n));
    EXPECT_EQ(platform::ChineseSansFamily(), expected);
    // Tahoma first where it is installed; where not, it isn't named at all.
    FILE* tahoma = popen("fc-list Tahoma family 2>/dev/null", "r");
    ASSERT_NE(tahoma, nullptr);
    // Any output means the font is installed. The buffer can be used again because the expected
    // name was already copied into a QString.
    const bool hasTahoma = fread(buffer, 1, sizeof buffer - 1, tahoma) > 0;
    pclose(tahoma);
    // (A font that draws ℃ and pinyin with tones may stand before it, once looked for.)
    const QStringList families = platform::TahomaFont(11).families();
    // Only presence in the list is checked, not the position, since other families may stand
    // before it.
    EXPECT_TRUE(families.contains(expected));
    EXPECT_EQ(families.contains(QStringLiteral("Tahoma")), hasTahoma);
    ScopedWorkDir dir;
    TForm1 form;
    EXPECT_TRUE(form.font().families().contains(expected));
    EXPECT_TRUE(form.lv1->font().families().contains(expected));
}

// The pixels in `area` of what `widget` shows that differ from the colour
// most of them have (the background): the ink of the text there.
int InkIn(QWidget* widget, QRect area) {
    // One fixed pixel format makes equal colours equal numbers, whatever format the grab returns.
    const QImage image = widget->grab(area).toImage().convertToFormat(QImage::Format_RGB32);
    std::map<QRgb, int> colours;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) ++colours[image.pixel(x, y)];
    int most = 0;
    for (const auto& [colour, n] : colours) most = std::max(most, n);
    return image.width() * image.height() - most;
}

// Characters some Chinese fonts claim but draw empty are drawn in the list
// and in the entry dialog's content box (physics units, pinyin with tones,
// circled numbers, math).
TEST(FontTest, TheListAndTheContentBoxDrawEveryCharacterTheyShow) {
    ScopedWorkDir dir;
    // Each of these characters is a single UTF-16 unit, so the index k picks a whole character and
    // the size is their number.
    const std::u16string sample = u"℃ǎǐǒǔǚ①≤√";
    std::vector<BankRow> rows;
    for (std::size_t k = 0; k < sample.size(); ++k)
        rows.push_back({static_cast<std::int32_t>(k + 1), u"u", std::u16string(3, sample[k]), 1, u"", u""});
    ASSERT_TRUE(SaveBankFile(u"g.tiku", u"g", rows).ok);
    TForm1 form;
    form.FormCreate(QStringLiteral("g.tiku"));
    form.show();
    ASSERT_EQ(form.questionModel->rowCount(), static_cast<int>(sample.size()));
    // The dialog works on the form's own document, so the form has to outlive it; declared later,
    // it is destroyed first.
    TTianjia entry(&form, *form.document);
    entry.show();
    // A visible text cursor would be counted as ink.
    entry.mmo_ti->setCursorWidth(0);
    entry.mmo_ti->setPlainText(QString());
    // Two pixels are trimmed on each side so that what is drawn at the edge isn't counted.
    const QRect box = entry.mmo_ti->viewport()->rect().adjusted(2, 2, -2, -2);
    // The empty box must give 0, otherwise something other than text could satisfy the checks in
    // the loop.
    ASSERT_EQ(InkIn(entry.mmo_ti->viewport(), box), 0);
    for (std::size_t k = 0; k < sample.size(); ++k) {
        const QString shown(3, QChar(sample[k]));
        SCOPED_TRACE(shown.toStdString());
        const QModelIndex cell = form.questionModel->index(static_cast<int>(k), QuestionModel::Content);
        // Makes sure the model hands out the character, so a blank cell below can only come from
        // drawing.
        ASSERT_EQ(cell.data().toString(), shown);
        const QRect inside = form.lv1->visualRect(cell).adjusted(2, 2, -2, -2);
        // More than 8 differing pixels are asked for, so that a few stray ones don't pass for
        // three drawn characters.
        EXPECT_GT(InkIn(form.lv1->viewport(), inside), 8);
        entry.mmo_ti->setPlainText(shown);
        EXPECT_GT(InkIn(entry.mmo_ti->viewport(), box), 8);
    }
}

TEST(WindowSizeTest, SizeAndPaneAreRememberedAndKeptOnTheScreen) {
    ScopedWorkDir dir;
    // Settings outlive the forms and the working directory, so values left by another test would
    // change the first window.
    QSettings().clear();
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    {
        TForm1 form;
        form.show();
        // Three pixels more than the designed 595 gives the 598 expected after the restore; the
        // small step fits on the screen, so nothing has to cut it.
        form.resize(form.width(), form.height() + 3);
        form.pictureDock->hide();
        // Settings are written by this call, before the block ends and the form is destroyed. The
        // next form knows the size only from them.
        form.saveWindowSettings();
    }
    {
        TForm1 form;
        form.restoreWindowSettings();
        form.show();
        EXPECT_TRUE(form.pictureDock->isHidden());
        EXPECT_EQ(form.clientArea->height(), 598);
        // Saves a window three times the size of the screen and beyond its lower right corner, to
        // see what the restore makes of it.
        form.resize(area.width() * 3, area.height() * 3);
        form.move(area.right() + 500, area.bottom() + 500);
        form.saveWindowSettings();
    }
    TForm1 form;
    form.restoreWindowSettings();
    form.show();
    // The stored size is cut to the available area and the top left corner brought back inside it,
    // so the title bar can be reached.
    EXPECT_LE(form.width(), area.width());
    EXPECT_TRUE(area.contains(form.frameGeometry().topLeft()));
    // Leaves no remembered size behind for the tests that expect the designed one.
    QSettings().clear();
}

// ---- Switching banks ------------------------------------------------------

class SwitchTest : public ::testing::Test {
protected:
    // The bank is opened by a relative path, but the document keeps its file name and its folder
    // apart. The added question leaves the bank changed, so a switch from here asks about saving
    // first.
    void SetUp() override {
        std::filesystem::create_directories("first");
        std::filesystem::create_directories("second");
        WriteBank("first/a.tiku", Rows({1, 2}));
        WriteBank("second/b.tiku", Rows({7}));
        form.FormCreate(QStringLiteral("first/a.tiku"));
        ASSERT_EQ(form.document->bankFile(), "a.tiku");
        form.AddQuestion(Question("没保存的题"));
    }
    // The handler set in a test refers to a local variable of its body, which is gone by now, so
    // it must not stay installed.
    void TearDown() override { platform::SetEndProcessHandler({}); }

    // The directory comes first so that it exists before the form is built and is removed after
    // the form is gone.
    ScopedWorkDir dir;
    DialogRecorder dialogs;
    TForm1 form;
};

TEST(SwitchBankTest, UnsavedChangesAreOfferedFirst) {
    ScopedWorkDir dir;
    DialogRecorder dialogs;
    // Taken as an absolute path, so that it still names the same place if the working directory
    // changes.
    const std::filesystem::path root = dir.path();
    std::filesystem::create_directories("first");
    std::filesystem::create_directories("second");
    WriteBank("second/b.tiku", Rows({7}));
    struct Case {
        Answer answer;
        bool switched;
        std::int32_t savedCount;  // of first/a.tiku afterwards
    };
    // The bank has 2 questions on disk and 3 in memory. Yes writes the third, No drops it, and
    // Cancel leaves the disk at 2 while the form keeps all 3 and its modified mark.
    const Case cases[] = {{Answer::Yes, true, 3}, {Answer::No, true, 2}, {Answer::Cancel, false, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.answer));
        std::filesystem::current_path(root);
        // Written again each time, because the Yes case leaves 3 questions in the file.
        WriteBank("first/a.tiku", Rows({1, 2}));
        TForm1 form;
        form.FormCreate(QStringLiteral("first/a.tiku"));
        form.AddQuestion(Question("没保存的题"));
        // Forgets messages from the opening, so the single one expected below is the question
        // about saving.
        dialogs.clear();
        dialogs.setNextAnswer(c.answer);
        // After Cancel no selection is shown, so there would be no dialog for the click to answer.
        if (c.switched) WhenModalShown([](QDialog* d) { qobject_cast<TForm2*>(d)->Button1->click(); });

        EXPECT_EQ(form.switchBank(QString::fromStdString((root / "second").string()), TForm1::BankChoice::Open),
                  c.switched);
        ASSERT_EQ(dialogs.shown().size(), 1u);
        // The same question comes in all three cases, before the selection of the other folder.
        EXPECT_EQ(dialogs.shown()[0].text, "文件没有保存，是否保存");
        EXPECT_EQ(CountOnDisk(root / "first/a.tiku"), c.savedCount);
        // The document follows the bank's folder; the working directory stays.
        EXPECT_EQ(form.document->folder().toStdString(), (root / (c.switched ? "second" : "first")).string());
        EXPECT_EQ(std::filesystem::current_path(), root);
        EXPECT_EQ(Title(form), c.switched ? "b.tiku — 添加题库" : "a.tiku* — 添加题库");
        EXPECT_EQ(form.questionCount(), c.switched ? 1 : 3);
    }
}

TEST_F(SwitchTest, QuitInTheSelectionOnlyCancelsTheSwitch) {
    bool ended = false;
    // Records a request to end the program; the real handler would take the test run with it.
    platform::SetEndProcessHandler([&](int) { ended = true; });
    // Answers the question about the change made in SetUp, so that the selection is reached.
    dialogs.setNextAnswer(Answer::No);
    WhenModalShown([](QDialog* d) {
        auto* selection = qobject_cast<TForm2*>(d);
        // The name has to be in the box before the button that creates the unit is clicked.
        selection->edt1->setText("新单元");
        selection->Button2->click();
    });
    // A new unit in the other folder opens empty.
    ASSERT_TRUE(form.switchBank(QString::fromStdString((dir.path() / "second").string()), TForm1::BankChoice::NewUnit));
    EXPECT_EQ(form.document->bankFile(), "新单元.tiku");
    EXPECT_EQ(form.questionCount(), 0);

    // Makes the new unit modified, so the second switch has something to lose and asks again.
    form.AddQuestion(Question("新单元的题"));
    dialogs.setNextAnswer(Answer::No);
    // Button3 is the quit button of the selection. Inside a switch it must only make switchBank
    // return false.
    WhenModalShown([](QDialog* d) { qobject_cast<TForm2*>(d)->Button3->click(); });
    EXPECT_FALSE(form.switchBank(QString::fromStdString((dir.path() / "first").string()), TForm1::BankChoice::Open));
    EXPECT_FALSE(ended);
    // The cancelled switch leaves the document as it was: file, unit folder, bank folder, the
    // unsaved question and the modified mark.
    EXPECT_EQ(form.document->bankFile(), "新单元.tiku");
    EXPECT_EQ(form.document->unitDir(), "新单元");
    EXPECT_EQ(form.questionCount(), 1);
    EXPECT_TRUE(form.isWindowModified());
    EXPECT_EQ(form.document->folder().toStdString(), (dir.path() / "second").string());
    EXPECT_EQ(std::filesystem::current_path(), dir.path());
}

// ---- The bank named on the command line -------------------------------------

TEST(CommandLineTest, ABankPathOpensThatBankInItsFolder) {
    ScopedWorkDir dir;
    DialogRecorder dialogs;
    std::filesystem::create_directories("folder");
    WriteBank("folder/b.tiku", Rows({5, 6}));
    const std::filesystem::path root = dir.path();
    // The same bank is named once relative to the working directory and once absolutely; both must
    // give the same absolute folder.
    for (const QString& path : {QStringLiteral("folder/b.tiku"),
                                QString::fromStdString((root / "folder/b.tiku").string())}) {
        SCOPED_TRACE(path.toStdString());
        std::filesystem::current_path(root);
        TForm1 form;
        form.FormCreate(path);
        EXPECT_EQ(form.document->bankFile(), "b.tiku");
        EXPECT_EQ(form.questionCount(), 2);
        EXPECT_EQ(form.document->folder().toStdString(), (root / "folder").string());
        EXPECT_EQ(std::filesystem::current_path(), root);
    }
    // A path that opens brings up no message in either round.
    EXPECT_TRUE(dialogs.shown().empty());
}

TEST(CommandLineTest, APathThatCanNotBeOpenedIsNamedAndTheSelectionFollows) {
    ScopedWorkDir dir;
    DialogRecorder dialogs;
    WriteBank("here.tiku", Rows({1}));
    std::filesystem::create_directories("folder");
    // One path doesn't exist and the other is a folder, which exists but can't be read as a bank.
    for (const QString& path : {QStringLiteral("nowhere/x.tiku"), QStringLiteral("folder")}) {
        SCOPED_TRACE(path.toStdString());
        dialogs.clear();
        TForm1 form;
        bool selectionShown = false;
        // Has to be arranged before FormCreate, which doesn't return until the selection is
        // closed. The flag shows that the dialog really came.
        WhenModalShown([&](QDialog* d) {
            selectionShown = true;
            qobject_cast<TForm2*>(d)->Button1->click();
        });
        form.FormCreate(path);
        EXPECT_TRUE(selectionShown);
        ASSERT_EQ(dialogs.shown().size(), 1u) << dialogs.texts().join("|").toStdString();
        // Only the start is compared: the reason after the colon depends on why the opening
        // failed.
        EXPECT_TRUE(dialogs.shown()[0].text.startsWith("无法打开题库“" + path + "”："))
            << dialogs.shown()[0].text.toStdString();
        // The selection lists the banks of the working directory, and here.tiku is the only one
        // there.
        EXPECT_EQ(form.document->bankFile(), "here.tiku");
        EXPECT_EQ(form.questionCount(), 1);
        EXPECT_EQ(std::filesystem::current_path(), dir.path());
    }
}
