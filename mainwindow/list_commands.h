// The changes of the question list that Ctrl+Z takes back: adding a row,
// deleting a row, changing a row. Each command's first redo is the change
// itself, so the list, selIndex and curId end as the plain change leaves
// them; undo and redo later move the list between the same states.
#pragma once

#include "bank/question_list.h"

#include <QUndoCommand>

class TForm1;

// A question appended with a new id, as AddQuestion appends it.
class AddRowCommand : public QUndoCommand {
public:
    AddRowCommand(TForm1& form, int row, StoredQuestion question);
    void redo() override;
    void undo() override;

private:
    TForm1& form_;
    int row_;
    StoredQuestion question_;
};

// The row at `row` deleted, as "删除" deletes it; undo puts it back in its
// place with its id and selects it.
class DeleteRowCommand : public QUndoCommand {
public:
    DeleteRowCommand(TForm1& form, int row, StoredQuestion question);
    void redo() override;
    void undo() override;

private:
    TForm1& form_;
    int row_;
    StoredQuestion question_;
};

// The row at `row` changed from `before` to `after`; the row is selected
// after either direction.
class EditRowCommand : public QUndoCommand {
public:
    EditRowCommand(TForm1& form, int row, StoredQuestion before, StoredQuestion after);
    void redo() override;
    void undo() override;

private:
    TForm1& form_;
    int row_;
    StoredQuestion before_;
    StoredQuestion after_;
};
