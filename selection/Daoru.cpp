/*
 * Lets the user pick a text, Word or PDF file, reads it into questions on a worker thread, shows
 * what was found and has the questions written to a bank. Choosing a file or changing a reading
 * option goes through runReview, whose job ends in reviewFinished; that fills `prepared` and
 * `edits_`, on which showReview, the review window and btn1Click work. Just the job held in job_
 * counts, so a newer reading displaces an older one. A start pressed while a job runs is
 * remembered in startWhenRead_. Before writing, importChosenFile reads the file once more and
 * writes nothing if its bytes differ from those reviewed.
 */
#include "selection/Daoru.h"

#include "bank/bank_lock.h"
#include "platform/dialogs.h"
#include "platform/filesystem.h"
#include "import/text_import.h"
#include "import/warning_marks.h"
#include "selection/import_review_window.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QDeadlineTimer>
#include <QPalette>
#include <QSignalBlocker>
#include <QProgressBar>
#include <QPushButton>
#include <QStringList>
#include <QThread>
#include <QTimer>

using platform::ToQString;
using platform::ToU16;

TFormDaoru* FormDaoru = nullptr;

namespace {

// Shown once a bank has been written.
const char16_t kDoneText[] = u"已经完成导入，批量导入不能保证正确性，请谨慎检查！";

// What an import had to leave out or shorten, or an empty text.
QString LossText(const ImportReport& report) {
    // Each kind of loss adds one line; with none the joined text is empty, and btn1Click then
    // shows no message.
    QStringList parts;
    if (report.leftOut > 0)
        parts << QStringLiteral("一个题库最多%1道题，文件中后面的%2道题没有导入。")
                     .arg(kMaxImportQuestions)
                     .arg(report.leftOut);
    if (!report.cutNumbers.empty()) {
        // With 12 shortened questions the first ten numbers are listed, followed by the total of
        // 12, not by the two left over.
        constexpr std::size_t kListed = 10;
        QStringList numbers;
        for (std::size_t i = 0; i < report.cutNumbers.size() && i < kListed; ++i)
            numbers << QString::number(report.cutNumbers[i]);
        QString which = QStringLiteral("第%1题").arg(numbers.join(QStringLiteral("、")));
        if (report.cutNumbers.size() > kListed)
            which += QStringLiteral("等%1道题").arg(report.cutNumbers.size());
        parts << which + QStringLiteral("的题目太长（一道题最多约500个汉字），超出的部分没有导入。");
    }
    return parts.join(QLatin1Char('\n'));
}

// Why a Word document can't be imported, for the author.
QString DocumentProblem(const PreparedImport& prepared, const QString& file) {
    return QString::fromStdU16String(FileProblemText(prepared, file.toStdU16String()));
}

}  // namespace

// What the dialog and one worker thread share. `control` is used by both while the review runs;
// `result` is written by the worker and read by reviewFinished after the thread has ended, so it
// needs no lock. Held by shared_ptr, so a job that was displaced lives on until its thread is
// through with it.
struct TFormDaoru::ReviewJob {
    ReviewControl control;
    PreparedImport result;
};

