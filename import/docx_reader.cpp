#include "import/docx_reader.h"

#include "import/zip_library.h"

#include <QDir>
#include <QHash>
#include <QXmlStreamReader>

#include <memory>

namespace {

// The compound-file header of an encrypted Office document (and of the
// old binary .doc): Word stores a .docx with a password this way.
constexpr std::string_view kCompoundFileMagic = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";

const QString kWordMain = QStringLiteral("http://schemas.openxmlformats.org/wordprocessingml/2006/main");
const QString kWordStrict = QStringLiteral("http://purl.oclc.org/ooxml/wordprocessingml/main");
const QString kRelationships =
    QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships");
const QString kRelationshipsStrict = QStringLiteral("http://purl.oclc.org/ooxml/officeDocument/relationships");
const QString kMarkupCompatibility = QStringLiteral("http://schemas.openxmlformats.org/markup-compatibility/2006");

// Only called once the library is open.
struct ZipCloser {
    void operator()(zip_t* z) const { TheZipLibrary()->discard(z); }
};
struct ZipFileCloser {
    void operator()(zip_file_t* f) const { TheZipLibrary()->fclose(f); }
};
using Zip = std::unique_ptr<zip_t, ZipCloser>;

enum class EntryStatus { Ok, Missing, Encrypted, TooLarge, Damaged };

bool IsPasswordError(int code) {
    return code == ZIP_ER_NOPASSWD || code == ZIP_ER_WRONGPASSWD || code == ZIP_ER_ENCRNOTSUPP;
}

// Reads one entry whole, refusing it when it is (or turns out, while it is
// read, to be) larger than `limit`: the size in its header may lie.
EntryStatus ReadEntry(zip_t* zip, const std::string& name, std::size_t limit, QByteArray& out) {
    const ZipLibrary& z = *TheZipLibrary();
    out.clear();
    zip_stat_t stat;
    z.stat_init(&stat);
    if (z.stat(zip, name.c_str(), 0, &stat) != 0) return EntryStatus::Missing;
    if ((stat.valid & ZIP_STAT_ENCRYPTION_METHOD) && stat.encryption_method != ZIP_EM_NONE)
        return EntryStatus::Encrypted;
    if ((stat.valid & ZIP_STAT_SIZE) && stat.size > limit) return EntryStatus::TooLarge;

    std::unique_ptr<zip_file_t, ZipFileCloser> file(z.fopen(zip, name.c_str(), 0));
    if (!file) return IsPasswordError(z.error_code_zip(z.get_error(zip))) ? EntryStatus::Encrypted
                                                                               : EntryStatus::Damaged;
    if (stat.valid & ZIP_STAT_SIZE) out.reserve(static_cast<qsizetype>(stat.size));
    constexpr std::size_t kChunk = 64 * 1024;
    std::unique_ptr<char[]> chunk(new char[kChunk]);
    for (;;) {
        const zip_int64_t n = z.fread(file.get(), chunk.get(), kChunk);
        if (n < 0) {
            out.clear();
            return EntryStatus::Damaged;
        }
        if (n == 0) break;
        const std::size_t size = static_cast<std::size_t>(out.size()) + static_cast<std::size_t>(n);
        if (size > limit) {
            out.clear();
            return EntryStatus::TooLarge;
        }
        // More than the header said: room for the most that may come, at
        // once, so that no doubling ever holds two copies.
        if (size > static_cast<std::size_t>(out.capacity())) out.reserve(static_cast<qsizetype>(limit));
        out.append(chunk.get(), static_cast<qsizetype>(n));
    }
    return EntryStatus::Ok;
}

bool IsWord(const QXmlStreamReader& xml) {
    return xml.namespaceUri() == kWordMain || xml.namespaceUri() == kWordStrict;
}

QString RelationshipAttribute(const QXmlStreamReader& xml, const QString& name) {
    const QXmlStreamAttributes attributes = xml.attributes();
    if (attributes.hasAttribute(kRelationships, name)) return attributes.value(kRelationships, name).toString();
    return attributes.value(kRelationshipsStrict, name).toString();
}

// The embedded pictures' relationships of word/document.xml: id -> zip entry.
QHash<QString, std::string> PictureTargets(const QByteArray& relsXml) {
    QHash<QString, std::string> targets;
    QXmlStreamReader xml(relsXml);
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement() || xml.name() != QLatin1String("Relationship")) continue;
        const QXmlStreamAttributes a = xml.attributes();
        if (a.value(QLatin1String("TargetMode")) == QLatin1String("External")) continue;
        const QString target = a.value(QLatin1String("Target")).toString();
        // Targets are relative to word/, or absolute in the package.
        const QString entry = target.startsWith(QLatin1Char('/')) ? target.mid(1)
                                                                  : QDir::cleanPath(QStringLiteral("word/") + target);
        targets.insert(a.value(QLatin1String("Id")).toString(), entry.toStdString());
    }
    return targets;
}

