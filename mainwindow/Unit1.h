// The main window: the open bank, its question list, saving and closing.
#pragma once

#include "bank/question_list.h"

#include <QString>
#include <QWidget>

#include <cstdint>
#include <memory>

class QAction;
class QCloseEvent;
class QMenu;
class QPushButton;
class QModelIndex;
class QTreeView;
class QuestionModel;
class QUndoStack;
class ClipboardCapture;
class FindBar;

// One question as the entry dialog hands it to AddQuestion.
struct STR_TK {
    std::int32_t answer = 1;
    QString content;
    QString picture;
    QString explanation;
};

class TForm1 : public QWidget {
    Q_OBJECT

public:
    explicit TForm1(QWidget* owner = nullptr);
    ~TForm1() override;

    // Controls.
    QTreeView* lv1;          // a view of questionModel
    QPushButton* Button1;    // 添加
    QPushButton* dele_butt;  // 删除
    QPushButton* save;       // 保存
    QMenu* pm2;              // context menu of lv1
    QAction* N3;             // 添加关联
    QAction* N4;             // 删除 (no action)
    QMenu* pm1;              // attached to no control
    QAction* N1;
    QAction* N2;
    FindBar* findBar;        // Ctrl+F, over the bottom of the list
    QUndoStack* undoStack;   // additions, deletions and changes of the list
    QAction* undoAction;     // Ctrl+Z
    QAction* redoAction;     // Ctrl+Shift+Z, Ctrl+Y

    // State of the open bank.
    QuestionModel* questionModel;       // the questions; it hands out the ids
    std::int32_t selIndex = 0;          // index of the row last selected
    QString curId;                      // caption of the row or column the list last reported
    QString bankFile;                   // the bank file's name
    QString unitDir;                    // the unit folder; captured pictures go there
    bool loadBank = false;              // whether bankFile is read at start
    bool watchClip = false;             // whether clipboard changes are acted on
    bool entryOpen = false;             // an entry dialog is shown

    // Start-up: bank selection, then the load. Runs once, after construction.
    void FormCreate();

    // Reads bankFile into the list (the load at the end of FormCreate).
    void loadRows();

    // The highest id read from the bank or handed out since.
    std::int32_t lastId() const;

    // Appends a question with the next id; false (after a message saying
    // why) when the bank is full or no id is left, and nothing is added.
    bool AddQuestion(const STR_TK& question);

    // Why no question can be added now (the bank holds 2999 questions, or
    // the highest id is 2147483647), or an empty text when one can.
    QString whyNoQuestionFits();

    // Opens the entry dialog on the question of the row at `row`, captioned
    // "修改" (entry/Formtianjia.cpp); its "保存" calls ChangeQuestion.
    void EditQuestion(int row);

    // Writes content, answer, explanation and picture of `question` into
    // the row at `row`; its id and unit stay.
    void ChangeQuestion(int row, const STR_TK& question);

    // Selects the row at `row` as a click would: selIndex and curId follow.
    void selectRow(int row);

    // One clipboard change: the capture is told the unit folder and whether
    // to watch, and reports what it captured.
    void ClipboardChanged();

    // Writes the list to bankFile; false (after "错误") when it can't be written.
    bool SaveList();

    // Decides whether the window may close; asks whether to save. Cancel,
    // and a save that fails, keep it open.
    void FormCloseQuery(bool& canClose);

public slots:
    void Button1Click();   // 添加 (entry/Formtianjia.cpp)
    void dele_buttClick();  // 删除
    void saveClick();       // 保存
    void N3Click();        // 添加关联 (related/Unit3.cpp)

    void lv1Change(const QModelIndex& row);
    void lv1Changing(const QModelIndex& row);
    void lv1ColumnClick(int column);
    void lv1SelectItem(const QModelIndex& row, bool selected);
    void lv1MouseDown();
    void lv1DblClick(const QModelIndex& row);  // edits the row

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void onSelectionChanged();

    // A captured picture or text: feeds the open entry dialog, or opens one.
    void pictureCaptured(const QString& name);
    void textCaptured(const QString& text);
    // False, after telling the author why once, when no question can be added.
    bool roomForACapturedQuestion();

    // A new bank file beside `name`, "<name without .tiku>-<n>.tiku", created
    // empty so that nothing else takes it; empty when none can be made.
    static QString ClaimFreeBankName(const QString& name);

    // What the list commands (list_commands.h) do to the list.
    // Inserts a question at `row` (at the end when past it) and reports it
    // as changed, as the list reports a row added.
    void insertRow(int row, const StoredQuestion& question);
    // Deletes the row at `row` as "删除" does: selIndex stays, and the row
    // that moves into its place becomes current without being reported.
    void removeRow(int row);
    void setRow(int row, const StoredQuestion& question);
    const StoredQuestion& rowQuestion(int row) const;

    ClipboardCapture* clipboardCapture_;
    QString reportedNoRoom_;  // why no captured question could be added, as last told
    // A bank that exists but could not be read at start. It is never
    // written: a save of this session goes to a new file instead.
    QString unreadableBank_;
    bool listEventsBlocked_ = false;
    friend class AddRowCommand;
    friend class DeleteRowCommand;
    friend class EditRowCommand;
};
