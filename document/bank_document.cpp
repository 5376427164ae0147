#include "document/bank_document.h"

#include "bank/answer_codes.h"
#include "bank/bank_backups.h"
#include "bank/bank_recovery.h"
#include "bank/bank_writer.h"
#include "document/list_commands.h"
#include "document/question_model.h"
#include "platform/filesystem.h"
#include "platform/qt_text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QTimer>
#include <QUndoStack>

#include <unordered_map>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <cerrno>
#include <ctime>
#include <limits>
#include <string>

using platform::ToQString;
using platform::ToU16;

namespace {

// Names may hold bytes that are not UTF-8 (kept as U+DC80..U+DCFF): files
// are reached through the platform's own bytes, never QFile's encoding.
std::string Native(const QString& path) { return platform::NativePath(ToU16(path)); }

bool StatOf(const QString& path, struct stat& st) { return !path.isEmpty() && ::stat(Native(path).c_str(), &st) == 0; }

std::int64_t MtimeNs(const struct stat& st) {
    return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
}

}  // namespace

namespace {

KnownBankFile KnownFileOf(const DiskState& state) {
    return {state.device, state.inode, state.size, state.mtimeNs, state.digest.toStdString()};
}

bool DigestFileFrom(const QString& path, std::uint64_t offset, std::uint64_t size, BankDigest& digest) {
    return ::DigestFileFrom(ToU16(path), offset, size, digest);
}

bool Digestible(const struct stat& st) {
    return S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) <= kMaxBankFileSize;
}

}  // namespace

DiskState DiskState::of(const QString& path, bool withDigest) {
    DiskState state;
    struct stat st {};
    if (!StatOf(path, st)) return state;
    state.exists = true;
    state.device = st.st_dev;
    state.inode = st.st_ino;
    state.size = st.st_size;
    state.mtimeNs = MtimeNs(st);
    if (!withDigest || !Digestible(st)) return state;
    BankDigest digest;
    if (DigestFileFrom(path, 0, static_cast<std::uint64_t>(st.st_size), digest))
        state.digest = QByteArray::fromStdString(digest.text());
    return state;
}

BankDocument::BankDocument(const QString& folder, QObject* parent)
    : QObject(parent),
      folder_(folder.isEmpty() ? QDir::currentPath() : QDir(folder).absolutePath()),
      model_(new QuestionModel(this)),
      undoStack_(new QUndoStack(this)),
      lock_(std::make_unique<BankLock>()),
      pendingLock_(std::make_unique<BankLock>()),
      recoveryTimer_(new QTimer(this)) {
    connect(undoStack_, &QUndoStack::cleanChanged, this, [this](bool clean) { emit modifiedChanged(!clean); });
    connect(undoStack_, &QUndoStack::indexChanged, this, &BankDocument::listChanged);
    // Unsaved changes reach the recovery file within a few seconds: the
    // timer starts at a change and is not restarted by the next ones.
    recoveryTimer_->setSingleShot(true);
    recoveryTimer_->setInterval(2000);
    connect(recoveryTimer_, &QTimer::timeout, this, &BankDocument::writeRecovery);
}

// A document that ends without a save leaves its recovery file: the window
// removes it when the author drops the changes.
BankDocument::~BankDocument() { undoStack_->disconnect(this); }

QString BankDocument::filePath(const QString& name) const {
    if (name.isEmpty()) return folder_;
    return QDir(folder_).filePath(name);
}

const QuestionList& BankDocument::questions() const { return model_->questions(); }

bool BankDocument::isModified() const { return !undoStack_->isClean(); }

bool BankDocument::setFolder(const QString& folder) {
    const QFileInfo info(folder);
    if (folder.isEmpty() || !info.isDir() || !info.isExecutable()) return false;
    folder_ = info.absoluteFilePath();
    return true;
}

