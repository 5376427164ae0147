// The entry dialog and the clipboard capture, offscreen: Qt's in-process
// clipboard emits dataChanged synchronously, so each copy below runs the
// capture at once, nested inside the modal run of an open entry dialog.
#include "bank/bank_file.h"
#include "entry/Formtianjia.h"
#include "entry/clipboard_capture.h"
#include "entry/picture_preview.h"
#include "mainwindow/Unit1.h"
#include "mainwindow/picture_pane.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/text_codec.h"
#include "selection/Unit2.h"

#include "modal.h"
#include "test_support.h"

#include <QCoreApplication>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QThread>
#include <QTimer>
#include "document/question_model.h"

#include <unistd.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using testing_support::ReadBytes;
using testing_support::ScopedWorkDir;
using testing_support::WhenModalShown;
using testing_support::WriteBytes;

namespace {

QClipboard* Clipboard() { return QGuiApplication::clipboard(); }

QImage Filled(QColor color, int w = 8, int h = 6) {
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(color);
    return image;
}

// Names of the files in a folder, sorted.
std::vector<std::string> FilesIn(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec))
        // The editor's hidden lock beside its bank aside.
        if (e.is_regular_file() && !e.path().filename().string().ends_with(".lock"))
            names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::uint32_t LittleEndian(const std::string& bytes, std::size_t at, int size) {
    std::uint32_t v = 0;
    for (int i = size - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
    return v;
}

// Checks that `path` is a whole 24-bit BMP file.
void ExpectBmp24(const fs::path& path) {
    const std::string bytes = ReadBytes(path);
    ASSERT_GE(bytes.size(), 54u) << path;
    EXPECT_EQ(bytes.substr(0, 2), "BM");
    EXPECT_EQ(LittleEndian(bytes, 2, 4), bytes.size()) << "size field";
    EXPECT_EQ(LittleEndian(bytes, 28, 2), 24u) << "bits per pixel";
}

// The picture's file name in a picture field "unit\123.bmp".
QString NameInField(const QString& field) { return field.section(QLatin1Char('\\'), -1); }

class EntryTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directory("unit");
        form = std::make_unique<TForm1>();
        form->document->setNames(QStringLiteral("unit.tiku"), QStringLiteral("unit"));
        form->watchClip = true;
        QObject::connect(Clipboard(), &QClipboard::dataChanged, form.get(), &TForm1::ClipboardChanged);
    }

    // Runs `action` on the next entry dialog shown, then closes it if the
    // action left it open; `ran` tells afterwards whether it ran.
    void onEntryDialog(std::function<void(TTianjia&)> action) {
        ran = false;
        WhenModalShown([this, action](QDialog* shown) {
            ran = true;
            auto* dialog = qobject_cast<TTianjia*>(shown);
            if (dialog) {
                action(*dialog);
            } else {
                ADD_FAILURE() << "the modal dialog shown is not the entry dialog";
            }
            if (shown->isVisible()) shown->close();
        });
    }

    // Runs `copy`, which must open no dialog; one that opens anyway is
    // closed again, so that the test fails instead of waiting for it.
    void expectNoDialog(const std::function<void()>& copy) {
        QWidget* const before = QApplication::activeModalWidget();
        QTimer guard;
        guard.setInterval(20);
        bool opened = false;
        QObject::connect(&guard, &QTimer::timeout, [&] {
            QWidget* shown = QApplication::activeModalWidget();
            if (shown && shown != before) {
                opened = true;
                shown->close();
            }
        });
        guard.start();
        copy();
        guard.stop();
        EXPECT_FALSE(opened) << "a dialog opened";
        EXPECT_EQ(QApplication::activeModalWidget(), before);
        EXPECT_FALSE(form->entryOpen);
    }

    int rows() const { return form->questionModel->rowCount(); }

    // Opens `rows` as start-up opens a bank.
    void openBank(const std::vector<BankRow>& rows, std::u16string_view unit = u"unit") {
        ASSERT_TRUE(SaveBankFile(u"b.tiku", unit, rows).ok);
        form->document->setNames(QStringLiteral("b.tiku"), form->document->unitDir());
        form->loadRows();
    }

    ScopedWorkDir workDir;
    platform::DialogRecorder recorder;
    std::unique_ptr<TForm1> form;
    bool ran = false;
};

TEST_F(EntryTest, TheDialogStartsWithTheCursorInTheContent) {
    onEntryDialog([](TTianjia& d) { EXPECT_EQ(d.focusWidget(), d.mmo_ti); });
    form->Button1Click();
    EXPECT_TRUE(ran);
}

TEST_F(EntryTest, CopiedTextOpensADialogWithExactlyThatContentAndA) {
    const QString text = QStringLiteral("下列说法正确的是\n  (  ) tab\there ");
    onEntryDialog([&](TTianjia& d) {
        EXPECT_TRUE(form->entryOpen);
        EXPECT_EQ(Tianjia, &d);
        EXPECT_EQ(d.windowTitle(), QStringLiteral("添加"));
        EXPECT_EQ(d.mmo_ti->toPlainText(), text);
        EXPECT_TRUE(d.rb1->isChecked());
        EXPECT_TRUE(d.chk1->isChecked());
        EXPECT_TRUE(d.edtTupian_Edit->text().isEmpty());
        EXPECT_TRUE(d.mmojiexi->toPlainText().isEmpty());
    });
    Clipboard()->setText(text);
    EXPECT_TRUE(ran);
    EXPECT_FALSE(form->entryOpen);
    EXPECT_EQ(Tianjia, nullptr);
    EXPECT_EQ(rows(), 0);
    EXPECT_TRUE(FilesIn("unit").empty());
}