// The widgets have the dialog as parent, which deletes them. The signals are connected last, after
// the boxes have their starting values, so building the dialog starts no review.
TFormDaoru::TFormDaoru(QWidget* owner) : QDialog(owner) {
    setWindowTitle(QStringLiteral("导入题库"));
    setFont(platform::TahomaFont(11));
    setFixedSize(472, 243);
    platform::PlaceOnScreen(this, {309, 225});
    const QFont large = platform::TahomaFont(15);

    lbl2 = new QLabel(QStringLiteral("选择文本题库"), this);
    lbl2->setFont(large);
    lbl2->setGeometry(24, 8, 90, 18);
    BitBtn1 = new QPushButton(QStringLiteral("浏览……"), this);
    BitBtn1->setGeometry(33, 32, 81, 25);
    chk1 = new QCheckBox(QStringLiteral("忽略第一行"), this);
    chk1->setGeometry(24, 80, 97, 25);
    chk1->setChecked(true);
    chk2 = new QCheckBox(QStringLiteral("单选题"), this);
    chk2->setGeometry(24, 111, 113, 17);
    chk2->setChecked(true);
    lbl1 = new QLabel(QStringLiteral("题的结尾字符"), this);
    lbl1->setGeometry(24, 144, 72, 13);
    lbl1->hide();
    edtEndTx = new QLineEdit(QStringLiteral("；；"), this);
    edtEndTx->setGeometry(102, 141, 81, 21);
    edtEndTx->hide();
    btn1 = new QPushButton(QStringLiteral("开始"), this);
    btn1->setGeometry(33, 195, 81, 33);
    lbl3 = new QLabel(QStringLiteral("批量导入不能保证正确性"), this);
    lbl3->setFont(large);
    QPalette red = lbl3->palette();
    red.setColor(QPalette::WindowText, Qt::red);
    lbl3->setPalette(red);
    lbl3->setGeometry(168, 200, 165, 18);

    // Labels size themselves to their text, so that CJK glyphs and a long
    // path are not clipped by the designed box.
    lbl2->adjustSize();
    lbl3->adjustSize();

    // Push buttons in a QDialog are auto-default, so Enter in another widget could press one of
    // them.
    for (QPushButton* b : {btn1, BitBtn1}) b->setAutoDefault(false);
    setTabOrder(chk1, chk2);
    setTabOrder(chk2, edtEndTx);
    setTabOrder(edtEndTx, btn1);
    setTabOrder(btn1, BitBtn1);

    dlgOpen1 = new QFileDialog(this);
    dlgOpen1->setAcceptMode(QFileDialog::AcceptOpen);
    dlgOpen1->setFileMode(QFileDialog::ExistingFile);
    // Both kinds at once; each alone as well. Old Word and WPS files only
    // when LibreOffice is there to convert them.
    const bool oldWord = CanReadOldWordDocuments();
    QStringList filters{oldWord ? QStringLiteral("文本题库、Word文档和PDF (*.txt *.docx *.pdf *.doc *.wps)")
                                : QStringLiteral("文本题库、Word文档和PDF (*.txt *.docx *.pdf)"),
                        QStringLiteral("*.txt"), QStringLiteral("*.docx"), QStringLiteral("*.pdf")};
    if (oldWord) filters << QStringLiteral("旧版Word、WPS文档 (*.doc *.wps)");
    dlgOpen1->setNameFilters(filters);
    // An empty string stands for a cancelled dialog; BitBtn1Click relies on that and gets the path
    // through this function alone.
    runOpenDialog = [this]() -> QString {
        if (dlgOpen1->exec() != QDialog::Accepted) return {};
        const QStringList files = dlgOpen1->selectedFiles();
        return files.isEmpty() ? QString() : files.first();
    };

    // The review, right of the designed controls.
    lblEncoding = new QLabel(this);
    lblEncoding->setGeometry(200, 36, 264, 16);
    lblEncodingChoice = new QLabel(QStringLiteral("读作："), this);
    lblEncodingChoice->setGeometry(200, 60, 40, 16);
    cbbEncoding = new QComboBox(this);
    // encodingChoice() casts the index to the enum and reviewAgain() casts it back, so the items
    // must stand in the order of the values of EncodingChoice. The same holds for cbbLayout and
    // ImportLayout.
    cbbEncoding->addItems({QStringLiteral("自动"), QStringLiteral("GBK"), QStringLiteral("UTF-8"),
                           QStringLiteral("UTF-16")});
    cbbEncoding->setGeometry(240, 57, 100, 22);
    lblLayoutChoice = new QLabel(QStringLiteral("格式："), this);
    lblLayoutChoice->setGeometry(348, 60, 36, 16);
    cbbLayout = new QComboBox(this);
    cbbLayout->addItems({QStringLiteral("自动"), QStringLiteral("“；”结尾"), QStringLiteral("试卷格式")});
    cbbLayout->setGeometry(384, 57, 80, 22);
    lblCount = new QLabel(this);
    lblCount->setGeometry(200, 86, 264, 32);
    lblCount->setWordWrap(true);
    lblCount->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    lblWarnings = new QLabel(this);
    lblWarnings->setGeometry(200, 120, 264, 16);
    btnReview = new QPushButton(QStringLiteral("查看…"), this);
    btnReview->setGeometry(200, 142, 81, 25);
    btnReview->setAutoDefault(false);
    lblLayout = new QLabel(this);
    lblLayout->setGeometry(290, 146, 174, 16);
    lblLayout->hide();
    barReview = new QProgressBar(this);
    barReview->setGeometry(200, 172, 178, 18);
    // Thousandths, the unit of control.permille, so the timer passes the value on unscaled.
    barReview->setRange(0, 1000);
    barReview->setTextVisible(false);
    barReview->hide();
    btnCancelReview = new QPushButton(QStringLiteral("取消"), this);
    btnCancelReview->setGeometry(384, 169, 80, 25);
    btnCancelReview->setAutoDefault(false);
    btnCancelReview->hide();
    progressTimer_ = new QTimer(this);
    progressTimer_->setInterval(50);
    // They appear with the first showProgress or showReview, once a file has been chosen.
    for (QWidget* w : reviewWidgets()) w->hide();
    setTabOrder(BitBtn1, cbbEncoding);
    setTabOrder(cbbEncoding, cbbLayout);
    setTabOrder(cbbLayout, btnReview);

    connect(BitBtn1, &QPushButton::clicked, this, &TFormDaoru::BitBtn1Click);
    connect(btn1, &QPushButton::clicked, this, &TFormDaoru::btn1Click);
    connect(btnReview, &QPushButton::clicked, this, &TFormDaoru::btnReviewClick);
    // Another encoding or the first line kept gives other questions: reviewed again.
    connect(cbbEncoding, &QComboBox::currentIndexChanged, this, &TFormDaoru::reviewAgain);
    connect(cbbLayout, &QComboBox::currentIndexChanged, this, &TFormDaoru::reviewAgain);
    connect(chk1, &QCheckBox::toggled, this, &TFormDaoru::reviewAgain);
    connect(btnCancelReview, &QPushButton::clicked, this, &TFormDaoru::cancelReview);
    // Polled on the GUI thread, because widgets must not be touched from the worker. Relaxed order
    // is enough, as the number guards no other data.
    connect(progressTimer_, &QTimer::timeout, this, [this] {
        if (job_) barReview->setValue(job_->control.permille.load(std::memory_order_relaxed));
    });

    FormCreate();
    chk1->setFocus();
}

