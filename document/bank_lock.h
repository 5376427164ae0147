// The lock beside a bank (bank/bank_lock.h) as the windows use it: one
// BankLock is this editor's place among the bank's holders, given back when
// it ends; a second editor is told who has the bank open and since when.
#pragma once

#include <QDateTime>
#include <QString>

struct LockOwner {
    QString user;
    QString host;
    qint64 pid = 0;
    QDateTime since;

    // As the messages name them: who ("李老师（电脑 host，进程 42）", or
    // "另一个题库编辑器" when the lock names nobody) and since when.
    QString who() const;
    QString sinceText() const;
};

class BankLock {
public:
    enum class Result {
        Taken,          // the lock is ours now (a stale one was taken over)
        HeldByOther,    // another running editor holds it: owner() says who
        NotPossible,    // the folder takes no lock file (read-only): the bank opens without one
    };

    BankLock() = default;
    ~BankLock() { release(); }
    BankLock(const BankLock&) = delete;
    BankLock& operator=(const BankLock&) = delete;

    // The lock file of `bankPath`.
    static QString lockPathOf(const QString& bankPath);
    // This process as a lock names it.
    static LockOwner self();

    // Takes the lock of `bankPath` unless another editor that is still
    // running holds it. A lock of a process on this host that is gone is
    // taken over without a word.
    Result acquire(const QString& bankPath);
    // Takes the lock whoever holds it ("仍然打开").
    bool takeOver(const QString& bankPath);
    // Removes the lock file, if it still names this process.
    void release();
    // Lets go of this hold (another BankLock of this process holds the
    // same file now, so the file keeps naming this process).
    void forget() { release(); }

    bool held() const { return !path_.isEmpty(); }
    // The bank whose lock is held (empty when none).
    const QString& heldFor() const { return bank_; }
    const LockOwner& owner() const { return owner_; }

    // The holder a lock file names last; false when there is none, or the
    // file is no lock (never shown then).
    static bool readOwner(const QString& lockPath, LockOwner& owner);

private:
    QString path_;     // the lock file held, empty when none
    QString bank_;     // the bank it is for
    LockOwner owner_;  // who holds the lock asked for last
};
