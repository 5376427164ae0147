// A Word document (.docx) as a package: word/document.xml written with
// QXmlStreamWriter, its pictures as PNG parts with their relationships and
// content types, zipped with libzip. Shared by the bank and the paper.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>
#include <QXmlStreamWriter>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace exporting {

// The namespaces of the document part.
inline constexpr char kWordNs[] = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
inline constexpr char kRelNs[] = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

class DocxPackage {
public:
    DocxPackage();

    // The document part as it is written: <w:document><w:body> is open.
    QXmlStreamWriter& xml() { return xml_; }

    // A paragraph of one run of text ("\n" is not expected; tabs become
    // w:tab). `bold`, `size` in half points (0: the default), `center`.
    void paragraph(const QString& text, bool bold = false, int halfPoints = 0, bool center = false);
    // The runs of a paragraph already started.
    void run(const QString& text, bool bold = false, int halfPoints = 0);

    // A picture as an inline drawing in a paragraph of its own, its PNG part
    // added once per `key` (the same picture file), at most `maxWidthEmu`
    // wide. False when the image can't be encoded.
    // `keepNext`: on the page of the paragraph after it.
    bool pictureParagraph(int key, const QImage& image, qint64 maxWidthEmu = 5'400'000, bool keepNext = false);

    // Ends the body with A4 pages (and a footer part when `footer` is given:
    // the XML of its paragraphs, in the w namespace) and zips the package.
    std::optional<QByteArray> finish(std::string& error, const QString& footerXml = {});

private:
    struct Media {
        QString relationship;  // rIdN
        QString name;          // imageN.png
        QSize pixels;
        QByteArray png;
    };
    QByteArray document_;
    QXmlStreamWriter xml_;
    std::map<int, Media> media_;
    int drawings_ = 0;
};

// Text that XML 1.0 can carry: control characters other than the tab are dropped.
QString XmlSafe(QString text);

}  // namespace exporting
