/*
 * Each command keeps its row and question data and changes the list only through the document, in
 * both directions. A row is a plain number, so it fits only while the undo stack runs the commands
 * in order. Building a command changes nothing; pushing it runs the first redo().
 */
#include "document/list_commands.h"

#include "document/bank_document.h"

#include <utility>

AddRowCommand::AddRowCommand(BankDocument& document, int row, StoredQuestion question)
    : document_(document), row_(row), question_(std::move(question)) {
    // Reads the member, because the parameter was already moved from.
    setText(QStringLiteral("添加 %1").arg(question_.id));
}

void AddRowCommand::redo() { document_.insertQuestion(row_, question_); }

void AddRowCommand::undo() { document_.removeQuestion(row_); }

DeleteRowCommand::DeleteRowCommand(BankDocument& document, int row, StoredQuestion question)
    : document_(document), row_(row), question_(std::move(question)) {
    setText(QStringLiteral("删除 %1").arg(question_.id));
}

void DeleteRowCommand::redo() { document_.removeQuestion(row_); }

void DeleteRowCommand::undo() {
    document_.insertQuestion(row_, question_);
    // Comes after the insert, since the row exists again only then.
    document_.showRow(row_);
}

EditRowCommand::EditRowCommand(BankDocument& document, int row, StoredQuestion before, StoredQuestion after)
    : document_(document), row_(row), before_(std::move(before)), after_(std::move(after)) {
    setText(QStringLiteral("修改 %1").arg(before_.id));
}

void EditRowCommand::redo() {
    document_.replaceQuestion(row_, after_);
    document_.showRow(row_);
}

void EditRowCommand::undo() {
    document_.replaceQuestion(row_, before_);
    document_.showRow(row_);
}

ReplaceAllCommand::ReplaceAllCommand(BankDocument& document, QuestionList before, QuestionList after,
                                     const QString& text)
    : document_(document), before_(std::move(before)), after_(std::move(after)) {
    setText(text);
}

// Both whole lists are kept, so neither direction has to work out which questions differ.
void ReplaceAllCommand::redo() { document_.resetQuestions(after_); }

void ReplaceAllCommand::undo() { document_.resetQuestions(before_); }