void BankDocument::select(const BankSelection& selection) {
    if (!selection.folder.isEmpty()) setFolder(selection.folder);
    const QString previous = bankPath();
    bankFile_ = selection.bankFile;
    // The lock taken for this bank is kept; the previous bank's is given back.
    if (pendingLock_->held() && BankLock::lockPathOf(bankPath()) == BankLock::lockPathOf(pendingLock_->heldFor())) {
        adoptLock();
    } else if (previous != bankPath()) {
        lock_->release();
    }
    readOnly_ = false;
    recoveryTimer_->stop();
    pendingRecovery_.reset();
    pendingRecoveries_.clear();
    unitDir_ = selection.read ? QString() : selection.unitDir;
    readsBank_ = selection.read;
    unreadableBank_.clear();
    onDisk_ = {};
    model_->reset(QuestionList{});
    undoStack_->clear();
}

void BankDocument::setNames(const QString& bankFile, const QString& unitDir) {
    bankFile_ = bankFile;
    unitDir_ = unitDir;
    readsBank_ = true;
    onDisk_ = DiskState::of(bankPath());
}

OpenResult BankDocument::open(const BankSelection& selection) {
    select(selection);
    return open();
}

OpenResult BankDocument::open() {
    OpenResult result;
    unreadableBank_.clear();
    model_->reset(QuestionList{});  // and the ids start again from the file's
    const QString path = bankPath();
    // What the file is: its records are digested as they are read, the rest
    // of it (the trailing record) after them.
    const DiskState before = DiskState::of(path, false);
    BankDigest digest;
    std::uint64_t digested = 0;
    if (!readsBank_) {
        result.status = OpenStatus::NewBank;
    } else {
        QuestionList questions;
        const LoadResult& loaded = result.loaded =
            LoadBankQuestions(ToU16(path), questions, [&](std::string_view record) {
                digest.add(record);
                digested += record.size();
            });
        if (loaded.status == LoadStatus::CannotOpen) {
            // A bank that is missing shows just its name and is written at
            // the first save. One that is there (a link that leads nowhere
            // included) but can't be read is months of work that an empty
            // list must never replace.
            const QFileInfo entry(path);
            if (bankFile_.isEmpty() || (!entry.exists() && !entry.isSymLink())) {
                result.status = OpenStatus::Missing;
            } else {
                result.status = OpenStatus::Unreadable;
                result.error = QString::fromLocal8Bit(loaded.error);
                unreadableBank_ = bankFile_;
            }
        } else {
            unitDir_ = ToQString(loaded.unitDir);
            result.count = loaded.count;
            result.status = loaded.status == LoadStatus::Damaged ? OpenStatus::Damaged : OpenStatus::Ok;
            model_->reset(std::move(questions));
        }
    }
    if (digested == 0) {
        onDisk_ = DiskState::of(path);
    } else {
        const bool rest = DigestFileFrom(path, digested, static_cast<std::uint64_t>(before.size), digest);
        onDisk_ = DiskState::of(path, false);
        if (rest && onDisk_.sameFile(before)) {
            onDisk_.digest = QByteArray::fromStdString(digest.text());
        } else {
            // Changed while it was read: what was read is known by no
            // digest, so any file there now counts as a change.
            onDisk_ = before;
        }
    }
    reported_ = {};
    // What was just read is what the file holds: nothing to save yet.
    undoStack_->clear();
    undoStack_->setClean();
    recoveryTimer_->stop();
    findRecovery();
    watch();
    emit opened();
    return result;
}

BankLock::Result BankDocument::lockFor(const QString& bankPath) { return pendingLock_->acquire(bankPath); }

bool BankDocument::forceLockFor(const QString& bankPath) { return pendingLock_->takeOver(bankPath); }

void BankDocument::adoptLock() {
    if (!pendingLock_->held()) return;
    // The same bank opened again: the file is the new lock's now.
    if (lock_->held() && BankLock::lockPathOf(lock_->heldFor()) == BankLock::lockPathOf(pendingLock_->heldFor()))
        lock_->forget();
    std::swap(lock_, pendingLock_);
    pendingLock_->release();
}

