// The questions of the open bank as a table for the main window's list. The
// model owns them (a QuestionList underneath, without Qt) and converts a cell
// to text only when the view asks for it, so a list costs what the screen
// shows, not what the bank holds.
#pragma once

#include "bank/question_list.h"

#include <QAbstractTableModel>
#include <QString>
#include <QStringList>

class QuestionModel : public QAbstractTableModel {
    Q_OBJECT

public:
    // The list's columns, in the order the list shows them.
    enum Column { Id, Unit, Content, Answer, Explanation, Picture, ColumnCount };

    // The whole text of a cell, without shortening.
    static constexpr int FullTextRole = Qt::UserRole + 1;

    // Characters of a cell shown in the list; the tooltip holds the rest.
    static constexpr int kShownCharacters = 100;

    static QString columnTitle(int column);
    static int columnWidth(int column);

    explicit QuestionModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    const QuestionList& questions() const { return questions_; }
    const StoredQuestion& question(int row) const { return questions_.at(static_cast<std::size_t>(row)); }
    // The whole text of a cell, as the list shows it before shortening.
    QString text(int row, int column) const;

    // Replaces every question (a bank just read).
    void reset(QuestionList questions);
    void insertQuestion(int row, StoredQuestion question);
    StoredQuestion removeQuestion(int row);
    void replaceQuestion(int row, StoredQuestion question);

    std::optional<std::int32_t> takeNextId() { return questions_.takeNextId(); }

private:
    QuestionList questions_;
};

// `text` on one line for a list cell: each run of line breaks becomes one
// blank, and text past `maxCharacters` is cut with an ellipsis.
QString OneLine(const QString& text, int maxCharacters);
