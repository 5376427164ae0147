// A bank as a Word document in the question-document layout the import
// reads: a title line, then each question numbered ("1. "), its content
// lines as stored (options on their own lines), its picture after the stem,
// "答案：B" (or 对 / 错) and "解析：…". Importing the document gives the
// same questions back.
#pragma once

#include "export/formats.h"

namespace exporting {

// The document's bytes; `error` set (and no bytes) when it could not be made.
// Questions with an answer code outside 1..6 or a picture that can't be read
// are left out.
FormattedQuestions WordBank(std::span<const BankRow> rows, const QString& bankFolder, const QString& bankUnit);

}  // namespace exporting