void BankDocument::setWatchingDisk(bool on) {
    if (on == (watcher_ != nullptr)) return;
    if (!on) {
        delete watcher_;
        watcher_ = nullptr;
        return;
    }
    watcher_ = new QFileSystemWatcher(this);
    connect(watcher_, &QFileSystemWatcher::fileChanged, this, &BankDocument::fileEvent);
    connect(watcher_, &QFileSystemWatcher::directoryChanged, this, &BankDocument::fileEvent);
    watch();
}

void BankDocument::watch() {
    if (!watcher_) return;
    if (!watcher_->files().isEmpty()) watcher_->removePaths(watcher_->files());
    if (!watcher_->directories().isEmpty()) watcher_->removePaths(watcher_->directories());
    const QString path = bankPath();
    if (path.isEmpty()) return;
    // The folder too: a save by rename puts a new file under the name, which
    // the watch of the old file does not follow.
    watcher_->addPath(QFileInfo(path).absolutePath());
    if (QFileInfo::exists(path)) watcher_->addPath(path);
}

void BankDocument::fileEvent() {
    const QString path = bankPath();
    if (path.isEmpty() || !watcher_) return;
    if (QFileInfo::exists(path) && !watcher_->files().contains(path)) watcher_->addPath(path);
    if (!diskDiffers()) return;
    const DiskState now = DiskState::of(path);
    if (now == reported_) return;  // told already
    reported_ = now;
    emit changedOnDisk();
}

void BankDocument::listChanged() {
    if (undoStack_->isClean()) {
        recoveryTimer_->stop();
        // Undone back to what was saved: nothing to recover. (A stack
        // emptied by an open keeps the file: it is what open() looks for.)
        if (undoStack_->count() > 0) RemoveRecoveryFile(ToU16(bankPath()), OwnRecoveryName());
        return;
    }
    // A bank opened read-only is another editor's: its recovery file too.
    if (!readOnly_ && !recoveryTimer_->isActive()) recoveryTimer_->start();
}

void BankDocument::setRecoveryDelay(int milliseconds) { recoveryTimer_->setInterval(milliseconds); }

QString BankDocument::recoveryPath() const {
    if (bankFile_.isEmpty()) return {};
    return ToQString(BackupFolderOf(ToU16(bankPath()))) + QLatin1Char('/') + QString::fromStdString(OwnRecoveryName());
}

bool BankDocument::writeRecovery() {
    recoveryTimer_->stop();
    if (bankFile_.isEmpty() || undoStack_->isClean() || readOnly_) return false;
    return WriteRecoveryFile(ToU16(bankPath()), ToU16(unitDir_), questions().all());
}

void BankDocument::findRecovery() {
    pendingRecoveries_.clear();
    if (bankFile_.isEmpty()) return;
    const std::u16string bank = ToU16(bankPath());
    // Every file whose editor is gone (or this editor's own), newest first;
    // a running editor's file is its unsaved work and is left alone.
    for (const RecoveryFile& file : ListRecoveryFiles(bank)) {
        if (file.live && !file.mine) continue;
        PendingRecovery pending;
        bool belongs = false;
        const LoadResult loaded = ReadRecoveryFile(bank, file, pending.list, questions(), belongs);
        if (loaded.status != LoadStatus::Ok || !belongs) continue;  // not this bank's: left as it is
        // Compared by id with what was read.
        std::unordered_map<std::int32_t, const StoredQuestion*> read;
        for (const StoredQuestion& q : questions().all()) read.emplace(q.id, &q);
        RecoveryDiff& diff = pending.diff;
        for (const StoredQuestion& q : pending.list.all()) {
            const auto found = read.find(q.id);
            if (found == read.end()) {
                ++diff.added;
                continue;
            }
            const StoredQuestion& was = *found->second;
            if (was.content != q.content || was.answer != q.answer || was.picture != q.picture ||
                was.explanation != q.explanation || was.unit != q.unit)
                ++diff.changed;
            read.erase(found);
        }
        diff.deleted = static_cast<int>(read.size());
        if (diff.added == 0 && diff.changed == 0 && diff.deleted == 0 &&
            pending.list.size() == questions().size()) {
            continue;  // nothing that the bank lacks (the file is left to its editor)
        }
        pending.name = file.name;
        pending.unit = ToQString(loaded.unitDir);
        pending.savedAt = QDateTime::fromMSecsSinceEpoch(file.mtimeNs / 1'000'000);
        pendingRecoveries_.push_back(std::move(pending));
    }
    if (!pendingRecoveries_.empty()) pendingRecovery_ = pendingRecoveries_.front().diff;
}

