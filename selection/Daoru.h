// The import dialog: builds a bank from a plain-text file of single-choice
// questions and hands it to the main window.
#pragma once

#include <QDialog>
#include <QString>

#include <functional>

class QCheckBox;
class QFileDialog;
class QLabel;
class QLineEdit;
class QPushButton;
class TForm1;

class TFormDaoru : public QDialog {
    Q_OBJECT

public:
    explicit TFormDaoru(QWidget* owner);

    QCheckBox* chk1;        // 忽略第一行
    QCheckBox* chk2;        // 单选题
    QLabel* lbl1;           // hidden
    QLineEdit* edtEndTx;    // hidden; nothing reads it
    QPushButton* btn1;      // 开始
    QPushButton* BitBtn1;   // 浏览……
    QFileDialog* dlgOpen1;
    QLabel* lbl2;           // the chosen file
    QLabel* lbl3;           // standing warning

    TForm1* mainForm = nullptr;
    bool fileChosen = false;   // a file was confirmed in dlgOpen1
    bool bankWritten = false;  // "开始" wrote the bank and set mainForm->bankFile

    // The full path of the file confirmed in dlgOpen1.
    QString fileName;

    // Runs dlgOpen1 and returns the confirmed file's path, or an empty text
    // when it was cancelled. Tests put a function here that answers at once.
    std::function<QString()> runOpenDialog;

    void FormCreate();

public slots:
    void BitBtn1Click();
    void dlgOpen1CanClose(bool& canClose);
    void btn1Click();
};

extern TFormDaoru* FormDaoru;
