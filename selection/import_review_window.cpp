#include "selection/import_review_window.h"

#include "bank/answer_codes.h"
#include "platform/dialogs.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

using platform::ToQString;

namespace {

QString LinesText(std::int64_t first, std::int64_t last) {
    if (first == 0) return {};
    if (last > first) return QStringLiteral("%1–%2").arg(first).arg(last);
    return QString::number(first);
}

QTreeWidgetItem* WarningItem(const ReviewWarning& w) {
    auto* item = new QTreeWidgetItem;
    item->setText(ImportReviewWindow::Lines, LinesText(w.line, w.lastLine));
    item->setText(ImportReviewWindow::Content, ToQString(DescribeWarning(w)));
    item->setForeground(ImportReviewWindow::Content, QColor(0xB0, 0x30, 0x00));
    item->setToolTip(ImportReviewWindow::Content, item->text(ImportReviewWindow::Content));
    return item;
}

}  // namespace

ImportReviewWindow::ImportReviewWindow(const ImportReview& review, const std::vector<std::int32_t>& withPicture,
                                       QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(QStringLiteral("查看导入"));
    resize(820, 520);

    auto* summary = new QLabel(QStringLiteral("编码：%1　格式：%2　题目：%3道　警告：%4条")
                                   .arg(ToQString(EncodingName(review.encoding)))
                                   .arg(ToQString(LayoutName(review.layout)))
                                   .arg(review.count())
                                   .arg(review.warnings.size()),
                               this);

    list = new QTreeWidget(this);
    list->setColumnCount(6);
    list->setHeaderLabels({QStringLiteral("题号"), QStringLiteral("行"), QStringLiteral("题目"),
                           QStringLiteral("答案"), QStringLiteral("图片"), QStringLiteral("答案来源")});
    list->setUniformRowHeights(true);
    list->setRootIsDecorated(true);
    list->header()->setStretchLastSection(false);
    list->header()->setSectionResizeMode(Content, QHeaderView::Stretch);
    list->setColumnWidth(Number, 70);
    list->setColumnWidth(Lines, 80);
    list->setColumnWidth(Answer, 40);
    list->setColumnWidth(Picture, 40);
    list->setColumnWidth(Source, 70);

    QTreeWidgetItem* question = nullptr;
    for (const ReviewRow& row : ReviewRows(review)) {
        if (row.warning) {
            QTreeWidgetItem* item = WarningItem(*row.warning);
            if (row.question != 0 && question)
                question->addChild(item);
            else
                list->addTopLevelItem(item);
            continue;
        }
        const std::int32_t k = row.question;
        const TK_RECORD& r = review.question(k);
        const QuestionLines& lines = review.lines[static_cast<std::size_t>(k - 1)];
        question = new QTreeWidgetItem;
        question->setText(Number, QString::number(k));
        question->setText(Lines, LinesText(lines.first, lines.end));
        question->setText(Content, ToQString(OneLine(FieldText(r.content))));
        question->setText(Answer, ToQString(AnswerTextOf(r.answer)));
        if (std::binary_search(withPicture.begin(), withPicture.end(), k))
            question->setText(Picture, QStringLiteral("有"));
        question->setText(Source, ToQString(AnswerSourceName(review.sources[static_cast<std::size_t>(k - 1)])));
        // The explanation, under its question's text, where the layout found one.
        if (r.explanation[0] != '\0') {
            auto* explanation = new QTreeWidgetItem;
            explanation->setText(Content, QStringLiteral("解析：") + ToQString(OneLine(FieldText(r.explanation))));
            explanation->setForeground(Content, QColor(0x30, 0x60, 0x90));
            question->addChild(explanation);
        }
        list->addTopLevelItem(question);
    }
    list->expandAll();

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttons->button(QDialogButtonBox::Close)->setText(QStringLiteral("关闭"));
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(summary);
    layout->addWidget(list);
    layout->addWidget(buttons);
}
