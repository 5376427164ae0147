/*
 * Assembles a Word document in memory: paragraphs, text runs and pictures are streamed into the
 * main part as they are added, and finish packs that part with its styles, relationships and media
 * into a zip. The constructor opens the document and body elements and finish closes them, so
 * content has to be added in between and finish can be called only once. Pictures are collected in
 * media_ under the caller's key, which lets several paragraphs share one stored PNG. Names and
 * relationship ids chosen while writing are used again in finish to connect the parts.
 */
#include "export/docx_package.h"

#include "import/zip_writer.h"

#include <QBuffer>

namespace exporting {
namespace {

constexpr char kDrawingNs[] = "http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing";
constexpr char kMainDrawingNs[] = "http://schemas.openxmlformats.org/drawingml/2006/main";
constexpr char kPictureNs[] = "http://schemas.openxmlformats.org/drawingml/2006/picture";
constexpr char kPackageRelNs[] = "http://schemas.openxmlformats.org/package/2006/relationships";
constexpr char kImageRel[] = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/image";
// An inch has 914400 EMU, and 914400 / 96 = 9525.
constexpr qint64 kEmuPerPixel = 9525;  // at 96 pixels per inch

// Takes Latin-1 only; Chinese literals go through QStringLiteral instead.
QString S(const char* text) { return QString::fromLatin1(text); }

// Each part in the package needs a content type, by extension or by name. The footer is listed
// only when finish also adds that part, so both depend on the same flag.
QByteArray ContentTypes(bool footer) {
    QByteArray bytes;
    QXmlStreamWriter x(&bytes);
    x.writeStartDocument();
    // A namespace written before the start element is declared on that element, so this call has
    // to come first.
    x.writeDefaultNamespace(S("http://schemas.openxmlformats.org/package/2006/content-types"));
    x.writeStartElement(S("Types"));
    auto byExtension = [&](const char* ext, const char* type) {
        x.writeEmptyElement(S("Default"));
        x.writeAttribute(S("Extension"), S(ext));
        x.writeAttribute(S("ContentType"), S(type));
    };
    auto part = [&](const char* name, const char* type) {
        x.writeEmptyElement(S("Override"));
        x.writeAttribute(S("PartName"), S(name));
        x.writeAttribute(S("ContentType"), S(type));
    };
    byExtension("rels", "application/vnd.openxmlformats-package.relationships+xml");
    byExtension("xml", "application/xml");
    byExtension("png", "image/png");
    part("/word/document.xml", "application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml");
    part("/word/styles.xml", "application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml");
    if (footer) part("/word/footer1.xml", "application/vnd.openxmlformats-officedocument.wordprocessingml.footer+xml");
    x.writeEndElement();
    x.writeEndDocument();
    return bytes;
}

struct Relationship {
    QString id, type, target;
};

// Serves both relationship parts. A target is relative to the folder of the part that owns the
// list, so "styles.xml" in the document's list means word/styles.xml.
QByteArray Relationships(const std::vector<Relationship>& list) {
    QByteArray bytes;
    QXmlStreamWriter x(&bytes);
    x.writeStartDocument();
    x.writeDefaultNamespace(S(kPackageRelNs));
    x.writeStartElement(S("Relationships"));
    for (const Relationship& r : list) {
        x.writeEmptyElement(S("Relationship"));
        x.writeAttribute(S("Id"), r.id);
        x.writeAttribute(S("Type"), r.type);
        x.writeAttribute(S("Target"), r.target);
    }
    x.writeEndElement();
    x.writeEndDocument();
    return bytes;
}

// Song for Chinese, Times New Roman for Latin text, 10.5 pt (五号).
QByteArray Styles() {
    QByteArray bytes;
    QXmlStreamWriter x(&bytes);
    x.writeStartDocument();
    x.writeNamespace(S(kWordNs), S("w"));
    x.writeStartElement(S(kWordNs), S("styles"));
    x.writeStartElement(S(kWordNs), S("docDefaults"));
    x.writeStartElement(S(kWordNs), S("rPrDefault"));
    x.writeStartElement(S(kWordNs), S("rPr"));
    x.writeEmptyElement(S(kWordNs), S("rFonts"));
    x.writeAttribute(S(kWordNs), S("ascii"), S("Times New Roman"));
    x.writeAttribute(S(kWordNs), S("hAnsi"), S("Times New Roman"));
    x.writeAttribute(S(kWordNs), S("eastAsia"), QStringLiteral("宋体"));
    x.writeEmptyElement(S(kWordNs), S("sz"));
    // Sizes are in half points: 21 is 10.5 pt.
    x.writeAttribute(S(kWordNs), S("val"), S("21"));
    x.writeEndElement();
    x.writeEndElement();
    x.writeStartElement(S(kWordNs), S("pPrDefault"));
    x.writeStartElement(S(kWordNs), S("pPr"));
    x.writeEmptyElement(S(kWordNs), S("spacing"));
    x.writeAttribute(S(kWordNs), S("after"), S("0"));
    // With the rule "auto" the line height is in 240ths of a line, so 300 is 1.25 lines.
    x.writeAttribute(S(kWordNs), S("line"), S("300"));
    x.writeAttribute(S(kWordNs), S("lineRule"), S("auto"));
    x.writeEndElement();
    x.writeEndElement();
    x.writeEndElement();
    x.writeEndElement();
    x.writeEndDocument();
    return bytes;
}

}  // namespace

// Drops the characters XML 1.0 does not allow, and line breaks too, although XML would accept
// them: "A\nB" becomes "AB". Text of several lines therefore has to be split before it gets here.
QString XmlSafe(QString text) {
    text.removeIf([](QChar c) {
        const char16_t u = c.unicode();
        return (u < 0x20 && u != u'\t') || u == 0xFFFE || u == 0xFFFF;
    });
    return text;
}

// xml_ writes straight into document_. The namespaces are declared before the first element so
// that they all land on the root, and the elements written later can use the prefixes w, r, wp, a
// and pic.
DocxPackage::DocxPackage() : xml_(&document_) {
    xml_.writeStartDocument(S("1.0"), true);
    xml_.writeNamespace(S(kWordNs), S("w"));
    xml_.writeNamespace(S(kRelNs), S("r"));
    xml_.writeNamespace(S(kDrawingNs), S("wp"));
    xml_.writeNamespace(S(kMainDrawingNs), S("a"));
    xml_.writeNamespace(S(kPictureNs), S("pic"));
    xml_.writeStartElement(S(kWordNs), S("document"));
    xml_.writeStartElement(S(kWordNs), S("body"));
}

// Writes one run inside a paragraph that is already open. A halfPoints of 0 or less keeps the
// default size from Styles.
void DocxPackage::run(const QString& text, bool bold, int halfPoints) {
    const QString safe = XmlSafe(text);
    QXmlStreamWriter& x = xml_;
    x.writeStartElement(S(kWordNs), S("r"));
    // The properties have to be the first child of the run, before its text.
    if (bold || halfPoints > 0) {
        x.writeStartElement(S(kWordNs), S("rPr"));
        if (bold) x.writeEmptyElement(S(kWordNs), S("b"));
        if (halfPoints > 0) {
            x.writeEmptyElement(S(kWordNs), S("sz"));
            x.writeAttribute(S(kWordNs), S("val"), QString::number(halfPoints));
            x.writeEmptyElement(S(kWordNs), S("szCs"));
            x.writeAttribute(S(kWordNs), S("val"), QString::number(halfPoints));
        }
        x.writeEndElement();
    }
    qsizetype start = 0;
    // Splits the text at tabs, since Word expects a tab as an element of its own. "A\tB" gives A,
    // a tab element and B: start goes from 0 to 2 and then to 4, past the size of 3. After a
    // trailing tab the last pass finds nothing to write.
    while (start <= safe.size()) {
        qsizetype tab = safe.indexOf(QLatin1Char('\t'), start);
        if (tab < 0) tab = safe.size();
        if (tab > start) {
            x.writeStartElement(S(kWordNs), S("t"));
            // Without this Word drops spaces at the start and end of the piece.
            x.writeAttribute(S("xml:space"), S("preserve"));
            x.writeCharacters(safe.mid(start, tab - start));
            x.writeEndElement();
        }
        if (tab < safe.size()) x.writeEmptyElement(S(kWordNs), S("tab"));
        start = tab + 1;
    }
    x.writeEndElement();
}

void DocxPackage::paragraph(const QString& text, bool bold, int halfPoints, bool center) {
    xml_.writeStartElement(S(kWordNs), S("p"));
    if (center) {
        xml_.writeStartElement(S(kWordNs), S("pPr"));
        xml_.writeEmptyElement(S(kWordNs), S("jc"));
        xml_.writeAttribute(S(kWordNs), S("val"), S("center"));
        xml_.writeEndElement();
    }
    // Empty text still leaves a paragraph, which shows as a blank line; bold and halfPoints then
    // have no effect.
    if (!text.isEmpty()) run(text, bold, halfPoints);
    xml_.writeEndElement();
}

// The first call for a key encodes and keeps the image. Later calls with that key ignore the image
// passed in and reuse the stored PNG and its size, so a key must stand for one picture throughout.
bool DocxPackage::pictureParagraph(int key, const QImage& image, qint64 maxWidthEmu, bool keepNext) {
    auto it = media_.find(key);
    if (it == media_.end()) {
        Media m;
        QBuffer buffer(&m.png);
        buffer.open(QIODevice::WriteOnly);
        // Fails before anything is written to xml_ or media_, so the caller can carry on with a
        // document that is still well formed.
        if (image.isNull() || !image.save(&buffer, "PNG")) return false;
        // Numbers follow the count of stored pictures, so the first is image1.png with the id
        // rIdImage1.
        const int n = static_cast<int>(media_.size()) + 1;
        m.relationship = QStringLiteral("rIdImage%1").arg(n);
        m.name = QStringLiteral("image%1.png").arg(n);
        m.pixels = image.size();
        it = media_.emplace(key, std::move(m)).first;
    }
    const Media& m = it->second;
    qint64 cx = m.pixels.width() * kEmuPerPixel, cy = m.pixels.height() * kEmuPerPixel;
    // Only shrinks, never enlarges. An image of 800 x 600 pixels is 7620000 x 5715000 EMU; with a
    // limit of 5400000 the height becomes 5715000 * 5400000 / 7620000 = 4050000. The height comes
    // first because it needs the old cx, and 64 bits are needed for the product.
    if (cx > maxWidthEmu) {
        cy = cy * maxWidthEmu / cx;
        cx = maxWidthEmu;
    }
    // Counts drawings, not stored pictures, so a picture shown twice gets two different ids.
    const int id = ++drawings_;
    QXmlStreamWriter& x = xml_;
    const QString w = S(kWordNs), wp = S(kDrawingNs), a = S(kMainDrawingNs), pic = S(kPictureNs);
    x.writeStartElement(w, S("p"));
    // Keeps the picture on the same page as the paragraph that follows it.
    if (keepNext) {
        x.writeStartElement(w, S("pPr"));
        x.writeEmptyElement(w, S("keepNext"));
        x.writeEndElement();
    }
    x.writeStartElement(w, S("r"));
    x.writeStartElement(w, S("drawing"));
    x.writeStartElement(wp, S("inline"));
    for (const char* d : {"distT", "distB", "distL", "distR"}) x.writeAttribute(S(d), S("0"));
    x.writeEmptyElement(wp, S("extent"));
    x.writeAttribute(S("cx"), QString::number(cx));
    x.writeAttribute(S("cy"), QString::number(cy));
    x.writeEmptyElement(wp, S("docPr"));
    x.writeAttribute(S("id"), QString::number(id));
    x.writeAttribute(S("name"), QStringLiteral("图片 %1").arg(id));
    x.writeStartElement(wp, S("cNvGraphicFramePr"));
    x.writeEmptyElement(a, S("graphicFrameLocks"));
    x.writeAttribute(S("noChangeAspect"), S("1"));
    x.writeEndElement();
    x.writeStartElement(a, S("graphic"));
    x.writeStartElement(a, S("graphicData"));
    x.writeAttribute(S("uri"), S(kPictureNs));
    x.writeStartElement(pic, S("pic"));
    x.writeStartElement(pic, S("nvPicPr"));
    x.writeEmptyElement(pic, S("cNvPr"));
    x.writeAttribute(S("id"), S("0"));
    x.writeAttribute(S("name"), m.name);
    x.writeEmptyElement(pic, S("cNvPicPr"));
    x.writeEndElement();
    x.writeStartElement(pic, S("blipFill"));
    x.writeEmptyElement(a, S("blip"));
    // The id is resolved through the relationship that finish writes for this media entry.
    x.writeAttribute(S(kRelNs), S("embed"), m.relationship);
    x.writeStartElement(a, S("stretch"));
    x.writeEmptyElement(a, S("fillRect"));
    x.writeEndElement();
    x.writeEndElement();
    x.writeStartElement(pic, S("spPr"));
    x.writeStartElement(a, S("xfrm"));
    x.writeEmptyElement(a, S("off"));
    x.writeAttribute(S("x"), S("0"));
    x.writeAttribute(S("y"), S("0"));
    x.writeEmptyElement(a, S("ext"));
    // Repeats the size given in wp:extent; the two have to stay equal.
    x.writeAttribute(S("cx"), QString::number(cx));
    x.writeAttribute(S("cy"), QString::number(cy));
    x.writeEndElement();
    x.writeStartElement(a, S("prstGeom"));
    x.writeAttribute(S("prst"), S("rect"));
    x.writeEmptyElement(a, S("avLst"));
    x.writeEndElement();
    x.writeEndElement();  // spPr
    x.writeEndElement();  // pic
    x.writeEndElement();  // graphicData
    x.writeEndElement();  // graphic
    x.writeEndElement();  // inline
    x.writeEndElement();  // drawing
    x.writeEndElement();  // r
    x.writeEndElement();  // p
    return true;
}

// An empty footerXml means no footer. Otherwise the reference, the content type, the relationship
// and the part itself are all written, and they have to be present or absent together.
std::optional<QByteArray> DocxPackage::finish(std::string& error, const QString& footerXml) {
    const bool footer = !footerXml.isEmpty();
    QXmlStreamWriter& x = xml_;
    const QString w = S(kWordNs);
    // The section properties have to be the last child of the body, so they are written only after
    // all content.
    x.writeStartElement(w, S("sectPr"));
    if (footer) {
        x.writeEmptyElement(w, S("footerReference"));
        x.writeAttribute(w, S("type"), S("default"));
        x.writeAttribute(S(kRelNs), S("id"), S("rIdFooter"));
    }
    x.writeEmptyElement(w, S("pgSz"));
    // Page measures are in twentieths of a point: 11906 x 16838 is A4, and 1304 is about 2.3 cm.
    // That leaves 11906 - 2 * 1304 = 9298 for the text, or 5904230 EMU, a useful bound for
    // maxWidthEmu.
    x.writeAttribute(w, S("w"), S("11906"));
    x.writeAttribute(w, S("h"), S("16838"));
    x.writeEmptyElement(w, S("pgMar"));
    for (const char* side : {"top", "right", "bottom", "left"}) x.writeAttribute(w, S(side), S("1304"));
    x.writeAttribute(w, S("header"), S("720"));
    x.writeAttribute(w, S("footer"), S("720"));
    x.writeAttribute(w, S("gutter"), S("0"));
    x.writeEndElement();
    x.writeEndElement();  // body
    x.writeEndElement();  // document
    x.writeEndDocument();

    ZipWriter zip;
    zip.add("[Content_Types].xml", ContentTypes(footer));
    zip.add("_rels/.rels",
            Relationships({{S("rIdDocument"),
                            S("http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument"),
                            S("word/document.xml")}}));
    std::vector<Relationship> parts{
        {S("rIdStyles"), S("http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles"),
         S("styles.xml")}};
    if (footer)
        parts.push_back({S("rIdFooter"), S("http://schemas.openxmlformats.org/officeDocument/2006/relationships/footer"),
                         S("footer1.xml")});
    // The targets are relative to word/, so they have to match the "word/media/" names under which
    // the PNGs are added below.
    for (const auto& [key, m] : media_) parts.push_back({m.relationship, S(kImageRel), QStringLiteral("media/") + m.name});
    zip.add("word/_rels/document.xml.rels", Relationships(parts));
    zip.add("word/document.xml", document_);
    zip.add("word/styles.xml", Styles());
    if (footer) {
        // footerXml goes in as raw markup, so it has to be well formed, and w is the one prefix
        // declared for it.
        QByteArray bytes = QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<w:ftr xmlns:w=\"") +
                           kWordNs + "\">" + footerXml.toUtf8() + "</w:ftr>";
        zip.add("word/footer1.xml", bytes);
    }
    for (const auto& [key, m] : media_) zip.add("word/media/" + m.name.toStdString(), m.png, false);
    return zip.finish(error);
}

}  // namespace exporting
