/*
 * Supplies the pieces the print and export dialogs are built from: a choice of rows, a file field
 * that guards against overwriting, stored settings, the button row, and text for file names and id
 * lists. A dialog puts the widgets into its form and calls LayOutWithButtons last; on accept it
 * calls confirmOverwrite before writing and KeepSetting after success. The file field remembers
 * the path already agreed to, so the same question isn't put twice.
 */
#include "export_dialogs/dialog_parts.h"

#include "platform/dialogs.h"
#include "platform/filesystem.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace exporting {

// Keeps only views of the rows, so the caller's arrays must outlive the widget. With exactly one
// row selected the choice starts on the whole bank, but the selection can still be picked.
RowChoice::RowChoice(std::span<const BankRow> all, std::span<const BankRow> selected, QWidget* parent)
    : QWidget(parent), all_(all), selected_(selected) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* allButton = new QRadioButton(QStringLiteral("全部题目（%1 道）").arg(all.size()), this);
    allButton->setObjectName(QStringLiteral("allRows"));
    selectedButton_ = new QRadioButton(QStringLiteral("选中的题目（%1 道）").arg(selected.size()), this);
    selectedButton_->setObjectName(QStringLiteral("selectedRows"));
    selectedButton_->setEnabled(!selected.empty());
    // Several selected rows are most likely what the author means.
    (selected.size() > 1 ? selectedButton_ : allButton)->setChecked(true);
    layout->addWidget(allButton);
    layout->addWidget(selectedButton_);
    layout->addStretch();
}

// Reads the button at the time of the call, so ask when the dialog is accepted, not earlier.
std::span<const BankRow> RowChoice::rows() const { return selectedButton_->isChecked() ? selected_ : all_; }

SaveFileField::SaveFileField(const QString& path, const QString& filter, QWidget* parent)
    : QWidget(parent), edit_(new QLineEdit(path, this)), filter_(filter) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    edit_->setObjectName(QStringLiteral("path"));
    edit_->setMinimumWidth(260);
    auto* browse = new QPushButton(QStringLiteral("浏览…"), this);
    layout->addWidget(edit_, 1);
    layout->addWidget(browse);
    connect(browse, &QPushButton::clicked, this, [this] {
        // The file dialog asks before a file that exists is chosen.
        const QString chosen = QFileDialog::getSaveFileName(this, QStringLiteral("保存为"), this->path(), filter_);
        if (chosen.isEmpty()) return;
        setPath(chosen);
        // Remembers the answer for exactly this path; once the field is edited to another one,
        // confirmOverwrite() asks again.
        asked_ = chosen;
    });
}

QString SaveFileField::path() const { return edit_->text().trimmed(); }
void SaveFileField::setPath(const QString& path) { edit_->setText(path); }

// The read-only test comes before the remembered path, so an earlier yes never covers a protected
// file.
bool SaveFileField::confirmOverwrite() {
    const QString file = path();
    const QFileInfo info(file);
    if (!info.exists()) return true;
    // A read-only file is asked about each time: the file dialog's question
    // doesn't say it is protected.
    if (platform::IsReadOnlyFile(file.toStdU16String()))
        return platform::AskYesNo(
            this, QStringLiteral("“%1”是只读文件，可能有人特意保护了它。仍然替换它吗？").arg(info.fileName()),
            QStringLiteral("替换只读文件"));
    if (file == asked_) return true;
    if (!platform::AskYesNo(this, QStringLiteral("“%1”已经存在。要替换它吗？").arg(info.fileName()),
                            QStringLiteral("替换文件")))
        return false;
    // A yes is remembered as well: a second try after a failed write doesn't ask again.
    asked_ = file;
    return true;
}

// A default QSettings finds its store through the application's organization and application
// names, so those must be set before the first call.
QVariant LastSetting(const QString& key, const QVariant& fallback) { return QSettings().value(key, fallback); }
void KeepSetting(const QString& key, const QVariant& value) { QSettings().setValue(key, value); }

// Connecting to QDialog::accept still reaches a subclass's override, because accept is virtual.
// This is how OK runs the export or the print.
void LayOutWithButtons(QDialog* dialog, QFormLayout* form, const QString& okText) {
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    buttons->button(QDialogButtonBox::Ok)->setText(okText);
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("取消"));
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    // Installs the dialog's only top-level layout, so call this once per dialog.
    auto* layout = new QVBoxLayout(dialog);
    layout->addLayout(form);
    layout->addWidget(buttons);
}

QString DefaultFileName(std::span<const BankRow> rows, const QString& bankFolder, const QString& extension) {
    // simplified() also turns line breaks inside the unit into single spaces.
    QString name = rows.empty() ? QString() : QString::fromStdU16String(rows.front().unit).simplified();
    // A slash would otherwise name a subfolder: "3/4" with ".pdf" becomes "3_4.pdf".
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    if (name.isEmpty()) name = QStringLiteral("题库");
    // Without a bank folder the name is resolved against the current directory.
    return QDir(bankFolder.isEmpty() ? QStringLiteral(".") : bankFolder).absoluteFilePath(name + extension);
}

QString IdList(const std::vector<std::int32_t>& ids) {
    constexpr std::size_t kShown = 20;
    QStringList shown;
    for (std::size_t i = 0; i < ids.size() && i < kShown; ++i) shown << QString::number(ids[i]);
    QString list = shown.join(QStringLiteral("、"));
    // Gives the total, not the rest: 25 ids show the first 20 and then "等 25 道".
    if (ids.size() > kShown) list += QStringLiteral(" 等 %1 道").arg(ids.size());
    return list;
}

}  // namespace exporting