bool BankDocument::restoreRecovery() {
    if (pendingRecoveries_.empty()) return false;
    PendingRecovery pending = std::move(pendingRecoveries_.front());
    pendingRecoveries_.clear();
    pendingRecovery_.reset();
    // The changes are this editor's unsaved ones now, and so is their file.
    AdoptRecoveryFile(ToU16(bankPath()), pending.name);
    if (unitDir_.isEmpty()) unitDir_ = pending.unit;
    undoStack_->push(new ReplaceAllCommand(*this, questions(), std::move(pending.list),
                                           QStringLiteral("恢复未保存的改动")));
    return true;
}

void BankDocument::declineRecovery() {
    if (pendingRecoveries_.empty()) return;
    RemoveRecoveryFile(ToU16(bankPath()), pendingRecoveries_.front().name);
    pendingRecoveries_.erase(pendingRecoveries_.begin());
    pendingRecovery_.reset();
    if (!pendingRecoveries_.empty()) pendingRecovery_ = pendingRecoveries_.front().diff;
}

void BankDocument::dropOwnRecovery() {
    // Other editors' files are theirs: a save of this list takes none of them.
    pendingRecoveries_.clear();
    pendingRecovery_.reset();
    recoveryTimer_->stop();
    if (!bankFile_.isEmpty()) RemoveRecoveryFile(ToU16(bankPath()), OwnRecoveryName());
}

void BankDocument::discardRecovery() {
    // Declined offers go; this editor's own file goes.
    while (!pendingRecoveries_.empty()) declineRecovery();
    recoveryTimer_->stop();
    if (!bankFile_.isEmpty()) RemoveRecoveryFile(ToU16(bankPath()), OwnRecoveryName());
}

void BankDocument::resetQuestions(const QuestionList& questions) { model_->reset(questions); }

bool BankDocument::diskDiffers() const {
    // The same file, untouched: no need to read it.
    const DiskState identity = DiskState::of(bankPath(), false);
    if (identity.sameFile(onDisk_)) return false;
    if (identity.exists != onDisk_.exists) return true;
    // Touched or copied over with the same bytes: nothing was lost.
    const DiskState now = DiskState::of(bankPath());
    return now.digest != onDisk_.digest || now.digest.isEmpty();
}

void BankDocument::keepListAgainstDisk() {
    onDisk_ = DiskState::of(bankPath());
    reported_ = onDisk_;
    undoStack_->resetClean();
    // The list is the only copy now: it reaches the recovery file too.
    if (!readOnly_ && !bankFile_.isEmpty()) recoveryTimer_->start();
}

