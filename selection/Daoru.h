// The import dialog: builds a bank from a plain-text file of single-choice
// questions and hands it to the main window.
#pragma once

#include "import/file_import.h"

#include <QDialog>
#include <QList>
#include <QString>

#include <functional>

class QCheckBox;
class QComboBox;
class QFileDialog;
class QLabel;
class QLineEdit;
class QPushButton;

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

    // The review of the chosen file, in the free right-hand part; hidden
    // until a file is chosen.
    QLabel* lblEncoding;        // the encoding taken
    QLabel* lblEncodingChoice;  // "读作："
    QComboBox* cbbEncoding;     // 自动 / GBK / UTF-8 / UTF-16, in EncodingChoice order
    QLabel* lblCount;           // the number of questions, or why there are none
    QLabel* lblWarnings;        // the number of warnings
    QPushButton* btnReview;     // 查看…

    bool fileChosen = false;   // a file was confirmed in dlgOpen1
    bool bankWritten = false;  // "开始" wrote the bank, writtenBank
    QString writtenBank;       // the path of the bank written

    // The full path of the file confirmed in dlgOpen1.
    QString fileName;

    // Runs dlgOpen1 and returns the confirmed file's path, or an empty text
    // when it was cancelled. Tests put a function here that answers at once.
    std::function<QString()> runOpenDialog;

    void FormCreate();

    // The chosen file as read and reviewed; "开始" writes exactly this.
    PreparedImport prepared;

public slots:
    void BitBtn1Click();
    void dlgOpen1CanClose(bool& canClose);
    void btn1Click();
    void btnReviewClick();

private:
    QList<QWidget*> reviewWidgets() const;
    EncodingChoice encodingChoice() const;  // what cbbEncoding names
    // Reads and reviews the chosen file, or reviews `bytes` already read.
    void reviewChosenFile();
    void reviewBytes(std::string bytes);
    // The same file again, with the encoding or first-line choice changed.
    void reviewAgain();
    void showReview();
    // What "开始" writes: the reviewed records, when the file is still the
    // one reviewed. Otherwise it reviews the file again and writes nothing.
    TextImportResult importChosenFile();
    QString readFailureText() const;

    QString readFailure_;  // why "开始" read nothing, when it is not the usual reason
};

extern TFormDaoru* FormDaoru;
