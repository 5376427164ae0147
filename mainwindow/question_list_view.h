// The question list's view: a QTreeView whose selected rows can be dragged
// onto a bank of the bank pane. A press on a row of a selection of several
// keeps the selection until the mouse is let go without a drag, so that
// several rows can be dragged at once.
#pragma once

#include <QPersistentModelIndex>
#include <QPoint>
#include <QTreeView>

class QuestionListView : public QTreeView {
    Q_OBJECT

public:
    explicit QuestionListView(QWidget* parent);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void dragSelection();

    QPoint pressPos_;
    QPersistentModelIndex pressed_;
    bool armed_ = false;     // the left button went down on a row
    bool deferred_ = false;  // that press left a selection of several rows as it was
};