DocumentSave BankDocument::save(bool overwrite) {
    DocumentSave result;
    if (readOnly_) {
        result.status = DocumentSave::Status::ReadOnly;
        return result;
    }
    // The bank that could not be read at start stays as it is.
    const bool elsewhere = !unreadableBank_.isEmpty() && bankFile_ == unreadableBank_;
    if (!elsewhere && !overwrite && diskDiffers()) {
        result.status = DocumentSave::Status::ChangedOnDisk;
        return result;
    }
    const QString target = elsewhere ? ClaimFreeBankName(bankPath()) : bankPath();
    if (target.isEmpty()) {
        result.error = QStringLiteral("无法在文件夹“%1”中新建题库文件").arg(folder_);
        return result;
    }
    result = write(target, !elsewhere);
    if (!result.ok()) {
        if (elsewhere) QFile::remove(target);
        return result;
    }
    if (elsewhere) {
        result.elsewhere = true;
        bankFile_ = QFileInfo(bankFile_).isAbsolute() ? target : QDir(folder_).relativeFilePath(target);
        unreadableBank_.clear();
    }
    onDisk_ = written_;
    readsBank_ = true;  // the file is there now: reading it again reads it
    undoStack_->setClean();
    dropOwnRecovery();
    watch();
    emit saved();
    return result;
}

DocumentSave BankDocument::saveAs(const QString& path, bool evenIfOpenElsewhere) {
    DocumentSave result = write(path, true, evenIfOpenElsewhere);
    if (!result.ok()) return result;
    const QFileInfo info(path);
    setFolder(info.absolutePath());
    bankFile_ = info.fileName();
    unreadableBank_.clear();
    readOnly_ = false;
    readsBank_ = true;
    onDisk_ = written_;
    undoStack_->setClean();
    dropOwnRecovery();
    watch();
    emit saved();
    return result;
}

DocumentSave BankDocument::write(const QString& target, bool backUp, bool evenIfOpenElsewhere) {
    DocumentSave result;
    // What this document last read or wrote, and the bank it backed up
    // last, are known without reading them again.
    std::vector<KnownBankFile> known;
    if (!onDisk_.digest.isEmpty()) known.push_back(KnownFileOf(onDisk_));
    if (!backedUp_.digest.isEmpty()) known.push_back(KnownFileOf(backedUp_));
    ReplacePolicy policy;
    // The editor checked the lock when it opened the bank (or the author
    // chose 仍然打开); a save keeps going when the backup fails, and says so.
    policy.evenIfOpenElsewhere = evenIfOpenElsewhere;
    policy.backUp = backUp;
    policy.backupRequired = false;
    policy.known = known;
    const std::u16string unit = ToU16(unitDir_);
    const ReplaceResult replaced = ReplaceBank(ToU16(target), BankContent::Of(unit, questions().all()), policy);
    if (!replaced.backupError.empty()) result.backupError = QString::fromStdString(replaced.backupError);
    if (!replaced.keptAs.digest.empty()) {
        backedUp_ = DiskState{true, replaced.keptAs.device, replaced.keptAs.inode, replaced.keptAs.size,
                              replaced.keptAs.mtimeNs, QByteArray::fromStdString(replaced.keptAs.digest)};
    }
    written_ = {};
    if (!replaced.ok()) {
        result.status = replaced.status == ReplaceStatus::OpenElsewhere ? DocumentSave::Status::OpenElsewhere
                                                                        : DocumentSave::Status::Failed;
        result.holders = replaced.holders;
        result.error = QString::fromLocal8Bit(replaced.error);
        return result;
    }
    // What was written is known: only its identity was read back.
    written_ = DiskState{true,
                         replaced.written.device,
                         replaced.written.inode,
                         replaced.written.size,
                         replaced.written.mtimeNs,
                         QByteArray::fromStdString(replaced.written.digest)};
    // The new backup is a link of the bank as it was (or a copy, whose
    // identity is another: then nothing is known of it).
    if (!replaced.backup.empty()) backedUp_ = onDisk_;
    result.status = DocumentSave::Status::Saved;
    result.writtenTo = target;
    result.cutIds = replaced.cutIds;
    result.lossyIds = replaced.lossyIds;
    return result;
}