TFormDaoru::~TFormDaoru() {
    // A review still running is stopped and waited for: it ends at its next check.
    if (job_) job_->control.cancel = true;
    if (thread_) thread_->wait();
}

void TFormDaoru::FormCreate() { fileChosen = false; }

void TFormDaoru::BitBtn1Click() {
    const QString chosen = runOpenDialog ? runOpenDialog() : QString();
    if (chosen.isEmpty()) return;  // cancelled: nothing changes
    // Made absolute so that the reading for the review and the one before the import name the same
    // file even if the working directory changes in between.
    fileName = QFileInfo(chosen).absoluteFilePath();
    bool canClose = true;
    dlgOpen1CanClose(canClose);
}

// Takes the chosen file over: `fileChosen` lets reviewAgain and btn1Click go ahead, and a start
// still waiting for the previous file is dropped. With `canClose` false nothing changes.
void TFormDaoru::dlgOpen1CanClose(bool& canClose) {
    if (!canClose) return;
    startWhenRead_ = false;
    lbl2->setText(fileName);
    lbl2->adjustSize();
    fileChosen = true;
    reviewChosenFile();
}

// Goes through checks that can each end the import: a review still running, no file, an
// unsupported setting, no question left, the state of the target, and then the write itself. Only
// a written bank reaches accept(); each earlier return leaves the dialog open. reviewFinished
// calls this too, for a start that was pressed early.
void TFormDaoru::btn1Click() {
    if (job_) {
        // Still reading: the import starts as soon as the review is done.
        startWhenRead_ = true;
        btn1->setEnabled(false);
        lblCount->setText(QStringLiteral("正在读取文件……读完后开始导入。"));
        return;
    }
    // Must be off before importChosenFile, which may start a new review of a changed file: the
    // author is to look at that one, and reviewFinished would otherwise come straight back here.
    startWhenRead_ = false;
    if (!fileChosen) {
        platform::ShowMessage(this, QStringLiteral("没有题库"));
        return;
    }
    if (!chk2->isChecked()) {
        platform::ShowMessage(this, QStringLiteral("仅支持单选题"));
        return;
    }

    // The file has questions but the edits leave none. A file in which no question was found
    // passes this check.
    if (edits_ && prepared.readable && !prepared.review.cancelled && prepared.review.count() > 0 &&
        edits_->count() == 0) {
        platform::ShowMessage(this, QStringLiteral("所有题目都设为了“不导入”，没有题目可以导入。请在“查看…”中恢复要导入的题目。"));
        return;
    }

    // An earlier import of the same file may have been edited since: it is
    // replaced only when the author says so. A folder of that name is no bank
    // and is not replaced either way; the write then fails below. A link of
    // that name is never written through.
    const QFileInfo target(fileName + QStringLiteral(".tiku"));
    // Tested before exists(), which follows links and is false for a link whose target is gone.
    if (target.isSymLink()) {
        platform::ShowMessage(this, QStringLiteral("“%1”是一个链接，导入不会写入它指向的文件。没有导入。"
                                                   "请把这个链接移走或改名后再导入。")
                                        .arg(target.fileName()));
        return;
    }
    if (target.exists() && !target.isDir() &&
        !platform::AskYesNo(this, QStringLiteral("题库“%1”已经存在，是否替换？").arg(target.fileName()),
                            QStringLiteral("是否替换？")))
        return;

    TextImportResult result = importChosenFile();
    if (result.status == ImportStatus::OpenElsewhere) {
        // The bank replaced is kept among its backups either way.
        if (!platform::AskYesNo(this, QStringLiteral("题库“%1”正由 %2 打开。替换它以后，那边再保存会把导入的题目覆盖掉。"
                                                     "是否仍然替换？（原来的题库会先备份）")
                                          .arg(target.fileName(), QString::fromStdString(DescribeHolders(result.holders))),
                                QStringLiteral("题库已被打开")))
            return;
        // This call reads and compares the file again as well, so a change made while the question
        // was on screen is still noticed.
        result = importChosenFile(true);
    }
    if (result.status == ImportStatus::CannotRead) {
        platform::ShowMessage(this, readFailureText());
        return;
    }
    // OpenElsewhere can get here only from the second call, and is then reported as a failure
    // instead of being asked about again.
    if (result.status == ImportStatus::CannotWrite || result.status == ImportStatus::OpenElsewhere) {
        // Nothing was written: the dialog stays open for another try.
        platform::ShowMessage(this, platform::ErrorText(QString::fromLocal8Bit(result.error)));
        return;
    }

    const QString loss = LossText(result.report);
    if (!loss.isEmpty()) platform::ShowMessage(this, loss);
    writtenBank = ToQString(result.bankFile);
    // The marks must describe the questions as they were written. With edits that is the edited
    // review, since a number in prepared.review may there belong to another question.
    if (edits_ && edits_->any())
        writeWarningMarks(edits_->Apply(), writtenBank);
    else
        writeWarningMarks(prepared.review, writtenBank);
    platform::ShowMessage(this, QString::fromUtf16(kDoneText));
    // accept() ends the dialog, so `writtenBank` and `bankWritten` are both set before it.
    bankWritten = true;
    accept();
}

