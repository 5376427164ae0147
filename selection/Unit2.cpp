#include "selection/Unit2.h"

#include "bank/bank_file.h"
#include "bank/question_list.h"
#include "platform/dialogs.h"
#include "platform/filesystem.h"
#include "platform/process.h"
#include "selection/Daoru.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using platform::ToQString;
using platform::ToU16;

TForm2* Form2 = nullptr;

namespace {

// Why `name` can't be a unit's name, or an empty text when it can: the bank
// file's header holds the unit folder name in 29 bytes of GBK, and a name cut
// there, or with characters turned into "?", would name another folder at the
// next start.
QString UnitNameProblem(const QString& name) {
    bool cut = false;
    bool lossy = false;
    EncodeField(ToU16(name), kUnitCapacity, &cut, &lossy);
    if (lossy) return QStringLiteral("单元名“%1”中有题库文件无法保存的字符，请换一个单元名。").arg(name);
    if (cut)
        return QStringLiteral("单元名“%1”太长：题库文件中的单元名最多%2个字节（%3个汉字），请换一个短一些的单元名。")
            .arg(name)
            .arg(kUnitCapacity)
            .arg(kUnitCapacity / 2);
    return {};
}

}  // namespace

TForm2::TForm2(QWidget* owner, const QString& folder)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), folder_(folder) {
    Form2 = this;  // while it lives
    setWindowTitle(QStringLiteral("选择题库"));
    setFont(platform::TahomaFont(11));
    setFixedSize(466, 234);
    platform::PlaceOnScreen(this, {411, 250});

    lbl1 = new QLabel(QStringLiteral("选择单元："), this);
    lbl1->setGeometry(8, 40, 60, 13);
    cbb1 = new QComboBox(this);
    cbb1->setGeometry(8, 62, 145, 21);
    cbb1->setEditable(false);
    Button1 = new QPushButton(QStringLiteral("打开"), this);
    Button1->setGeometry(8, 89, 73, 42);
    lbl2 = new QLabel(QStringLiteral("创建新单元："), this);
    lbl2->setGeometry(216, 40, 72, 13);
    edt1 = new QLineEdit(this);
    edt1->setGeometry(216, 62, 121, 21);
    Button2 = new QPushButton(QStringLiteral("创建新单元"), this);
    Button2->setGeometry(216, 89, 89, 42);
    Button3 = new QPushButton(QStringLiteral("退出"), this);
    Button3->setGeometry(392, 89, 72, 42);
    buttonDaoru = new QPushButton(QStringLiteral("导入题库"), this);
    buttonDaoru->setGeometry(8, 168, 81, 41);

    // Labels are one pixel row short for CJK glyphs at this size; let them
    // draw outside their designed box rather than clip.
    lbl1->adjustSize();
    lbl2->adjustSize();

    for (QPushButton* b : {Button1, Button2, Button3, buttonDaoru}) b->setAutoDefault(false);
    setTabOrder(Button1, Button2);
    setTabOrder(Button2, Button3);
    setTabOrder(Button3, cbb1);
    setTabOrder(cbb1, edt1);
    setTabOrder(edt1, buttonDaoru);

    connect(Button1, &QPushButton::clicked, this, &TForm2::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TForm2::Button2Click);
    connect(Button3, &QPushButton::clicked, this, &TForm2::Button3Click);
    connect(buttonDaoru, &QPushButton::clicked, this, &TForm2::buttonDaoruClick);

    FormCreate();
    Button1->setFocus();
}

TForm2::~TForm2() {
    if (Form2 == this) Form2 = nullptr;
}

void TForm2::FormCreate() {
    const std::vector<std::u16string> names = platform::ListBankFiles(ToU16(folder_));
    if (names.empty()) return;
    // A name that is not UTF-8 (a GBK name from an archive made on Windows)
    // is shown decoded; the item keeps the real name, which "打开" opens.
    for (const std::u16string& name : names) cbb1->addItem(ToQString(platform::DisplayName(name)), ToQString(name));
    cbb1->setCurrentIndex(0);
}

void TForm2::Button1Click() {
    if (cbb1->currentText().isEmpty()) {
        platform::ShowMessage(this, QStringLiteral("没有可以打开的题库。请创建新单元，或者导入题库。"));
        return;
    }
    // The bank chosen here is read, or a save would replace it with an
    // empty list.
    chosen = BankSelection{folder_, cbb1->currentData().toString(), QString(), true};
    accept();
}

void TForm2::Button2Click() {
    const QString name = edt1->text();
    if (const QString problem = UnitNameProblem(name); !problem.isEmpty()) {
        platform::ShowMessage(this, problem);
        return;
    }
    const QDir folder(folder_);
    if (name.isEmpty() || !platform::MakeFolder(ToU16(folder.filePath(name)))) {
        platform::ShowMessage(this, name + QStringLiteral("文件夹创建失败,修改单元名重试"));
        return;
    }
    const QString bankFile = name + QStringLiteral(".tiku");
    if (!platform::FileExists(ToU16(folder.filePath(bankFile)))) {
        chosen = BankSelection{folder_, bankFile, name, false};
        accept();
        return;
    }
    platform::ShowMessage(this, QStringLiteral("单元名已经存在，请输入新建的单元名"));
}

void TForm2::Button3Click() {
    if (quitEndsProgram)
        platform::EndProcess(0);
    else
        done(QDialog::Rejected);
}

void TForm2::buttonDaoruClick() {
    // A fresh import dialog each time, released when its run ends.
    TFormDaoru importDialog(this);
    FormDaoru = &importDialog;
    importDialog.exec();
    FormDaoru = nullptr;
    // Only an import that wrote its bank ends the selection; the editor
    // then opens that bank.
    if (importDialog.bankWritten) {
        chosen = BankSelection{folder_, importDialog.writtenBank, QString(), true};
        accept();
    }
}

void TForm2::reject() {}

void TForm2::closeEvent(QCloseEvent* event) { event->ignore(); }
