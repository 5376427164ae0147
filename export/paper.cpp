#include "export/paper.h"

#include "bank/answer_codes.h"
#include "export/question_options.h"
#include "export/stored_picture.h"
#include "platform/filesystem.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfWriter>
#include <QPixmap>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QThread>

#include <algorithm>
#include <memory>
#include <numeric>
#include <random>
#include <set>

namespace exporting {
namespace {

constexpr int kKeyColumns = 8;          // key entries per line when it has no explanations
constexpr qreal kBodyPoints = 10.5;     // 五号, the usual size of exam text
constexpr qreal kTitlePoints = 16;
constexpr qreal kFooterPoints = 9;
constexpr qreal kMaxPictureHeight = 0.6;  // of the page's text height
constexpr qreal kPictureDotsPerInch = 300;  // a picture is printed at no more than this

// A font with Chinese glyphs, a serif (Song-style) one where there is one, as
// exam papers are usually set; QPdfWriter embeds the subset used.
QFont PaperFont() {
    static const QString family = [] {
        const QStringList chinese = QFontDatabase::families(QFontDatabase::SimplifiedChinese);
        for (const char* name : {"Noto Serif CJK SC", "AR PL UMing CN", "Noto Sans CJK SC", "WenQuanYi Micro Hei",
                                 "WenQuanYi Zen Hei"})
            if (chinese.contains(QLatin1String(name))) return QString::fromLatin1(name);
        return chinese.isEmpty() ? QString() : chinese.first();
    }();
    QFont font;
    if (!family.isEmpty()) font.setFamily(family);
    font.setPointSizeF(kBodyPoints);
    return font;
}

QString Q(std::u16string_view text) { return QString::fromStdU16String(std::u16string(text)); }

// Stored text with its line breaks kept inside one paragraph.
QString Paragraph(std::u16string_view text) {
    return Q(NormalizeLineBreaks(text)).replace(QLatin1Char('\n'), QChar::LineSeparator);
}

QString VersionLabel(int version, int versions) {
    if (versions <= 1) return {};
    return QStringLiteral("（") + QChar(u'A' + version) + QStringLiteral(" 卷）");
}

// Builds one flow of pages (a paper, or a key on pages of its own).
class PageFlow {
public:
    PageFlow(QPagedPaintDevice& device, QSizeF pageSize)
        : font_(PaperFont()),
          // Room for the widest number a paper has, the same for every question.
          hangingIndent_(QFontMetricsF(font_, &device).horizontalAdvance(QStringLiteral("000. "))) {
        doc_.documentLayout()->setPaintDevice(&device);
        doc_.setDefaultFont(font_);
        doc_.setDocumentMargin(0);
        doc_.setPageSize(pageSize);
        // Image sizes in a document are in 96-dpi pixels, scaled to the device's resolution.
        deviceScale_ = device.logicalDpiY() / 96.0;
        deviceDpi_ = std::max(device.logicalDpiX(), 1);
        cursor_ = QTextCursor(&doc_);
    }

    QTextDocument& document() { return doc_; }

    void title(const QString& text) {
        QTextBlockFormat block;
        block.setAlignment(Qt::AlignHCenter);
        block.setBottomMargin(Points(8));
        QTextCharFormat chars;
        chars.setFontPointSize(kTitlePoints);
        chars.setFontWeight(QFont::Bold);
        add(block, chars, text);
    }

    void studentLine() {
        QTextBlockFormat block;
        block.setAlignment(Qt::AlignHCenter);
        block.setBottomMargin(Points(12));
        const QString blank = QStringLiteral("____________");
        add(block, {}, QStringLiteral("姓名：") + blank + QStringLiteral("　　班级：") + blank +
                           QStringLiteral("　　学号：") + blank);
    }

    void heading(const QString& text) {
        QTextBlockFormat block;
        block.setTopMargin(Points(14));
        block.setBottomMargin(Points(4));
        QTextCharFormat chars;
        chars.setFontWeight(QFont::Bold);
        add(block, chars, text);
    }