QList<QWidget*> TFormDaoru::reviewWidgets() const {
    return {lblEncoding, lblEncodingChoice, cbbEncoding, lblLayoutChoice, cbbLayout, lblCount, lblWarnings, btnReview};
}

EncodingChoice TFormDaoru::encodingChoice() const { return static_cast<EncodingChoice>(cbbEncoding->currentIndex()); }

ImportLayout TFormDaoru::layoutChoice() const { return static_cast<ImportLayout>(cbbLayout->currentIndex()); }

void TFormDaoru::reviewChosenFile() {
    // The captures are evaluated here, on the GUI thread; the worker gets copies and reads no
    // widget.
    runReview([path = ToU16(fileName), choice = encodingChoice(), drop = chk1->isChecked(),
               layout = layoutChoice()](ReviewControl* control) {
        return PrepareImport(path, choice, drop, layout, control);
    });
}

void TFormDaoru::reviewAgain() {
    // Without a file the choice simply waits: the boxes are read when the first review starts.
    if (!fileChosen) return;
    // Corrections made in the review belong to this reading: given up only
    // when the author says so, else the choice goes back.
    if (edits_ && edits_->any() && !job_ &&
        !platform::AskYesNo(this, QStringLiteral("重新读取文件会放弃在“查看…”中所做的修改。是否重新读取？"),
                            QStringLiteral("重新读取"))) {
        // Without the blockers each value put back would call reviewAgain once more.
        const QSignalBlocker a(cbbEncoding), b(cbbLayout), c(chk1);
        cbbEncoding->setCurrentIndex(static_cast<int>(prepared.choice));
        cbbLayout->setCurrentIndex(static_cast<int>(prepared.layout));
        chk1->setChecked(prepared.dropFirstLine);
        return;
    }
    startWhenRead_ = false;  // another reading: the author looks at it first
    // An empty file has empty fileBytes too, so emptiness sends us back to the disk only while a
    // job runs. After a failed read the file is tried again in any case.
    if (!prepared.fileError.empty() || (job_ && prepared.fileBytes.empty()))
        reviewChosenFile();  // nothing read yet, or the bytes are with the review that runs
    else
        reviewBytes(std::move(prepared.fileBytes));  // `prepared` is made anew from them
}

