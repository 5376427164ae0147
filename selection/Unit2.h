// The bank selection dialog shown at start: open a bank of a folder, create
// a unit, import a text bank, or end the program. It returns the chosen bank
// (`chosen`); the window opens it.
#pragma once

#include "document/bank_document.h"

#include <QDialog>
#include <QString>

#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

class TForm2 : public QDialog {
    Q_OBJECT

public:
    // Lists the banks of `folder` (absolute).
    TForm2(QWidget* owner, const QString& folder);
    ~TForm2() override;

    QPushButton* Button1;      // 打开
    QPushButton* Button2;      // 创建新单元
    QPushButton* Button3;      // 退出
    QComboBox* cbb1;           // the banks of the working directory
    QLabel* lbl1;
    QLabel* lbl2;
    QLineEdit* edt1;           // the new unit's name
    QPushButton* buttonDaoru;  // 导入题库

    // The bank chosen: set when the dialog is accepted.
    std::optional<BankSelection> chosen;
    // At start "退出" ends the program; when the editor switches banks it
    // only closes the selection, and the open bank stays.
    bool quitEndsProgram = true;

    void FormCreate();

public slots:
    void Button1Click();
    void Button2Click();
    void Button3Click();
    void buttonDaoruClick();

    // The dialog has no close button; Escape and the window manager's close
    // don't end it either: one of its buttons must be used.
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QString folder_;
};

extern TForm2* Form2;
