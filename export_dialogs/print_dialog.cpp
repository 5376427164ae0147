/*
 * Runs the print dialog: it gathers the paper's settings and one or more question banks, makes a
 * PaperPlan from them and sends it to a PDF file, a Word file or a printer. The banks stand in two
 * places that must stay in step, the table rows and the list sources_, with this bank first in
 * both. Other banks are read when they are added, while this bank's rows are taken from the row
 * choice on accept. Settings are stored only once a paper has been made.
 */
#include "export/paper.h"
#include "export/word_paper.h"
#include "export_dialogs/dialog_parts.h"
#include "export_dialogs/export_dialogs.h"
#include "platform/dialogs.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>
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
#include <list>

namespace exporting {
namespace {

// The dialog owns the rows of the added banks and borrows those of the open bank, so the caller's
// rows must outlive it.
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
        // The range is set before the stored value, so that a value outside it is clamped.
        versions_->setRange(1, kMaxVersions);
        versions_->setSuffix(QStringLiteral(" 套（A–D 卷，题目顺序各不相同）"));
        versions_->setValue(LastSetting(QStringLiteral("print/versions"), 1).toInt());
        form->addRow(QStringLiteral("版本："), versions_);

        seed_ = new QSpinBox(this);
        seed_->setObjectName(QStringLiteral("seed"));
        // A spin box holds an int, so seeds run from 0 to INT_MAX and fit the unsigned seed of
        // PaperOptions unchanged.
        seed_->setRange(0, INT_MAX);
        // A random seed is used only when none was stored. After a paper has been made its seed
        // comes back here, so the same order can be produced again.
        seed_->setValue(
            LastSetting(QStringLiteral("print/seed"), static_cast<int>(QRandomGenerator::global()->bounded(INT_MAX)))
                .toInt());
        seed_->setToolTip(QStringLiteral("同一个种子总是排出同样的顺序"));
        form->addRow(QStringLiteral("随机种子："), seed_);

        key_ = new QComboBox(this);
        key_->setObjectName(QStringLiteral("key"));
        // The placement travels as item data, so code reads it through keyPlacement() and not from
        // the item's position.
        key_->addItem(QStringLiteral("不附答案"), static_cast<int>(KeyPlacement::None));
        key_->addItem(QStringLiteral("答案附在试卷末尾"), static_cast<int>(KeyPlacement::AtEnd));
        key_->addItem(QStringLiteral("答案另起一页"), static_cast<int>(KeyPlacement::OwnPages));
        // Unlike the rest of the code, the setting stores the position: 2 is the answers on their
        // own pages. Moving or inserting items would change what stored settings mean.
        key_->setCurrentIndex(LastSetting(QStringLiteral("print/key"), 2).toInt());
        explanations_ = new QCheckBox(QStringLiteral("答案附解析"), this);
        explanations_->setObjectName(QStringLiteral("explanations"));
        explanations_->setChecked(LastSetting(QStringLiteral("print/explanations"), false).toBool());
        // Set by hand once, because the connection below only reacts to later changes.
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
        // The two output buttons exclude each other because they share the dialog as parent. The
        // buttons of RowChoice have that widget as parent and so form a group of their own.
        toPdf_->setChecked(true);
        toPrinter_ = new QRadioButton(QStringLiteral("打印机"), this);
        toPrinter_->setObjectName(QStringLiteral("toPrinter"));
        pdf_ = new SaveFileField(DefaultFileName(all, bankFolder, QStringLiteral(".pdf")),
                                 QStringLiteral("PDF 文件 (*.pdf);;Word 文档 (*.docx)"), this);
        // The file field starts enabled, which matches toPdf_ being checked above, so no first
        // call is needed.
        connect(toPdf_, &QRadioButton::toggled, pdf_, &QWidget::setEnabled);
        auto* pdfRow = new QHBoxLayout;
        pdfRow->addWidget(toPdf_);
        pdfRow->addWidget(pdf_, 1);
        auto* output = new QVBoxLayout;
        output->addLayout(pdfRow);
        output->addWidget(toPrinter_);
        form->addRow(QStringLiteral("输出到："), output);

