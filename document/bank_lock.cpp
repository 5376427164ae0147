/*
 * Puts the bank layer's lock functions behind Qt types, so that one object stands for one hold on
 * a bank. acquire() and takeOver() both give back the earlier hold first and set path_ only once
 * this process was added as a holder. release() reads path_ to learn whether there is a hold to
 * give back. Holders coming from the bank layer are all turned into a LockOwner by one conversion
 * before a message can name them.
 */
#include "document/bank_lock.h"

#include "bank/bank_lock.h"
#include "platform/qt_text.h"

#include <vector>

namespace {

LockOwner OwnerOf(const LockHolder& h) {
    return LockOwner{QString::fromStdString(h.user), QString::fromStdString(h.host), static_cast<qint64>(h.pid),
                     QDateTime::fromString(QString::fromStdString(h.since), Qt::ISODate)};
}

}  // namespace

QString BankLock::lockPathOf(const QString& bankPath) {
    return platform::ToQString(LockPathOf(platform::ToU16(bankPath)));
}

LockOwner BankLock::self() { return OwnerOf(SelfHolder()); }

bool BankLock::readOwner(const QString& lockPath, LockOwner& owner) {
    std::vector<LockHolder> holders;
    if (ReadLockFile(platform::ToU16(lockPath), holders) != LockFileState::Holders || holders.empty()) return false;
    // The one who opened it last is the one a message names.
    owner = OwnerOf(holders.back());
    return true;
}

BankLock::Result BankLock::acquire(const QString& bankPath) {
    release();
    bank_ = bankPath;
    std::vector<LockHolder> others;
    switch (AddLockHolder(platform::ToU16(bankPath), false, &others)) {
    case LockChange::Added:
        path_ = lockPathOf(bankPath);
        owner_ = self();
        return Result::Taken;
    case LockChange::HeldByOther:
        owner_ = OwnerOf(others.back());
        return Result::HeldByOther;
    case LockChange::NotPossible:
        break;
    }
    return Result::NotPossible;
}

bool BankLock::takeOver(const QString& bankPath) {
    release();
    bank_ = bankPath;
    if (AddLockHolder(platform::ToU16(bankPath), true, nullptr) != LockChange::Added) return false;
    path_ = lockPathOf(bankPath);
    owner_ = self();
    return true;
}

void BankLock::release() {
    // A refused acquire() leaves bank_ set but path_ empty, so this test is what stops the release
    // of a hold that was never added.
    if (!path_.isEmpty()) ReleaseLockHolder(platform::ToU16(bank_));
    path_.clear();
    bank_.clear();
}

QString LockOwner::who() const {
    return host.isEmpty() ? QStringLiteral("另一个题库编辑器")
                          : QStringLiteral("%1（电脑 %2，进程 %3）").arg(user, host).arg(pid);
}

QString LockOwner::sinceText() const {
    return since.isValid() ? since.toString(QStringLiteral("yyyy-MM-dd HH:mm")) : QStringLiteral("不久前");
}
