#include "import/file_import.h"

#include "bank/bank_file.h"
#include "import/picture_file.h"
#include "platform/filesystem.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>

#include <cstring>

namespace {

constexpr std::u16string_view kWordSuffix = u".docx";

// A picture larger than this many pixels (a 32-bit copy of 200 MB) is not
// decoded: the question gets none.
constexpr qint64 kMaxPicturePixels = 50'000'000;

QString ToQ(std::u16string_view s) { return QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size())); }

// Decodes a picture the document holds, within the pixel bound.
QImage DecodePicture(const QByteArray& bytes) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    if (!size.isValid() || static_cast<qint64>(size.width()) * size.height() > kMaxPicturePixels) return {};
    return reader.read();
}

// The document's name without ".docx", as the bank header's unit holds it:
// cut to the field, and with "?" for what GBK can't hold, so that the folder
// on disk has the name the bank will name.
std::u16string UnitOfDocument(std::u16string_view path) {
    std::u16string name = QFileInfo(ToQ(path)).fileName().toStdU16String();
    name.resize(name.size() - kWordSuffix.size());
    if (name.empty()) name = u"文档";
    char field[sizeof(TK_RECORD::unit)];
    PutFieldText(field, name);
    return FieldText(field);
}

void ReadWordDocument(PreparedImport& prepared, ReviewControl* control) {
    const DocxContent document = ReadDocx(prepared.fileBytes);
    prepared.documentError = document.error;
    if (document.error != DocxError::None) return;
    prepared.readable = true;
    prepared.unit = UnitOfDocument(prepared.path);

    std::vector<std::int64_t> pictureLines;
    for (const DocxPicture& p : document.pictures) pictureLines.push_back(p.line);
    std::vector<TextMark> marks;
    for (const DocxMark& m : document.marks) marks.push_back({m.line, m.begin, m.end});
    prepared.review = ReviewGbkText(GbkTextOf(document.text), prepared.dropFirstLine,
                                    {.layout = prepared.layout, .pictures = pictureLines, .marks = marks,
                                     .formulaLines = document.formulaLines, .control = control});
    if (prepared.review.cancelled) return;

    // A picture that does not decode leaves its question without one.
    std::vector<ReviewWarning>& warnings = prepared.review.warnings;
    for (std::size_t i = 0; i < document.pictures.size(); ++i) {
        const std::int32_t question = prepared.review.questionOfPicture[i];
        if (question == 0) continue;
        const DocxPicture& p = document.pictures[i];
        if (p.bytes.isEmpty() || DecodePicture(p.bytes).isNull()) {
            const std::string file = p.entry.substr(p.entry.rfind('/') + 1);
            warnings.push_back({.kind = WarningKind::PictureUnreadable, .question = question, .line = p.line,
                                .lastLine = p.line, .text = std::u16string(file.begin(), file.end())});
            prepared.review.questionOfPicture[i] = 0;
            continue;
        }
        prepared.pictures.push_back({question, p.entry, p.bytes});
    }
    SortWarnings(warnings);
}

// Puts the records back as reviewed: no unit, no pictures.
void ClearPictureFields(PreparedImport& prepared) {
    TK_RECORD* records = prepared.review.records.get();
    std::memset(records[0].unit, 0, sizeof records[0].unit);
    for (const QuestionPicture& p : prepared.pictures)
        std::memset(records[p.question].picture, 0, sizeof records[p.question].picture);
}

// Writes the pictures into the unit folder and names them in the records.
// On failure removes what it wrote; `madeFolder` tells whether the folder
// is new.
bool WritePictures(PreparedImport& prepared, QStringList& written, bool& madeFolder, std::string& error) {
    TK_RECORD* records = prepared.review.records.get();
    const QString folder = ToQ(prepared.unit);
    madeFolder = false;
    if (!QFileInfo(folder).isDir()) {
        if (!platform::MakeFolder(prepared.unit)) {
            error = "cannot create the unit folder " + folder.toStdString();
            return false;
        }
        madeFolder = true;
    }
    PutFieldText(records[0].unit, prepared.unit);
    for (const QuestionPicture& p : prepared.pictures) {
        QString name, diskPath;
        if (!WriteNewBmp(DecodePicture(p.bytes), folder, name, diskPath)) {
            error = "cannot write the picture " + diskPath.toStdString();
            return false;
        }
        written << diskPath;
        PutFieldText(records[p.question].picture, prepared.unit + u"\\" + name.toStdU16String());
    }
    return true;
}

}  // namespace

bool IsWordDocument(std::u16string_view path) {
    return ToQ(path).endsWith(ToQ(kWordSuffix), Qt::CaseInsensitive);
}

PreparedImport PrepareImportOf(std::u16string_view path, std::string fileBytes, EncodingChoice choice,
                               bool dropFirstLine, ImportLayout layout, ReviewControl* control) {
    PreparedImport prepared;
    prepared.path = path;
    prepared.fileBytes = std::move(fileBytes);
    prepared.word = IsWordDocument(path);
    prepared.choice = choice;
    prepared.layout = layout;
    prepared.dropFirstLine = dropFirstLine;
    if (prepared.word) {
        ReadWordDocument(prepared, control);
    } else {
        prepared.readable = true;
        prepared.review = ReviewTextFile(prepared.fileBytes, choice, dropFirstLine, layout, control);
    }
    return prepared;
}

std::uint64_t ImportFileLimit(std::u16string_view path) {
    // A Word document holds its pictures too; a text file is bounded as the
    // importer bounds it.
    return IsWordDocument(path) ? kMaxWordFileSize : kMaxImportFileSize;
}

PreparedImport PrepareImport(std::u16string_view path, EncodingChoice choice, bool dropFirstLine, ImportLayout layout,
                             ReviewControl* control) {
    std::string bytes;
    std::string error;
    const platform::ReadStatus status = platform::ReadWholeFile(path, bytes, ImportFileLimit(path), &error);
    if (status != platform::ReadStatus::Ok) {
        PreparedImport prepared;
        prepared.readStatus = status;
        prepared.path = path;
        prepared.word = IsWordDocument(path);
        prepared.fileError = error;
        prepared.choice = choice;
        prepared.layout = layout;
        prepared.dropFirstLine = dropFirstLine;
        return prepared;
    }
    return PrepareImportOf(path, std::move(bytes), choice, dropFirstLine, layout, control);
}

TextImportResult WritePreparedImport(PreparedImport& prepared) {
    TextImportResult result;
    result.bankFile = prepared.path + u".tiku";
    result.report = prepared.review.report;
    if (!prepared.readable) {
        result.status = ImportStatus::CannotRead;
        result.error = prepared.fileError;
        return result;
    }

    QStringList written;
    bool madeFolder = false;
    bool ok = !prepared.word || WritePictures(prepared, written, madeFolder, result.error);
    ok = ok && WriteBankRecords(result.bankFile, prepared.review.records.get(), prepared.review.count(),
                                &result.error);
    if (!ok) {
        for (const QString& file : written) QFile::remove(file);
        if (madeFolder) QDir().rmdir(ToQ(prepared.unit));
        if (prepared.word) ClearPictureFields(prepared);
        result.status = ImportStatus::CannotWrite;
        return result;
    }
    result.status = ImportStatus::Ok;
    return result;
}