void TFormDaoru::reviewBytes(std::string bytes) {
    // `mutable` lets the work move the bytes out instead of copying them; it is therefore good for
    // one run, which is all runReview gives it.
    runReview([path = ToU16(fileName), bytes = std::move(bytes), choice = encodingChoice(), drop = chk1->isChecked(),
               layout = layoutChoice()](ReviewControl* control) mutable {
        return PrepareImportOf(path, std::move(bytes), choice, drop, layout, control);
    });
}

// Starts `work` on a thread of its own and waits up to syncWaitMs for it. If it is done by then,
// the result is shown before this returns, so callers must expect `prepared` and `edits_` to have
// been replaced; otherwise the progress display takes over and the result comes with the finished
// signal.
void TFormDaoru::runReview(std::function<PreparedImport(ReviewControl*)> work) {
    // A review still running gives way to the new one.
    if (job_) job_->control.cancel = true;
    auto job = std::make_shared<ReviewJob>();
    job_ = job;
    QThread* thread = QThread::create([job, work = std::move(work)] { job->result = work(&job->control); });
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    // Emitted from the worker, so it is queued to the dialog's thread. It also arrives after a
    // wait that succeeded, when reviewFinished has already run for this job and ignores the second
    // call. With `this` as context, the connection ends with the dialog.
    connect(thread, &QThread::finished, this, [this, job] { reviewFinished(job); });
    thread_ = thread;
    thread->start();
    // A usual file is done at once: shown without a progress bar.
    if (thread->wait(QDeadlineTimer(syncWaitMs))) {
        reviewFinished(job);
        return;
    }
    showProgress();
}