        // Added below the controls above, which keep their places.
        choiceMarks_ = MarksBox("choiceMarks", 3);
        trueFalseMarks_ = MarksBox("trueFalseMarks", 2);
        totalMarks_ = new QSpinBox(this);
        totalMarks_->setObjectName(QStringLiteral("totalMarks"));
        totalMarks_->setRange(0, 1000);
        // Shown in place of the minimum, so a total of 0 reads as "not printed"; the minutes below
        // work the same way.
        totalMarks_->setSpecialValueText(QStringLiteral("不印"));
        minutes_ = new QSpinBox(this);
        minutes_->setObjectName(QStringLiteral("minutes"));
        minutes_->setRange(0, 600);
        minutes_->setSpecialValueText(QStringLiteral("不印"));
        auto* marksRow = new QHBoxLayout;
        marksRow->addWidget(new QLabel(QStringLiteral("选择题每题"), this));
        marksRow->addWidget(choiceMarks_);
        marksRow->addWidget(new QLabel(QStringLiteral("分，判断题每题"), this));
        marksRow->addWidget(trueFalseMarks_);
        marksRow->addWidget(new QLabel(QStringLiteral("分"), this));
        marksRow->addStretch();
        form->addRow(QStringLiteral("分值："), marksRow);
        auto* totalRow = new QHBoxLayout;
        totalRow->addWidget(new QLabel(QStringLiteral("满分"), this));
        totalRow->addWidget(totalMarks_);
        totalRow->addWidget(new QLabel(QStringLiteral("考试时间（分钟）"), this));
        totalRow->addWidget(minutes_);
        totalRow->addStretch();
        form->addRow(QStringLiteral("卷头："), totalRow);

        answerSheet_ = new QCheckBox(QStringLiteral("附答题卡（每套一张）"), this);
        answerSheet_->setObjectName(QStringLiteral("answerSheet"));
        form->addRow(QStringLiteral("答题卡："), answerSheet_);

        // 组卷: this bank's questions, then other banks', each all or N drawn from the seed.
        banks_ = new QTableWidget(0, 3, this);
        banks_->setObjectName(QStringLiteral("banks"));
        banks_->setHorizontalHeaderLabels(
            {QStringLiteral("题库"), QStringLiteral("抽取题数"), QString()});
        banks_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
        banks_->horizontalHeader()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
        banks_->horizontalHeader()->setSectionResizeMode(2, QHeaderView::ResizeToContents);
        banks_->verticalHeader()->hide();
        banks_->setEditTriggers(QAbstractItemView::NoEditTriggers);
        banks_->setMaximumHeight(banks_->fontMetrics().height() * 8);
        // This entry's rows stay empty on purpose: accept() takes them from rows_, where the
        // author can still change the choice. Its empty key marks that no file was added for it.
        sources_.push_back({{}, bankFolder, QString(), QStringLiteral("本题库（上面选的题目）")});
        // Not removable, which keeps this bank at row 0, as accept() and the remove handler rely
        // on.
        addBankRow(sources_.back(), static_cast<int>(all.size()), false);
        bankPath_ = new QLineEdit(this);
        bankPath_->setObjectName(QStringLiteral("bankPath"));
        bankPath_->setPlaceholderText(QStringLiteral("另一个题库文件（.tiku）"));
        auto* browse = new QPushButton(QStringLiteral("浏览…"), this);
        // Browsing only fills in the path; the bank is read when "添加题库" is pressed.
        connect(browse, &QPushButton::clicked, this, [this] {
            const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("选择题库"), bankFolder_,
                                                              QStringLiteral("题库文件 (*.tiku)"));
            if (!path.isEmpty()) bankPath_->setText(path);
        });
        auto* add = new QPushButton(QStringLiteral("添加题库"), this);
        add->setObjectName(QStringLiteral("addBank"));
        connect(add, &QPushButton::clicked, this, [this] { addBank(bankPath_->text().trimmed()); });
        auto* addRow = new QHBoxLayout;
        addRow->addWidget(bankPath_, 1);
        addRow->addWidget(browse);
        addRow->addWidget(add);
        auto* banksBox = new QVBoxLayout;
        banksBox->addWidget(banks_);
        banksBox->addLayout(addRow);
        form->addRow(QStringLiteral("组卷："), banksBox);

