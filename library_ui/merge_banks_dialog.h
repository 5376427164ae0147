// 文件 > 合并题库…: banks of the folder merged into a new bank. The author
// checks the banks and puts them in order (the first checked keeps its ids,
// the others are numbered after them), names the output and may leave out
// questions the same as or similar to one already taken; those are shown for
// review before anything is written. The merge itself is MergeBanks, as
// `tiku merge` runs it.
#pragma once

#include "bank/bank_library.h"
#include "import/bank_merge.h"

#include <QDialog>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTreeWidget;

class MergeBanksDialog : public QDialog {
    Q_OBJECT

public:
    // Lists the banks of `folder` (absolute).
    MergeBanksDialog(const QString& folder, QWidget* parent = nullptr);

    QListWidget* banks;        // the folder's banks, checkable, in merge order
    QPushButton* upButton;     // 上移
    QPushButton* downButton;   // 下移
    QLineEdit* outputName;     // the new bank's file name in the folder
    QCheckBox* skipDuplicates; // 跳过重复题
    QLabel* total;             // how many questions the checked banks hold
    QLabel* note;              // the open bank's unsaved changes, when it has some
    QPushButton* mergeButton;  // 合并

    // Offered after a merge: opens the new bank in the main window.
    std::function<void(const QString& bankPath)> openBank;
    // Whether the open bank has changes not saved, which the merge can't see.
    void setOpenBankUnsaved(bool unsaved);

    // The checked banks' paths, in order.
    QStringList checkedBanks() const;
    // The output's path for the name typed ("" when no name is typed).
    QString outputPath() const;

    // 合并: checks the choice, reviews the duplicates, writes the output,
    // reports, offers to open it and closes; stays open, with a message,
    // when something stops it.
    void merge();
    // The path written by the last merge.
    const QString& writtenPath() const { return written_; }

private:
    void moveCurrent(int by);
    void showTotal();
    QString bankName(std::size_t index, const QStringList& paths) const;

    QString folder_;
    std::vector<LibraryBank> library_;
    QString written_;
};

// The questions a merge leaves out, each under the question taken that it
// repeats, as the import review lists a duplicate under its question.
class MergeReviewDialog : public QDialog {
    Q_OBJECT

public:
    enum Column { Bank, Id, Content };

    MergeReviewDialog(const QStringList& bankPaths, const MergeResult& review, QWidget* parent = nullptr);

    QLabel* summary;
    QTreeWidget* list;
    QPushButton* mergeButton;   // 合并
    QPushButton* cancelButton;  // 取消
};
