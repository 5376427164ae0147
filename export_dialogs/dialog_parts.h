// What the print and export dialogs share: the choice between all and the
// selected questions, and a file field with its "浏览…" button.
#pragma once

#include "bank/bank_file.h"

#include <QString>
#include <QVariant>
#include <QWidget>

#include <span>

class QDialog;
class QFormLayout;
class QLineEdit;
class QRadioButton;

namespace exporting {

// Two radio buttons, "全部题目（N 道）" and "选中的题目（M 道）"; the second is
// off when nothing is selected.
class RowChoice : public QWidget {
public:
    RowChoice(std::span<const BankRow> all, std::span<const BankRow> selected, QWidget* parent);
    std::span<const BankRow> rows() const;

private:
    std::span<const BankRow> all_;
    std::span<const BankRow> selected_;
    QRadioButton* selectedButton_;
};

// A path edit with "浏览…", which asks for a file to write with `filter`.
class SaveFileField : public QWidget {
public:
    SaveFileField(const QString& path, const QString& filter, QWidget* parent);
    QString path() const;
    void setPath(const QString& path);
    void setFilter(const QString& filter) { filter_ = filter; }
    QLineEdit* edit() const { return edit_; }

    // True when the file may be written: it does not exist, the file
    // dialog already asked about replacing it, or the author says yes now.
    bool confirmOverwrite();

private:
    QLineEdit* edit_;
    QString filter_;
    QString asked_;  // the path the file dialog asked about replacing
};

// The dialogs' last settings, kept between runs under "group/name".
QVariant LastSetting(const QString& key, const QVariant& fallback);
void KeepSetting(const QString& key, const QVariant& value);

// Lays out `dialog`: the form, then the buttons `okText` (accept) and "取消" (reject).
void LayOutWithButtons(QDialog* dialog, QFormLayout* form, const QString& okText);

// A first name for the file: the unit of the first question, in the bank's folder.
QString DefaultFileName(std::span<const BankRow> rows, const QString& bankFolder, const QString& extension);

// The ids, joined for a message: "3、7、12", and "等 N 道" after the first 20.
QString IdList(const std::vector<std::int32_t>& ids);

}  // namespace exporting