void TFormDaoru::showProgress() {
    for (QWidget* w : reviewWidgets()) w->show();
    lblCount->setText(QStringLiteral("正在读取文件……"));
    // Removes the red that a failed, empty or cancelled reading left on the label.
    lblCount->setPalette(QPalette());
    lblWarnings->hide();
    lblLayout->hide();
    btnReview->setEnabled(false);
    btn1->setEnabled(false);
    btn1->setEnabled(!startWhenRead_);  // pressed now, it starts when the reading is done
    barReview->setValue(0);
    barReview->show();
    btnCancelReview->show();
    progressTimer_->start();
}

// Only raises the flag. job_ stays the current job, so its result still arrives in reviewFinished
// and is shown, unlike that of a job displaced by runReview.
void TFormDaoru::cancelReview() {
    startWhenRead_ = false;
    if (job_) job_->control.cancel = true;
}

// Called directly by runReview and by the finished signal, in either case on the GUI thread. The
// comparison with job_ lets each job through at most once, and a displaced one not at all.
void TFormDaoru::reviewFinished(const std::shared_ptr<ReviewJob>& job) {
    if (job != job_) return;  // given way to a newer review, or shown already
    // Has to be empty before btn1Click is called below, which would otherwise take the review as
    // still running and put the start off again.
    job_.reset();
    progressTimer_->stop();
    barReview->hide();
    btnCancelReview->hide();
    btn1->setEnabled(true);
    edits_.reset();  // it refers to the review replaced now
    prepared = std::move(job->result);
    // A null `edits_` thus means that there is nothing to correct; the other methods test it
    // before use.
    if (prepared.readable && !prepared.review.cancelled && prepared.review.records)
        edits_ = std::make_unique<ReviewEdits>(prepared.review);
    showReview();
    if (startWhenRead_) {
        startWhenRead_ = false;
        // A cancelled reading drops the waiting start. One that failed goes on, so that btn1Click
        // can tell the author why nothing was imported.
        if (!prepared.review.cancelled) btn1Click();
    }
}

