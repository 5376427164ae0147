/*
 * Runs the export dialog: the author picks a format, the rows and a file, and accept() hands them
 * to ExportQuestions and reports what was written or left out. The table kFormats drives it all:
 * an index in the combo box is an index in the table, which gives the label, the file filter and
 * the format. The file field follows the format through shown_, the index whose extension it was
 * last matched to. The dialog closes only after a successful export or when it is cancelled.
 */
#include "export/formats.h"
#include "export_dialogs/dialog_parts.h"
#include "export_dialogs/export_dialogs.h"
#include "platform/dialogs.h"

#include <QComboBox>
#include <QDialog>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>

#include <map>

namespace exporting {
namespace {

// One entry of the format list; the texts point to string literals, which live as long as the
// program.
struct FormatChoice {
    ExportFormat format;
    const char16_t* label;
    const char16_t* filter;
};

// The order here is the order in the combo box. The setting stores the format's name, so entries
// can be moved without changing what a stored choice means.
constexpr FormatChoice kFormats[] = {
    {ExportFormat::MoodleXml, u"Moodle XML（选择题、判断题、图片）", u"Moodle XML (*.xml)"},
    {ExportFormat::Gift, u"GIFT（Moodle 文本格式，不带图片）", u"GIFT (*.gift.txt *.txt *.gift)"},
    {ExportFormat::Aiken, u"Aiken（只有选择题，不带图片）", u"Aiken (*.aiken.txt *.txt)"},
    {ExportFormat::Csv, u"CSV 表格（UTF-8）", u"CSV (*.csv)"},
    {ExportFormat::Docx, u"Word 文档（可修改后再导入）", u"Word (*.docx)"},
};

QString Text(const char16_t* text) { return QString::fromUtf16(text); }

// What the author is told after an export: how many were written, and
// which were left out, grouped by the reason.
QString ExportReport(const ExportResult& result) {
    // Gives a single line when nothing was left out, otherwise one more line per reason.
    QString text = QStringLiteral("已导出 %1 道题。").arg(result.written);
    if (result.leftOut.empty()) return text;
    // The map gathers the ids of a reason scattered through leftOut and lists the reasons in enum
    // order; ids keep their order within a reason.
    std::map<LeftOutReason, std::vector<std::int32_t>> byReason;
    for (const LeftOut& left : result.leftOut) byReason[left.reason].push_back(left.id);
    text += QStringLiteral("\n以下 %1 道题没有导出：").arg(result.leftOut.size());
    for (const auto& [reason, ids] : byReason)
        text += QStringLiteral("\n%1：id %2").arg(LeftOutText(reason), IdList(ids));
    return text;
}

// The modal export dialog. It borrows the rows through RowChoice but copies the folder and the
// unit.
class ExportDialog : public QDialog {
public:
    ExportDialog(QWidget* parent, std::span<const BankRow> all, std::span<const BankRow> selected,
                 const QString& bankFolder, const QString& bankUnit)
        : QDialog(parent), bankFolder_(bankFolder), bankUnit_(bankUnit) {
        setWindowTitle(QStringLiteral("导出"));
        auto* form = new QFormLayout;

        format_ = new QComboBox(this);
        format_->setObjectName(QStringLiteral("format"));
        for (const FormatChoice& choice : kFormats) format_->addItem(Text(choice.label));
        form->addRow(QStringLiteral("格式："), format_);

        rows_ = new RowChoice(all, selected, this);
        form->addRow(QStringLiteral("题目："), rows_);

        // The format chosen last time, by its name.
        const QString lastFormat = LastSetting(QStringLiteral("export/format"), QString()).toString();
        // An unknown or missing name leaves shown_ at 0, the first format.
        for (int k = 0; k < static_cast<int>(std::size(kFormats)); ++k)
            if (QString::fromLatin1(FormatName(kFormats[k].format)) == lastFormat) shown_ = k;
        // Done before the change handler is connected, since the handler uses file_, which doesn't
        // exist yet at this point.
        format_->setCurrentIndex(shown_);
        file_ = new SaveFileField(DefaultFileName(all, bankFolder, FormatExtension(kFormats[shown_].format)),
                                  Text(kFormats[shown_].filter), this);
        form->addRow(QStringLiteral("文件："), file_);
        // The file name follows the format while it still has the old format's extension.
        connect(format_, &QComboBox::currentIndexChanged, this, [this](int index) {
            const FormatChoice& now = kFormats[index];
            // shown_ still holds the previous format here, because it is updated only at the end
            // of the handler.
            const QString oldExtension = FormatExtension(kFormats[shown_].format);
            // Going from an extension ".xml" to ".csv" turns "unit.xml" into "unit.csv", while
            // "unit.bak" stays as the author typed it.
            QString path = file_->path();
            if (path.endsWith(oldExtension)) file_->setPath(path.left(path.size() - oldExtension.size()) +
                                                            FormatExtension(now.format));
            file_->setFilter(Text(now.filter));
            shown_ = index;
        });

        LayOutWithButtons(this, form, QStringLiteral("导出"));
    }

    // Writes the file; the dialog stays open when that fails.
    void accept() override {
        // The checks run from cheap to final: a path, consent to overwrite, then the export. A
        // return before QDialog::accept() keeps the dialog and its entries on screen.
        const QString path = file_->path();
        if (path.isEmpty()) {
            platform::ShowMessage(this, QStringLiteral("请先填写导出文件的位置。"));
            return;
        }
        // A no goes back to the dialog without a message, so that another name can be given.
        if (!file_->confirmOverwrite()) return;
        const ExportFormat format = kFormats[format_->currentIndex()].format;
        const ExportResult result = ExportQuestions(format, rows_->rows(), bankFolder_, path, bankUnit_);
        if (!result.ok) {
            platform::ReportError(this, QStringLiteral("“%1”无法写入，什么也没有导出。请换一个位置再试。\n（%2）")
                                            .arg(path, QString::fromStdString(result.error)));
            return;
        }
        // Stored only after a successful export, so a failed or abandoned try doesn't change the
        // next default.
        KeepSetting(QStringLiteral("export/format"), QString::fromLatin1(FormatName(format)));
        platform::ShowSaved(this, ExportReport(result), path);
        QDialog::accept();
    }

private:
    QString bankFolder_;
    QString bankUnit_;
    QComboBox* format_;
    RowChoice* rows_;
    SaveFileField* file_;
    // Index in kFormats of the format the file field currently matches.
    int shown_ = 0;
};

}  // namespace

void RunExportDialog(QWidget* parent, std::span<const BankRow> all, std::span<const BankRow> selected,
                     const QString& bankFolder, const QString& bankUnit) {
    // exec() returns when the dialog closes, so the caller's rows have to stay valid only during
    // this call.
    ExportDialog dialog(parent, all, selected, bankFolder, bankUnit);
    dialog.exec();
}

}  // namespace exporting
