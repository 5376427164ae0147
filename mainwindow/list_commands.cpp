#include "mainwindow/list_commands.h"

#include "mainwindow/Unit1.h"

#include <utility>

AddRowCommand::AddRowCommand(TForm1& form, int row, RowCells cells)
    : form_(form), row_(row), cells_(std::move(cells)) {
    setText(QStringLiteral("添加 %1").arg(cells_.value(0)));
}

void AddRowCommand::redo() { form_.insertRow(row_, cells_); }

void AddRowCommand::undo() { form_.removeRow(row_); }

DeleteRowCommand::DeleteRowCommand(TForm1& form, int row, RowCells cells)
    : form_(form), row_(row), cells_(std::move(cells)) {
    setText(QStringLiteral("删除 %1").arg(cells_.value(0)));
}

void DeleteRowCommand::redo() { form_.removeRow(row_); }

void DeleteRowCommand::undo() {
    form_.insertRow(row_, cells_);
    form_.selectRow(row_);
}

EditRowCommand::EditRowCommand(TForm1& form, int row, RowCells before, RowCells after)
    : form_(form), row_(row), before_(std::move(before)), after_(std::move(after)) {
    setText(QStringLiteral("修改 %1").arg(before_.value(0)));
}

void EditRowCommand::redo() {
    form_.setRowCells(row_, after_);
    form_.selectRow(row_);
}

void EditRowCommand::undo() {
    form_.setRowCells(row_, before_);
    form_.selectRow(row_);
}