TEST_F(EntryTest, CopiedTextReplacesTheWholeContentOfTheOpenDialog) {
    onEntryDialog([&](TTianjia& d) {
        d.mmo_ti->setPlainText(QStringLiteral("作者打的字"));
        d.mmojiexi->setPlainText(QStringLiteral("解析"));
        d.edtTupian_Edit->setText(QStringLiteral("unit\\1.bmp"));
        Clipboard()->setText(QStringLiteral("第二段"));
        EXPECT_EQ(QApplication::activeModalWidget(), &d) << "no second dialog";
        EXPECT_EQ(Tianjia, &d);
        EXPECT_EQ(d.mmo_ti->toPlainText(), QStringLiteral("第二段"));
        EXPECT_EQ(d.mmojiexi->toPlainText(), QStringLiteral("解析"));
        EXPECT_EQ(d.edtTupian_Edit->text(), QStringLiteral("unit\\1.bmp"));
        d.btnsave->click();
    });
    Clipboard()->setText(QStringLiteral("第一段"));
    ASSERT_TRUE(ran);
    ASSERT_EQ(rows(), 1);
    EXPECT_EQ(form->questionModel->text(0, 2), QStringLiteral("第二段"));
}

// A dialog opened by "添加" is fed like one the capture opened. Each picture
// gets its own file; the field and the preview follow the newest.
TEST_F(EntryTest, PicturesFeedTheOpenDialogAndEarlierFilesStay) {
    onEntryDialog([&](TTianjia& d) {
        Clipboard()->setImage(Filled(Qt::red));
        const QString first = d.edtTupian_Edit->text();
        EXPECT_TRUE(first.startsWith(QStringLiteral("unit\\"))) << first.toStdString();
        EXPECT_EQ(d.picName, NameInField(first));
        EXPECT_EQ(d.wb1->path(), QStringLiteral("unit/") + d.picName);
        EXPECT_TRUE(d.wb1->hasPicture());
        EXPECT_EQ(d.mmo_ti->toPlainText(), QStringLiteral("如图："));

        Clipboard()->setImage(Filled(Qt::blue));
        const QString second = d.edtTupian_Edit->text();
        EXPECT_NE(second, first);
        EXPECT_EQ(d.picName, NameInField(second));
        EXPECT_EQ(d.wb1->path(), QStringLiteral("unit/") + d.picName);
        EXPECT_TRUE(d.wb1->hasPicture());
        std::vector<std::string> both{NameInField(first).toStdString(), NameInField(second).toStdString()};
        std::sort(both.begin(), both.end());
        EXPECT_EQ(FilesIn("unit"), both);
    });
    form->Button1Click();
    EXPECT_TRUE(ran);
    // 取消: no question took them, and they are gone again.
    EXPECT_TRUE(FilesIn("unit").empty());
}

// Of the pictures captured for a question, the one it was saved with stays;
// one it no longer names goes, as do those of a cancelled dialog. A file a
// question of the bank names is never removed.
TEST_F(EntryTest, CapturedPicturesNoQuestionUsesAreRemovedWhenTheDialogCloses) {
    QString kept;
    onEntryDialog([&](TTianjia& d) {
        Clipboard()->setImage(Filled(Qt::red));
        Clipboard()->setImage(Filled(Qt::blue));
        kept = d.picName;
        EXPECT_EQ(FilesIn("unit").size(), 2u);
        d.btnsave->click();
    });
    form->Button1Click();
    ASSERT_TRUE(ran);
    EXPECT_EQ(FilesIn("unit"), std::vector<std::string>{kept.toStdString()});
    EXPECT_EQ(form->questionModel->text(0, 5), QStringLiteral("unit\\") + kept);

    // A dialog opened by a copy and closed again: its picture goes, the
    // saved question's stays.
    onEntryDialog([](TTianjia& d) { d.btnxiugai->click(); });
    Clipboard()->setImage(Filled(Qt::green));
    ASSERT_TRUE(ran);
    EXPECT_EQ(FilesIn("unit"), std::vector<std::string>{kept.toStdString()});
}

