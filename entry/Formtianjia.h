// The question entry dialog: composes one question (content, answer,
// explanation, picture) and hands it to its opener, which adds it to the
// bank or changes a question with it. It reads the open bank (the unit
// folder, the questions for the duplicate hint) and never changes it.
#pragma once

#include <QDialog>
#include <QString>

#include "document/bank_document.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QCheckBox;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class PicturePreview;
class BankDocument;
class DuplicateIndex;

class TTianjia : public QDialog {
    Q_OBJECT

public:
    TTianjia(QWidget* owner, const BankDocument& document);

    // Controls.
    QLabel* lbl1;
    QLabel* lbl2;
    QLabel* lbl3;
    QLineEdit* edtTupian_Edit;  // the picture path, as the bank stores it
    QRadioButton* rb1;          // A
    QRadioButton* rb2;          // B
    QRadioButton* rb3;          // C
    QRadioButton* rb4;          // D
    QRadioButton* rb5;          // 对
    QRadioButton* rb6;          // 错
    QPushButton* btnxiugai;     // 取消
    QPlainTextEdit* mmojiexi;   // the explanation
    QPushButton* btnsave;       // 保存
    PicturePreview* wb1;        // the picture preview
    QPlainTextEdit* mmo_ti;     // the question's content
    QLabel* lbl4;
    QPushButton* btn1;          // 测试图片
    QCheckBox* chk1;            // 监视剪贴板
    QLabel* lblStatus;          // bytes used by content and explanation, characters GBK can't hold

    QString picName;            // the captured picture's file name, without folder
    int editRow = -1;           // the list row being changed; -1 when a question is added

    // Takes the question "保存" composed (the row changed, or -1 for a new
    // question); false keeps the dialog open with it (no room in the bank).
    std::function<bool(int editRow, const STR_TK& question)> takeQuestion;

    // The question as the fields compose it now.
    STR_TK composedQuestion() const;

    ~TTianjia() override;

    // Empties explanation, picture and content.
    void FormCreate();

    // Previews the picture picName of the unit folder and puts its path into
    // the picture field; empty content becomes "如图：".
    void ShowPicture();

    // Makes `text` the whole question content.
    void ShowText(QString text);

    // Brings the dialog in front of every window on the desktop without
    // leaving it on top.
    void PopToFront();

    // The answer code of the checked answer button.
    int answerCode() const;
    // The answer buttons by code: rb1..rb4 are 1..4, rb6 "错" 5, rb5 "对" 6.
    std::array<QRadioButton*, 6> answerButtons() const;

    // Checks the answer button of `code`; a code outside 1..6 checks "A",
    // the answer a save would store for it.
    void setAnswerCode(int code);

    // Turns the dialog into the one that changes the question of list row
    // `row`: caption "修改", the question's texts, answer and picture shown.
    void ShowQuestion(int row, const STR_TK& question);

    // The content and the explanation as they are handed over: the text a
    // field was opened with, exactly, where the author left it unchanged;
    // otherwise its text with every line break as CR LF.
    QString contentText() const;
    QString explanationText() const;

public slots:
    void btnsaveClick();    // 保存
    void btnxiugaiClick();  // 取消
    void btn1Click();       // 测试图片
    void chk1Click();       // 监视剪贴板

signals:
    // "监视剪贴板" was checked or cleared.
    void watchClipboardToggled(bool on);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    // Which question of the bank the content repeats, as a line for the
    // status ("" when none). The bank's questions are indexed once, at the
    // first call, leaving out the question being changed.
    QString duplicateHint();
    std::unique_ptr<DuplicateIndex> duplicates_;
    std::vector<std::int32_t> duplicateIds_;  // the id of each indexed question
    // What a text field held when the dialog opened: the stored text and
    // the text the field showed for it.
    struct FieldOrigin {
        QString stored;
        QString shown;
    };

    static QString HandedOver(const QPlainTextEdit* memo, const FieldOrigin& origin);
    static void ShowStored(QPlainTextEdit* memo, const QString& stored, FieldOrigin& origin);
    void updateStatus();

    const BankDocument& document_;
    FieldOrigin contentOrigin_;
    FieldOrigin explanationOrigin_;
};

// The most recently created entry dialog, null once it has been released.
extern TTianjia* Tianjia;
