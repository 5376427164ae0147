// "查看…" of the import dialog: every question as it will be stored (its
// number, its lines, its content on one line, its answer, whether it has a
// picture, where its answer came from), and every warning beside its
// question and line. Below the list the chosen question can be corrected
// before anything is written: its answer, its content and explanation, left
// out or taken back, joined to the question before it (and split again).
// The corrections are made in the ReviewEdits the dialog owns; the list,
// the count and the warnings follow each one at once.
#pragma once

#include "import/review_edits.h"

#include <QDialog>

#include <cstdint>
#include <vector>

class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTreeView;
class ReviewListModel;

class ImportReviewWindow : public QDialog {
    Q_OBJECT

public:
    enum Column { Number, Lines, Content, Answer, Picture, Source };

    // `withPicture`: the questions (as read) that get a picture, ascending.
    // `word`: the file is a Word document (its lines are paragraphs).
    ImportReviewWindow(ReviewEdits& edits, const std::vector<std::int32_t>& withPicture, bool word, QWidget* parent);
    ~ImportReviewWindow() override;

    // Questions at the top level, their explanation and warnings below them.
    QTreeView* list;

    // The row (a question as read, ReviewEdits' head) being corrected, 0 for none.
    std::int32_t currentQuestion() const { return current_; }
    void selectQuestion(std::int32_t head);

signals:
    // Something was changed: the count or the warnings may be others.
    void edited();

private:
    void currentChanged();
    void fillEditor();
    void applied(std::int32_t head, bool rows);
    void showSummary();

    ReviewEdits& edits_;
    bool word_;
    ReviewListModel* model_;
    QLabel* summary_;
    QPlainTextEdit* contentEdit_;
    QPlainTextEdit* explanationEdit_;
    QComboBox* answerBox_;
    QPushButton* leaveOutButton_;
    QPushButton* joinButton_;
    QPushButton* splitButton_;
    std::int32_t current_ = 0;
    bool filling_ = false;  // the editor is being filled, not typed in
};
