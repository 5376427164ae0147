#include "mainwindow/find_bar.h"

#include "bank/bank_library.h"
#include "document/question_model.h"

#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QShortcut>
#include <QToolButton>
#include <QAbstractItemView>

namespace {

// Columns searched: id, content, explanation.
constexpr int kSearchedColumns[] = {QuestionModel::Id, QuestionModel::Content, QuestionModel::Explanation};

std::u16string_view View(const QString& text) {
    return {reinterpret_cast<const char16_t*>(text.utf16()), static_cast<std::size_t>(text.size())};
}

// The same rule as finding in every bank, so that both find the same questions.
bool RowMatches(const QuestionModel& questions, int row, std::u16string_view foldedText) {
    for (int column : kSearchedColumns)
        if (FindFolded(View(questions.text(row, column)), foldedText) != std::u16string_view::npos) return true;
    return false;
}

}  // namespace

int FindRow(const QuestionModel& questions, const QString& text, int start) {
    const int count = questions.rowCount();
    if (text.isEmpty() || count == 0) return -1;
    if (start < 0 || start >= count) start = 0;
    const std::u16string folded = FoldCase(View(text));
    for (int step = 0; step < count; ++step) {
        const int row = (start + step) % count;
        if (RowMatches(questions, row, folded)) return row;
    }
    return -1;
}

FindBar::FindBar(const QuestionModel& questions, QAbstractItemView& list, QWidget* parent)
    : QWidget(parent), questions_(questions), list_(list) {
    // The bar lies over the bottom of the list: paint its own background.
    setAutoFillBackground(true);

    auto* label = new QLabel(QStringLiteral("查找："), this);
    edit = new QLineEdit(this);
    edit->setPlaceholderText(QStringLiteral("编号、题目或解析中的文字"));
    note = new QLabel(this);
    closeButton = new QToolButton(this);
    closeButton->setText(QStringLiteral("×"));
    closeButton->setAutoRaise(true);
    closeButton->setToolTip(QStringLiteral("关闭查找 (Esc)"));

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 1, 2, 1);
    layout->setSpacing(4);
    layout->addWidget(label);
    layout->addWidget(edit, 3);
    layout->addWidget(note, 2);
    layout->addWidget(closeButton);

    connect(edit, &QLineEdit::textChanged, this, &FindBar::findFirst);
    connect(edit, &QLineEdit::returnPressed, this, &FindBar::findNext);
    connect(closeButton, &QToolButton::clicked, this, &FindBar::dismiss);
    // A shortcut of a hidden widget does not fire: Escape is the bar's only
    // while it is shown.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this, nullptr, nullptr, Qt::WindowShortcut);
    connect(escape, &QShortcut::activated, this, &FindBar::dismiss);

    hide();
}

void FindBar::open() {
    // The clear button's icon comes from the desktop's icon theme, whose
    // whole index is read at the first look-up: a quarter of the editor's
    // start-up if it were done when the window is built.
    edit->setClearButtonEnabled(true);
    show();
    raise();
    edit->setFocus(Qt::ShortcutFocusReason);
    edit->selectAll();
}

void FindBar::dismiss() {
    hide();
    note->clear();
    list_.setFocus(Qt::OtherFocusReason);
}

void FindBar::findFirst() { report(FindRow(questions_, edit->text(), 0), false); }

void FindBar::findNext() {
    if (isHidden()) open();
    const int current = list_.currentIndex().isValid() ? list_.currentIndex().row() : -1;
    const int row = FindRow(questions_, edit->text(), current + 1);
    report(row, row >= 0 && row <= current);
}

void FindBar::report(int row, bool wrapped) {
    if (edit->text().isEmpty()) {
        note->clear();
        return;
    }
    if (row < 0) {
        note->setText(QStringLiteral("没有找到"));
        return;
    }
    note->setText(wrapped ? QStringLiteral("已从头开始") : QString());
    emit rowFound(row);
}
