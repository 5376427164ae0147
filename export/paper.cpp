#include "export/paper.h"

#include "bank/answer_codes.h"
#include "export/question_options.h"
#include "export/stored_picture.h"
#include "platform/filesystem.h"
#include "platform/fonts.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>
#include <QPixmap>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QThread>

#include <algorithm>
#include <map>
#include <memory>
#include <set>

namespace exporting {
namespace {

constexpr qreal kBodyPoints = 10.5;     // 五号, the usual size of exam text
constexpr qreal kTitlePoints = 16;
constexpr qreal kFooterPoints = 9;
constexpr qreal kMaxPictureHeight = 0.6;  // of the page's text height
constexpr qreal kPictureDotsPerInch = 300;  // a picture is printed at no more than this
constexpr int kSheetGroup = 5;          // answer sheet rows come in groups of five

QString PaperFamily() {
    static const QString family = [] {
        const QStringList chinese = QFontDatabase::families(QFontDatabase::SimplifiedChinese);
        for (const char* name : {"Noto Serif CJK SC", "AR PL UMing CN", "Noto Sans CJK SC", "WenQuanYi Micro Hei",
                                 "WenQuanYi Zen Hei"})
            if (chinese.contains(QLatin1String(name))) return QString::fromLatin1(name);
        return chinese.isEmpty() ? QString() : chinese.first();
    }();
    return family;
}

// Stored text with its line breaks kept inside one paragraph.
QString Paragraph(const QString& text) {
    QString out = text;
    return out.replace(QLatin1Char('\n'), QChar::LineSeparator);
}

// Something placed in a flow of pages: a run of the flow's text blocks, or
// a thing painted apart (a row of the key's grid, of the answer sheet).
struct Item {
    int firstBlock = -1;  // text: the blocks firstBlock..lastBlock
    int lastBlock = -1;
    qreal height = 0;     // painted: its height in device units
    std::function<void(QPainter&, QRectF)> paint;
    bool keepWithNext = false;  // a heading stays on the page of what follows
};

// A part of an item on a page.
struct Placed {
    const Item* item;
    qreal from;   // text: the flow's y from which its lines are drawn
    qreal to;     // ... up to here
    qreal pageY;  // where `from` is on the page
};

// Builds one flow of pages (a paper, an answer sheet, a key on pages of its
// own): its text is one document as wide as the page, laid out without pages,
// and cut into pages at the items' ends, so that a question is never split
// unless it is taller than a page.
class PageFlow {
public:
    PageFlow(QPagedPaintDevice& device, QSizeF pageSize, const QFont& font)
        : device_(device),
          font_(font),
          pageSize_(pageSize),
          // Room for the widest number a paper has, the same for every question.
          hangingIndent_(QFontMetricsF(font_, &device).horizontalAdvance(QStringLiteral("000. "))) {
        doc_.documentLayout()->setPaintDevice(&device);
        doc_.setDefaultFont(font_);
        doc_.setDocumentMargin(0);
        doc_.setTextWidth(pageSize.width());
        // Image sizes in a document are in 96-dpi pixels, scaled to the device's resolution.
        deviceScale_ = device.logicalDpiY() / 96.0;
        deviceDpi_ = std::max(device.logicalDpiX(), 1);
        doc_.setUndoRedoEnabled(false);
        cursor_ = QTextCursor(&doc_);
        // One edit for the whole flow: it is laid out once, when done, not
        // anew at each block added.
        cursor_.beginEditBlock();
    }

    QTextDocument& document() { return doc_; }
    const QFont& font() const { return font_; }
    qreal width() const { return pageSize_.width(); }
    QPaintDevice& device() { return device_; }

    // Items are opened, filled with blocks, and closed.
    void open(bool keepWithNext = false) {
        items_.push_back({});
        items_.back().keepWithNext = keepWithNext;
        opened_ = true;
    }

    void painted(qreal height, std::function<void(QPainter&, QRectF)> paint, bool keepWithNext = false) {
        Item item;
        item.height = height;
        item.paint = std::move(paint);
        item.keepWithNext = keepWithNext;
        items_.push_back(std::move(item));
        opened_ = false;
    }

