// The texts of the entry dialog's fields as the bank stores them and as the
// dialog shows them, and what storing one would do to it.
#pragma once

#include <QString>

#include <cstddef>

// The text a memo shows for a stored text: each line break the bank holds
// (LF, CR LF, and the LF CR LF that an import writes) as one line break.
QString ShownText(const QString& stored);

// The stored form of a memo's text: each line break as CR LF, the line break
// of the Windows program that reads these banks too.
QString StoredText(const QString& shown);

// What storing `text` in a bank field of `capacity` bytes of GBK does.
struct FieldFit {
    std::size_t bytes = 0;  // GBK bytes the whole text takes
    QString cutAway;        // the end that does not fit and is cut at a save
    QString unstorable;     // the characters GBK can't hold (saved as "?"), each once
};
FieldFit MeasureField(const QString& text, std::size_t capacity);

// One line or a few for the dialog's status: the bytes `label` uses of its
// `capacity`, and, where it applies, what a save cuts away and which
// characters it can't store. `problem` tells whether either applies.
QString FieldStatus(const QString& label, const QString& text, std::size_t capacity, bool& problem);
