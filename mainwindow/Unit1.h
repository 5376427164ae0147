// The main window over the open bank (a BankDocument): its question list,
// saving and closing. It opens the dialogs and applies what they return.
#pragma once

#include "document/bank_document.h"
#include "import/warning_marks.h"

#include <QHash>
#include <QSet>
#include <QMainWindow>
#include <QPoint>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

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
class PicturePane;
class BankPane;
class QDockWidget;
class QFrame;
class QLabel;
class TTianjia;

class TForm1 : public QMainWindow {
    Q_OBJECT

public:
    // When the menus, the status bar and the picture pane are built: at
    // once, or by FormCreate after the bank selection, which the editor's
    // start then shows sooner (Qt's first menu bar loads its image format
    // plug-ins, to read the icon of its overflow button).
    enum class Frame { AtOnce, AfterSelection };
    explicit TForm1(QWidget* owner = nullptr, Frame frame = Frame::AtOnce);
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
    QUndoStack* undoStack;   // the document's: additions, deletions and changes of the list
    QAction* undoAction;     // Ctrl+Z
    QAction* redoAction;     // Ctrl+Shift+Z, Ctrl+Y

    // The open bank: folder, file, unit folder, questions, undo stack.
    BankDocument* document;
    QuestionModel* questionModel;       // the document's questions
    std::int32_t selIndex = 0;          // index of the row last selected
    QString curId;                      // caption of the row or column the list last reported
    bool watchClip = false;             // whether clipboard changes are acted on
    bool entryOpen = false;             // an entry dialog is shown

    // Start-up: bank selection, then the load. Runs once, after construction.
    // A bank named by `bankPath` (the command line's) opens without the
    // selection; one that can't be opened is named in a message first.
    void FormCreate(const QString& bankPath = QString());

    // Reads the document's bank into the list (the load at the end of
    // FormCreate), with a message when it is missing, unreadable or damaged.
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
    // "修改"; its "保存" calls ChangeQuestion.
    void EditQuestion(int row);

    // Writes content, answer, explanation and picture of `question` into
    // the row at `row`; its id and unit stay.
    void ChangeQuestion(int row, const STR_TK& question);

    // Selects the row at `row` as a click would: selIndex and curId follow.
    void selectRow(int row);

    // One clipboard change: the capture is told the unit folder and whether
    // to watch, and reports what it captured.
    void ClipboardChanged();

    // Writes the list to the bank; false (after "错误" and why) when it
    // can't be written or the author backs out.
    bool SaveList();

    // Where "另存为…" saves: asks with a file dialog; tests answer at once.
    std::function<QString()> saveAsPath;

    // Decides whether the window may close; asks whether to save. Cancel,
    // and a save that fails, keep it open.
    void FormCloseQuery(bool& canClose);

    // The list, for the window around it.
    int questionCount() const;
    QString cellText(int row, int column) const;
    int currentRow() const;  // -1 when no row is current
    void goToRow(int row);   // selects the row as a click would
    int rowOfId(std::int32_t id) const;  // -1 when no question has it
    void clearList();

    // The window around the list: menu bar, title, status bar, picture pane
    // (main_menu.cpp, window_frame.cpp, bank_switch.cpp).
    enum class BankChoice { Open, NewUnit, Import };
    QWidget* clientArea;          // the designed 577 x 595 area: lv1, the buttons, the find bar
    // Built with the frame, null before it.
    QDockWidget* pictureDock = nullptr;  // beside the list; 视图 > 图片 shows and hides it
    PicturePane* picturePane = nullptr;
    QLabel* countLabel = nullptr;        // status bar: the number of questions
    QLabel* idLabel = nullptr;           // status bar: the selected question's id
    QAction* saveAction = nullptr;       // 文件 > 保存, Ctrl+S
    QAction* goToIdAction = nullptr;     // 编辑 > 转到题号…, Ctrl+G
    // The folder's banks beside the list (视图 > 题库); shown by default
    // when the folder holds more than one bank (bank_pane_window.cpp).
    QDockWidget* bankDock = nullptr;
    BankPane* bankPane = nullptr;
    // The selected rows copied or moved to another bank of the folder: in
    // pm2 (after its own items) and in 编辑.
    QAction* copyToAction;
    QAction* moveToAction;

    // Copies the selected rows to the bank at `targetPath` (new ids there,
    // pictures copied into its unit folder, the bank backed up and saved);
    // a move then deletes them here as one undo step. False, with nothing
    // changed and a message saying why, when the target is full, damaged,
    // open in another running editor, or can't be written.
    bool copySelectedTo(const QString& targetPath, bool move);
    // Asks for the target among the folder's other banks, then copies or moves.
    void copyOrMoveSelected(bool move);
    // Where 复制到… / 移动到… go: asks with a list of the folder's other
    // banks; tests answer at once. Empty: the author backed out.
    std::function<QString(bool move)> chooseTargetBank;
    // What rows dropped on a bank of the pane do: asked with a small menu
    // (复制到“X” / 移动到“X” / 取消); tests answer at once.
    enum class DropChoice { Copy, Move, Cancel };
    std::function<DropChoice(const QString& unit, const QPoint& globalPos)> dropChoice;
    void questionsDroppedOn(const QString& targetPath, const QPoint& globalPos);
    // A bank clicked in the pane: switched to, or a message why not.
    void bankPaneChose(const QString& path);

