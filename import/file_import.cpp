#include "import/file_import.h"

#include "bank/bank_copy.h"
#include "bank/bank_file.h"
#include "bank/bank_writer.h"
#include "import/picture_file.h"
#include "platform/filesystem.h"
#include "platform/text_codec.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>

namespace {

constexpr std::u16string_view kWordSuffix = u".docx";

// A picture larger than this many pixels (a 32-bit copy of 200 MB) is not
// decoded: the question gets none.
constexpr qint64 kMaxPicturePixels = 50'000'000;

// How long LibreOffice may take to convert a .doc or .wps.
std::atomic<int> conversionMilliseconds{120'000};

// The time allowed, in the author's words.
std::string TimeLimitText(bool chinese) {
    const int seconds = std::max(1, ConversionTimeLimit() / 1000);
    if (seconds % 60 == 0) return std::to_string(seconds / 60) + (chinese ? "分钟" : " minutes");
    return std::to_string(seconds) + (chinese ? "秒" : " seconds");
}

QString ToQ(std::u16string_view s) { return QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size())); }

bool HasSuffix(std::u16string_view path, std::u16string_view suffix) {
    return ToQ(path).endsWith(ToQ(suffix), Qt::CaseInsensitive);
}

// A .doc or .wps: read through LibreOffice.
bool NeedsConversion(std::u16string_view path) { return HasSuffix(path, u".doc") || HasSuffix(path, u".wps"); }

// The picture's name in the document, for warnings.
std::u16string PictureName(const std::string& entry) {
    return QString::fromStdString(entry.substr(entry.rfind('/') + 1)).toStdU16String();
}

// The document's name without its suffix, as the bank header's unit holds
// it and as the unit folder is named: no separator, no leading or trailing
// dot or blank (".." would name the parent folder), cut to the field and
// with "?" for what GBK can't hold, so that the folder on disk has the name
// the bank will name.
std::u16string UnitOfDocument(std::u16string_view path) {
    const QFileInfo file(ToQ(path));
    std::u16string name = file.fileName().toStdU16String();
    name.resize(name.size() - std::min(name.size(), static_cast<std::size_t>(file.suffix().size()) + 1));
    for (char16_t& c : name)
        if (c == u'/' || c == u'\\' || c < 0x20) c = u'_';
    const auto trimmed = [](char16_t c) { return c == u'.' || c == u' ' || c == u'\u3000'; };
    while (!name.empty() && trimmed(name.back())) name.pop_back();
    std::size_t lead = 0;
    while (lead < name.size() && trimmed(name[lead])) ++lead;
    name.erase(0, lead);
    if (name.empty()) name = u"文档";
    char field[sizeof(TK_RECORD::unit)];
    PutFieldText(field, name);
    std::u16string unit = FieldText(field);
    // The cut may end the name in a dot or blank again.
    while (!unit.empty() && trimmed(unit.back())) unit.pop_back();
    return unit.empty() ? u"文档" : unit;
}

// The folder the unit folder goes in: the bank's, which is the document's.
QString BankFolder(const PreparedImport& prepared) {
    return QFileInfo(ToQ(prepared.path)).path();
}

QString UnitFolderOnDisk(const PreparedImport& prepared) {
    const QString folder = BankFolder(prepared);
    return folder == QLatin1String(".") ? ToQ(prepared.unit) : folder + QLatin1Char('/') + ToQ(prepared.unit);
}

