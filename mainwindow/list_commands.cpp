/*
 * Applies and reverts list changes through the form. Each command keeps its row number and its own
 * copy of the question, so undo needs nothing from the list. The row numbers hold because an undo
 * stack reverts and repeats commands strictly in order.
 */
#include "mainwindow/list_commands.h"

#include "mainwindow/Unit1.h"

#include <utility>

AddRowCommand::AddRowCommand(TForm1& form, int row, StoredQuestion question)
    : form_(form), row_(row), question_(std::move(question)) {
    // The id is read from the member, as the parameter has already been moved from.
    setText(QStringLiteral("添加 %1").arg(question_.id));
}

void AddRowCommand::redo() { form_.insertRow(row_, question_); }

void AddRowCommand::undo() { form_.removeRow(row_); }

DeleteRowCommand::DeleteRowCommand(TForm1& form, int row, StoredQuestion question)
    : form_(form), row_(row), question_(std::move(question)) {
    setText(QStringLiteral("删除 %1").arg(question_.id));
}

void DeleteRowCommand::redo() { form_.removeRow(row_); }

void DeleteRowCommand::undo() {
    form_.insertRow(row_, question_);
    form_.selectRow(row_);
}

EditRowCommand::EditRowCommand(TForm1& form, int row, StoredQuestion before, StoredQuestion after)
    : form_(form), row_(row), before_(std::move(before)), after_(std::move(after)) {
    setText(QStringLiteral("修改 %1").arg(before_.id));
}

void EditRowCommand::redo() {
    form_.setRow(row_, after_);
    form_.selectRow(row_);
}

void EditRowCommand::undo() {
    form_.setRow(row_, before_);
    form_.selectRow(row_);
}
