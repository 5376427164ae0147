#include "export/paper.h"
#include "export/word_paper.h"
#include "export_dialogs/dialog_parts.h"
#include "export_dialogs/export_dialogs.h"
#include "platform/dialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFormLayout>
#include <QLineEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QRandomGenerator>
#include <QSpinBox>
#include <QVBoxLayout>

#include <climits>

namespace exporting {
namespace {

class PrintPaperDialog : public QDialog {
public:
    PrintPaperDialog(QWidget* parent, std::span<const BankRow> all, std::span<const BankRow> selected,
                     const QString& bankFolder)
        : QDialog(parent), bankFolder_(bankFolder) {
        setWindowTitle(QStringLiteral("打印试卷"));
        auto* form = new QFormLayout;

        // The settings of the last paper written, where there was one.
        title_ = new QLineEdit(LastSetting(QStringLiteral("print/title"),
                                           all.empty() ? QString() : QString::fromStdU16String(all.front().unit))
                                   .toString(),
                               this);
        title_->setObjectName(QStringLiteral("title"));
        form->addRow(QStringLiteral("考试名称："), title_);

        rows_ = new RowChoice(all, selected, this);
        form->addRow(QStringLiteral("题目："), rows_);

        versions_ = new QSpinBox(this);
        versions_->setObjectName(QStringLiteral("versions"));
        versions_->setRange(1, kMaxVersions);
        versions_->setSuffix(QStringLiteral(" 套（A–D 卷，题目顺序各不相同）"));
        versions_->setValue(LastSetting(QStringLiteral("print/versions"), 1).toInt());
        form->addRow(QStringLiteral("版本："), versions_);

        seed_ = new QSpinBox(this);
        seed_->setObjectName(QStringLiteral("seed"));
        seed_->setRange(0, INT_MAX);
        seed_->setValue(
            LastSetting(QStringLiteral("print/seed"), static_cast<int>(QRandomGenerator::global()->bounded(INT_MAX)))
                .toInt());
        seed_->setToolTip(QStringLiteral("同一个种子总是排出同样的顺序"));
        form->addRow(QStringLiteral("随机种子："), seed_);

        key_ = new QComboBox(this);
        key_->setObjectName(QStringLiteral("key"));
        key_->addItem(QStringLiteral("不附答案"), static_cast<int>(KeyPlacement::None));
        key_->addItem(QStringLiteral("答案附在试卷末尾"), static_cast<int>(KeyPlacement::AtEnd));
        key_->addItem(QStringLiteral("答案另起一页"), static_cast<int>(KeyPlacement::OwnPages));
        key_->setCurrentIndex(LastSetting(QStringLiteral("print/key"), 2).toInt());
        explanations_ = new QCheckBox(QStringLiteral("答案附解析"), this);
        explanations_->setObjectName(QStringLiteral("explanations"));
        explanations_->setChecked(LastSetting(QStringLiteral("print/explanations"), false).toBool());
        explanations_->setEnabled(keyPlacement() != KeyPlacement::None);
        auto* keyRow = new QHBoxLayout;
        keyRow->addWidget(key_);
        keyRow->addWidget(explanations_);
        keyRow->addStretch();
        form->addRow(QStringLiteral("答案："), keyRow);
        connect(key_, &QComboBox::currentIndexChanged, this,
                [this] { explanations_->setEnabled(keyPlacement() != KeyPlacement::None); });

        toPdf_ = new QRadioButton(QStringLiteral("文件："), this);
        toPdf_->setObjectName(QStringLiteral("toPdf"));
        toPdf_->setChecked(true);
        toPrinter_ = new QRadioButton(QStringLiteral("打印机"), this);
        toPrinter_->setObjectName(QStringLiteral("toPrinter"));
        pdf_ = new SaveFileField(DefaultFileName(all, bankFolder, QStringLiteral(".pdf")),
                                 QStringLiteral("PDF 文件 (*.pdf);;Word 文档 (*.docx)"), this);
        connect(toPdf_, &QRadioButton::toggled, pdf_, &QWidget::setEnabled);
        auto* pdfRow = new QHBoxLayout;
        pdfRow->addWidget(toPdf_);
        pdfRow->addWidget(pdf_, 1);
        auto* output = new QVBoxLayout;
        output->addLayout(pdfRow);
        output->addWidget(toPrinter_);
        form->addRow(QStringLiteral("输出到："), output);

        LayOutWithButtons(this, form, QStringLiteral("打印"));
    }

