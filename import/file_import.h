// An import as the editor and tiku run it: the chosen file, a text file or
// a Word document, is read and reviewed first; writing then stores exactly
// the reviewed records, and for a Word document the pictures of its
// questions.
#pragma once

#include "import/docx_reader.h"
#include "import/file_kind.h"
#include "import/import_review.h"
#include "import/pdf_reader.h"
#include "import/text_import.h"
#include "platform/filesystem.h"

#include <QByteArray>
#include <QImage>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// A picture that becomes a question's picture when the import is written.
struct QuestionPicture {
    std::int32_t question = 0;
    std::string entry;  // where it came from in the document
    QByteArray bytes;   // the picture file as the document holds it
    QImage image;       // decoded (and scaled) once at review, shared by the questions of one entry;
                        // null: decoded again when written (past the memory kept for pictures)
};

// One import's bounds on pictures: a picture larger on a side is scaled
// down to fit; past the pixels in all, pictures are left out; decoded
// pictures are kept for writing up to kKeptPicturePixels, the others are
// decoded again when written.
inline constexpr int kMaxPictureSide = 4096;
inline constexpr qint64 kMaxImportPixels = 200'000'000;
inline constexpr qint64 kKeptPicturePixels = 64'000'000;

struct PreparedImport {
    std::u16string path;       // the chosen file
    std::string fileBytes;     // as read, to tell whether it changed before writing
    bool word = false;         // a Word document (by its name: .docx, or .doc and .wps, converted)
    bool converted = false;    // a .doc or .wps converted to .docx by LibreOffice
    bool pdf = false;          // a PDF (by its content): its text rebuilt from the pages
    PdfError pdfError = PdfError::None;
    DetectedKind refused;      // kind not Text: a picture, an archive, a program…, not read
    bool readable = false;     // false: fileError or documentError says why
    std::string fileError;     // why the file can't be read (empty when it could)
    platform::ReadStatus readStatus = platform::ReadStatus::Ok;
    DocxError documentError = DocxError::None;
    XmlLimit xmlLimit = XmlLimit::None;  // DocxError::Damaged: the bound its XML went past
    EncodingChoice choice = EncodingChoice::Auto;
    ImportLayout layout = ImportLayout::Auto;  // as asked; review.layout is the one taken
    bool dropFirstLine = true;
    ImportReview review;
    // Word: the bank header's unit, the document's name made safe as a
    // folder name; the folder of that name beside the bank receives the
    // pictures.
    std::u16string unit;
    std::vector<QuestionPicture> pictures;
};

// A Word document by its name: .docx, or .doc and .wps, which are read
// after LibreOffice has converted them.
bool IsWordDocument(std::u16string_view path);

// Whether .doc and .wps files can be read: LibreOffice (soffice) is installed.
bool CanReadOldWordDocuments();

// How long LibreOffice may take to convert a .doc or .wps: two minutes,
// unless a test sets a shorter time.
int ConversionTimeLimit();
void SetConversionTimeLimit(int milliseconds);

// Why a Word document can't be read, after its name: " is protected by a
// password", and in Chinese for the dialog, with the file's name.
std::string DocumentProblemText(DocxError error, XmlLimit limit);
std::u16string DocumentProblemTextZh(DocxError error, XmlLimit limit, std::u16string_view file);

// The largest Word document that is read: its text and pictures are bounded
// again as they are unpacked.
inline constexpr std::uint64_t kMaxWordFileSize = 128u << 20;

// The largest file an import reads at `path`: a text or a Word document.
std::uint64_t ImportFileLimit(std::u16string_view path);

// Why the file of `prepared` (not readable) was not read, with its name, for
// the author; empty when no kind, Word or PDF problem says why. And for tiku,
// after the file's name (" is a picture (PNG), …").
std::u16string FileProblemText(const PreparedImport& prepared, std::u16string_view file);
std::string FileProblemTextEnglish(const PreparedImport& prepared);

// Reads and reviews `path`. A text file is read in the chosen encoding; a
// Word document's text is GBK-converted as a whole; a PDF's text is rebuilt
// from its pages. A file of another kind (by its first bytes) is refused.
// `control` lets another thread follow the review and stop it (then
// review.cancelled is set).
PreparedImport PrepareImport(std::u16string_view path, EncodingChoice choice, bool dropFirstLine,
                             ImportLayout layout = ImportLayout::Auto, ReviewControl* control = nullptr);

// The same for bytes already read from `path`.
PreparedImport PrepareImportOf(std::u16string_view path, std::string fileBytes, EncodingChoice choice,
                               bool dropFirstLine, ImportLayout layout = ImportLayout::Auto,
                               ReviewControl* control = nullptr);

// Writes what `prepared` holds as path + ".tiku"; for a Word document first
// its pictures, into the unit folder beside the bank (made when a picture
// is written and it is missing), each picture file once however many
// questions show it. When
// anything fails, what was written is removed again and an existing bank is
// left as it was; `prepared` stays as reviewed. The bank is replaced as
// every writer replaces one (bank/bank_writer.h): backed up first, never
// through a link, and not while another editor has it open (OpenElsewhere,
// nothing written) unless `evenIfOpenElsewhere`.
TextImportResult WritePreparedImport(PreparedImport& prepared, bool evenIfOpenElsewhere = false);