    void title(const QString& text) {
        QTextBlockFormat block;
        block.setAlignment(Qt::AlignHCenter);
        block.setBottomMargin(Points(6));
        QTextCharFormat chars;
        chars.setFontPointSize(kTitlePoints);
        chars.setFontWeight(QFont::Bold);
        add(block, chars, text);
    }

    void centred(const QString& text, qreal below = 4) {
        QTextBlockFormat block;
        block.setAlignment(Qt::AlignHCenter);
        block.setBottomMargin(Points(below));
        add(block, {}, text);
    }

    void heading(const QString& text) {
        QTextBlockFormat block;
        block.setTopMargin(Points(10));
        block.setBottomMargin(Points(2));
        QTextCharFormat chars;
        chars.setFontWeight(QFont::Bold);
        add(block, chars, text);
    }

    void plain(const QString& text) {
        QTextBlockFormat block;
        block.setTopMargin(Points(4));
        add(block, {}, text);
    }

    // A numbered paragraph: the number hangs to the left of the text.
    // With the tab stops of options `perLine` to a line, which may follow
    // in the same paragraph.
    void numbered(int number, const QString& text, int perLine = 1) {
        const QString label = QString::number(number) + QStringLiteral(". ");
        QTextBlockFormat block;
        block.setLeftMargin(hangingIndent_);
        block.setTextIndent(-hangingIndent_);
        block.setTopMargin(Points(5));
        setOptionTabs(block, perLine);
        add(block, {}, label + text);
    }

    // The options of a question, `perLine` to a line at even columns under
    // the stem's text (4, 2 or 1).
    // A line of their own each time, in the stem's paragraph (`afterStem`,
    // laid out as one with it) or in one of their own below a picture.
    void options(const std::array<QString, 4>& texts, int perLine, bool afterStem) {
        QString lines;
        for (int k = 0; k < 4; k += perLine) {
            QStringList line;
            for (int i = k; i < k + perLine; ++i) line << OptionText(i, texts[static_cast<std::size_t>(i)]);
            if (!lines.isEmpty()) lines += QChar::LineSeparator;
            lines += line.join(QLatin1Char('\t'));
        }
        if (afterStem) {
            cursor_.insertText(QChar::LineSeparator + lines);
            return;
        }
        QTextBlockFormat block;
        block.setLeftMargin(hangingIndent_);
        block.setTopMargin(Points(1));
        setOptionTabs(block, perLine);
        add(block, {}, lines);
    }

    static QString OptionText(int k, const QString& text) {
        return QString(QChar(u'A' + k)) + QStringLiteral(". ") + Paragraph(text);
    }

    // How many options fit on a line: four when each takes at most a quarter
    // of the text's width, else two, else one; an option of several lines
    // has a line of its own.
    int optionsPerLine(const std::array<qreal, 4>& widths, bool multiline) const {
        if (multiline) return 1;
        const qreal available = width() - hangingIndent_;
        const qreal gap = QFontMetricsF(font_, &device_).horizontalAdvance(QChar(0x3000));
        const qreal widest = *std::max_element(widths.begin(), widths.end()) + gap;
        if (widest <= available / 4) return 4;
        if (widest <= available / 2) return 2;
        return 1;
    }

    qreal optionWidth(int k, const QString& text) const {
        return QFontMetricsF(font_, &device_).horizontalAdvance(OptionText(k, text));
    }