    // Writes the paper; the dialog stays open when that fails or is cancelled.
    void accept() override {
        PaperOptions options;
        options.title = title_->text().trimmed();
        options.versions = versions_->value();
        options.seed = static_cast<std::uint32_t>(seed_->value());
        options.key = keyPlacement();
        options.explanations = explanations_->isChecked();
        const std::span<const BankRow> rows = rows_->rows();

        QProgressDialog progress(QStringLiteral("正在排版试卷…"), QStringLiteral("取消"), 0, 1, this);
        progress.setWindowTitle(QStringLiteral("打印试卷"));
        progress.setWindowModality(Qt::WindowModal);
        progress.setMinimumDuration(300);
        const PaperProgress onProgress = [&progress](int done, int total) {
            progress.setMaximum(total);
            progress.setValue(done);
            return !progress.wasCanceled();
        };

        PaperResult result;
        QString where;
        if (toPdf_->isChecked()) {
            where = pdf_->path();
            if (where.isEmpty()) {
                platform::ShowMessage(this, QStringLiteral("请先填写 PDF 文件的保存位置。"));
                return;
            }
            if (!pdf_->confirmOverwrite()) return;
            // A name ending in .docx gives a Word paper; any other a PDF.
            if (where.endsWith(QStringLiteral(".docx"), Qt::CaseInsensitive))
                result = WritePaperDocx(where, MakePaperPlan(rows, bankFolder_, options));
            else
                result = WritePaperPdf(where, rows, bankFolder_, options, onProgress);
        } else {
            QPrinter printer(QPrinter::HighResolution);
            printer.setDocName(options.title);
            QPrintDialog chooser(&printer, this);
            if (chooser.exec() != QDialog::Accepted) return;
            where = printer.printerName();
            result = PaintPaper(printer, rows, bankFolder_, options, onProgress, [&printer] { printer.abort(); });
        }
        progress.reset();

        if (result.status == PaperStatus::Cancelled) return;
        if (result.status == PaperStatus::Failed) {
            platform::ReportError(this, QStringLiteral("试卷没有写成：“%1”无法写入。请换一个位置再试。\n（%2）")
                                            .arg(where, QString::fromStdString(result.error)));
            return;
        }
        if (!result.unreadablePictureIds.empty())
            platform::ShowMessage(this, QStringLiteral("试卷已生成，但以下题目的图片无法读取，试卷上没有这些图片：\n"
                                                       "id：%1\n请检查单元文件夹里的图片文件。")
                                            .arg(IdList(result.unreadablePictureIds)));
        if (!result.outsidePictureIds.empty())
            platform::ShowMessage(this, QStringLiteral("试卷已生成，但以下题目的图片路径指向题库文件夹之外，"
                                                       "没有读取，试卷上没有这些图片：\nid：%1\n"
                                                       "请把图片放进题库文件夹，再改题目的图片路径。")
                                            .arg(IdList(result.outsidePictureIds)));
        KeepSetting(QStringLiteral("print/title"), options.title);
        KeepSetting(QStringLiteral("print/versions"), options.versions);
        KeepSetting(QStringLiteral("print/seed"), seed_->value());
        KeepSetting(QStringLiteral("print/key"), key_->currentIndex());
        KeepSetting(QStringLiteral("print/explanations"), options.explanations);
        if (toPdf_->isChecked()) platform::ShowSaved(this, QString(), where);
        QDialog::accept();
    }

private:
    KeyPlacement keyPlacement() const { return static_cast<KeyPlacement>(key_->currentData().toInt()); }

    QString bankFolder_;
    QLineEdit* title_;
    RowChoice* rows_;
    QSpinBox* versions_;
    QSpinBox* seed_;
    QComboBox* key_;
    QCheckBox* explanations_;
    QRadioButton* toPdf_;
    QRadioButton* toPrinter_;
    SaveFileField* pdf_;
};

}  // namespace

void RunPrintDialog(QWidget* parent, std::span<const BankRow> all, std::span<const BankRow> selected,
                    const QString& bankFolder) {
    PrintPaperDialog dialog(parent, all, selected, bankFolder);
    dialog.exec();
}

}  // namespace exporting
