#include "document/bank_document.h"

#include "bank/answer_codes.h"
#include "bank/bank_backups.h"
#include "document/list_commands.h"
#include "document/question_model.h"
#include "platform/qt_text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUndoStack>

#include <sys/stat.h>

#include <limits>

using platform::ToQString;
using platform::ToU16;

DiskState DiskState::of(const QString& path) {
    DiskState state;
    struct stat st {};
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &st) != 0) return state;
    state.exists = true;
    state.device = st.st_dev;
    state.inode = st.st_ino;
    state.size = st.st_size;
    state.mtimeNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    if (!S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) > kMaxBankFileSize) return state;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return state;
    const QByteArray bytes = file.readAll();
    // Tells one content from another, not an adversary's: Qt's own fast hash.
    const std::size_t hash = qHashBits(bytes.constData(), static_cast<std::size_t>(bytes.size()), 0x7469'6b75);
    state.digest = QByteArray::number(static_cast<qulonglong>(hash), 16) + ':' + QByteArray::number(bytes.size());
    return state;
}

BankDocument::BankDocument(const QString& folder, QObject* parent)
    : QObject(parent),
      folder_(folder.isEmpty() ? QDir::currentPath() : QDir(folder).absolutePath()),
      model_(new QuestionModel(this)),
      undoStack_(new QUndoStack(this)) {
    connect(undoStack_, &QUndoStack::cleanChanged, this, [this](bool clean) { emit modifiedChanged(!clean); });
}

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
    bankFile_ = selection.bankFile;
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
    if (!readsBank_) {
        result.status = OpenStatus::NewBank;
    } else {
        QuestionList questions;
        const LoadResult& loaded = result.loaded = LoadBankQuestions(ToU16(path), questions);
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
    onDisk_ = DiskState::of(path);
    // What was just read is what the file holds: nothing to save yet.
    undoStack_->clear();
    undoStack_->setClean();
    emit opened();
    return result;
}

bool BankDocument::diskDiffers() const {
    const DiskState now = DiskState::of(bankPath());
    if (!now.exists && !onDisk_.exists) return false;
    if (now.exists != onDisk_.exists) return true;
    if (now.device == onDisk_.device && now.inode == onDisk_.inode && now.size == onDisk_.size &&
        now.mtimeNs == onDisk_.mtimeNs)
        return false;
    // Touched or copied over with the same bytes: nothing was lost.
    return now.digest != onDisk_.digest || now.digest.isEmpty();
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
    onDisk_ = DiskState::of(bankPath());
    readsBank_ = true;  // the file is there now: reading it again reads it
    undoStack_->setClean();
    emit saved();
    return result;
}

DocumentSave BankDocument::saveAs(const QString& path) {
    DocumentSave result = write(path, true);
    if (!result.ok()) return result;
    const QFileInfo info(path);
    setFolder(info.absolutePath());
    bankFile_ = info.fileName();
    unreadableBank_.clear();
    readOnly_ = false;
    readsBank_ = true;
    onDisk_ = DiskState::of(bankPath());
    undoStack_->setClean();
    emit saved();
    return result;
}

DocumentSave BankDocument::write(const QString& target, bool backUp) {
    DocumentSave result;
    if (backUp) {
        const BackupResult backup = BackUpBank(ToU16(target));
        if (!backup.ok) result.backupError = QString::fromStdString(backup.error);
    }
    const SaveResult saved = SaveStoredQuestions(ToU16(target), ToU16(unitDir_), questions().all());
    if (!saved.ok) {
        result.status = DocumentSave::Status::Failed;
        result.error = QString::fromLocal8Bit(saved.error);
        return result;
    }
    result.status = DocumentSave::Status::Saved;
    result.writtenTo = target;
    result.cutIds = saved.cutIds;
    result.lossyIds = saved.lossyIds;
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
