// Helpers of the tests that look at the main window's question list.
#pragma once

#include "mainwindow/Unit1.h"

#include <QStringList>
#include "document/question_model.h"

namespace testing_support {

// The cells of one column, top to bottom.
inline QStringList Column(const TForm1& form, int column) {
    QStringList cells;
    for (int i = 0; i < form.questionModel->rowCount(); ++i) cells << form.questionModel->text(i, column);
    return cells;
}

// A question as the entry dialog hands it over.
inline STR_TK Question(const QString& content, std::int32_t answer = 1) {
    STR_TK q;
    q.answer = answer;
    q.content = content;
    return q;
}

}  // namespace testing_support