        LayOutWithButtons(this, form, QStringLiteral("打印"));
    }

    // Writes the paper; the dialog stays open when that fails or is cancelled.
    void accept() override {
        // Collects the options, plans the paper, then writes or prints it. A return before
        // QDialog::accept() leaves the dialog open with its entries, so the author can correct
        // something and try again.
        PaperOptions options;
        options.title = title_->text().trimmed();
        options.versions = versions_->value();
        options.seed = static_cast<std::uint32_t>(seed_->value());
        options.key = keyPlacement();
        // The box may stay checked while it is disabled; without a key the explanations aren't
        // printed either.
        options.explanations = explanations_->isChecked();
        options.choiceMarks = choiceMarks_->value();
        options.trueFalseMarks = trueFalseMarks_->value();
        options.totalMarks = totalMarks_->value();
        options.minutes = minutes_->value();
        options.answerSheet = answerSheet_->isChecked();
        std::vector<PaperBank> banks;
        // Walks the list and the table together; this works because addBankRow() appends and the
        // remove handler erases in both.
        int row = 0;
        for (const Source& source : sources_) {
            // Row 0 is this bank with the rows chosen above; later rows use what was read when the
            // bank was added. The spans point into sources_, which doesn't change while the plan
            // is made.
            const std::span<const BankRow> rows = row == 0 ? rows_->rows() : std::span<const BankRow>(source.rows);
            // The cast relies on addBankRow() having put a QSpinBox into column 1 of the row.
            const int count = static_cast<QSpinBox*>(banks_->cellWidget(row++, 1))->value();
            // 0 is the "全部" setting and is passed on as -1; a count such as 15 goes through as it
            // is.
            banks.push_back({rows, source.folder, source.key, count > 0 ? count : -1});
        }
        const PaperPlan plan = MakePaperPlan(banks, options);
        // Checked before a file or printer is asked for, so the author isn't led through those
        // questions for an empty paper.
        if (plan.questionCount == 0) {
            platform::ShowMessage(this, QStringLiteral("没有可以打印的题目。请选择题目或添加题库。"));
            return;
        }

        QProgressDialog progress(QStringLiteral("正在排版试卷…"), QStringLiteral("取消"), 0, 1, this);
        progress.setWindowTitle(QStringLiteral("打印试卷"));
        progress.setWindowModality(Qt::WindowModal);
        // A paper done within about 300 ms shows no progress window.
        progress.setMinimumDuration(300);
        // Called while the paper is drawn; returning false asks for a stop. For a modal progress
        // dialog setValue() also processes events, which is what lets a click on cancel get
        // through. The Word path doesn't take this callback.
        const PaperProgress onProgress = [&progress](int done, int total) {
            progress.setMaximum(total);
            progress.setValue(done);
            return !progress.wasCanceled();
        };

        PaperResult result;
        // The file path or the printer's name, for the messages below.
        QString where;
        if (toPdf_->isChecked()) {
            where = pdf_->path();
            if (where.isEmpty()) {
                platform::ShowMessage(this, QStringLiteral("请先填写 PDF 文件的保存位置。"));
                return;
            }
            // Asked before anything is written, for PDF and Word alike.
            if (!pdf_->confirmOverwrite()) return;
            // A name ending in .docx gives a Word paper; any other a PDF.
            if (where.endsWith(QStringLiteral(".docx"), Qt::CaseInsensitive))
                result = WritePaperDocx(where, plan);
            else
                result = WritePaperPdf(where, plan, onProgress);
        } else {
            // Lives only in this branch, so the painting and the abort callback must be finished
            // before it ends.
            QPrinter printer(QPrinter::HighResolution);
            printer.setDocName(options.title);
            QPrintDialog chooser(&printer, this);
            // Closing the printer choice returns to this dialog with nothing printed.
            if (chooser.exec() != QDialog::Accepted) return;
            where = printer.printerName();
            result = PaintPaper(printer, plan, onProgress, [&printer] { printer.abort(); });
        }
        // Takes the progress window away before a message appears on top of the dialog.
        progress.reset();

        // Cancelling was the author's own act, so there is no message and no setting is stored.
        if (result.status == PaperStatus::Cancelled) return;
        if (result.status == PaperStatus::Failed) {
            platform::ReportError(this, QStringLiteral("试卷没有写成：“%1”无法写入。请换一个位置再试。\n（%2）")
                                            .arg(where, QString::fromStdString(result.error)));
            return;
        }
        // Missing pictures don't make the paper fail. The two lists have separate messages because
        // the remedies differ: repair the file, or move it into the bank's folder.
        if (!result.unreadablePictureIds.empty())
            platform::ShowMessage(this, QStringLiteral("试卷已生成，但以下题目的图片无法读取，试卷上没有这些图片：\n"
                                                       "id：%1\n请检查单元文件夹里的图片文件。")
                                            .arg(IdList(result.unreadablePictureIds)));
        if (!result.outsidePictureIds.empty())
            platform::ShowMessage(this, QStringLiteral("试卷已生成，但以下题目的图片路径指向题库文件夹之外，"
                                                       "没有读取，试卷上没有这些图片：\nid：%1\n"
                                                       "请把图片放进题库文件夹，再改题目的图片路径。")
                                            .arg(IdList(result.outsidePictureIds)));
        // Reached only when the paper was made. The marks, total, time, answer sheet and added
        // banks are not stored and start afresh next time.
        KeepSetting(QStringLiteral("print/title"), options.title);
        KeepSetting(QStringLiteral("print/versions"), options.versions);
        KeepSetting(QStringLiteral("print/seed"), seed_->value());
        KeepSetting(QStringLiteral("print/key"), key_->currentIndex());
        KeepSetting(QStringLiteral("print/explanations"), options.explanations);
        // A printed paper has no saved file to point to.
        if (toPdf_->isChecked()) platform::ShowSaved(this, QString(), where);
        QDialog::accept();
    }