    // Offers to save changes not yet saved (是 saves, 否 drops them); false
    // when the author cancels or the save fails.
    bool offerToSaveChanges();
    // Shows the bank selection (or the import) for `folder`, after offering
    // to save; the chosen bank replaces the open one. False, with everything
    // as it was, when the author backs out ("退出" in the selection, 取消, a
    // failed save).
    bool switchBank(const QString& folder, BankChoice how);
    // Opens the bank file at `path` in place of the open one, after offering
    // to save; false, with everything as it was, when the author backs out
    // or the bank can't be claimed.
    bool switchToBankFile(const QString& path);
    // Selects the question with `id`; a message when no question has it.
    bool goToId(std::int32_t id);
    // Whether the row's picture names a file that is not there (cached per path).
    bool pictureMissing(int row) const;
    // The rows as the bank stores them: all, and the selected ones.
    std::vector<BankRow> bankRows(bool selectedOnly) const;
    // Questions an import marked as having warnings (warning_marks_view.cpp):
    // 视图 > 只看有警告的题, and 编辑 > 清除警告标记 for the selected rows.
    QAction* warningFilterAction = nullptr;
    QAction* clearWarningMarksAction = nullptr;
    bool hasWarningMark(int row) const;
    QStringList warningsOf(int row) const;  // what the import warned of, for a marked row
    void clearWarningMarks();
    // Window size, position and the picture pane's visibility, kept in QSettings.
    void restoreWindowSettings();
    void saveWindowSettings() const;

public slots:
    void Button1Click();   // 添加
    void dele_buttClick();  // 删除
    void saveClick();       // 保存
    void N3Click();        // 添加关联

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

    void buildWindowFrame();
    void buildBankPane();
    // After a bank was opened: the pane's folder, its mark, and whether it
    // is shown (unless the author chose so himself).
    void bankPaneFollows();
    int bankPaneChoice_ = -1;  // shown (1) or hidden (0) by the author's own choice; -1: none
    QString bankPaneFolder_;   // the folder the pane was last shown or hidden for
    void buildMenus();
    void buildWarningMarks(QMenu* edit, QMenu* view);
    void loadWarningMarks();  // of the bank just opened
    void dropWarningMarks(const QList<std::int32_t>& ids);
    void refreshWarningActions();
    void applyWarningFilter();
    WarningMarks warningMarks_;       // as read beside the bank
    QSet<std::int32_t> markedIds_;    // the marks that hold: the question's content is the one imported
    bool filterHidRows_ = false;
    void layOutClientArea();
    // After a load or a switch: the title, the status bar, the picture pane.
    void bankOpened();
    // Saves to a file the author names; the document then stands for it.
    bool saveElsewhere();
    // Tells the author how a save went; true when it was written.
    bool reportSave(const QString& before, const DocumentSave& result);
    // Before a chosen bank is opened: its lock. Told who else has it open,
    // the author opens it read-only, anyway, or not (false).
    bool claimBank(const BankSelection& chosen, bool& readOnly);
    // After a bank was read: offers what a recovery file holds.
    void offerRecovery();
    // After a bank was read: a bank in a read-only folder opens read-only,
    // saying so, and 另存为 is offered at once.
    void offerSaveElsewhereIfFolderReadOnly();
    // The bank changed on disk: read again, or asked about; a bank that no
    // longer reads whole is not read: the bar above the list says so.
    void bankChangedOnDisk();
    // The bar above the list that says what happened to the bank on disk;
    // the list moves down under it only while it shows.
    QFrame* diskBar_ = nullptr;
    QLabel* diskBarText_ = nullptr;
    bool diskBarShown_ = false;
    int undoIndex_ = 0;  // the undo stack's index, to tell an undo from a new step
    static constexpr int kDiskBarHeight = 44;
    void showDiskBar(const QString& text);
    void hideDiskBar();
    void bankSaved();
    void refreshTitle();
    void refreshStatus();
    void refreshPicturePane();
    // Reads the document's bank anew into an emptied list.
    void reopenBank();
    // Runs an entry dialog modally: `feed` fills it (a captured picture or
    // text, or the question to change); its question comes back through
    // takeQuestion.
    void runEntryDialog(const std::function<void(TTianjia&)>& feed);
    TTianjia* entryDialog_ = nullptr;  // the open entry dialog
    bool bankShared_ = false;          // opened while another running editor had it
    QStringList capturedPictures_;     // pictures captured for the entry dialog, by file name
    void removeUnusedCaptures(const QStringList& names);
    bool openNamedBank(const QString& path);
    // Makes the chosen bank the open one and reads it.
    bool switchTo(const BankSelection& chosen);
    void chooseFolderAndSwitch(BankChoice how);
    void showAbout();
    // Whether each stored picture path names a file, as last looked up;
    // emptied whenever the list or the bank changes.
    mutable QHash<QString, bool> pictureExists_;
    bool frameBuilt_ = false;  // menus, status bar, picture pane

    // The list following the document: a question inserted is reported as
    // the list reports a row added; one deleted as "删除" deletes it
    // (selIndex stays, and the row that moves into its place becomes
    // current without being reported).
    void questionInserted(int row);
    void questionRemoved(int row);

    ClipboardCapture* clipboardCapture_;
    QString reportedNoRoom_;  // why no captured question could be added, as last told
    bool listEventsBlocked_ = false;
};
