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

// "导出…": the format, which questions and the file; then a message naming
// the questions the format could not hold.
void RunExportDialog(QWidget* parent, std::span<const BankRow> all, std::span<const BankRow> selected,
                     const QString& bankFolder);

}  // namespace exporting
