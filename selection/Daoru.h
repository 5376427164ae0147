// The import dialog: builds a bank from a plain-text file of single-choice
// questions and hands it to the main window.
#pragma once

#include "import/file_import.h"
#include "import/review_edits.h"

#include <QDialog>
#include <QList>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QFileDialog;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QThread;
class QTimer;

class TFormDaoru : public QDialog {
    Q_OBJECT

public:
    explicit TFormDaoru(QWidget* owner);
    ~TFormDaoru() override;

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
    QLabel* lblLayoutChoice;    // "格式："
    QComboBox* cbbLayout;       // 自动 / “；”结尾 / 试卷格式, in ImportLayout order
    QLabel* lblLayout;          // the layout taken
    QLabel* lblCount;           // the number of questions, or why there are none
    QLabel* lblWarnings;        // the number of warnings
    QPushButton* btnReview;     // 查看…
    // While a review runs longer than syncWaitMs: how far it is, and 取消.
    QProgressBar* barReview;
    QPushButton* btnCancelReview;

    // A review runs off the UI thread; the dialog waits this long for it
    // before it shows the progress bar (a usual file is reviewed by then).
    int syncWaitMs = 250;
    bool reviewRunning() const { return static_cast<bool>(job_); }
    // "开始" pressed while the review reads: the import starts when it is done.
    bool startPending() const { return startWhenRead_; }

    // The author's corrections to the review shown ("查看…"); "开始"
    // writes the questions as they make them. Null before a review.
    ReviewEdits* edits() const { return edits_.get(); }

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
    void cancelReview();

private:
    struct ReviewJob;
    QList<QWidget*> reviewWidgets() const;
    EncodingChoice encodingChoice() const;  // what cbbEncoding names
    ImportLayout layoutChoice() const;      // what cbbLayout names
    // Reads and reviews the chosen file, or reviews `bytes` already read.
    void reviewChosenFile();
    void reviewBytes(std::string bytes);
    // The same file again, with the encoding or first-line choice changed.
    void reviewAgain();
    void showReview();
    // The count and warnings as the edits leave them.
    void showCounts();
    // Writes the marks of the questions written with warnings beside the bank.
    void writeWarningMarks(const ImportReview& written, const QString& bank);
    // Runs `work` on another thread; its PreparedImport becomes `prepared`.
    void runReview(std::function<PreparedImport(ReviewControl*)> work);
    void reviewFinished(const std::shared_ptr<ReviewJob>& job);
    void showProgress();
    // What "开始" writes: the reviewed records, when the file is still the
    // one reviewed. Otherwise it reviews the file again and writes nothing.
    TextImportResult importChosenFile(bool evenIfOpenElsewhere = false);
    QString readFailureText() const;

    std::unique_ptr<ReviewEdits> edits_;
    bool startWhenRead_ = false;
    QString readFailure_;  // why "开始" read nothing, when it is not the usual reason
    std::shared_ptr<ReviewJob> job_;  // the review running, if any
    QPointer<QThread> thread_;
    QTimer* progressTimer_ = nullptr;
};

extern TFormDaoru* FormDaoru;
