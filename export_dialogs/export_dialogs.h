// The dialogs behind 文件 > 打印试卷… and 文件 > 导出…. Each works on all
// questions or on the selected rows, and tells the author what it could not
// do. `bankFolder` is the folder of the bank file, which stored picture paths
// are relative to.
#pragma once

#include "bank/bank_file.h"

#include <QString>

#include <span>

class QWidget;

namespace exporting {

// "打印试卷…": the title, which questions, versions A-D with their seed, the
// answer key, then a PDF file or a printer; a progress dialog that can cancel.
void RunPrintDialog(QWidget* parent, std::span<const BankRow> all, std::span<const BankRow> selected,
                    const QString& bankFolder);

// "导出…": the format (the one chosen last time first), which questions and
// the file (a file there is replaced only when the author agrees); then a
// message naming the questions the format could not hold and where the file
// was saved. `bankUnit` (the header's unit) is the category and the Word
// document's title.
void RunExportDialog(QWidget* parent, std::span<const BankRow> all, std::span<const BankRow> selected,
                     const QString& bankFolder, const QString& bankUnit = {});

}  // namespace exporting