// Converts a .doc or .wps with LibreOffice into a .docx in a private
// temporary folder and gives its bytes; the program is run directly, its
// arguments as a list, and stopped after the time allowed.
// `control` may stop it (then `cancelled` is set).
DocxError ConvertWithLibreOffice(const std::string& fileBytes, std::u16string_view path, std::string& docx,
                                 ReviewControl* control, bool& cancelled) {
    const QString program = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    if (program.isEmpty()) return DocxError::NoConverter;
    QTemporaryDir dir;
    if (!dir.isValid()) return DocxError::ConversionFailed;
    // A plain name of our own: the author's file name may start with "-".
    const QString input =
        dir.filePath(QStringLiteral("document.") + QFileInfo(ToQ(path)).suffix().toLower());
    {
        QFile file(input);
        if (!file.open(QIODevice::WriteOnly) ||
            file.write(fileBytes.data(), static_cast<qint64>(fileBytes.size())) !=
                static_cast<qint64>(fileBytes.size()))
            return DocxError::ConversionFailed;
    }
    QProcess soffice;
    soffice.setProcessChannelMode(QProcess::MergedChannels);
    // Its own process group, so that stopping it stops the programs it starts (soffice.bin).
    soffice.setChildProcessModifier([] { ::setpgid(0, 0); });
    soffice.start(program, {QStringLiteral("-env:UserInstallation=") +
                                QUrl::fromLocalFile(dir.filePath(QStringLiteral("profile"))).toString(),
                            QStringLiteral("--headless"), QStringLiteral("--norestore"),
                            QStringLiteral("--convert-to"), QStringLiteral("docx"), QStringLiteral("--outdir"),
                            dir.path(), input});
    QElapsedTimer running;
    running.start();
    while (!soffice.waitForFinished(100)) {
        cancelled = control && control->cancel.load(std::memory_order_relaxed);
        const bool timedOut = running.elapsed() > ConversionTimeLimit();
        if (cancelled || soffice.state() == QProcess::NotRunning || timedOut) {
            if (soffice.processId() > 0) ::kill(-static_cast<pid_t>(soffice.processId()), SIGKILL);
            soffice.kill();
            soffice.waitForFinished(5000);
            return timedOut && !cancelled ? DocxError::ConversionTimedOut : DocxError::ConversionFailed;
        }
    }
    if (soffice.exitStatus() != QProcess::NormalExit || soffice.exitCode() != 0) return DocxError::ConversionFailed;
    const std::u16string output = dir.filePath(QStringLiteral("document.docx")).toStdU16String();
    if (platform::ReadWholeFile(output, docx, kMaxWordFileSize) != platform::ReadStatus::Ok)
        return DocxError::ConversionFailed;
    return DocxError::None;
}

// The stored question whose lines hold `line`, 0 for none.
std::int32_t QuestionOfLine(const ImportReview& review, std::int64_t line) {
    const auto it = std::lower_bound(review.lines.begin(), review.lines.end(), line,
                                     [](const QuestionLines& q, std::int64_t l) { return q.end < l; });
    return it == review.lines.end() ? 0 : static_cast<std::int32_t>(it - review.lines.begin()) + 1;
}

// Decodes a picture the document holds: within the pixel bound, scaled down
// to kMaxPictureSide on a side. `pixels` gives its pixels as stored; a
// picture of more than `budget` pixels is not decoded (`overBudget`).
QImage DecodePicture(const QByteArray& bytes, qint64 budget, qint64& pixels, bool& scaled, bool& overBudget) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    pixels = size.isValid() ? static_cast<qint64>(size.width()) * size.height() : 0;
    scaled = false;
    overBudget = pixels > budget;
    if (!size.isValid() || size.isEmpty() || pixels > kMaxPicturePixels || overBudget) return {};
    if (size.width() > kMaxPictureSide || size.height() > kMaxPictureSide) {
        reader.setScaledSize(size.scaled(kMaxPictureSide, kMaxPictureSide, Qt::KeepAspectRatio));
        scaled = true;
    }
    return reader.read();
}

