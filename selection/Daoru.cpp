#include "selection/Daoru.h"

#include "bank/bank_lock.h"
#include "platform/dialogs.h"
#include "platform/filesystem.h"
#include "import/text_import.h"
#include "selection/import_review_window.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QDeadlineTimer>
#include <QPalette>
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
    QStringList parts;
    if (report.leftOut > 0)
        parts << QStringLiteral("一个题库最多%1道题，文件中后面的%2道题没有导入。")
                     .arg(kMaxImportQuestions)
                     .arg(report.leftOut);
    if (!report.cutNumbers.empty()) {
        constexpr std::size_t kListed = 10;
        QStringList numbers;
        for (std::size_t i = 0; i < report.cutNumbers.size() && i < kListed; ++i)
            numbers << QString::number(report.cutNumbers[i]);
        QString which = QStringLiteral("第%1题").arg(numbers.join(QStringLiteral("、")));
        if (report.cutNumbers.size() > kListed)
            which += QStringLiteral("等%1道题").arg(report.cutNumbers.size());
        parts << which + QStringLiteral("的题目超过1001字节，超出的部分没有导入。");
    }
    return parts.join(QLatin1Char('\n'));
}

// Why a Word document can't be imported, for the author.
QString DocumentProblem(const PreparedImport& prepared, const QString& file) {
    return QString::fromStdU16String(FileProblemText(prepared, file.toStdU16String()));
}

}  // namespace

struct TFormDaoru::ReviewJob {
    ReviewControl control;
    PreparedImport result;
};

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
    barReview->setRange(0, 1000);
    barReview->setTextVisible(false);
    barReview->hide();
    btnCancelReview = new QPushButton(QStringLiteral("取消"), this);
    btnCancelReview->setGeometry(384, 169, 80, 25);
    btnCancelReview->setAutoDefault(false);
    btnCancelReview->hide();
    progressTimer_ = new QTimer(this);
    progressTimer_->setInterval(50);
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
    fileName = QFileInfo(chosen).absoluteFilePath();
    bool canClose = true;
    dlgOpen1CanClose(canClose);
}

void TFormDaoru::dlgOpen1CanClose(bool& canClose) {
    if (!canClose) return;
    lbl2->setText(fileName);
    lbl2->adjustSize();
    fileChosen = true;
    reviewChosenFile();
}

void TFormDaoru::btn1Click() {
    if (job_) return;  // still reading: 开始 waits for the review
    if (!fileChosen) {
        platform::ShowMessage(this, QStringLiteral("没有题库"));
        return;
    }
    if (!chk2->isChecked()) {
        platform::ShowMessage(this, QStringLiteral("仅支持单选题"));
        return;
    }

    // An earlier import of the same file may have been edited since: it is
    // replaced only when the author says so. A folder of that name is no bank
    // and is not replaced either way; the write then fails below. A link of
    // that name is never written through.
    const QFileInfo target(fileName + QStringLiteral(".tiku"));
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
        result = WritePreparedImport(prepared, true);
    }
    if (result.status == ImportStatus::CannotRead) {
        platform::ShowMessage(this, readFailureText());
        return;
    }
    if (result.status == ImportStatus::CannotWrite || result.status == ImportStatus::OpenElsewhere) {
        // Nothing was written: the dialog stays open for another try.
        platform::ShowMessage(this, platform::ErrorText(QString::fromLocal8Bit(result.error)));
        return;
    }

    const QString loss = LossText(result.report);
    if (!loss.isEmpty()) platform::ShowMessage(this, loss);
    writtenBank = ToQString(result.bankFile);
    platform::ShowMessage(this, QString::fromUtf16(kDoneText));
    bankWritten = true;
    accept();
}

QList<QWidget*> TFormDaoru::reviewWidgets() const {
    return {lblEncoding, lblEncodingChoice, cbbEncoding, lblLayoutChoice, cbbLayout, lblCount, lblWarnings, btnReview};
}

EncodingChoice TFormDaoru::encodingChoice() const { return static_cast<EncodingChoice>(cbbEncoding->currentIndex()); }

