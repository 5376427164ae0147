// The marks an import left on questions that came in with warnings: a
// warning sign before the question's text, the warnings as its tooltip, a
// filter that shows only marked questions (视图 > 只看有警告的题), and
// 清除警告标记 for the selected ones. A mark goes when the author changes
// its question, or clears it; the marks are kept beside the bank.
#include "mainwindow/Unit1.h"

#include "document/question_model.h"
#include "platform/dialogs.h"

#include <QAbstractItemView>
#include <QAction>
#include <QHelpEvent>
#include <QItemSelectionModel>
#include <QMenu>
#include <QStatusBar>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QToolTip>
#include <QTreeView>

namespace {

// The content cell of a marked question: the sign before the text, the
// warnings as the tooltip.
class WarningMarkDelegate : public QStyledItemDelegate {
public:
    WarningMarkDelegate(const TForm1* form, QObject* parent) : QStyledItemDelegate(parent), form_(form) {}

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        if (!form_->hasWarningMark(index.row())) return;
        option->features |= QStyleOptionViewItem::HasDecoration;
        option->icon = form_->style()->standardIcon(QStyle::SP_MessageBoxWarning);
        option->decorationSize = QSize(12, 12);
    }
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override {
        if (event->type() == QEvent::ToolTip && form_->hasWarningMark(index.row())) {
            QToolTip::showText(event->globalPos(),
                               QStringLiteral("导入时的警告：\n") + form_->warningsOf(index.row()).join(QLatin1Char('\n')),
                               view);
            return true;
        }
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    }

private:
    const TForm1* form_;
};

}  // namespace

bool TForm1::hasWarningMark(int row) const {
    if (markedIds_.isEmpty() || row < 0 || row >= questionCount()) return false;
    return markedIds_.contains(questionModel->question(row).id);
}

QStringList TForm1::warningsOf(int row) const {
    QStringList texts;
    if (!hasWarningMark(row)) return texts;
    const auto it = warningMarks_.find(questionModel->question(row).id);
    for (const std::u16string& text : it->second.texts) texts << QString::fromStdU16String(text);
    return texts;
}

void TForm1::buildWarningMarks(QMenu* edit, QMenu* view) {
    lv1->setItemDelegateForColumn(QuestionModel::Content, new WarningMarkDelegate(this, lv1));

    warningFilterAction = view->addAction(QStringLiteral("只看有警告的题"));
    warningFilterAction->setObjectName(QStringLiteral("warningFilterAction"));
    warningFilterAction->setCheckable(true);
    warningFilterAction->setEnabled(false);
    connect(warningFilterAction, &QAction::toggled, this, &TForm1::applyWarningFilter);

    clearWarningMarksAction = new QAction(QStringLiteral("清除警告标记"), this);
    clearWarningMarksAction->setObjectName(QStringLiteral("clearWarningMarksAction"));
    clearWarningMarksAction->setEnabled(false);
    connect(clearWarningMarksAction, &QAction::triggered, this, &TForm1::clearWarningMarks);
    edit->addSeparator();
    edit->addAction(clearWarningMarksAction);
    pm2->addAction(clearWarningMarksAction);

    QAbstractItemModel* rows = lv1->model();
    // A question the author changed has been looked at: its mark goes.
    connect(rows, &QAbstractItemModel::dataChanged, this, [this](const QModelIndex& top, const QModelIndex& bottom) {
        if (markedIds_.isEmpty()) return;
        QList<std::int32_t> edited;
        for (int row = top.row(); row <= bottom.row(); ++row)
            if (hasWarningMark(row)) edited << questionModel->question(row).id;
        if (!edited.isEmpty()) dropWarningMarks(edited);
    });
    for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        connect(rows, signal, this, [this] { applyWarningFilter(); });
    connect(rows, &QAbstractItemModel::modelReset, this, &TForm1::applyWarningFilter);
    connect(rows, &QAbstractItemModel::layoutChanged, this, &TForm1::applyWarningFilter);
    refreshWarningActions();  // a bank may be open already
}

void TForm1::loadWarningMarks() {
    warningMarks_.clear();
    markedIds_.clear();
    const QString bank = document->bankPath();
    if (!bank.isEmpty()) warningMarks_ = ReadWarningMarks(bank.toStdU16String());
    // A mark holds only for the question it was made for: its id, and its
    // content as it was imported.
    for (int row = 0; row < questionCount() && !warningMarks_.empty(); ++row) {
        const StoredQuestion& q = questionModel->question(row);
        const auto it = warningMarks_.find(q.id);
        if (it != warningMarks_.end() && it->second.content == ContentFingerprint(q.content)) markedIds_.insert(q.id);
    }
    refreshWarningActions();
    applyWarningFilter();
}

void TForm1::clearWarningMarks() {
    QList<std::int32_t> ids;
    for (const QModelIndex& index : lv1->selectionModel()->selectedRows())
        if (hasWarningMark(index.row())) ids << questionModel->question(index.row()).id;
    if (!ids.isEmpty()) dropWarningMarks(ids);
}

void TForm1::dropWarningMarks(const QList<std::int32_t>& ids) {
    for (std::int32_t id : ids) {
        markedIds_.remove(id);
        warningMarks_.erase(id);
    }
    // Marks of questions no longer in the bank go with the file's next write.
    for (auto it = warningMarks_.begin(); it != warningMarks_.end();)
        it = markedIds_.contains(it->first) ? std::next(it) : warningMarks_.erase(it);
    std::string error;
    if (!document->isReadOnly() && !WriteWarningMarks(document->bankPath().toStdU16String(), warningMarks_, &error))
        statusBar()->showMessage(QStringLiteral("警告标记没能保存：%1").arg(QString::fromLocal8Bit(error)), 5000);
    refreshWarningActions();
    applyWarningFilter();
    lv1->viewport()->update();
}

void TForm1::refreshWarningActions() {
    if (!warningFilterAction) return;
    const bool any = !markedIds_.isEmpty();
    if (!any && warningFilterAction->isChecked()) warningFilterAction->setChecked(false);
    warningFilterAction->setEnabled(any);
    clearWarningMarksAction->setEnabled(any);
}

void TForm1::applyWarningFilter() {
    if (!warningFilterAction) return;
    const bool only = warningFilterAction->isChecked();
    if (!only && !filterHidRows_) return;
    for (int row = 0; row < questionCount(); ++row) lv1->setRowHidden(row, QModelIndex(), only && !hasWarningMark(row));
    filterHidRows_ = only;
}