// Walks word/document.xml and collects its lines and its pictures' ids.
class DocumentText {
public:
    bool read(const QByteArray& documentXml) {
        QXmlStreamReader xml(documentXml);
        while (!xml.atEnd()) {
            xml.readNext();
            if (xml.isStartElement()) {
                start(xml);
            } else if (xml.isEndElement() && IsWord(xml) && xml.name() == QLatin1String("p")) {
                endLine();
            }
        }
        return !xml.hasError();
    }

    std::u16string text;
    struct Picture {
        std::int64_t line;
        QString id;
    };
    std::vector<Picture> pictures;

private:
    void start(QXmlStreamReader& xml) {
        const QStringView name = xml.name();
        if (xml.namespaceUri() == kMarkupCompatibility && name == QLatin1String("Fallback")) {
            // The same content again for older programs: read only the first form.
            xml.skipCurrentElement();
            return;
        }
        if (name == QLatin1String("blip")) {  // DrawingML picture
            addPicture(RelationshipAttribute(xml, QStringLiteral("embed")));
            return;
        }
        if (name == QLatin1String("imagedata")) {  // VML picture
            addPicture(RelationshipAttribute(xml, QStringLiteral("id")));
            return;
        }
        if (!IsWord(xml)) {
            if (name == QLatin1String("oMath") || name == QLatin1String("oMathPara")) xml.skipCurrentElement();
            return;
        }
        if (name == QLatin1String("t")) {
            text += xml.readElementText(QXmlStreamReader::SkipChildElements).toStdU16String();
        } else if (name == QLatin1String("tab")) {
            text += u'\t';
        } else if (name == QLatin1String("br") || name == QLatin1String("cr")) {
            endLine();
        } else if (name == QLatin1String("noBreakHyphen")) {
            text += u'-';
        } else if (name == QLatin1String("txbxContent")) {
            xml.skipCurrentElement();
        }
    }

    void addPicture(const QString& id) {
        if (!id.isEmpty()) pictures.push_back({line_, id});
    }

    void endLine() {
        text += u'\n';
        ++line_;
    }

    std::int64_t line_ = 1;
};

}  // namespace

DocxContent ReadDocx(std::string_view fileBytes) {
    DocxContent content;
    if (fileBytes.starts_with(kCompoundFileMagic)) {
        content.error = DocxError::Encrypted;
        return content;
    }

    const ZipLibrary* z = TheZipLibrary();
    if (!z) {
        content.error = DocxError::NoZipLibrary;
        return content;
    }
    zip_error_t error;
    z->error_init(&error);
    zip_source_t* source = z->source_buffer_create(fileBytes.data(), fileBytes.size(), 0, &error);
    Zip zip(source ? z->open_from_source(source, ZIP_RDONLY, &error) : nullptr);
    if (!zip) {
        if (source) z->source_free(source);
        content.error = z->error_code_zip(&error) == ZIP_ER_NOZIP ? DocxError::NotZip : DocxError::Damaged;
        z->error_fini(&error);
        return content;
    }
    z->error_fini(&error);

    QByteArray documentXml;
    switch (ReadEntry(zip.get(), "word/document.xml", kMaxDocumentXmlBytes, documentXml)) {
    case EntryStatus::Ok: break;
    case EntryStatus::Missing: content.error = DocxError::NotDocument; return content;
    case EntryStatus::Encrypted: content.error = DocxError::Encrypted; return content;
    case EntryStatus::TooLarge: content.error = DocxError::TooLarge; return content;
    case EntryStatus::Damaged: content.error = DocxError::Damaged; return content;
    }
    DocumentText document;
    if (!document.read(documentXml)) {
        content.error = DocxError::Damaged;
        return content;
    }
    content.text = std::move(document.text);
    documentXml.clear();

    // Pictures: each entry read once, however often it is shown; past the
    // bounds a picture is left empty and the review says so.
    QByteArray relsXml;
    ReadEntry(zip.get(), "word/_rels/document.xml.rels", kMaxDocumentXmlBytes, relsXml);
    const QHash<QString, std::string> targets = PictureTargets(relsXml);
    QHash<QString, QByteArray> read;
    std::size_t total = 0;
    for (const DocumentText::Picture& p : document.pictures) {
        const auto target = targets.find(p.id);
        if (target == targets.end()) continue;  // linked, not stored in the document
        DocxPicture picture{.line = p.line, .entry = target.value(), .bytes = {}};
        const QString key = QString::fromStdString(picture.entry);
        if (const auto seen = read.find(key); seen != read.end()) {
            picture.bytes = seen.value();
        } else if (ReadEntry(zip.get(), picture.entry, kMaxPictureBytes, picture.bytes) == EntryStatus::Ok &&
                   total + static_cast<std::size_t>(picture.bytes.size()) <= kMaxAllPicturesBytes) {
            total += static_cast<std::size_t>(picture.bytes.size());
            read.insert(key, picture.bytes);
        } else {
            picture.bytes.clear();
        }
        content.pictures.push_back(std::move(picture));
    }
    return content;
}
