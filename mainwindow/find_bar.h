// The find bar of the main window (Ctrl+F): finds questions of the list by a
// piece of their id, content or explanation.
#pragma once

#include <QString>
#include <QWidget>

class QLabel;
class QLineEdit;
class QToolButton;
class QAbstractItemView;
class QuestionModel;

// The first row at or after `start`, going on from the top after the last
// row, whose id, content or explanation contains `text`, letters compared
// without case; -1 when no row does or `text` is empty.
int FindRow(const QuestionModel& questions, const QString& text, int start);

class FindBar : public QWidget {
    Q_OBJECT

public:
    FindBar(const QuestionModel& questions, QAbstractItemView& list, QWidget* parent);

    QLineEdit* edit;            // what to find
    QLabel* note;               // "没有找到", or that the search went round
    QToolButton* closeButton;

    // Shows the bar with its text selected, ready for typing.
    void open();
    // Hides the bar; the list gets the focus back.
    void dismiss();
    // Goes to the next matching row after the list's current row, from the
    // top again after the last.
    void findNext();

signals:
    // A matching row to select.
    void rowFound(int row);

private:
    void findFirst();
    void report(int row, bool wrapped);

    const QuestionModel& questions_;
    QAbstractItemView& list_;
};
