// The open bank, apart from any window: its folder, file and unit folder,
// the questions, the undo stack, the next id, and what the file on disk was
// when it was last read or written. The main window shows a BankDocument;
// `tiku` opens and saves through one.
//
// Three forms of a question, one for each layer:
// - TK_RECORD (bank/bank_file.h): the 2252 bytes of the file. Only the
//   bank reader and writer see it, because it is the format, not a value.
// - StoredQuestion (bank/question_list.h): what the document holds. Each
//   field stays the GBK bytes the file stores, so that a question the
//   author did not change is written back byte for byte (also bytes that
//   don't decode) and a bank of 2999 questions costs its file's size, not
//   a UTF-16 copy of it.
// - A row of QuestionModel (question_model.h): text decoded only when the
//   view asks for a cell, and STR_TK, the texts a dialog composed, which the
//   document encodes into a StoredQuestion when it takes them.
#pragma once

#include "bank/bank_lock.h"
#include "bank/question_list.h"
#include "document/bank_lock.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QFileSystemWatcher;
class QTimer;
class QuestionModel;
class QUndoStack;

// One question as a dialog composes it (texts, not bytes).
struct STR_TK {
    std::int32_t answer = 1;
    QString content;
    QString picture;
    QString explanation;
};

// A bank as the selection (or the import) chose it: which file of which
// folder, and whether it is read (an existing bank) or starts empty (a new
// unit, whose unit folder is given).
struct BankSelection {
    QString folder;    // absolute
    QString bankFile;  // a name in `folder`, or an absolute path
    QString unitDir;   // for a new unit
    bool read = true;
};

enum class OpenStatus {
    Ok,
    NewBank,     // not read: a new unit, written at the first save
    Missing,     // the named file is not there: an empty list under its name
    Unreadable,  // there but can't be read; never written (a save goes to a new file)
    Damaged,     // read in part
};

struct OpenResult {
    OpenStatus status = OpenStatus::Ok;
    std::int32_t count = 0;  // questions read
    QString error;           // why it can't be read
    LoadResult loaded;       // what the bank reader said
};

struct DocumentSave {
    enum class Status {
        Saved,
        Failed,         // nothing written; `error` says why
        ChangedOnDisk,  // the file changed since it was read or written: nothing written
        ReadOnly,       // opened read-only: nothing written
        OpenElsewhere,  // another running editor has the target open (`holders`): nothing written
    };
    Status status = Status::Failed;
    QString error;
    QString writtenTo;       // the path written
    bool elsewhere = false;  // an unreadable bank's questions went to a new file
    QString backupError;     // the backup before the save failed (the save went on)
    std::vector<std::int32_t> cutIds;
    std::vector<std::int32_t> lossyIds;
    std::vector<LockHolder> holders;
    bool ok() const { return status == Status::Saved; }
};

// What a file on disk is: its identity (device, inode, size, modification
// time) and a digest of its bytes. An empty one stands for "no file".
struct DiskState {
    bool exists = false;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t mtimeNs = 0;
    QByteArray digest;
    bool operator==(const DiskState&) const = default;
    // With `withDigest` false only the identity is read (a stat).
    static DiskState of(const QString& path, bool withDigest = true);
    bool sameFile(const DiskState& other) const {
        return exists == other.exists && device == other.device && inode == other.inode && size == other.size &&
               mtimeNs == other.mtimeNs;
    }
};

// What a recovery file holds against the bank, by question id.
struct RecoveryDiff {
    int added = 0;
    int changed = 0;
    int deleted = 0;
};

class BankDocument : public QObject {
    Q_OBJECT

public:
    // `folder` empty: the process's working directory, read here once.
    explicit BankDocument(const QString& folder = {}, QObject* parent = nullptr);
    ~BankDocument() override;

    const QString& folder() const { return folder_; }
    // `name` in the document's folder (an absolute name stays as it is).
    QString filePath(const QString& name) const;
    const QString& bankFile() const { return bankFile_; }
    QString bankPath() const { return bankFile_.isEmpty() ? QString() : filePath(bankFile_); }
    const QString& unitDir() const { return unitDir_; }
    bool readsBank() const { return readsBank_; }

    QuestionModel* model() const { return model_; }
    QUndoStack* undoStack() const { return undoStack_; }
    const QuestionList& questions() const;
    bool isModified() const;
    bool isReadOnly() const { return readOnly_; }
    void setReadOnly(bool on) { readOnly_ = on; }

    // The lock beside a bank. lockFor takes the lock of `bankPath` for the
    // next select() of that bank; forceLockFor takes it whoever holds it.
    // select() of another bank, and the document's end, give it back.
    BankLock::Result lockFor(const QString& bankPath);
    bool forceLockFor(const QString& bankPath);
    const LockOwner& lockOwner() const { return pendingLock_->owner(); }
    bool holdsLock() const { return lock_->held(); }
    // The lock taken for the bank the document now stands for (after a
    // saveAs) becomes its own.
    void adoptLock();