void ReadWordDocument(PreparedImport& prepared, ReviewControl* control) {
    std::string converted;
    std::string_view bytes = prepared.fileBytes;
    DocxContent document;
    if (!NeedsConversion(prepared.path)) document = ReadDocx(bytes);
    // A .doc or .wps, or an old binary document under a .docx name.
    if (NeedsConversion(prepared.path) || document.error == DocxError::OldWord) {
        bool cancelled = false;
        const DocxError conversion =
            ConvertWithLibreOffice(prepared.fileBytes, prepared.path, converted, control, cancelled);
        if (cancelled) {
            prepared.readable = true;
            prepared.review.cancelled = true;
            return;
        }
        if (conversion == DocxError::None) {
            document = ReadDocx(converted);
            prepared.converted = document.error == DocxError::None;
        } else if (document.error != DocxError::OldWord) {
            document.error = conversion;
        }
    }
    prepared.documentError = document.error;
    prepared.xmlLimit = document.xmlLimit;
    if (document.error != DocxError::None) return;
    prepared.readable = true;
    prepared.unit = UnitOfDocument(prepared.path);

    // Linked pictures are not the review's: they are only named.
    std::vector<std::int64_t> pictureLines;
    for (const DocxPicture& p : document.pictures)
        if (!p.external) pictureLines.push_back(p.line);
    std::vector<TextMark> marks;
    for (const DocxMark& m : document.marks) marks.push_back({m.line, m.begin, m.end, m.highlighted});
    // Superscript and subscript runs were written with ^ and _: warned of as
    // the same characters of a text file are.
    GbkText gbk = GbkTextOf(document.text);
    if (!document.standIns.empty()) {
        std::vector<LostCharacter> raised;
        for (DocxStandIn& s : document.standIns)
            raised.push_back({s.line, LostCharacter::Why::StandIn, std::move(s.shown), std::move(s.standIn)});
        const std::size_t before = gbk.lost.size();
        gbk.lost.insert(gbk.lost.end(), raised.begin(), raised.end());
        std::inplace_merge(gbk.lost.begin(), gbk.lost.begin() + static_cast<std::ptrdiff_t>(before), gbk.lost.end(),
                           [](const LostCharacter& a, const LostCharacter& b) { return a.line < b.line; });
    }
    prepared.review = ReviewGbkText(gbk, prepared.dropFirstLine,
                                    {.layout = prepared.layout, .pictures = pictureLines, .marks = marks,
                                     .formulaLines = document.formulaLines, .control = control});
    if (prepared.review.cancelled) return;
    std::vector<ReviewWarning>& warnings = prepared.review.warnings;
    if (prepared.converted) warnings.push_back({.kind = WarningKind::Converted});
    if (!document.leftOutVersions.empty()) {
        std::u16string letters;
        for (char16_t v : document.leftOutVersions) letters += (letters.empty() ? u"" : u"、") + std::u16string(1, v);
        warnings.push_back({.kind = WarningKind::VersionsLeftOut, .text = letters});
    }

    // A question's further pictures are named: the review warned of each in
    // picture order, on its line.
    {
        std::size_t next = 0;  // in the stored pictures
        std::vector<const DocxPicture*> stored;
        for (const DocxPicture& p : document.pictures)
            if (!p.external) stored.push_back(&p);
        for (ReviewWarning& w : warnings) {
            if (w.kind != WarningKind::ExtraPicture) continue;
            while (next < stored.size() &&
                   !(stored[next]->line == w.line && prepared.review.questionOfPicture[next] == 0))
                ++next;
            if (next == stored.size()) break;
            w.text = PictureName(stored[next++]->entry);
        }
    }

    // Each picture entry decoded once, within the bounds; the questions that
    // show it share the image. A picture that does not decode, or comes past
    // the pixels one import converts, leaves its question without one.
    struct Decoded {
        QImage image;
        bool ok = false;
    };
    std::map<std::string, Decoded> decoded;
    qint64 pixelsInAll = 0, keptPixels = 0;
    std::size_t index = 0;  // in the review's picture lines
    for (const DocxPicture& p : document.pictures) {
        if (p.external) {
            const std::int64_t line = p.line;
            const bool dropped = prepared.dropFirstLine && line == 1;
            warnings.push_back({.kind = WarningKind::PictureExternal,
                                .question = dropped ? 0 : QuestionOfLine(prepared.review, line), .line = line,
                                .lastLine = line, .text = PictureName(p.entry)});
            continue;
        }
        std::int32_t& question = prepared.review.questionOfPicture[index++];
        if (question == 0) continue;
        const auto warn = [&](WarningKind kind) {
            warnings.push_back({.kind = kind, .question = question, .line = p.line, .lastLine = p.line,
                                .text = PictureName(p.entry)});
        };
        auto [at, isNew] = decoded.try_emplace(p.entry);
        Decoded& d = at->second;
        if (isNew && !p.bytes.isEmpty()) {
            qint64 pixels = 0;
            bool scaled = false, overBudget = false;
            QImage image = DecodePicture(p.bytes, kMaxImportPixels - pixelsInAll, pixels, scaled, overBudget);
            if (overBudget) {
                decoded.erase(at);  // a smaller one may still fit
                warn(WarningKind::PictureSkipped);
                question = 0;
                continue;
            }
            d.ok = !image.isNull();
            if (d.ok) pixelsInAll += pixels;
            if (scaled && d.ok) warn(WarningKind::PictureScaled);
            const qint64 size = static_cast<qint64>(image.width()) * image.height();
            if (d.ok && keptPixels + size <= kKeptPicturePixels) {
                keptPixels += size;
                d.image = std::move(image);
            }
        }
        if (!d.ok) {
            warn(WarningKind::PictureUnreadable);
            question = 0;
            continue;
        }
        prepared.pictures.push_back({question, p.entry, p.bytes, d.image});
    }
    SortWarnings(warnings);
}