ImportLayout TFormDaoru::layoutChoice() const { return static_cast<ImportLayout>(cbbLayout->currentIndex()); }

void TFormDaoru::reviewChosenFile() {
    runReview([path = ToU16(fileName), choice = encodingChoice(), drop = chk1->isChecked(),
               layout = layoutChoice()](ReviewControl* control) {
        return PrepareImport(path, choice, drop, layout, control);
    });
}

void TFormDaoru::reviewAgain() {
    if (!fileChosen) return;
    if (!prepared.fileError.empty() || (job_ && prepared.fileBytes.empty()))
        reviewChosenFile();  // nothing read yet, or the bytes are with the review that runs
    else
        reviewBytes(std::move(prepared.fileBytes));  // `prepared` is made anew from them
}

void TFormDaoru::reviewBytes(std::string bytes) {
    runReview([path = ToU16(fileName), bytes = std::move(bytes), choice = encodingChoice(), drop = chk1->isChecked(),
               layout = layoutChoice()](ReviewControl* control) mutable {
        return PrepareImportOf(path, std::move(bytes), choice, drop, layout, control);
    });
}

void TFormDaoru::runReview(std::function<PreparedImport(ReviewControl*)> work) {
    // A review still running gives way to the new one.
    if (job_) job_->control.cancel = true;
    auto job = std::make_shared<ReviewJob>();
    job_ = job;
    QThread* thread = QThread::create([job, work = std::move(work)] { job->result = work(&job->control); });
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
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
    lblCount->setPalette(QPalette());
    lblWarnings->hide();
    lblLayout->hide();
    btnReview->setEnabled(false);
    btn1->setEnabled(false);
    barReview->setValue(0);
    barReview->show();
    btnCancelReview->show();
    progressTimer_->start();
}

void TFormDaoru::cancelReview() {
    if (job_) job_->control.cancel = true;
}

void TFormDaoru::reviewFinished(const std::shared_ptr<ReviewJob>& job) {
    if (job != job_) return;  // given way to a newer review, or shown already
    job_.reset();
    progressTimer_->stop();
    barReview->hide();
    btnCancelReview->hide();
    btn1->setEnabled(true);
    prepared = std::move(job->result);
    showReview();
}

void TFormDaoru::showReview() {
    for (QWidget* w : reviewWidgets()) w->show();
    lblEncodingChoice->setEnabled(!prepared.word && !prepared.pdf);
    cbbEncoding->setEnabled(!prepared.word && !prepared.pdf);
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
    } else if (review.count() == 0) {
        lblCount->setText(review.layout == ImportLayout::Paper
                              ? QStringLiteral("题目：0道——没有找到题目。请检查文件，或换一种编码或格式。")
                              : QStringLiteral("题目：0道——没有找到题目。请检查文件，或换一种编码。"));
        lblCount->setPalette(palette);
    } else {
        lblCount->setText(QStringLiteral("题目：%1道").arg(review.count()));
        lblCount->setPalette(QPalette());
    }
    lblWarnings->setText(QStringLiteral("警告：%1条").arg(review.warnings.size()));
    lblWarnings->show();
    btnReview->setEnabled(true);
}

void TFormDaoru::btnReviewClick() {
    std::vector<std::int32_t> withPicture;
    for (const QuestionPicture& p : prepared.pictures) withPicture.push_back(p.question);
    std::sort(withPicture.begin(), withPicture.end());
    ImportReviewWindow window(prepared.review, withPicture, this);
    window.exec();
}

TextImportResult TFormDaoru::importChosenFile() {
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
    if (bytes != prepared.fileBytes || !prepared.fileError.empty()) {
        reviewBytes(std::move(bytes));
        readFailure_ = QStringLiteral("文件“%1”在选择之后改变了，右边显示的是它现在的内容。请查看后再按“开始”。")
                           .arg(fileName);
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
    return WritePreparedImport(prepared);
}

QString TFormDaoru::readFailureText() const {
    if (!readFailure_.isEmpty()) return readFailure_;
    return QStringLiteral("无法读取文件“%1”，请确认文件存在并且可以读取。").arg(fileName);
}