    // A picture below the paragraph before it, at most the text's width and
    // part of a page's height. At its first use it is sized, and scaled down
    // to the print resolution at that size, once for every version and use:
    // each use draws the same copy, which the PDF holds once.
    void picture(PictureFiles::Picture& picture, int bank) {
        if (!picture.prepared) {
            picture.prepared = true;
            const QImage& image = picture.image;
            const qreal maxWidth = width() - hangingIndent_;
            const qreal maxHeight = pageSize_.height() * kMaxPictureHeight;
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
        const QString name =
            QStringLiteral("picture:%1:%2").arg(bank).arg(picture.key);
        if (added_.insert({bank, picture.key}).second)
            doc_.addResource(QTextDocument::ImageResource, QUrl(name), picture.drawn);
        QTextBlockFormat block;
        block.setLeftMargin(hangingIndent_);
        block.setTopMargin(Points(2));
        startBlock(block, {});
        QTextImageFormat format;
        format.setName(name);
        format.setWidth(picture.size.width());
        format.setHeight(picture.size.height());
        cursor_.insertImage(format);
    }

    // The items cut into pages of `pageHeight`.
    std::vector<std::vector<Placed>> pages(qreal pageHeight) {
        if (editing_) {
            // The glyphs shaped for the layout are kept for drawing, not
            // shaped anew for each line drawn.
            for (QTextBlock block = doc_.begin(); block.isValid(); block = block.next())
                block.layout()->setCacheEnabled(true);
            cursor_.endEditBlock();
            editing_ = false;
        }
        QAbstractTextDocumentLayout* layout = doc_.documentLayout();
        std::vector<std::vector<Placed>> pages(1);
        qreal y = 0;  // on the page
        auto newPage = [&] {
            if (!pages.back().empty()) pages.emplace_back();
            y = 0;
        };
        // Where a text item starts in the flow (where the item before it
        // ends: its top margin is its own), where its text starts, and its end.
        auto extent = [&](const Item& item, qreal& top, qreal& textTop, qreal& bottom) {
            const QTextBlock first = doc_.findBlockByNumber(item.firstBlock);
            const QTextBlock before = first.previous();
            textTop = layout->blockBoundingRect(first).top();
            top = before.isValid() ? std::min(textTop, layout->blockBoundingRect(before).bottom()) : textTop;
            bottom = layout->blockBoundingRect(doc_.findBlockByNumber(item.lastBlock)).bottom();
        };
        // An item's height, with the one after it when it keeps with it.
        auto heightOf = [&](std::size_t i, bool atTop) {
            qreal h = 0;
            for (std::size_t j = i; j < items_.size(); ++j) {
                const Item& item = items_[j];
                if (item.paint) {
                    h += item.height;
                } else {
                    qreal top, textTop, bottom;
                    extent(item, top, textTop, bottom);
                    h += bottom - (atTop && j == i ? textTop : top);
                }
                if (!item.keepWithNext) break;
            }
            return h;
        };
        for (std::size_t i = 0; i < items_.size(); ++i) {
            const Item& item = items_[i];
            if (item.paint) {
                if (y > 0 && y + heightOf(i, false) > pageHeight) newPage();
                pages.back().push_back({&item, 0, item.height, y});
                y += item.height;
                continue;
            }
            qreal top, textTop, bottom;
            extent(item, top, textTop, bottom);
            if (y > 0 && y + heightOf(i, false) > pageHeight) newPage();
            const qreal from = y == 0 ? textTop : top;
            if (bottom - from <= pageHeight - y) {
                pages.back().push_back({&item, from, bottom, y});
                y += bottom - from;
                continue;
            }
            // Taller than a page: cut between its lines.
            qreal sliceFrom = from;
            qreal sliceY = y;
            for (int b = item.firstBlock; b <= item.lastBlock; ++b) {
                const QTextBlock block = doc_.findBlockByNumber(b);
                const QTextLayout* lines = block.layout();
                for (int l = 0; l < lines->lineCount(); ++l) {
                    const QTextLine line = lines->lineAt(l);
                    const qreal lineTop = lines->position().y() + line.y();
                    const qreal lineBottom = lineTop + line.height();
                    if (sliceY + (lineBottom - sliceFrom) > pageHeight && lineTop > sliceFrom) {
                        pages.back().push_back({&item, sliceFrom, lineTop, sliceY});
                        pages.emplace_back();
                        sliceFrom = lineTop;
                        sliceY = 0;
                    }
                }
            }
            pages.back().push_back({&item, sliceFrom, bottom, sliceY});
            y = sliceY + bottom - sliceFrom;
        }
        return pages;
    }

    // Draws the lines of a text part that start within it, each once: a line
    // is drawn by its own QTextLine, since QTextDocument::drawContents also
    // draws the line just above its clip rectangle (clipped from sight, but
    // its text would still be in the PDF, found twice by a search).
    void draw(QPainter& painter, const Placed& placed) {
        const Item& item = *placed.item;
        if (item.paint) {
            item.paint(painter, QRectF(0, placed.pageY, width(), item.height));
            return;
        }
        for (int b = item.firstBlock; b <= item.lastBlock; ++b) {
            const QTextBlock block = doc_.findBlockByNumber(b);
            const QTextLayout* lines = block.layout();
            for (int i = 0; i < lines->lineCount(); ++i) {
                const QTextLine line = lines->lineAt(i);
                const qreal y = lines->position().y() + line.y();
                if (y >= placed.from && y < placed.to)
                    line.draw(&painter, lines->position() - QPointF(0, placed.from - placed.pageY));
            }
        }
    }

    qreal deviceScale() const { return deviceScale_; }

private:
    // Tab stops for options `perLine` to a line, at even columns of the text
    // right of the numbers (in 96-dpi pixels, as top margins).
    void setOptionTabs(QTextBlockFormat& block, int perLine) const {
        if (perLine <= 1) return;
        QList<QTextOption::Tab> tabs;
        const qreal column = (width() - hangingIndent_) / deviceScale_ / perLine;
        for (int c = 1; c < perLine; ++c) tabs.append(QTextOption::Tab(c * column, QTextOption::LeftTab));
        block.setTabPositions(tabs);
    }

    // Top and bottom margins are in 96-dpi pixels, as image sizes; left
    // margins and indents are in the device's pixels.
    static qreal Points(qreal points) { return points * 96.0 / 72.0; }

    void startBlock(const QTextBlockFormat& block, const QTextCharFormat& chars) {
        if (first_) {
            cursor_.setBlockFormat(block);
            cursor_.setBlockCharFormat(chars);
            first_ = false;
        } else {
            cursor_.insertBlock(block, chars);
        }
        const int number = cursor_.blockNumber();
        if (!opened_) open();
        Item& item = items_.back();
        if (item.firstBlock < 0) item.firstBlock = number;
        item.lastBlock = number;
    }

    void add(const QTextBlockFormat& block, const QTextCharFormat& chars, const QString& text) {
        startBlock(block, chars);
        cursor_.insertText(text, chars);
    }

    QPagedPaintDevice& device_;
    QTextDocument doc_;
    QTextCursor cursor_;
    QFont font_;
    QSizeF pageSize_;
    const qreal hangingIndent_;
    qreal deviceScale_ = 1;
    int deviceDpi_ = 96;
    bool first_ = true;
    bool opened_ = false;
    bool editing_ = true;
    std::vector<Item> items_;  // a deque would keep pointers; items are only read after they are all added
    std::set<std::pair<int, int>> added_;  // the pictures this document holds, by bank and key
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

// A grid of cells, `columns` to a row, each row a painted item: the key's
// numbers over their answers, the answer sheet's numbers beside their bubbles.
QFont SmallFont(const QFont& font, qreal points) {
    QFont small = font;
    small.setPointSizeF(points);
    return small;
}

// Text centred in a box, drawn from a point: a formatted drawText lays the
// text out anew at each call, which thousands of cells would pay for.
void DrawCentred(QPainter& painter, const QFontMetricsF& metrics, const QRectF& box, const QString& text,
                 bool left = false) {
    const qreal x = left ? box.left() : box.center().x() - metrics.horizontalAdvance(text) / 2;
    painter.drawText(QPointF(x, box.center().y() + (metrics.ascent() - metrics.descent()) / 2), text);
}

// The key of a version: numbers over answers, as many to a row as fit.
void AddKeyGrid(PageFlow& flow, const PaperVersion& version) {
    const QFont font = flow.font();
    const QFontMetricsF metrics(font, &flow.device());
    const qreal cell = metrics.horizontalAdvance(QStringLiteral("0000"));
    const qreal label = metrics.horizontalAdvance(QStringLiteral("题号　"));
    const qreal rowHeight = metrics.height() * 1.5;
    int columns = std::max(1, static_cast<int>((flow.width() - label) / cell));
    if (columns > 5) columns -= columns % 5;
    columns = std::min(columns, 20);
    const int count = static_cast<int>(version.answers.size());
    for (int start = 0; start < count; start += columns) {
        const int n = std::min(columns, count - start);
        const QStringList answers = version.answers.mid(start, n);
        flow.painted(rowHeight * 2 + rowHeight * 0.3, [=](QPainter& painter, QRectF rect) {
            painter.save();
            painter.setFont(font);
            const QFontMetricsF metrics(font, painter.device());
            painter.setPen(QPen(Qt::black, std::max(1.0, painter.device()->logicalDpiX() / 300.0)));
            const qreal top = rect.top() + rowHeight * 0.3;
            const qreal right = rect.left() + label + n * cell;
            for (int r = 0; r <= 2; ++r)
                painter.drawLine(QPointF(rect.left(), top + r * rowHeight), QPointF(right, top + r * rowHeight));
            for (int c = 0; c <= n; ++c) {
                const qreal x = c == 0 ? rect.left() : rect.left() + label + (c - 1) * cell;
                painter.drawLine(QPointF(x, top), QPointF(x, top + 2 * rowHeight));
            }
            painter.drawLine(QPointF(right, top), QPointF(right, top + 2 * rowHeight));
            DrawCentred(painter, metrics, QRectF(rect.left(), top, label, rowHeight), QStringLiteral("题号"));
            DrawCentred(painter, metrics, QRectF(rect.left(), top + rowHeight, label, rowHeight),
                        QStringLiteral("答案"));
            for (int c = 0; c < n; ++c) {
                const QRectF column(rect.left() + label + c * cell, top, cell, rowHeight);
                DrawCentred(painter, metrics, column, QString::number(start + c + 1));
                DrawCentred(painter, metrics, column.translated(0, rowHeight), answers[c]);
            }
            painter.restore();
        });
    }
}

// The answer sheet's rows: per number, a bubble for each answer it may have.
void AddSheetRows(PageFlow& flow, const PaperSection& section) {
    const QFont font = flow.font();
    const QFont small = SmallFont(font, 8);
    const QFontMetricsF metrics(font, &flow.device());
    const qreal number = metrics.horizontalAdvance(QStringLiteral("000 "));
    const qreal bubble = metrics.horizontalAdvance(QStringLiteral("[A]")) * 1.2;
    const int bubbles = section.trueFalse ? 2 : 4;
    const qreal entry = number + bubbles * bubble + metrics.horizontalAdvance(QStringLiteral("　　"));
    const int columns = std::max(1, static_cast<int>(flow.width() / entry));
    const qreal rowHeight = metrics.height() * 1.6;
    // Column by column in groups of five rows, as answer sheets are read.
    const int count = static_cast<int>(section.questions.size());
    const int perBlock = columns * kSheetGroup;
    for (int block = 0; block * perBlock < count; ++block) {
        const int inBlock = std::min(perBlock, count - block * perBlock);
        const int rows = std::min(kSheetGroup, inBlock);
        std::vector<int> numbers;
        for (int i = 0; i < inBlock; ++i)
            numbers.push_back(section.questions[static_cast<std::size_t>(block * perBlock + i)].number);
        const bool trueFalse = section.trueFalse;
        flow.painted(rows * rowHeight + rowHeight * 0.5, [=](QPainter& painter, QRectF rect) {
            painter.save();
            painter.setPen(QPen(Qt::black, std::max(1.0, painter.device()->logicalDpiX() / 300.0)));
            const QFontMetricsF metrics(font, painter.device());
            const QFontMetricsF smallMetrics(small, painter.device());
            for (int i = 0; i < static_cast<int>(numbers.size()); ++i) {
                const int column = i / kSheetGroup;
                const int row = i % kSheetGroup;
                const qreal x = rect.left() + column * entry;
                const qreal y = rect.top() + rowHeight * 0.25 + row * rowHeight;
                painter.setFont(font);
                DrawCentred(painter, metrics, QRectF(x, y, number, rowHeight),
                            QString::number(numbers[static_cast<std::size_t>(i)]), true);
                painter.setFont(small);
                for (int k = 0; k < bubbles; ++k) {
                    const QRectF box(x + number + k * bubble + bubble * 0.1, y + rowHeight * 0.2, bubble * 0.8,
                                     rowHeight * 0.6);
                    painter.drawRect(box);  // a plain box: a rounded one is eight curves in the PDF
                    const QString mark = trueFalse ? (k == 0 ? QStringLiteral("对") : QStringLiteral("错"))
                                                   : QString(QChar(u'A' + k));
                    DrawCentred(painter, smallMetrics, box, mark);
                }
            }
            painter.restore();
        });
    }
}

}  // namespace

QFont PaperFont() {
    // The paper's Chinese font, and fonts that stand in for what it lacks.
    // Some Chinese fonts map ℃ or pinyin with tones to an empty glyph, which
    // no fallback replaces: such a font goes after DejaVu, which draws them
    // (and Greek, Cyrillic, box and math symbols), and sets only what DejaVu
    // lacks, the Chinese text.
    static const QStringList families = [] {
        QStringList stand;
        for (const char* name : {"DejaVu Sans", "DejaVu Serif", "DejaVu Math TeX Gyre", "Noto Sans Symbols",
                                 "Noto Sans Symbols2"}) {
            const QString family = QString::fromLatin1(name);
            if (QFontDatabase::hasFamily(family)) stand << family;
        }
        const QString chinese = PaperFamily();
        if (chinese.isEmpty()) return stand;
        stand.removeAll(chinese);
        if (platform::DrawsWhatItMaps(chinese)) return QStringList{chinese} + stand;
        return stand.mid(0, 1) + QStringList{chinese} + stand.mid(1);
    }();
    QFont font;
    if (!families.isEmpty()) font.setFamilies(families);
    font.setPointSizeF(kBodyPoints);
    return font;
}

PaperResult PaintPaper(QPagedPaintDevice& device, std::span<const BankRow> rows, const QString& bankFolder,
                       const PaperOptions& options, const PaperProgress& progress,
                       const std::function<void()>& abortDevice) {
    return PaintPaper(device, MakePaperPlan(rows, bankFolder, options), progress, abortDevice);
}

PaperResult PaintPaper(QPagedPaintDevice& device, const PaperPlan& plan, const PaperProgress& progress,
                       const std::function<void()>& abortDevice) {
    PaperResult result;
    const PaperOptions& options = plan.options;
    const int count = plan.questionCount;
    const int versions = static_cast<int>(plan.versions.size());

    // The footer's line at the bottom of each page; the text flows above it.
    const QFont font = PaperFont();
    const QFont footerFont = SmallFont(font, kFooterPoints);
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
        const std::vector<std::vector<Placed>> pages = flow.pages(pageSize.height());
        const int pageCount = static_cast<int>(pages.size());
        for (int page = 0; page < pageCount; ++page) {
            if (!firstPage) device.newPage();
            firstPage = false;
            for (const Placed& placed : pages[static_cast<std::size_t>(page)]) flow.draw(painter, placed);
            painter.setFont(footerFont);
            painter.drawText(QRectF(0, pageSize.height(), pageSize.width(), footerHeight),
                             Qt::AlignHCenter | Qt::AlignBottom,
                             QStringLiteral("第 %1 页 共 %2 页").arg(page + 1).arg(pageCount));
            // The paint steps of a flow are its questions, spread over its pages.
            const int share = questions * (page + 1) / pageCount - questions * page / pageCount;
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
    std::set<std::pair<int, int>> reported;  // bank and row
    std::map<int, PictureFiles> pictures;     // by bank
    std::map<std::pair<int, int>, std::array<qreal, 4>> widths;  // of the bank's options, by bank and row
    for (const PaperVersion& version : plan.versions) {
        PageFlow paper(device, pageSize, font);
        paper.open();
        if (!version.heading.isEmpty()) paper.title(version.heading);
        if (!plan.totalLine.isEmpty()) paper.centred(plan.totalLine, 2);
        paper.centred(plan.studentLine, 6);
        for (const PaperSection& section : version.sections) {
            paper.open(true);
            paper.heading(section.heading);
            for (const PlannedQuestion& q : section.questions) {
                paper.open();
                int perLine = 1;
                if (q.optionsFound) {
                    auto [at, added] = widths.try_emplace({q.from.bank, q.from.row});
                    bool multiline = false;
                    for (std::size_t k = 0; k < 4; ++k)
                        multiline = multiline || q.options[k].contains(QLatin1Char('\n'));
                    if (added) {
                        // Measured once as printed in version A, where option k is the bank's option k.
                        std::array<QString, 4> bankOptions;
                        for (std::size_t k = 0; k < 4; ++k)
                            bankOptions[static_cast<std::size_t>(q.optionFrom[k])] = q.options[k];
                        for (int k = 0; k < 4; ++k)
                            at->second[static_cast<std::size_t>(k)] =
                                paper.optionWidth(k, bankOptions[static_cast<std::size_t>(k)]);
                    }
                    perLine = paper.optionsPerLine(at->second, multiline);
                }
                paper.numbered(q.number, Paragraph(q.stem), perLine);
                bool pictured = false;
                if (!q.picture.isEmpty()) {
                    auto at = pictures.try_emplace(q.from.bank, q.folder).first;
                    PictureFiles::Picture& picture = at->second.get(q.picture.toStdU16String());
                    if (picture.status == platform::ReadStatus::Ok && (picture.prepared || !picture.image.isNull())) {
                        paper.picture(picture, q.from.bank);
                        pictured = true;
                    } else if (reported.insert({q.from.bank, q.from.row}).second) {
                        (picture.status == platform::ReadStatus::Outside ? result.outsidePictureIds
                                                                         : result.unreadablePictureIds)
                            .push_back(q.id);
                    }
                }
                if (q.optionsFound) paper.options(q.options, perLine, !pictured);
                if (!steps.advance()) return cancel();
            }
        }

        std::unique_ptr<PageFlow> ownPages;
        if (options.key != KeyPlacement::None) {
            PageFlow* key = &paper;
            if (options.key == KeyPlacement::OwnPages) {
                ownPages = std::make_unique<PageFlow>(device, pageSize, font);
                key = ownPages.get();
                key->open(true);
                key->title(version.heading + QStringLiteral("参考答案"));
            } else {
                key->open(true);
                key->heading(QStringLiteral("参考答案"));
            }
            AddKeyGrid(*key, version);
            key->open();
            key->plain(QStringLiteral("答案分布：") + version.countsText);
            if (options.explanations) {
                for (const PaperSection& section : version.sections)
                    for (const PlannedQuestion& q : section.questions) {
                        if (q.explanation.isEmpty()) continue;
                        key->open();
                        key->numbered(q.number, QString::fromStdU16String(AnswerTextOf(q.answer)) +
                                                    QStringLiteral("　解析：") + Paragraph(q.explanation));
                    }
            }
        }

        std::unique_ptr<PageFlow> sheet;
        if (options.answerSheet) {
            sheet = std::make_unique<PageFlow>(device, pageSize, font);
            sheet->open();
            sheet->title(version.heading + QStringLiteral("答题卡"));
            sheet->centred(plan.studentLine, 6);
            sheet->centred(QStringLiteral("选择题、判断题用2B铅笔把所选答案涂黑"), 6);
            for (const PaperSection& section : version.sections) {
                sheet->open(true);
                sheet->heading(section.heading);
                AddSheetRows(*sheet, section);
            }
        }

        if (!painter.isActive() && !painter.begin(&device)) {
            result.error = "the paper can't be painted on this device";
            return result;
        }
        if (!paint(paper, count) || (sheet && !paint(*sheet, 0)) || (ownPages && !paint(*ownPages, 0)))
            return cancel();
    }
    painter.end();
    result.status = PaperStatus::Written;
    return result;
}

PaperResult WritePaperPdf(const QString& path, std::span<const BankRow> rows, const QString& bankFolder,
                          const PaperOptions& options, const PaperProgress& progress) {
    return WritePaperPdf(path, MakePaperPlan(rows, bankFolder, options), progress);
}

PaperResult WritePaperPdf(const QString& path, const PaperPlan& plan, const PaperProgress& progress) {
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
        writer.setTitle(plan.options.title);
        writer.setCreator(QStringLiteral("tiku"));
        result = PaintPaper(writer, plan, progress);
    }
    if (result.status != PaperStatus::Written) return result;
    if (!platform::WriteFileAtomically(path.toStdU16String(), pdf.constData(), static_cast<std::size_t>(pdf.size()),
                                       &result.error))
        result.status = PaperStatus::Failed;
    return result;
}

}  // namespace exporting
