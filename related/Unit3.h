// The related-questions dialog: shows the id of the current question.
#pragma once

#include <QDialog>

#include <cstdint>

class QLabel;
class QLineEdit;
class QMenu;
class QAction;
class QPushButton;
class QTreeView;

class TForm3 : public QDialog {
    Q_OBJECT

public:
    // `questionId` is the owner's curId, already read as an integer.
    TForm3(QWidget* owner, std::int32_t questionId);
    ~TForm3() override;

    QLabel* lbl1;
    QTreeView* lv1;
    QLabel* lbl2;
    QPushButton* btn1;
    QMenu* pm1;
    QAction* N1;
    QLineEdit* edtaddid;

    std::int32_t questionId;

    void FormCreate();

public slots:
    void lv1MouseDown();
};

extern TForm3* Form3;

// curId as a question id; false when it is not a decimal integer.
bool ParseQuestionId(const QString& text, std::int32_t& id);
