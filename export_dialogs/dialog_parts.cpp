#include "export_dialogs/dialog_parts.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace exporting {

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
        const QString chosen = QFileDialog::getSaveFileName(this, QStringLiteral("保存为"), this->path(), filter_);
        if (!chosen.isEmpty()) setPath(chosen);
    });
}

QString SaveFileField::path() const { return edit_->text().trimmed(); }
void SaveFileField::setPath(const QString& path) { edit_->setText(path); }

void LayOutWithButtons(QDialog* dialog, QFormLayout* form, const QString& okText) {
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    buttons->button(QDialogButtonBox::Ok)->setText(okText);
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("取消"));
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    auto* layout = new QVBoxLayout(dialog);
    layout->addLayout(form);
    layout->addWidget(buttons);
}

QString DefaultFileName(std::span<const BankRow> rows, const QString& bankFolder, const QString& extension) {
    QString name = rows.empty() ? QString() : QString::fromStdU16String(rows.front().unit).simplified();
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    if (name.isEmpty()) name = QStringLiteral("题库");
    return QDir(bankFolder.isEmpty() ? QStringLiteral(".") : bankFolder).absoluteFilePath(name + extension);
}

QString IdList(const std::vector<std::int32_t>& ids) {
    constexpr std::size_t kShown = 20;
    QStringList shown;
    for (std::size_t i = 0; i < ids.size() && i < kShown; ++i) shown << QString::number(ids[i]);
    QString list = shown.join(QStringLiteral("、"));
    if (ids.size() > kShown) list += QStringLiteral(" 等 %1 道").arg(ids.size());
    return list;
}

}  // namespace exporting