// Only the editor used last captures; a marker naming a process that is gone
// leaves it to whoever sees the copy.
TEST(ActiveEditorTest, OnlyTheEditorNamedByTheMarkerCaptures) {
    ScopedWorkDir dir;
    EXPECT_TRUE(active_editor::markerPathFor(QStringLiteral("offscreen"), QString()).isEmpty());
    EXPECT_NE(active_editor::markerPathFor(QStringLiteral("xcb"), QStringLiteral(":0")),
              active_editor::markerPathFor(QStringLiteral("xcb"), QStringLiteral(":1")));
    const QString marker = QString::fromStdString((fs::current_path() / "marker").string());
    EXPECT_TRUE(active_editor::capturesHere(marker));  // none yet
    struct Case {
        const char* what;
        std::string content;
        bool captures;
    };
    const Case cases[] = {
        {"another editor that runs", "1\n", false},
        {"an editor that is gone", "99999999\n", true},
        {"this editor", std::to_string(::getpid()) + "\n", true},
        {"unreadable", "x\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteBytes("marker", c.content);
        EXPECT_EQ(active_editor::capturesHere(marker), c.captures);
    }
    WriteBytes("marker", "1\n");
    active_editor::claim(marker);  // this editor became active
    EXPECT_TRUE(active_editor::capturesHere(marker));
    EXPECT_EQ(ReadBytes("marker"), std::to_string(::getpid()) + "\n");
}

TEST_F(EntryTest, PictureWithTextIsTakenAsAPicture) {
    onEntryDialog([&](TTianjia& d) {
        EXPECT_EQ(d.mmo_ti->toPlainText(), QStringLiteral("如图："));
        EXPECT_EQ(d.edtTupian_Edit->text(), QStringLiteral("unit\\") + d.picName);
        EXPECT_TRUE(d.wb1->hasPicture());
        d.btnsave->click();
    });
    auto* both = new QMimeData;
    both->setImageData(Filled(Qt::green));
    both->setText(QStringLiteral("表格的文字"));
    Clipboard()->setMimeData(both);
    EXPECT_TRUE(ran);
    const std::vector<std::string> files = FilesIn("unit");
    ASSERT_EQ(files.size(), 1u);
    ExpectBmp24(fs::path("unit") / files[0]);
}

TEST_F(EntryTest, WithWatchingOffNothingHappens) {
    form->watchClip = false;
    expectNoDialog([] {
        Clipboard()->setText(QStringLiteral("不要"));
        Clipboard()->setImage(Filled(Qt::red));
    });
    EXPECT_TRUE(FilesIn("unit").empty());
    EXPECT_TRUE(FilesIn(".").empty());
}

// Unchecking "监视剪贴板" stops the capture at once; the next dialog shows
// the box checked while watching stays off until it is clicked twice.
TEST_F(EntryTest, TheWatchBoxTurnsCaptureOffAndOn) {
    onEntryDialog([&](TTianjia& d) {
        d.chk1->click();
        EXPECT_FALSE(form->watchClip);
        Clipboard()->setText(QStringLiteral("不要"));
        Clipboard()->setImage(Filled(Qt::red));
        EXPECT_EQ(d.mmo_ti->toPlainText(), QStringLiteral("开"));
        EXPECT_TRUE(d.edtTupian_Edit->text().isEmpty());
    });
    Clipboard()->setText(QStringLiteral("开"));
    ASSERT_TRUE(ran);
    EXPECT_TRUE(FilesIn("unit").empty());

    onEntryDialog([&](TTianjia& d) {
        EXPECT_TRUE(d.chk1->isChecked());
        EXPECT_FALSE(form->watchClip);
        d.chk1->click();
        d.chk1->click();
        EXPECT_TRUE(form->watchClip);
        Clipboard()->setText(QStringLiteral("又开了"));
        EXPECT_EQ(d.mmo_ti->toPlainText(), QStringLiteral("又开了"));
    });
    form->Button1Click();
    EXPECT_TRUE(ran);
}

TEST_F(EntryTest, ChangesDuringTheBankSelectionDoNothing) {
    // FormCreate connects the clipboard itself.
    QObject::disconnect(Clipboard(), nullptr, form.get(), nullptr);
    form->watchClip = false;
    form->document->setNames(form->document->bankFile(), QString());
    bool selectionShown = false;
    WhenModalShown([&](QDialog* shown) {
        selectionShown = true;
        auto* selection = qobject_cast<TForm2*>(shown);
        EXPECT_NE(selection, nullptr);
        expectNoDialog([] {
            Clipboard()->setText(QStringLiteral("选择时复制"));
            Clipboard()->setImage(Filled(Qt::red));
        });
        EXPECT_EQ(Tianjia, nullptr);
        if (selection) {
            selection->edt1->setText(QStringLiteral("新单元"));
            selection->Button2->click();
        }
        if (shown->isVisible()) shown->done(QDialog::Accepted);
    });
    form->FormCreate();
    ASSERT_TRUE(selectionShown);
    EXPECT_TRUE(FilesIn(".").empty());
    EXPECT_TRUE(FilesIn("新单元").empty());

    // Watching is on once the selection has returned.
    onEntryDialog([&](TTianjia& d) { EXPECT_EQ(d.mmo_ti->toPlainText(), QStringLiteral("之后")); });
    Clipboard()->setText(QStringLiteral("之后"));
    EXPECT_TRUE(ran);
}

TEST_F(EntryTest, ShowPictureKeepsContentThatIsThere) {
    struct Case {
        QString content;
        QString expected;
    };
    for (const Case& c : {Case{QStringLiteral("已有内容"), QStringLiteral("已有内容")},
                          Case{QString(), QStringLiteral("如图：")}}) {
        TTianjia dialog(form.get(), *form->document);
        dialog.mmo_ti->setPlainText(c.content);
        dialog.edtTupian_Edit->setText(QStringLiteral("unit\\old.bmp"));
        dialog.picName = QStringLiteral("123.bmp");
        dialog.ShowPicture();
        EXPECT_EQ(dialog.mmo_ti->toPlainText(), c.expected);
        EXPECT_EQ(dialog.edtTupian_Edit->text(), QStringLiteral("unit\\123.bmp"));
        EXPECT_EQ(dialog.wb1->path(), QStringLiteral("unit/123.bmp"));
        EXPECT_FALSE(dialog.wb1->hasPicture()) << "no such file";
    }
}

TEST_F(EntryTest, AnEmptyUnitFolderPutsThePictureIntoTheBanksFolder) {
    form->document->setNames(form->document->bankFile(), QString());
    onEntryDialog([&](TTianjia& d) {
        EXPECT_EQ(d.edtTupian_Edit->text(), QStringLiteral("\\") + d.picName);
        EXPECT_EQ(d.wb1->path(), d.picName);
        EXPECT_TRUE(d.wb1->hasPicture());
        EXPECT_TRUE(fs::is_regular_file(d.picName.toStdString()));
        // "测试图片" finds it from the field as well.
        d.wb1->showFile(QString());
        d.btn1->click();
        EXPECT_TRUE(d.wb1->hasPicture());
        d.btnsave->click();
    });
    Clipboard()->setImage(Filled(Qt::red));
    EXPECT_TRUE(ran);
    EXPECT_EQ(FilesIn(".").size(), 1u);
}

// 测试图片 and the main window's picture pane read a picture only when it
// is a regular file inside the bank's folder: a named pipe is refused at
// once instead of hanging the window, and a path that leads out (absolute,
// "..", a link) is named as outside and not read.
TEST_F(EntryTest, PicturesOutsideTheFolderOrThatAreNoFileAreNeverRead) {
    const fs::path outsideDir = fs::temp_directory_path() / ("tiku-outside-" + std::to_string(getpid()));
    fs::create_directories(outsideDir);
    const QString outside = QString::fromStdString((outsideDir / "secret.png").string());
    ASSERT_TRUE(Filled(Qt::red, 40, 20).save(outside, "PNG"));
    ASSERT_EQ(mkfifo("unit/fifo.bmp", 0644), 0);
    fs::create_symlink(outsideDir / "secret.png", "unit/out.png");
    fs::create_directory_symlink(outsideDir, "unit/away");
    ASSERT_TRUE(Filled(Qt::blue, 40, 20).save(QStringLiteral("unit/in.png"), "PNG"));
    fs::create_symlink("in.png", "unit/alias.png");  // a link that stays inside is followed

    const struct {
        QString field;
        const char* note;  // nullptr: the picture is shown
    } cases[] = {
        {QStringLiteral("unit\\out.png"), "题库文件夹之外"},
        {QStringLiteral("unit\\away\\secret.png"), "题库文件夹之外"},
        {QStringLiteral("..\\") + QString::fromStdString(outsideDir.filename().string()) + QStringLiteral("\\secret.png"),
         "题库文件夹之外"},
        {QString(outside).replace(QLatin1Char('/'), QLatin1Char('\\')).prepend(QLatin1Char('\\')), "题库文件夹之外"},
        {QStringLiteral("unit\\alias.png"), nullptr},
        {QStringLiteral("unit\\fifo.bmp"), "不是普通文件"},
    };
    TTianjia dialog(form.get(), *form->document);
    PicturePane pane;
    pane.resize(300, 300);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field.toStdString());
        QElapsedTimer timer;
        timer.start();
        dialog.edtTupian_Edit->setText(c.field);
        dialog.btn1Click();
        pane.showStoredPicture(c.field);
        EXPECT_LT(timer.elapsed(), 2000) << "never waits on a pipe";
        for (PicturePreview* preview : {dialog.wb1, pane.preview}) {
            EXPECT_EQ(preview->hasPicture(), c.note == nullptr);
            if (c.note) {
                EXPECT_TRUE(preview->text().contains(QString::fromUtf8(c.note))) << preview->text().toStdString();
            }
        }
    }
    fs::remove_all(outsideDir);
}