private:
    // A bank the paper draws from: this one (its rows chosen above) or another, read when added.
    struct Source {
        // Empty for this bank; accept() lends these rows to the plan as a span.
        std::vector<BankRow> rows;
        // Goes to the plan with the rows, so that each bank's pictures are looked up in its own
        // folder.
        QString folder;
        // The bank file's absolute path, used to notice a bank added twice; empty for this bank.
        QString key;
        // The file name shown in the table, or a fixed text for this bank.
        QString name;
    };

    // `value` is the starting mark; it must lie within 0 to 100, or the spin box clamps it.
    QSpinBox* MarksBox(const char* name, int value) {
        auto* box = new QSpinBox(this);
        box->setObjectName(QString::fromLatin1(name));
        box->setRange(0, 100);
        box->setValue(value);
        return box;
    }

    // Appends the table row for a source the caller has just put at the end of sources_; calling
    // it at any other time would set the two out of step.
    void addBankRow(const Source& source, int questions, bool removable) {
        const int row = banks_->rowCount();
        banks_->insertRow(row);
        auto* name = new QTableWidgetItem(QStringLiteral("%1（%2 道）").arg(source.name).arg(questions));
        name->setToolTip(source.key);
        banks_->setItem(row, 0, name);
        auto* count = new QSpinBox(banks_);
        count->setObjectName(QStringLiteral("count"));
        // The upper limit is the number of questions in the bank, so no more can be asked for than
        // it holds. The minimum 0 shows as "全部".
        count->setRange(0, std::max(questions, 0));
        count->setSpecialValueText(QStringLiteral("全部"));
        banks_->setCellWidget(row, 1, count);
        if (!removable) return;
        auto* remove = new QPushButton(QStringLiteral("移除"), banks_);
        banks_->setCellWidget(row, 2, remove);
        // Looks its row up when clicked, because removing a row shifts the ones below: with banks
        // in rows 1, 2 and 3, removing row 1 moves the last to row 2, and a stored number would
        // hit the wrong bank.
        connect(remove, &QPushButton::clicked, this, [this, remove] {
            // Starts at 1, since row 0 is this bank and has no remove button.
            for (int r = 1; r < banks_->rowCount(); ++r)
                if (banks_->cellWidget(r, 2) == remove) {
                    banks_->removeRow(r);
                    // The same position goes from the list, which keeps it in the table's order.
                    sources_.erase(std::next(sources_.begin(), r));
                    // Leaves at once, because the row count and positions have just changed.
                    return;
                }
        });
    }

    // Reads another bank for the paper; one that can't be read is named and left out.
    void addBank(const QString& path) {
        if (path.isEmpty()) {
            platform::ShowMessage(this, QStringLiteral("请先填写或选择要添加的题库文件。"));
            return;
        }
        // Comparing absolute paths finds a bank again even when it was first given by a relative
        // path.
        const QFileInfo file(path);
        for (const Source& source : sources_)
            if (source.key == file.absoluteFilePath()) {
                platform::ShowMessage(this, QStringLiteral("“%1”已经在组卷的题库里。").arg(path));
                return;
            }
        // Filled completely before it joins sources_, so a bank that can't be opened leaves the
        // list and the table untouched.
        Source source{{}, file.path(), file.absoluteFilePath(), file.fileName()};
        TK_RECORD header{};
        // The records arrive in blocks through the callback, which turns each one into a row and
        // appends it; the order of the file is kept.
        const LoadResult loaded = ReadBankFile(path.toStdU16String(), header, [&](std::span<const TK_RECORD> records) {
            for (const TK_RECORD& record : records) source.rows.push_back(RowOfRecord(record));
        });
        if (loaded.status == LoadStatus::CannotOpen) {
            platform::ReportError(this, QStringLiteral("题库“%1”无法打开，没有添加。\n（%2）")
                                            .arg(path, QString::fromStdString(loaded.error)));
            return;
        }
        // Not a reason to stop: the questions read before the damage are in source.rows and are
        // used, after the author has been told how many there are.
        if (loaded.status == LoadStatus::Damaged)
            platform::ShowMessage(this, QStringLiteral("题库“%1”已损坏，只读出了 %2 道题，组卷只用这些题。")
                                            .arg(path)
                                            .arg(source.rows.size()));
        // `source` is moved from here, so the next line reads the stored element instead.
        sources_.push_back(std::move(source));
        addBankRow(sources_.back(), static_cast<int>(sources_.back().rows.size()), true);
        // Cleared only on success; after an error the path stays there to be corrected.
        bankPath_->clear();
    }

    KeyPlacement keyPlacement() const { return static_cast<KeyPlacement>(key_->currentData().toInt()); }

    // Also the folder in which the search for another bank starts.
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
    QSpinBox* choiceMarks_;
    QSpinBox* trueFalseMarks_;
    QSpinBox* totalMarks_;
    QSpinBox* minutes_;
    QCheckBox* answerSheet_;
    QTableWidget* banks_;
    QLineEdit* bankPath_;
    std::list<Source> sources_;  // in the table's order; the first is this bank
};

}  // namespace

void RunPrintDialog(QWidget* parent, std::span<const BankRow> all, std::span<const BankRow> selected,
                    const QString& bankFolder) {
    // The dialog lives on the stack and exec() blocks, so the borrowed rows need to last only
    // until this returns.
    PrintPaperDialog dialog(parent, all, selected, bankFolder);
    dialog.exec();
}

}  // namespace exporting
