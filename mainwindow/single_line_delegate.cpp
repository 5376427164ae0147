#include "mainwindow/single_line_delegate.h"

#include <algorithm>

void SingleLineDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const {
    QStyledItemDelegate::initStyleOption(option, index);
    // The base class has already turned LF into the line separator.
    auto isBreak = [](QChar c) {
        return c == QLatin1Char('\r') || c == QLatin1Char('\n') || c == QChar::LineSeparator;
    };
    QString& text = option->text;
    if (std::none_of(text.cbegin(), text.cend(), isBreak)) return;
    // A run of line breaks (CR LF, LF CR LF, …) becomes one blank.
    QString flat;
    flat.reserve(text.size());
    for (const QChar c : std::as_const(text)) {
        if (isBreak(c)) {
            if (!flat.endsWith(QLatin1Char(' '))) flat += QLatin1Char(' ');
            continue;
        }
        flat += c;
    }
    text = flat;
}