// The preview and "测试图片" look in the bank's folder, where pictures are
// written, not in the program's folder.
TEST_F(EntryTest, TestPictureResolvesTheFieldAgainstTheBanksFolder) {
    ASSERT_NE(QCoreApplication::applicationDirPath(), QString::fromStdString(fs::current_path().string()));
    ASSERT_TRUE(Filled(Qt::red, 40, 20).save(QStringLiteral("unit/pic.png"), "PNG"));
    ASSERT_TRUE(Filled(Qt::blue, 2000, 1000).save(QStringLiteral("big.jpg"), "JPEG"));
    WriteBytes("unit/broken.bmp", "BM not a picture");

    struct Case {
        QString field;
        QString path;
        bool shown;
    };
    TTianjia dialog(form.get(), *form->document);
    for (const Case& c : {Case{QStringLiteral("unit\\pic.png"), QStringLiteral("unit/pic.png"), true},
                          Case{QStringLiteral("\\big.jpg"), QStringLiteral("big.jpg"), true},
                          Case{QStringLiteral("unit\\missing.bmp"), QStringLiteral("unit/missing.bmp"), false},
                          Case{QStringLiteral("unit\\broken.bmp"), QStringLiteral("unit/broken.bmp"), false},
                          Case{QString(), QString(), false}}) {
        SCOPED_TRACE(c.field.toStdString());
        dialog.edtTupian_Edit->setText(c.field);
        dialog.btn1Click();
        EXPECT_EQ(dialog.wb1->path(), c.path);
        EXPECT_EQ(dialog.wb1->hasPicture(), c.shown);
        EXPECT_EQ(dialog.wb1->pixmap().isNull(), !c.shown);
        if (!c.shown) {
            EXPECT_FALSE(dialog.wb1->text().isEmpty()) << "a note says why";
        }
    }

    // Scaled into 593 × 150 with the aspect kept; a small picture keeps its size.
    dialog.edtTupian_Edit->setText(QStringLiteral("\\big.jpg"));
    dialog.btn1Click();
    const QSize big = dialog.wb1->pixmap().size();
    EXPECT_LE(big.width(), 593);
    EXPECT_LE(big.height(), 150);
    EXPECT_GE(big.height(), 140);
    EXPECT_EQ(big.width(), big.height() * 2);
    dialog.edtTupian_Edit->setText(QStringLiteral("unit\\pic.png"));
    dialog.btn1Click();
    EXPECT_EQ(dialog.wb1->pixmap().size(), QSize(40, 20));
}

TEST_F(EntryTest, SaveRightAfterAddHandsOverCode1AndEmptyTexts) {
    onEntryDialog([](TTianjia& d) {
        EXPECT_EQ(d.answerCode(), 1);
        d.btnsave->click();
        EXPECT_FALSE(d.isVisible());
    });
    form->Button1Click();
    ASSERT_TRUE(ran);
    ASSERT_EQ(rows(), 1);
    EXPECT_EQ(form->questionModel->text(0, 0), QStringLiteral("1"));
    EXPECT_EQ(form->questionModel->text(0, 2), QString());
    EXPECT_EQ(form->questionModel->text(0, 3), QStringLiteral("A"));
    EXPECT_EQ(form->questionModel->text(0, 4), QString());
    EXPECT_EQ(form->questionModel->text(0, 5), QString());
    EXPECT_FALSE(form->entryOpen);
}

TEST_F(EntryTest, EachAnswerButtonHandsOverItsCode) {
    struct Case {
        QRadioButton* TTianjia::*button;
        int code;
        const char16_t* text;
    };
    const Case cases[] = {{&TTianjia::rb1, 1, u"A"}, {&TTianjia::rb2, 2, u"B"}, {&TTianjia::rb3, 3, u"C"},
                          {&TTianjia::rb4, 4, u"D"}, {&TTianjia::rb5, 6, u"对"}, {&TTianjia::rb6, 5, u"错"}};
    for (const Case& c : cases) {
        onEntryDialog([&](TTianjia& d) {
            (d.*c.button)->click();
            EXPECT_EQ(d.answerCode(), c.code);
            d.mmo_ti->setPlainText(QStringLiteral("题"));
            d.mmojiexi->setPlainText(QStringLiteral("因为"));
            d.edtTupian_Edit->setText(QStringLiteral("unit\\7.bmp"));
            d.btnsave->click();
        });
        form->Button1Click();
        ASSERT_TRUE(ran);
    }
    ASSERT_EQ(rows(), 6);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(form->questionModel->text(i, 0), QString::number(i + 1));
        EXPECT_EQ(form->questionModel->text(i, 2), QStringLiteral("题"));
        EXPECT_EQ(form->questionModel->text(i, 3), QString::fromUtf16(cases[i].text));
        EXPECT_EQ(form->questionModel->text(i, 4), QStringLiteral("因为"));
        EXPECT_EQ(form->questionModel->text(i, 5), QStringLiteral("unit\\7.bmp"));
    }
}