    // A numbered paragraph: the number hangs to the left of the text.
    void numbered(int number, const QString& text) {
        const QString label = QString::number(number) + QStringLiteral(". ");
        QTextBlockFormat block;
        block.setLeftMargin(hangingIndent_);
        block.setTextIndent(-hangingIndent_);
        block.setTopMargin(Points(6));
        add(block, {}, label + text);
    }

    // A picture below the paragraph before it, at most the text's width and
    // part of a page's height. At its first use it is sized, and scaled down
    // to the print resolution at that size, once for every version and use:
    // each use draws the same copy, which the PDF holds once.
    void picture(PictureFiles::Picture& picture) {
        if (!picture.prepared) {
            picture.prepared = true;
            const QImage& image = picture.image;
            const qreal maxWidth = doc_.pageSize().width() - hangingIndent_;
            const qreal maxHeight = doc_.pageSize().height() * kMaxPictureHeight;
            QSizeF size = QSizeF(image.size()) * deviceScale_;
            if (size.width() > maxWidth || size.height() > maxHeight)
                size = size.scaled(QSizeF(maxWidth, maxHeight), Qt::KeepAspectRatio);
            picture.size = size / deviceScale_;
            const QSize dots = (size * (kPictureDotsPerInch / deviceDpi_)).toSize().expandedTo(QSize(1, 1));
            QImage printed = image.width() > dots.width() || image.height() > dots.height()
                                 ? image.scaled(dots, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                                 : image;
            picture.image = QImage();
            // On the GUI thread the document draws a pixmap, which it would
            // otherwise make anew from an image at each use.
            const bool guiThread = qobject_cast<QGuiApplication*>(QCoreApplication::instance()) &&
                                   QThread::currentThread() == QCoreApplication::instance()->thread();
            picture.drawn = guiThread ? QVariant(QPixmap::fromImage(std::move(printed))) : QVariant(printed);
        }
        const QString name = QStringLiteral("picture:") + QString::number(picture.key);
        if (added_.insert(picture.key).second)
            doc_.addResource(QTextDocument::ImageResource, QUrl(name), picture.drawn);
        QTextBlockFormat block;
        block.setLeftMargin(hangingIndent_);
        block.setTopMargin(Points(2));
        cursor_.insertBlock(block);
        QTextImageFormat format;
        format.setName(name);
        format.setWidth(picture.size.width());
        format.setHeight(picture.size.height());
        cursor_.insertImage(format);
    }

    // Short key entries side by side, kKeyColumns to a line, at tab stops.
    void entryLines(const QStringList& entries) {
        QTextBlockFormat block;
        QList<QTextOption::Tab> tabs;
        const qreal column = doc_.pageSize().width() / deviceScale_ / kKeyColumns;
        for (int c = 1; c < kKeyColumns; ++c) tabs.append(QTextOption::Tab(c * column, QTextOption::LeftTab));
        block.setTabPositions(tabs);
        block.setTopMargin(Points(2));
        for (qsizetype i = 0; i < entries.size(); i += kKeyColumns)
            add(block, {}, entries.mid(i, kKeyColumns).join(QLatin1Char('\t')));
    }

private:
    // Top and bottom margins are in 96-dpi pixels, as image sizes; left
    // margins and indents are in the device's pixels.
    static qreal Points(qreal points) { return points * 96.0 / 72.0; }

    void add(const QTextBlockFormat& block, const QTextCharFormat& chars, const QString& text) {
        if (first_) {
            cursor_.setBlockFormat(block);
            cursor_.setBlockCharFormat(chars);
            first_ = false;
        } else {
            cursor_.insertBlock(block, chars);
        }
        cursor_.insertText(text, chars);
    }

    QTextDocument doc_;
    QTextCursor cursor_;
    QFont font_;
    const qreal hangingIndent_;
    qreal deviceScale_ = 1;
    int deviceDpi_ = 96;
    bool first_ = true;
    std::set<int> added_;  // the pictures this document holds, by key
};

// Counts the work done and asks, now and then, whether to go on.
class Steps {
public:
    Steps(const PaperProgress& progress, int total) : progress_(progress), total_(std::max(total, 1)) {}
    bool advance(int by = 1) {
        done_ = std::min(done_ + by, total_);
        if (!progress_ || (done_ % 64 != 0 && done_ != total_ && by == 1)) return true;
        return progress_(done_, total_);
    }

private:
    const PaperProgress& progress_;
    int total_;
    int done_ = 0;
};

// Draws the lines of `doc` that start on the page from `top` to `top + height`,
// from the block `from` on; returns the first block that reaches the next
// page. Line by line, because QTextDocument::drawContents also draws the line
// just above its clip rectangle: clipped from sight, but its text would still
// be in the PDF, found twice by a search.
QTextBlock DrawPage(QPainter& painter, QTextDocument& doc, QTextBlock from, qreal top, qreal height) {
    const qreal bottom = top + height;
    QAbstractTextDocumentLayout* layout = doc.documentLayout();
    QTextBlock next = from;
    for (QTextBlock block = from; block.isValid(); block = block.next()) {
        const QRectF rect = layout->blockBoundingRect(block);
        if (rect.top() >= bottom) break;
        if (rect.bottom() <= bottom) next = block.next();
        const QTextLayout* lines = block.layout();
        for (int i = 0; i < lines->lineCount(); ++i) {
            const QTextLine line = lines->lineAt(i);
            const qreal y = lines->position().y() + line.y();
            if (y >= top && y < bottom) line.draw(&painter, lines->position() - QPointF(0, top));
        }
    }
    return next;
}

}  // namespace

PaperResult PaintPaper(QPagedPaintDevice& device, std::span<const BankRow> rows, const QString& bankFolder,
                       const PaperOptions& options, const PaperProgress& progress,
                       const std::function<void()>& abortDevice) {
    PaperResult result;
    const int count = static_cast<int>(rows.size());
    const std::vector<std::vector<int>> orders = VersionOrders(count, options.versions, options.seed);
    const int versions = static_cast<int>(orders.size());

    // The footer's line at the bottom of each page; the text flows above it.
    QFont footerFont = PaperFont();
    footerFont.setPointSizeF(kFooterPoints);
    const qreal footerHeight = QFontMetricsF(footerFont, &device).height() * 2;
    const QSizeF pageSize(device.width(), device.height() - footerHeight);
    if (pageSize.width() <= 0 || pageSize.height() <= 0) {
        result.error = "the page has no room for text";
        return result;
    }

    // Each question's work is counted twice: once as it is set, once as its page is painted.
    Steps steps(progress, 2 * versions * std::max(count, 1));
    QPainter painter;
    bool firstPage = true;
    // Paints a flow of pages, each with its number; false when cancelled.
    auto paint = [&](PageFlow& flow, int questions) {
        QTextDocument& doc = flow.document();
        const int pages = doc.pageCount();
        QTextBlock from = doc.begin();
        for (int page = 0; page < pages; ++page) {
            if (!firstPage) device.newPage();
            firstPage = false;
            from = DrawPage(painter, doc, from, page * pageSize.height(), pageSize.height());
            painter.setFont(footerFont);
            painter.drawText(QRectF(0, pageSize.height(), pageSize.width(), footerHeight),
                             Qt::AlignHCenter | Qt::AlignBottom,
                             QStringLiteral("第 %1 页 共 %2 页").arg(page + 1).arg(pages));
            // The paint steps of a flow are its questions, spread over its pages.
            const int share = questions * (page + 1) / pages - questions * page / pages;
            if (!steps.advance(std::max(share, 1))) return false;
        }
        return true;
    };
    // A printer drops its job while the painter is still on it.
    auto cancel = [&] {
        if (painter.isActive() && abortDevice) abortDevice();
        result.status = PaperStatus::Cancelled;
        return result;
    };

    // Version after version, each painted before the next is set, so that
    // only one version's layout is held at a time; each picture file is read
    // once for all of them, and held once at print resolution.
    std::vector<bool> reported(rows.size());
    PictureFiles pictures(bankFolder);
    for (int v = 0; v < versions; ++v) {
        const QString heading = options.title + VersionLabel(v, versions);
        PageFlow paper(device, pageSize);
        if (!heading.isEmpty()) paper.title(heading);
        paper.studentLine();
        const std::vector<int>& order = orders[static_cast<std::size_t>(v)];
        for (int n = 0; n < count; ++n) {
            const std::size_t index = static_cast<std::size_t>(order[static_cast<std::size_t>(n)]);
            const BankRow& row = rows[index];
            const QString mark = IsTrueFalse(row.answer) ? QStringLiteral("（判断题）") : QString();
            paper.numbered(n + 1, mark + Paragraph(row.content));
            if (!row.picture.empty()) {
                PictureFiles::Picture& picture = pictures.get(row.picture);
                if (picture.status == platform::ReadStatus::Ok && (picture.prepared || !picture.image.isNull())) {
                    paper.picture(picture);
                } else if (!reported[index]) {
                    reported[index] = true;
                    (picture.status == platform::ReadStatus::Outside ? result.outsidePictureIds
                                                                     : result.unreadablePictureIds)
                        .push_back(row.id);
                }
            }
            if (!steps.advance()) return cancel();
        }

        std::unique_ptr<PageFlow> ownPages;
        if (options.key != KeyPlacement::None) {
            PageFlow* key = &paper;
            if (options.key == KeyPlacement::OwnPages) {
                ownPages = std::make_unique<PageFlow>(device, pageSize);
                key = ownPages.get();
                key->title(heading + QStringLiteral("参考答案"));
            } else {
                key->heading(QStringLiteral("参考答案"));
            }
            QStringList entries;
            for (int n = 0; n < count; ++n) {
                const BankRow& row = rows[static_cast<std::size_t>(order[static_cast<std::size_t>(n)])];
                const QString answer = Q(AnswerTextOf(row.answer));
                if (options.explanations)
                    key->numbered(n + 1, answer + (row.explanation.empty()
                                                       ? QString()
                                                       : QStringLiteral("　解析：") + Paragraph(row.explanation)));
                else
                    entries << QString::number(n + 1) + QStringLiteral(". ") + answer;
            }
            if (!options.explanations) key->entryLines(entries);
        }

        if (!painter.isActive() && !painter.begin(&device)) {
            result.error = "the paper can't be painted on this device";
            return result;
        }
        if (!paint(paper, count) || (ownPages && !paint(*ownPages, 0))) return cancel();
    }
    painter.end();
    result.status = PaperStatus::Written;
    return result;
}

PaperResult WritePaperPdf(const QString& path, std::span<const BankRow> rows, const QString& bankFolder,
                          const PaperOptions& options, const PaperProgress& progress) {
    QByteArray pdf;
    PaperResult result;
    {
        QBuffer buffer(&pdf);
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter writer(&buffer);
        // Text and pictures are laid out in the device's units, which Qt's
        // layout holds as 26.6 fixed point (at most 2^25 in all): at the
        // default 1200 dpi that is about 2500 A4 pages, fewer than 2999
        // questions with a picture each fill (the rest would be lost); at
        // 300 dpi about 10 000, more than a bank can fill.
        writer.setResolution(300);
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setPageMargins(QMarginsF(20, 18, 20, 15), QPageLayout::Millimeter);
        writer.setTitle(options.title);
        writer.setCreator(QStringLiteral("tiku"));
        result = PaintPaper(writer, rows, bankFolder, options, progress);
    }
    if (result.status != PaperStatus::Written) return result;
    if (!platform::WriteFileAtomically(path.toStdU16String(), pdf.constData(), static_cast<std::size_t>(pdf.size()),
                                       &result.error))
        result.status = PaperStatus::Failed;
    return result;
}

}  // namespace exporting
