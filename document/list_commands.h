// The changes of the question list that Ctrl+Z takes back: adding a row,
// deleting a row, changing a row. Each command's first redo is the change
// itself, so the list, selIndex and curId end as the plain change leaves
// them; undo and redo later move the list between the same states. They
// hold the document; the view follows its signals.
#pragma once

#include "bank/question_list.h"

#include <QUndoCommand>

class BankDocument;

// A question appended with a new id, as AddQuestion appends it.
class AddRowCommand : public QUndoCommand {
public:
    AddRowCommand(BankDocument& document, int row, StoredQuestion question);
    void redo() override;
    void undo() override;

private:
    BankDocument& document_;
    int row_;
    StoredQuestion question_;
};

// The row at `row` deleted, as "删除" deletes it; undo puts it back in its
// place with its id and selects it.
class DeleteRowCommand : public QUndoCommand {
public:
    DeleteRowCommand(BankDocument& document, int row, StoredQuestion question);
    void redo() override;
    void undo() override;

private:
    BankDocument& document_;
    int row_;
    StoredQuestion question_;
};

// The row at `row` changed from `before` to `after`; the row is selected
// after either direction.
class EditRowCommand : public QUndoCommand {
public:
    EditRowCommand(BankDocument& document, int row, StoredQuestion before, StoredQuestion after);
    void redo() override;
    void undo() override;

private:
    BankDocument& document_;
    int row_;
    StoredQuestion before_;
    StoredQuestion after_;
};

// The whole list replaced (changes brought back from a recovery file).
class ReplaceAllCommand : public QUndoCommand {
public:
    ReplaceAllCommand(BankDocument& document, QuestionList before, QuestionList after, const QString& text);
    void redo() override;
    void undo() override;

private:
    BankDocument& document_;
    QuestionList before_;
    QuestionList after_;
};