TEST_F(EntryTest, CancelAndTheCloseBoxAddNoRow) {
    onEntryDialog([](TTianjia& d) {
        d.mmo_ti->setPlainText(QStringLiteral("不要了"));
        d.btnxiugai->click();
        EXPECT_FALSE(d.isVisible());
    });
    form->Button1Click();
    ASSERT_TRUE(ran);
    onEntryDialog([](TTianjia& d) {
        d.mmo_ti->setPlainText(QStringLiteral("不要了"));
        d.close();  // what the window's close box does
    });
    form->Button1Click();
    ASSERT_TRUE(ran);
    EXPECT_EQ(rows(), 0);
    EXPECT_FALSE(form->entryOpen);
}

// Names taken by earlier pictures (same millisecond, a tick counter that
// started again after a reboot) are skipped, never replaced.
TEST_F(EntryTest, APictureNeverReplacesAnExistingFile) {
    // Every name the tick counter can give in the next few seconds is taken.
    const std::uint32_t start = platform::TickCount();
    const std::uint32_t taken = 5000;
    for (std::uint32_t i = 0; i < taken; ++i)
        WriteBytes(fs::path("unit") / (std::to_string(start + i) + ".bmp"), "old");
    onEntryDialog([&](TTianjia& d) {
        EXPECT_EQ(d.picName, QString::number(start + taken) + QStringLiteral(".bmp"));
        d.btnsave->click();
    });
    Clipboard()->setImage(Filled(Qt::red));
    ASSERT_TRUE(ran);
    ASSERT_LT(platform::TickCount() - start, taken) << "too slow to tell";
    for (std::uint32_t i = 0; i < taken; ++i)
        ASSERT_EQ(ReadBytes(fs::path("unit") / (std::to_string(start + i) + ".bmp")), "old");
    ExpectBmp24(fs::path("unit") / (std::to_string(start + taken) + ".bmp"));
}

