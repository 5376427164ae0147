// Shows each cell of the question list on one line: a question's content
// and explanation often hold line breaks, and a row per question is what the
// list is for. Only the display changes; the cell text stays as it is.
#pragma once

#include <QStyledItemDelegate>

class SingleLineDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};
