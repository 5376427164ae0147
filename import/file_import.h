// An import as the editor and tiku run it: the chosen file, a text file or
// a Word document, is read and reviewed first; writing then stores exactly
// the reviewed records, and for a Word document the pictures of its
// questions.
#pragma once

#include "import/docx_reader.h"
#include "import/import_review.h"
#include "import/text_import.h"
#include "platform/filesystem.h"

#include <QByteArray>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// A picture that becomes a question's picture when the import is written.
struct QuestionPicture {
    std::int32_t question = 0;
    std::string entry;  // where it came from in the document
    QByteArray bytes;   // the picture file as the document holds it
};

struct PreparedImport {
    std::u16string path;       // the chosen file
    std::string fileBytes;     // as read, to tell whether it changed before writing
    bool word = false;         // a Word document (by its name's ".docx")
    bool readable = false;     // false: fileError or documentError says why
    std::string fileError;     // why the file can't be read (empty when it could)
    platform::ReadStatus readStatus = platform::ReadStatus::Ok;
    DocxError documentError = DocxError::None;
    EncodingChoice choice = EncodingChoice::Auto;
    ImportLayout layout = ImportLayout::Auto;  // as asked; review.layout is the one taken
    bool dropFirstLine = true;
    ImportReview review;
    // Word: the unit folder in the working directory that receives the
    // pictures, and the bank header's unit: the document's name.
    std::u16string unit;
    std::vector<QuestionPicture> pictures;
};

bool IsWordDocument(std::u16string_view path);

// The largest Word document that is read: its text and pictures are bounded
// again as they are unpacked.
inline constexpr std::uint64_t kMaxWordFileSize = 128u << 20;

// The largest file an import reads at `path`: a text or a Word document.
std::uint64_t ImportFileLimit(std::u16string_view path);

// Reads and reviews `path`. A text file is read in the chosen encoding; a
// Word document's text is GBK-converted as a whole.
// `control` lets another thread follow the review and stop it (then
// review.cancelled is set).
PreparedImport PrepareImport(std::u16string_view path, EncodingChoice choice, bool dropFirstLine,
                             ImportLayout layout = ImportLayout::Auto, ReviewControl* control = nullptr);

// The same for bytes already read from `path`.
PreparedImport PrepareImportOf(std::u16string_view path, std::string fileBytes, EncodingChoice choice,
                               bool dropFirstLine, ImportLayout layout = ImportLayout::Auto,
                               ReviewControl* control = nullptr);

// Writes what `prepared` holds as path + ".tiku"; for a Word document first
// its pictures, into the unit folder (made when it is missing). When
// anything fails, what was written is removed again and an existing bank is
// left as it was; `prepared` stays as reviewed.
TextImportResult WritePreparedImport(PreparedImport& prepared);