TEST_F(EntryTest, APictureThatCanNotBeWrittenIsReportedAndChangesNothing) {
    struct Case {
        const char* what;
        bool needsNonRoot;
        std::function<void()> spoil;
    };
    const Case cases[] = {
        {"unit folder missing", false, [] { fs::remove_all("unit"); }},
        {"unit folder read-only", true,
         [] { fs::permissions("unit", fs::perms::owner_read | fs::perms::owner_exec); }},
        {"unit is a file", false, [] { fs::remove_all("unit"); WriteBytes("unit", "x"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needsNonRoot && testing_support::RunningAsRoot()) continue;
        fs::remove_all("unit");
        fs::create_directory("unit");
        recorder.clear();
        onEntryDialog([&](TTianjia& d) {
            d.picName = QStringLiteral("1.bmp");
            d.edtTupian_Edit->setText(QStringLiteral("unit\\1.bmp"));
            c.spoil();
            Clipboard()->setImage(Filled(Qt::red));
            ASSERT_EQ(recorder.shown().size(), 1u);
            EXPECT_EQ(recorder.shown()[0].kind, platform::DialogKind::Error);
            EXPECT_TRUE(recorder.shown()[0].text.contains(QStringLiteral("图片无法保存")));
            EXPECT_TRUE(form->entryOpen);
            EXPECT_EQ(Tianjia, &d);
            EXPECT_TRUE(d.isVisible());
            EXPECT_EQ(d.picName, QStringLiteral("1.bmp"));
            EXPECT_EQ(d.edtTupian_Edit->text(), QStringLiteral("unit\\1.bmp"));
            EXPECT_EQ(d.mmo_ti->toPlainText(), QStringLiteral("题目"));
            // Watching goes on.
            Clipboard()->setText(QStringLiteral("还在监视"));
            EXPECT_EQ(d.mmo_ti->toPlainText(), QStringLiteral("还在监视"));
        });
        Clipboard()->setText(QStringLiteral("题目"));
        ASSERT_TRUE(ran);

        // With no dialog open, no dialog opens either.
        recorder.clear();
        expectNoDialog([] { Clipboard()->setImage(Filled(Qt::yellow)); });
        EXPECT_EQ(recorder.shown().size(), 1u);
        for (const std::string& name : FilesIn("."))
            EXPECT_FALSE(name.ends_with(".bmp")) << "written beside the unit folder: " << name;
        std::error_code ec;
        fs::permissions("unit", fs::perms::owner_all, fs::perm_options::add, ec);
    }
}

// A change with no formats (on X11: the program that owned the clipboard
// quit) and content a password manager marks secret are no input: no
// dialog, no file, and an open dialog stays as it is.
TEST_F(EntryTest, ChangesWithoutCapturableContentAreIgnored) {
    struct Case {
        const char* what;
        std::function<QMimeData*()> make;
    };
    const auto secret = [](bool picture) {
        auto* data = new QMimeData;
        if (picture)
            data->setImageData(Filled(Qt::red));
        else
            data->setText(QStringLiteral("hunter2"));
        data->setData(QStringLiteral("x-kde-passwordManagerHint"), "secret");
        return data;
    };
    const Case cases[] = {
        {"no formats", [] { return new QMimeData; }},
        {"secret text", [&] { return secret(false); }},
        {"secret picture", [&] { return secret(true); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        expectNoDialog([&] { Clipboard()->setMimeData(c.make()); });
    }
    onEntryDialog([&](TTianjia& d) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            Clipboard()->setMimeData(c.make());
            EXPECT_EQ(d.mmo_ti->toPlainText(), QStringLiteral("题目"));
            EXPECT_TRUE(d.edtTupian_Edit->text().isEmpty());
        }
    });
    Clipboard()->setText(QStringLiteral("题目"));
    EXPECT_TRUE(ran);
    EXPECT_TRUE(FilesIn("unit").empty());
    EXPECT_TRUE(FilesIn(".").empty());
}

// Several signals that read one content (X11, when copies come faster than
// they are read) are one capture; the same content later is a new one.
TEST_F(EntryTest, ABurstOfOneContentIsCapturedOnce) {
    const QImage picture = Filled(Qt::red);
    int dialogs = 0;
    onEntryDialog([&](TTianjia& d) {
        ++dialogs;
        const QString field = d.edtTupian_Edit->text();
        d.mmo_ti->setPlainText(QStringLiteral("作者的字"));
        Clipboard()->setImage(picture);
        Clipboard()->setImage(picture);
        EXPECT_EQ(d.edtTupian_Edit->text(), field);
        EXPECT_EQ(d.mmo_ti->toPlainText(), QStringLiteral("作者的字"));
        d.btnsave->click();
    });
    Clipboard()->setImage(picture);
    ASSERT_TRUE(ran);
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(FilesIn("unit").size(), 1u);

    // Copied again after the burst: a new capture.
    QThread::msleep(ClipboardCapture::kBurstMs + 100);
    onEntryDialog([&](TTianjia& d) {
        ++dialogs;
        d.btnsave->click();
    });
    Clipboard()->setImage(picture);
    EXPECT_EQ(dialogs, 2);
    EXPECT_EQ(FilesIn("unit").size(), 2u);
}

// Whatever the source's pixel format, the file is a 24-bit BMP, what was
// transparent is white, and what was half transparent is blended on white.
TEST_F(EntryTest, TheWrittenPictureIs24BitWithTransparencyOnWhite) {
    const QRgb halfBlue = qRgba(0, 0, 255, 128);
    const QRgb halfBlueOnWhite = qRgb(127, 127, 255);
    QImage argb(4, 2, QImage::Format_ARGB32);
    argb.fill(Qt::transparent);
    argb.setPixel(1, 0, qRgba(255, 0, 0, 255));
    argb.setPixel(2, 0, halfBlue);

    QImage indexed(4, 2, QImage::Format_Indexed8);
    indexed.setColorTable({qRgba(0, 0, 0, 0), qRgba(255, 0, 0, 255), halfBlue});
    indexed.fill(0);
    indexed.setPixel(1, 0, 1);
    indexed.setPixel(2, 0, 2);

    QImage mono(4, 2, QImage::Format_Mono);
    mono.setColorTable({qRgb(255, 255, 255), qRgb(255, 0, 0)});
    mono.fill(0);
    mono.setPixel(1, 0, 1);

    for (const QImage& source : {argb, indexed, mono}) {
        SCOPED_TRACE(static_cast<int>(source.format()));
        fs::remove_all("unit");
        fs::create_directory("unit");
        onEntryDialog([](TTianjia& d) { d.btnsave->click(); });
        Clipboard()->setImage(source);
        ASSERT_TRUE(ran);
        const std::vector<std::string> files = FilesIn("unit");
        ASSERT_EQ(files.size(), 1u);
        const fs::path file = fs::path("unit") / files[0];
        ExpectBmp24(file);
        QImage written(QString::fromStdString(file.string()));
        ASSERT_EQ(written.size(), QSize(4, 2));
        EXPECT_EQ(written.pixel(1, 0), qRgb(255, 0, 0));
        EXPECT_EQ(written.pixel(0, 0), qRgb(255, 255, 255));
        EXPECT_EQ(written.pixel(3, 1), qRgb(255, 255, 255));
        if (source.hasAlphaChannel()) {
            EXPECT_EQ(written.pixel(2, 0), halfBlueOnWhite);
        }
    }
}

// ---- Nothing the author composes is lost ----------------------------------

// Escape does not end the dialog: only "保存", "取消" and the close box do.
TEST_F(EntryTest, EscapeKeepsTheDialogAndWhatItHolds) {
    struct Case {
        const char* what;
        std::function<void()> open;
        QColor picture;  // another picture each time: the same one again would be a repeat
    };
    const Case cases[] = {
        {"添加", [this] { form->Button1Click(); }, Qt::red},
        {"a captured text", [] { Clipboard()->setText(QStringLiteral("复制的题")); }, Qt::blue},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QString picture;
        onEntryDialog([&](TTianjia& d) {
            d.mmo_ti->setPlainText(QStringLiteral("作者的题"));
            d.mmojiexi->setPlainText(QStringLiteral("解析"));
            d.rb3->click();
            Clipboard()->setImage(Filled(c.picture));
            picture = d.edtTupian_Edit->text();
            for (QWidget* w : std::initializer_list<QWidget*>{d.mmo_ti, d.mmojiexi, d.edtTupian_Edit, d.rb3, &d})
                QTest::keyClick(w, Qt::Key_Escape);
            EXPECT_TRUE(d.isVisible());
            EXPECT_TRUE(form->entryOpen);
            EXPECT_EQ(d.mmo_ti->toPlainText(), QStringLiteral("作者的题"));
            EXPECT_EQ(d.mmojiexi->toPlainText(), QStringLiteral("解析"));
            EXPECT_EQ(d.edtTupian_Edit->text(), picture);
            EXPECT_TRUE(d.rb3->isChecked());
            d.btnsave->click();
        });
        const int before = rows();
        c.open();
        ASSERT_TRUE(ran);
        ASSERT_EQ(rows(), before + 1);
        EXPECT_EQ(form->questionModel->text(before, 2), QStringLiteral("作者的题"));
        EXPECT_EQ(form->questionModel->text(before, 3), QStringLiteral("C"));
        EXPECT_EQ(form->questionModel->text(before, 5), picture);
    }
}

// What the dialog's own fields copy is not taken for a copy made elsewhere;
// copies made elsewhere are still captured afterwards.
TEST_F(EntryTest, CopiesMadeInTheDialogAreNotCaptured) {
    onEntryDialog([&](TTianjia& d) {
        d.mmojiexi->setPlainText(QStringLiteral("解析的文字"));
        for (QPlainTextEdit* memo : {d.mmojiexi, d.mmo_ti}) {
            memo->selectAll();
            QTest::keyClick(memo, Qt::Key_C, Qt::ControlModifier);
            EXPECT_EQ(Clipboard()->text(), memo->toPlainText()) << "copied";
            EXPECT_EQ(d.mmo_ti->toPlainText(), QStringLiteral("作者的题"));
            EXPECT_EQ(QApplication::activeModalWidget(), &d);
        }
        Clipboard()->setText(QStringLiteral("别处复制的"));
        EXPECT_EQ(d.mmo_ti->toPlainText(), QStringLiteral("别处复制的"));
    });
    Clipboard()->setText(QStringLiteral("作者的题"));
    EXPECT_TRUE(ran);
    EXPECT_EQ(rows(), 0);
}

// A capture that replaces the text of a field is one step that Ctrl+Z in
// that field takes back.
TEST_F(EntryTest, ACaptureIsOneUndoStepOfItsField) {
    onEntryDialog([&](TTianjia& d) {
        QTest::keyClicks(d.mmo_ti, "typed by hand");
        Clipboard()->setText(QStringLiteral("copied\nelsewhere"));
        EXPECT_EQ(d.mmo_ti->toPlainText(), QStringLiteral("copied\nelsewhere"));
        QTest::keyClick(d.mmo_ti, Qt::Key_Z, Qt::ControlModifier);
        EXPECT_EQ(d.mmo_ti->toPlainText(), QStringLiteral("typed by hand"));

        QTest::keyClicks(d.edtTupian_Edit, "unit\\mine.bmp");
        Clipboard()->setImage(Filled(Qt::red));
        EXPECT_EQ(d.edtTupian_Edit->text(), QStringLiteral("unit\\") + d.picName);
        QTest::keyClick(d.edtTupian_Edit, Qt::Key_Z, Qt::ControlModifier);
        EXPECT_EQ(d.edtTupian_Edit->text(), QStringLiteral("unit\\mine.bmp"));
        EXPECT_EQ(d.mmo_ti->toPlainText(), QStringLiteral("typed by hand"));
    });
    form->Button1Click();
    EXPECT_TRUE(ran);
}

// A bank holds at most 2999 questions, and ids end at 2147483647: then
// neither "添加" nor a capture adds a question, and the author is told why.
TEST_F(EntryTest, NoQuestionIsAddedToAFullBankOrWithoutAFreeId) {
    struct Case {
        const char* what;
        std::vector<std::int32_t> ids;
        QString told;
    };
    std::vector<std::int32_t> full(2999);
    for (std::size_t i = 0; i < full.size(); ++i) full[i] = static_cast<std::int32_t>(i) + 1;
    const Case cases[] = {
        {"2999 questions", full, QStringLiteral("2999")},
        {"the highest id", {5, std::numeric_limits<std::int32_t>::max(), 7}, QStringLiteral("2147483647")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<BankRow> bank;
        for (std::int32_t id : c.ids) bank.push_back({id, u"unit", u"题", 1, u"", u""});
        openBank(bank);
        const int count = rows();
        ASSERT_EQ(count, static_cast<int>(c.ids.size()));
        recorder.clear();

        expectNoDialog([&] { form->Button1Click(); });
        expectNoDialog([] { Clipboard()->setText(QStringLiteral("新题")); });
        expectNoDialog([] { Clipboard()->setImage(Filled(Qt::red)); });  // said once already
        STR_TK question;
        question.content = QStringLiteral("直接");
        EXPECT_FALSE(form->AddQuestion(question));

        EXPECT_EQ(rows(), count);
        EXPECT_TRUE(FilesIn("unit").empty());
        const QStringList told = recorder.texts();
        ASSERT_EQ(told.size(), 3);
        for (const QString& text : told) EXPECT_TRUE(text.contains(c.told)) << text.toStdString();

    }
}

// The dialog says, as the author types or a capture arrives, how many bytes
// of their fields content and explanation take (line breaks as CR LF), what
// a save would cut away, and which characters it can't store.
TEST_F(EntryTest, TheStatusLineShowsWhatTheFieldsTakeAndWhatASaveLoses) {
    struct Step {
        const char* what;
        std::function<void(TTianjia&)> act;
        QStringList shown;
        QStringList notShown;
    };
    const Step steps[] = {
        {"opened", [](TTianjia&) {}, {"题内容：0/1001", "解析：0/999"}, {"超出", "无法保存"}},
        {"typed", [](TTianjia& d) {
             QTest::keyClicks(d.mmo_ti, "ab");
             QTest::keyClick(d.mmo_ti, Qt::Key_Return);
             QTest::keyClicks(d.mmo_ti, "c");
         },
         {"题内容：5/1001"}, {"超出"}},
        {"too long", [](TTianjia& d) { d.mmo_ti->setPlainText(QString(1000, QChar('x')) + "题目"); },
         {"题内容：1004/1001", "超出3字节", "“题目”"}, {"无法保存"}},
        {"unstorable", [](TTianjia& d) { d.mmojiexi->setPlainText("10² ✓✓"); },
         {"解析：6/999", "无法保存", "²✓"}, {}},
        {"captured", [](TTianjia&) { Clipboard()->setText(QStringLiteral("x😀")); },
         {"题内容：2/1001", "😀"}, {"超出"}},
    };
    onEntryDialog([&](TTianjia& d) {
        const QRect status = d.lblStatus->geometry();
        EXPECT_TRUE(d.rect().contains(status));
        for (QWidget* control : d.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (control == d.lblStatus || !control->isVisible()) continue;
            EXPECT_FALSE(status.intersects(control->geometry())) << control->metaObject()->className();
        }
        for (const Step& step : steps) {
            SCOPED_TRACE(step.what);
            step.act(d);
            ASSERT_TRUE(d.lblStatus->isVisible());
            const QString text = d.lblStatus->text();
            for (const QString& s : step.shown) EXPECT_TRUE(text.contains(s)) << text.toStdString();
            for (const QString& s : step.notShown) EXPECT_FALSE(text.contains(s)) << text.toStdString();
        }
    });
    form->Button1Click();
    EXPECT_TRUE(ran);
}

// Popping the dialog to the front does not take the keyboard from the
// window that has it (standing in for the program the author copies from).
TEST_F(EntryTest, PoppingToTheFrontLeavesTheKeyboardWhereItIs) {
    onEntryDialog([&](TTianjia& d) {
        QDialog elsewhere(&d);
        elsewhere.show();
        elsewhere.activateWindow();
        ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &elsewhere; }));
        Clipboard()->setText(QStringLiteral("又复制了"));
        Clipboard()->setImage(Filled(Qt::red));
        QTest::qWait(100);
        EXPECT_EQ(d.mmo_ti->toPlainText(), QStringLiteral("又复制了"));
        EXPECT_EQ(QApplication::activeWindow(), &elsewhere);
    });
    Clipboard()->setText(QStringLiteral("先复制"));
    EXPECT_TRUE(ran);
}