    // This editor's recovery file: the unsaved list, written within a few
    // seconds of each change into the bank's backup folder, removed by a
    // save or when the list is back at what was saved. A crash leaves it
    // behind; each editor has its own (bank/bank_recovery.h).
    QString recoveryPath() const;
    // After open(): the recovery files of this bank left by editors that are
    // gone, newest first, with what each changes; pendingRecovery() is the
    // first one's.
    struct PendingRecovery {
        std::string name;
        RecoveryDiff diff;
        QDateTime savedAt;
        QuestionList list;
        QString unit;
    };
    const std::vector<PendingRecovery>& pendingRecoveries() const { return pendingRecoveries_; }
    const std::optional<RecoveryDiff>& pendingRecovery() const { return pendingRecovery_; }
    // Makes the first pending recovery file's list the document's, as one
    // undo step; the file becomes this editor's. The others stay on disk.
    bool restoreRecovery();
    // The author does not want the first pending one: its file goes.
    void declineRecovery();
    // Drops every pending offer and this editor's own file (the author
    // dropped the changes).
    void discardRecovery();
    // Writes the recovery file now (what the timer does).
    bool writeRecovery();
    void setRecoveryDelay(int milliseconds);

    // Watches the bank file while it is open and emits changedOnDisk() when
    // another program changed it (off until turned on: `tiku` doesn't watch).
    void setWatchingDisk(bool on);

    // Makes `folder` the document's folder; false when it can't be entered.
    bool setFolder(const QString& folder);
    // Names the bank without reading it (what a selection chose); the list
    // is emptied. open() reads it.
    void select(const BankSelection& selection);
    // Names the bank and its unit folder by hand: nothing is read or
    // emptied now; open() reads that bank.
    void setNames(const QString& bankFile, const QString& unitDir);
    // Reads the selected bank into an emptied list. The undo stack starts
    // clean. Emits opened().
    OpenResult open();
    // Selects and opens in one.
    OpenResult open(const BankSelection& selection);

    // The file on disk is not what was last read or written.
    bool diskDiffers() const;
    // The file on disk lost what the list holds (deleted, damaged, replaced
    // by a folder): the list stays, counts as unsaved, and a save writes it
    // back without asking about the file it replaces.
    void keepListAgainstDisk();
    // Writes the list to the bank (a backup first). Unless `overwrite`, a
    // bank that changed on disk since it was read is not written.
    DocumentSave save(bool overwrite = false);
    // Writes the list to `path`, which becomes the document's bank. Unless
    // `evenIfOpenElsewhere`, not while another running editor has it open.
    DocumentSave saveAs(const QString& path, bool evenIfOpenElsewhere = true);

    // Why no question can be added now, or an empty text.
    QString whyNoQuestionFits() const;
    // The edits, each one undo step. addQuestion appends with the next id;
    // false (nothing added) when whyNoQuestionFits() says why not.
    bool addQuestion(const STR_TK& question);
    void deleteQuestion(int row);
    // The rows at `rows` (any order) deleted as one undo step named `text`.
    void deleteQuestions(std::vector<int> rows, const QString& text);
    void changeQuestion(int row, const STR_TK& question);

    // What the undo commands do (list_commands.h).
    void insertQuestion(int row, const StoredQuestion& question);
    void removeQuestion(int row);
    void replaceQuestion(int row, const StoredQuestion& question);
    void showRow(int row) { emit rowToShow(row); }
    void resetQuestions(const QuestionList& questions);

    // A new bank file beside `path`, "<path without .tiku>-<n>.tiku", created
    // empty so that nothing else takes it; empty when none can be made.
    static QString ClaimFreeBankName(const QString& path);

signals:
    void opened();
    void saved();
    void modifiedChanged(bool modified);
    void changedOnDisk();
    // For the view: a question was put at `row`; one is about to go and is
    // gone; `row` should be shown selected (after an undo).
    void questionInserted(int row);
    void questionAboutToBeRemoved(int row);
    void questionRemoved(int row);
    void rowToShow(int row);

private:
    DocumentSave write(const QString& target, bool backUp, bool evenIfOpenElsewhere = true);
    void dropOwnRecovery();
    void watch();
    void fileEvent();
    void listChanged();
    void findRecovery();

    QString folder_;
    QString bankFile_;
    QString unitDir_;
    bool readsBank_ = false;
    bool readOnly_ = false;
    // A bank that exists but could not be read: never written.
    QString unreadableBank_;
    DiskState onDisk_;  // what the bank file was when last read or written
    DiskState written_;   // the file the last write() made, known from memory
    DiskState backedUp_;  // the bank as it was when this document last backed it up
    DiskState reported_;  // the changed file last reported by changedOnDisk()
    QuestionModel* model_;
    QUndoStack* undoStack_;
    std::unique_ptr<BankLock> lock_;
    std::unique_ptr<BankLock> pendingLock_;
    QFileSystemWatcher* watcher_ = nullptr;
    QTimer* recoveryTimer_;
    std::optional<RecoveryDiff> pendingRecovery_;
    std::vector<PendingRecovery> pendingRecoveries_;
};
