#include "mainwindow/question_list_view.h"

#include "mainwindow/bank_pane.h"

#include <QApplication>
#include <QDrag>
#include <QItemSelectionModel>
#include <QMimeData>
#include <QMouseEvent>

#include <unistd.h>

QuestionListView::QuestionListView(QWidget* parent) : QTreeView(parent) {}

void QuestionListView::mousePressEvent(QMouseEvent* event) {
    armed_ = false;
    deferred_ = false;
    const QModelIndex at = indexAt(event->position().toPoint());
    if (event->button() == Qt::LeftButton && at.isValid()) {
        armed_ = true;
        pressPos_ = event->position().toPoint();
        pressed_ = at;
        if (event->modifiers() == Qt::NoModifier && selectionModel()->isRowSelected(at.row(), at.parent()) &&
            selectionModel()->selectedRows().size() > 1) {
            deferred_ = true;  // a drag of the whole selection may follow
            return;
        }
    }
    QTreeView::mousePressEvent(event);
}

void QuestionListView::mouseMoveEvent(QMouseEvent* event) {
    if (armed_ && (event->buttons() & Qt::LeftButton)) {
        // No selecting by dragging: a drag takes the selected rows along.
        if ((event->position().toPoint() - pressPos_).manhattanLength() >= QApplication::startDragDistance()) {
            armed_ = false;
            deferred_ = false;
            dragSelection();
        }
        return;
    }
    QTreeView::mouseMoveEvent(event);
}

void QuestionListView::mouseReleaseEvent(QMouseEvent* event) {
    if (deferred_) {
        // A click on one row of several selected: that row alone, as usual.
        deferred_ = false;
        armed_ = false;
        if (pressed_.isValid())
            selectionModel()->setCurrentIndex(pressed_, QItemSelectionModel::ClearAndSelect |
                                                            QItemSelectionModel::Rows);
        return;
    }
    armed_ = false;
    QTreeView::mouseReleaseEvent(event);
}

void QuestionListView::dragSelection() {
    const QModelIndexList rows = selectionModel()->selectedRows();
    if (rows.isEmpty()) return;
    auto* data = new QMimeData;
    // This process and the number of rows: the bank pane takes drops of its
    // own editor's list only; the rows are the selection at the drop.
    data->setData(LibraryView::kMimeType, QByteArray::number(static_cast<qint64>(::getpid())) + '\n' +
                                              QByteArray::number(rows.size()));
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::CopyAction);
}