// A unit folder name from a bank file that is absolute or climbs out of the
// bank's folder, or a unit folder that is a link leading out, gets no
// pictures; the bank still opens and lists.
TEST_F(EntryTest, UnitFoldersOutsideTheBanksFolderGetNoPictures) {
    const fs::path top = fs::current_path();
    fs::create_directories(top / "work" / "here");
    fs::create_directories(top / "outside" / "inner");
    fs::current_path(top / "work" / "here");
    fs::create_directory_symlink("../../outside", "卷");
    ASSERT_TRUE(form->document->setFolder(QString::fromStdString(fs::current_path().string())));
    const std::string absolute = (top / "outside").string();
    const std::string cases[] = {absolute,      "../../outside", "..\\..\\outside", "a/../../../outside",
                                 "\\\\outside", "卷",            "卷\\inner"};
    int colour = 0;
    for (const std::string& unit : cases) {
        SCOPED_TRACE(unit);
        openBank({{1, u"u", u"题", 1, u"", u""}}, platform::FromUtf8(unit));
        EXPECT_EQ(form->document->unitDir().toStdString(), unit);
        ASSERT_EQ(rows(), 1);
        recorder.clear();
        expectNoDialog([&] { Clipboard()->setImage(Filled(QColor::fromHsv(colour++ * 40, 255, 255))); });
        ASSERT_EQ(recorder.shown().size(), 1u);
        EXPECT_EQ(recorder.shown()[0].kind, platform::DialogKind::Error);
        EXPECT_TRUE(recorder.shown()[0].text.contains(form->document->unitDir()));
    }
    fs::current_path(top);
    for (const auto& e : fs::recursive_directory_iterator(top))
        EXPECT_NE(e.path().extension(), ".bmp") << e.path();
}