// A PDF paper: its text rebuilt from the pages, then reviewed as a text
// file is. Its pictures are not read: the questions beside one are named.
void ReadPdfDocument(PreparedImport& prepared, ReviewControl* control) {
    const PdfContent content = ReadPdf(prepared.fileBytes, control);
    prepared.readable = content.cancelled || content.error == PdfError::None;
    prepared.review.cancelled = content.cancelled;
    prepared.pdfError = content.error;
    if (!prepared.readable || content.cancelled) return;
    const PdfText text = RebuildPdfText(content.pages);
    prepared.review = ReviewGbkText(GbkTextOf(JoinedText(text)), prepared.dropFirstLine,
                                    {.layout = prepared.layout, .control = control});
    if (prepared.review.cancelled) return;
    std::vector<ReviewWarning>& warnings = prepared.review.warnings;
    std::int32_t last = 0;
    for (const std::int64_t line : text.pictureLines) {
        const std::int32_t question =
            prepared.dropFirstLine && line == 1 ? 0 : QuestionOfLine(prepared.review, line);
        if (question == 0 || question == last || line < prepared.review.lines[question - 1].first) continue;
        warnings.push_back({.kind = WarningKind::PdfPicture, .question = question, .line = line, .lastLine = line});
        last = question;
    }
    if (!text.pagesWithoutText.empty()) {
        std::u16string pages;
        for (const std::int32_t p : text.pagesWithoutText)
            pages += (pages.empty() ? u"" : u"、") + QString::number(p + 1).toStdU16String();
        warnings.push_back({.kind = WarningKind::PdfPagesWithoutText,
                            .count = static_cast<std::int64_t>(text.pagesWithoutText.size()),
                            .text = pages});
    }
    if (text.versions.size() > 1) {
        // The first version is read; the others are named as a Word paper's are.
        std::u16string letters;
        for (char16_t v : std::u16string_view(text.versions).substr(1))
            letters += (letters.empty() ? u"" : u"、") + std::u16string(1, v);
        warnings.push_back({.kind = WarningKind::VersionsLeftOut, .text = letters});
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

// Writes the pictures into the unit folder beside the bank and names them
// in the records: one file per picture entry, whatever the number of
// questions showing it. On failure removes what it wrote; `madeFolder`
// tells whether the folder is new.
bool WritePictures(PreparedImport& prepared, QStringList& written, bool& madeFolder, std::string& error) {
    TK_RECORD* records = prepared.review.records.get();
    const QString folder = UnitFolderOnDisk(prepared);
    madeFolder = false;
    PutFieldText(records[0].unit, prepared.unit);
    if (prepared.pictures.empty()) return true;
    // Never through a link that leads out of the bank's folder.
    switch (UnitFolderForWriting(BankFolder(prepared).toStdU16String(), prepared.unit, true, &madeFolder)) {
    case UnitFolderStatus::Ok: break;
    case UnitFolderStatus::Outside:
        error = "单元文件夹“" + folder.toStdString() +
                "”通向题库文件夹之外（可能是指向别处的链接），没有写入图片。请把它换成一个真正的文件夹后再导入。";
        return false;
    case UnitFolderStatus::CannotMake:
        error = "cannot create the unit folder " + folder.toStdString();
        return false;
    }
    std::map<std::string, QString> names;  // entry -> its file's name
    for (const QuestionPicture& p : prepared.pictures) {
        auto [at, isNew] = names.try_emplace(p.entry);
        if (isNew) {
            QImage image = p.image;
            if (image.isNull()) {  // decoded at review, not kept
                qint64 pixels = 0;
                bool scaled = false, overBudget = false;
                image = DecodePicture(p.bytes, kMaxPicturePixels, pixels, scaled, overBudget);
            }
            QString diskPath;
            if (image.isNull() || !WriteNewBmp(std::move(image), folder, at->second, diskPath)) {
                error = "cannot write the picture " + (diskPath.isEmpty() ? p.entry : diskPath.toStdString());
                return false;
            }
            written << diskPath;
        }
        PutFieldText(records[p.question].picture, prepared.unit + u"\\" + at->second.toStdU16String());
    }
    return true;
}

}  // namespace

int ConversionTimeLimit() { return conversionMilliseconds.load(std::memory_order_relaxed); }
void SetConversionTimeLimit(int milliseconds) { conversionMilliseconds.store(milliseconds, std::memory_order_relaxed); }

bool CanReadOldWordDocuments() { return !QStandardPaths::findExecutable(QStringLiteral("soffice")).isEmpty(); }

bool IsWordDocument(std::u16string_view path) { return HasSuffix(path, kWordSuffix) || NeedsConversion(path); }

std::string DocumentProblemText(DocxError error, XmlLimit limit) {
    switch (error) {
    case DocxError::None: break;
    case DocxError::Empty: return " is empty (0 bytes)";
    case DocxError::NotZip: return " is not a Word document (.docx), or it is damaged";
    case DocxError::Damaged:
        if (limit != XmlLimit::None) return " is damaged: " + XmlLimitText(limit);
        return " is not a Word document (.docx), or it is damaged";
    case DocxError::OldWord:
        return " is an old Word document (.doc) under a .docx name; open it in Word or WPS, save it as .docx, "
               "and import that file";
    case DocxError::Encrypted: return " is protected by a password";
    case DocxError::NotDocument: return " is a zip file but not a Word document (no word/document.xml)";
    case DocxError::TooLarge:
        return ": its text is larger than " + std::to_string(kMaxDocumentXmlBytes >> 20) + " MB unpacked; not read";
    case DocxError::NoZipLibrary: return ": Word documents can't be read, libzip could not be loaded";
    case DocxError::NoConverter:
        return " is an old Word or WPS file (.doc/.wps), which needs LibreOffice (soffice) to be read; open it in "
               "Word or WPS, save it as a Word document (.docx), and import that file";
    case DocxError::ConversionFailed:
        return ": LibreOffice could not convert it to .docx; open it in Word or WPS, save it as a Word document "
               "(.docx), and import that file";
    case DocxError::ConversionTimedOut:
        return ": LibreOffice had not converted it to .docx after " + TimeLimitText(false) +
               " and was stopped; open it in Word or WPS, save it as a Word document (.docx), and import that file";
    }
    return {};
}

std::u16string DocumentProblemTextZh(DocxError error, XmlLimit limit, std::u16string_view file) {
    const std::u16string name = u"“" + std::u16string(file) + u"”";
    constexpr std::u16string_view kSaveAs = u"请用Word或WPS打开它，“另存为”Word文档（.docx）后再导入。";
    switch (error) {
    case DocxError::None: break;
    case DocxError::Empty: return name + u"是空文件（0字节），没有内容可以导入。";
    case DocxError::NotZip: break;
    case DocxError::Damaged:
        if (limit != XmlLimit::None) return name + u"已经损坏：" + XmlLimitTextZh(limit) + u"，没有读取。";
        break;
    case DocxError::OldWord:
        return name + u"是旧格式的Word文档（.doc），只是名字改成了.docx。" + std::u16string(kSaveAs);
    case DocxError::Encrypted:
        return name + u"有密码保护，无法读取。请在Word中去掉密码，另存为.docx后再导入。";
    case DocxError::NotDocument:
        return name + u"不是Word文档：这个压缩文件里没有正文（word/document.xml）。";
    case DocxError::TooLarge:
        return name + u"的正文解压后超过" + QString::number(kMaxDocumentXmlBytes >> 20).toStdU16String() +
               u" MB，没有读取。请把文档分成几个较小的文档再导入。";
    case DocxError::NoZipLibrary:
        return u"无法读取Word文档" + name + u"：找不到读取压缩文件的程序库libzip。请安装libzip后再导入。";
    case DocxError::NoConverter:
        return name + u"是.doc或.wps文件，需要LibreOffice才能读取，本机没有安装。" + std::u16string(kSaveAs);
    case DocxError::ConversionFailed:
        return name + u"无法用LibreOffice转换为.docx。" + std::u16string(kSaveAs);
    case DocxError::ConversionTimedOut:
        return name + u"用LibreOffice转换了" + platform::FromUtf8(TimeLimitText(true)) + u"还没有完成，已停止转换。" +
               std::u16string(kSaveAs);
    }
    return name + u"不是有效的Word文档（.docx），或者已经损坏。请用Word打开它，另存为.docx后再导入。";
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
    // What the file is goes by its content, whatever its name.
    const DetectedKind kind = DetectFileKind(prepared.fileBytes);
    if (kind.kind == FileKind::Pdf) {
        prepared.word = false;
        prepared.pdf = true;
        ReadPdfDocument(prepared, control);
        return prepared;
    }
    const bool zipNamedOtherwise = kind.kind == FileKind::Zip && !prepared.word;
    if (kind.kind == FileKind::Picture || kind.kind == FileKind::Archive || kind.kind == FileKind::Program ||
        kind.kind == FileKind::Media || (kind.kind == FileKind::OldOffice && !prepared.word)) {
        prepared.word = false;
        prepared.refused = kind;
        return prepared;
    }
    // A Word document under another name is read as one; another zip file is refused.
    if (zipNamedOtherwise) prepared.word = true;
    if (prepared.word) {
        ReadWordDocument(prepared, control);
        if (zipNamedOtherwise && !prepared.readable) {
            prepared.word = false;
            prepared.documentError = DocxError::None;
            prepared.refused = kind;
        }
    } else {
        prepared.readable = true;
        prepared.review = ReviewTextFile(prepared.fileBytes, choice, dropFirstLine, layout, control);
    }
    return prepared;
}

std::uint64_t ImportFileLimit(std::u16string_view path) {
    // A Word document holds its pictures too; a text file is bounded as the
    // importer bounds it.
    if (HasSuffix(path, u".pdf")) return kMaxPdfFileSize;
    return IsWordDocument(path) ? kMaxWordFileSize : kMaxImportFileSize;
}

std::u16string FileProblemText(const PreparedImport& prepared, std::u16string_view file) {
    const std::u16string name = u"“" + std::u16string(file) + u"”";
    if (prepared.refused.kind != FileKind::Text) return RefusedKindText(prepared.refused, file);
    if (prepared.pdf) {
        switch (prepared.pdfError) {
        case PdfError::None: break;
        case PdfError::NoText:
            return name + u"是扫描的PDF，里面只有图片，没有文字，无法读取题目。请用带文字的PDF或Word文档导入。";
        case PdfError::Locked: return name + u"有密码保护，无法读取。请去掉密码后再导入。";
        case PdfError::Empty: return name + u"是一个没有页面的PDF，没有内容可以导入。";
        case PdfError::Damaged: return name + u"不是有效的PDF文件，或者已经损坏。";
        }
        return {};
    }
    if (prepared.word && prepared.documentError != DocxError::None)
        return DocumentProblemTextZh(prepared.documentError, prepared.xmlLimit, file);
    return {};
}

std::string FileProblemTextEnglish(const PreparedImport& prepared) {
    if (prepared.refused.kind != FileKind::Text) return RefusedKindTextEnglish(prepared.refused);
    if (prepared.pdf) {
        switch (prepared.pdfError) {
        case PdfError::None: break;
        case PdfError::NoText:
            return " is a scanned PDF: its pages are pictures without text, so no question can be read";
        case PdfError::Locked: return " is protected by a password";
        case PdfError::Empty: return " is a PDF without pages";
        case PdfError::Damaged: return " is not a PDF, or it is damaged";
        }
        return {};
    }
    if (prepared.word && prepared.documentError != DocxError::None)
        return DocumentProblemText(prepared.documentError, prepared.xmlLimit);
    return {};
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

TextImportResult WritePreparedImport(PreparedImport& prepared, bool evenIfOpenElsewhere) {
    TextImportResult result;
    result.bankFile = prepared.path + u".tiku";
    result.report = prepared.review.report;
    if (!prepared.readable) {
        result.status = ImportStatus::CannotRead;
        result.error = prepared.fileError;
        return result;
    }

    // Refused before any picture is written: an editor has the bank open.
    if (!evenIfOpenElsewhere) {
        result.holders = OtherHolders(result.bankFile);
        if (!result.holders.empty()) {
            result.status = ImportStatus::OpenElsewhere;
            return result;
        }
    }
    QStringList written;
    bool madeFolder = false;
    bool ok = !prepared.word || WritePictures(prepared, written, madeFolder, result.error);
    if (ok) {
        // The bank a path that is a link leads to is never replaced; the
        // bank there before is kept among its backups.
        ReplacePolicy policy;
        policy.evenIfOpenElsewhere = evenIfOpenElsewhere;
        policy.refuseLink = true;
        const ReplaceResult replaced = ReplaceBank(
            result.bankFile, BankContent::OfRecords(prepared.review.records.get(), prepared.review.count()), policy);
        ok = replaced.ok();
        if (!ok) {
            result.error = replaced.status == ReplaceStatus::BackupFailed
                               ? "the bank there could not be backed up first, so it was not replaced: " + replaced.error
                               : replaced.error;
            result.holders = replaced.holders;
        }
        if (replaced.status == ReplaceStatus::OpenElsewhere) {
            for (const QString& file : written) QFile::remove(file);
            if (madeFolder) QDir().rmdir(UnitFolderOnDisk(prepared));
            if (prepared.word) ClearPictureFields(prepared);
            result.status = ImportStatus::OpenElsewhere;
            return result;
        }
    }
    if (!ok) {
        for (const QString& file : written) QFile::remove(file);
        if (madeFolder) QDir().rmdir(UnitFolderOnDisk(prepared));
        if (prepared.word) ClearPictureFields(prepared);
        result.status = ImportStatus::CannotWrite;
        return result;
    }
    result.status = ImportStatus::Ok;
    return result;
}
