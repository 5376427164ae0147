// The changes of the question list that Ctrl+Z takes back: adding a row,
// deleting a row, changing a row. Each command's first redo is the change
// itself, so the list, selIndex and curId end as the plain change leaves
// them; undo and redo later move the list between the same states.
#pragma once

#include <QStringList>
#include <QUndoCommand>

class TForm1;

// The six cells of a row: id, unit, content, answer text, explanation, picture.
using RowCells = QStringList;

// A row appended with a new id, as AddQuestion appends it.
class AddRowCommand : public QUndoCommand {
public:
    AddRowCommand(TForm1& form, int row, RowCells cells);
    void redo() override;
    void undo() override;

private:
    TForm1& form_;
    int row_;
    RowCells cells_;
};

// The row at `row` deleted, as "删除" deletes it; undo puts it back in its
// place with its id and selects it.
class DeleteRowCommand : public QUndoCommand {
public:
    DeleteRowCommand(TForm1& form, int row, RowCells cells);
    void redo() override;
    void undo() override;

private:
    TForm1& form_;
    int row_;
    RowCells cells_;
};

// The row at `row` changed from `before` to `after`; the row is selected
// after either direction.
class EditRowCommand : public QUndoCommand {
public:
    EditRowCommand(TForm1& form, int row, RowCells before, RowCells after);
    void redo() override;
    void undo() override;

private:
    TForm1& form_;
    int row_;
    RowCells before_;
    RowCells after_;
};