// Ends in one of four states: cancelled, unreadable, no questions found, or counts. The widgets
// still carry the previous review's state, so each branch sets the texts, colour, visibility and
// button it depends on.
void TFormDaoru::showReview() {
    for (QWidget* w : reviewWidgets()) w->show();
    lblEncodingChoice->setEnabled(!prepared.word && !prepared.pdf);
    cbbEncoding->setEnabled(!prepared.word && !prepared.pdf);
    // Only a copy turns red here; the label changes in the branches that call setPalette with it.
    QPalette palette = lblCount->palette();
    palette.setColor(QPalette::WindowText, Qt::red);

    if (prepared.readable && prepared.review.cancelled) {
        lblEncoding->setText(prepared.word  ? QStringLiteral("Word 文档")
                             : prepared.pdf ? QStringLiteral("PDF 文档")
                                            : QStringLiteral("编码：—"));
        lblCount->setText(QStringLiteral("已取消读取。更改编码或格式会重新读取，或重新选择文件。"));
        lblCount->setPalette(palette);
        lblWarnings->hide();
        lblLayout->hide();
        btnReview->setEnabled(false);
        return;
    }

    if (!prepared.readable) {
        lblEncoding->setText(prepared.word  ? QStringLiteral("Word 文档")
                             : prepared.pdf ? QStringLiteral("PDF 文档")
                                            : QStringLiteral("编码：—"));
        const QString problem = DocumentProblem(prepared, QFileInfo(fileName).fileName());
        lblCount->setText(problem.isEmpty() ? QStringLiteral("无法读取这个文件。") : problem);
        lblCount->setPalette(palette);
        lblWarnings->hide();
        lblLayout->hide();
        btnReview->setEnabled(false);
        return;
    }
    const ImportReview& review = prepared.review;
    lblEncoding->setText(prepared.word  ? QStringLiteral("Word 文档")
                         : prepared.pdf ? QStringLiteral("PDF 文档")
                                        : QStringLiteral("编码：%1").arg(ToQString(EncodingName(review.encoding))));
    lblLayout->setText(QStringLiteral("格式：%1").arg(ToQString(LayoutName(review.layout))));
    lblLayout->show();
    if (review.count() == 0 && !EmptyReviewHint(review).empty()) {
        // The setting that reads the file: 格式 or 编码.
        lblCount->setText(QStringLiteral("题目：0道——没有找到题目。") + ToQString(EmptyReviewHint(review)));
        lblCount->setPalette(palette);
        lblWarnings->setText(QStringLiteral("警告：%1条").arg(review.warnings.size()));
    } else if (review.count() == 0) {
        lblCount->setText(review.layout == ImportLayout::Paper
                              ? QStringLiteral("题目：0道——没有找到题目。请检查文件，或换一种编码或格式。")
                              : QStringLiteral("题目：0道——没有找到题目。请检查文件，或换一种编码。"));
        lblCount->setPalette(palette);
        lblWarnings->setText(QStringLiteral("警告：%1条").arg(review.warnings.size()));
    } else {
        lblCount->setPalette(QPalette());
        showCounts();
    }
    lblWarnings->show();
    btnReview->setEnabled(true);
}

// Also runs on each change in the review window. With 50 rows of which 47 are to be imported, it
// shows 47 questions and 3 left out. Without questions it returns early, so the hint that
// showReview put there stays.
void TFormDaoru::showCounts() {
    if (!edits_ || prepared.review.count() == 0) return;
    const std::int32_t count = edits_->count();
    const std::int32_t leftOut = static_cast<std::int32_t>(edits_->rows().size()) - count;
    lblCount->setText(leftOut > 0 ? QStringLiteral("题目：%1道（%2道不导入）").arg(count).arg(leftOut)
                                  : QStringLiteral("题目：%1道").arg(count));
    lblWarnings->setText(QStringLiteral("警告：%1条").arg(edits_->warningCount()));
}

// The window works directly on *edits_, so corrections are in force without a step to take them
// over. showProgress disables the button during a slow review, and exec() is modal, which keeps
// the options from starting a review that would replace edits_ under the open window.
void TFormDaoru::btnReviewClick() {
    std::vector<std::int32_t> withPicture;
    for (const QuestionPicture& p : prepared.pictures) withPicture.push_back(p.question);
    std::sort(withPicture.begin(), withPicture.end());
    if (!edits_) return;
    ImportReviewWindow window(*edits_, withPicture, prepared.word, this);
    connect(&window, &ImportReviewWindow::edited, this, &TFormDaoru::showCounts);
    window.exec();
    showCounts();
}

// `written` must be the review that went into the bank, because the marks are keyed by the ids of
// its records. A failure here is only reported: the bank exists already and the import still
// counts as done.
void TFormDaoru::writeWarningMarks(const ImportReview& written, const QString& bank) {
    WarningMarks marks;
    for (const ReviewWarning& w : written.warnings) {
        // Question numbers start at 1. With 3 questions, a warning numbered 0 or 4 belongs to no
        // record and gets no mark.
        if (w.question < 1 || w.question > written.count()) continue;
        const TK_RECORD& r = written.question(w.question);
        // Several warnings on one question share the entry: its fingerprint is set again to the
        // same value and the texts add up.
        WarningMark& mark = marks[r.id];
        mark.content = ContentFingerprint(FieldBytes(r.content));
        mark.texts.push_back(DescribeWarning(w, prepared.word));
    }
    // Marks of an earlier import of the same name go in any case.
    std::string error;
    if (!WriteWarningMarks(ToU16(bank), marks, &error))
        platform::ShowMessage(this, QStringLiteral("题库已经导入，但有警告的题目没能标记出来（%1）。请导入后逐题检查。")
                                        .arg(QString::fromLocal8Bit(error)));
}