QString BankDocument::ClaimFreeBankName(const QString& path) {
    QString stem = path;
    if (stem.endsWith(QStringLiteral(".tiku"))) stem.chop(5);
    for (int n = 1; n <= 1000; ++n) {
        const QString candidate = QStringLiteral("%1-%2.tiku").arg(stem).arg(n);
        QFile file(candidate);
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) return candidate;
        const QFileInfo taken(candidate);
        if (!taken.exists() && !taken.isSymLink()) return {};  // the folder refuses
    }
    return {};
}

QString BankDocument::whyNoQuestionFits() const {
    // A file holds its header and at most 2999 questions: a 3000th would be
    // saved, and read back as a damaged bank without it.
    if (questions().full())
        return QStringLiteral("题库已满：一个题库最多%1道题，不能再添加。请删除不用的题，或者新建一个单元。")
            .arg(kMaxBankQuestions);
    if (questions().lastId() == std::numeric_limits<std::int32_t>::max())
        return QStringLiteral("题号已经用完：题库中已有最大的题号%1，不能再添加题目。请新建一个单元。")
            .arg(std::numeric_limits<std::int32_t>::max());
    return {};
}

bool BankDocument::addQuestion(const STR_TK& question) {
    if (!whyNoQuestionFits().isEmpty()) return false;
    // An id once handed out is not handed out again, also when the addition
    // is taken back.
    const std::int32_t id = *model_->takeNextId();
    const BankRow row{id, ToU16(bankFile_), ToU16(question.content), question.answer, ToU16(question.explanation),
                      ToU16(question.picture)};
    undoStack_->push(new AddRowCommand(*this, model_->rowCount(), StoredQuestionOf(row)));
    return true;
}

void BankDocument::deleteQuestion(int row) {
    if (row < 0 || row >= model_->rowCount()) return;
    undoStack_->push(new DeleteRowCommand(*this, row, model_->question(row)));
}

void BankDocument::deleteQuestions(std::vector<int> rows, const QString& text) {
    // From the last row up, so that each row still stands where it was.
    std::sort(rows.begin(), rows.end(), std::greater<>());
    undoStack_->beginMacro(text);
    for (int row : rows) deleteQuestion(row);
    undoStack_->endMacro();
}

void BankDocument::changeQuestion(int row, const STR_TK& question) {
    if (row < 0 || row >= model_->rowCount()) return;
    const StoredQuestion& before = model_->question(row);
    StoredQuestion after = before;
    // A field the author did not change keeps its stored bytes, also bytes
    // that don't decode; a changed one is encoded anew.
    const auto change = [&](std::string& field, int column, const QString& text, std::size_t capacity) {
        if (model_->text(row, column) == text) return;
        bool cut = false, lossy = false;
        field = EncodeField(ToU16(text), capacity, &cut, &lossy);
        after.cut |= cut;
        after.lossy |= lossy;
    };
    change(after.content, QuestionModel::Content, question.content, kContentCapacity);
    change(after.explanation, QuestionModel::Explanation, question.explanation, kExplanationCapacity);
    change(after.picture, QuestionModel::Picture, question.picture, kPictureCapacity);
    // An answer the bank can't hold reads as "A": unchanged while it still does.
    if (AnswerCodeOf(AnswerTextOf(before.answer)) != question.answer) after.answer = question.answer;
    if (after.content == before.content && after.explanation == before.explanation &&
        after.picture == before.picture && after.answer == before.answer)
        return;  // nothing to take back
    undoStack_->push(new EditRowCommand(*this, row, before, std::move(after)));
}

void BankDocument::insertQuestion(int row, const StoredQuestion& question) {
    row = std::min(row, model_->rowCount());
    model_->insertQuestion(row, question);
    emit questionInserted(row);
}

void BankDocument::removeQuestion(int row) {
    if (row < 0 || row >= model_->rowCount()) return;
    emit questionAboutToBeRemoved(row);
    model_->removeQuestion(row);
    emit questionRemoved(row);
}

void BankDocument::replaceQuestion(int row, const StoredQuestion& question) {
    if (row < 0 || row >= model_->rowCount()) return;
    model_->replaceQuestion(row, question);
}