// A bank opened from another folder is read and written there: the pane shows
// its picture, a capture goes into its unit folder, and the process's working
// directory stays where it was.
TEST_F(EntryTest, ABankInAnotherFolderShowsAndTakesItsPicturesThere) {
    const fs::path start = fs::current_path();
    const fs::path elsewhere = start / "elsewhere";
    fs::create_directories(elsewhere / "pics");
    ASSERT_TRUE(Filled(Qt::blue, 40, 20).save(QString::fromStdString((elsewhere / "pics" / "old.png").string()), "PNG"));
    const std::vector<BankRow> bank = {{1, u"pics", u"题", 1, u"", u"pics\\old.png"}};
    ASSERT_TRUE(SaveBankFile(platform::FromUtf8((elsewhere / "e.tiku").string()), u"pics", bank).ok);
    form = std::make_unique<TForm1>();
    form->FormCreate(QString::fromStdString((elsewhere / "e.tiku").string()));
    form->show();
    ASSERT_EQ(rows(), 1);
    form->goToRow(0);
    EXPECT_TRUE(form->picturePane->preview->hasPicture()) << form->picturePane->preview->text().toStdString();
    EXPECT_FALSE(form->pictureMissing(0));

    form->watchClip = true;
    onEntryDialog([&](TTianjia& d) {
        EXPECT_TRUE(d.wb1->hasPicture()) << d.wb1->text().toStdString();
        EXPECT_TRUE(fs::is_regular_file(elsewhere / "pics" / d.picName.toStdString()));
        d.btnsave->click();
    });
    Clipboard()->setImage(Filled(Qt::red));
    EXPECT_TRUE(ran);
    EXPECT_EQ(FilesIn(elsewhere / "pics").size(), 2u);
    EXPECT_EQ(fs::current_path(), start);
    for (const auto& e : fs::directory_iterator(start))
        EXPECT_NE(e.path().extension(), ".bmp") << e.path();
}

}  // namespace

// While a question is written, the status says which question of the bank it
// repeats, by id; the question being changed is not compared with itself.
TEST_F(EntryTest, TheStatusNamesTheQuestionTheContentRepeats) {
    openBank({{7, u"unit", u"下列城市中，哪一个是中国的首都？A．上海 B．北京 C．广州 D．深圳", 2, u"", u""},
              {9, u"unit", u"地球是太阳系中最大的行星。", 5, u"", u""}});
    struct Case {
        const char* typed;
        const char* hint;  // "" for none
    };
    const Case cases[] = {
        {"1. 下列城市中,哪一个是中国的首都?A.上海 B.北京 C.广州 D.深圳", "与题号 7 的题目相同"},
        {"下列城市中，哪一个是中国的首都？A．上海 B．北京 C．广州 D．深圳市", "与题号 7 的题目相似"},
        {"水在标准大气压下的沸点是多少？", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        onEntryDialog([&](TTianjia& d) {
            d.mmo_ti->setPlainText(QString::fromUtf8(c.typed));
            const QString status = d.lblStatus->text();
            if (*c.hint)
                EXPECT_TRUE(status.contains(QString::fromUtf8(c.hint))) << status.toStdString();
            else
                EXPECT_FALSE(status.contains(QStringLiteral("题号"))) << status.toStdString();
            d.btnxiugai->click();
        });
        form->Button1Click();
        ASSERT_TRUE(ran);
    }
    onEntryDialog([](TTianjia& d) {
        EXPECT_FALSE(d.lblStatus->text().contains(QStringLiteral("题号 9")));
        d.btnxiugai->click();
    });
    form->EditQuestion(1);
    EXPECT_TRUE(ran);
}