// Returns CannotRead, with the reason in readFailure_, whenever the review on screen can't be what
// gets written. Otherwise the result is that of WritePreparedImport. It relies on btn1Click having
// made sure that no job is running, so `prepared` holds a finished review.
TextImportResult TFormDaoru::importChosenFile(bool evenIfOpenElsewhere) {
    readFailure_.clear();
    TextImportResult result;
    result.status = ImportStatus::CannotRead;
    // Read again: what is written must be what the review showed.
    std::string bytes;
    if (platform::ReadWholeFile(ToU16(fileName), bytes, ImportFileLimit(ToU16(fileName)), &result.error) !=
        platform::ReadStatus::Ok) {
        readFailure_ = QStringLiteral("无法读取文件“%1”：%2").arg(fileName, QString::fromStdString(result.error));
        return result;
    }
    // A file that could not be read at review time but can be now counts as changed too, since
    // nobody has seen its questions yet.
    if (bytes != prepared.fileBytes || !prepared.fileError.empty()) {
        // Noted before reviewBytes, because a quick review replaces edits_ before that call
        // returns.
        const bool corrected = edits_ && edits_->any();
        reviewBytes(std::move(bytes));
        readFailure_ = QStringLiteral("文件“%1”在选择之后改变了，右边显示的是它现在的内容。请查看后再按“开始”。")
                           .arg(fileName);
        if (corrected) readFailure_ += QStringLiteral("在“查看…”中所做的修改已经放弃。");
        return result;
    }
    if (!prepared.readable) {
        readFailure_ = DocumentProblem(prepared, fileName);
        return result;
    }
    if (prepared.review.cancelled) {
        readFailure_ = QStringLiteral("文件“%1”的读取已取消，没有导入。请更改编码或格式，或重新选择文件，读完后再按“开始”。")
                           .arg(fileName);
        return result;
    }
    // Without corrections the review is written as it was read, and no copy is needed.
    if (!edits_ || !edits_->any()) return WritePreparedImport(prepared, evenIfOpenElsewhere);

    // What the author changed in the review: written in place of what was
    // read, which comes back afterwards (a failed write can be tried again).
    ImportReview edited = edits_->Apply();
    std::vector<QuestionPicture> pictures;
    for (const QuestionPicture& p : prepared.pictures) {
        // Target 0 drops the picture. Targets 2, 2, 0, 5 keep the first and the fourth picture; as
        // only the last one kept is compared, pictures of one row must follow each other.
        const std::int32_t target = edits_->PictureTarget(p.question);
        // A row takes the first picture of its questions, as a question does.
        if (target == 0 || (!pictures.empty() && pictures.back().question == target)) continue;
        pictures.push_back(p);
        pictures.back().question = target;
    }
    std::swap(prepared.review, edited);
    std::swap(prepared.pictures, pictures);
    result = WritePreparedImport(prepared, evenIfOpenElsewhere);
    // Swapped back whatever the result, so that edits_ again refers to what was read and a second
    // try does not apply the corrections twice.
    std::swap(prepared.review, edited);
    std::swap(prepared.pictures, pictures);
    return result;
}

// The general text serves when CannotRead comes from WritePreparedImport, as importChosenFile
// clears readFailure_ at its start and sets it just for its own refusals.
QString TFormDaoru::readFailureText() const {
    if (!readFailure_.isEmpty()) return readFailure_;
    return QStringLiteral("无法读取文件“%1”，请确认文件存在并且可以读取。").arg(fileName);
}
