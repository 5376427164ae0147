// "查看…" of the import dialog: every question as it will be stored (its
// number, its lines, its content on one line, its answer, whether it has a
// picture, where its answer came from), and every warning beside its
// question and line.
#pragma once

#include "import/import_review.h"

#include <QDialog>

#include <cstdint>
#include <vector>

class QTreeWidget;

class ImportReviewWindow : public QDialog {
    Q_OBJECT

public:
    enum Column { Number, Lines, Content, Answer, Picture, Source };

    // `withPicture`: the questions that get a picture, ascending.
    ImportReviewWindow(const ImportReview& review, const std::vector<std::int32_t>& withPicture, QWidget* parent);

    QTreeWidget* list;  // questions at the top level, their warnings below them
};
