#include "document/bank_lock.h"

#include "platform/filesystem.h"
#include "platform/qt_text.h"

#include <QSysInfo>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <string>

namespace {

// File names may hold bytes that are not UTF-8 (kept as U+DC80..U+DCFF):
// the lock file is named and opened through the platform's own bytes.
std::string Native(const QString& path) { return platform::NativePath(platform::ToU16(path)); }

bool Exists(const QString& path) {
    struct stat st {};
    return ::lstat(Native(path).c_str(), &st) == 0;
}

void Remove(const QString& path) { ::unlink(Native(path).c_str()); }

// Writes `bytes` into a file that must not exist yet (O_EXCL), or replaces
// the file through a temporary one renamed over it.
bool WriteFile(const QString& path, const QByteArray& bytes, bool replace) {
    const std::string target = Native(path);
    const std::string name = replace ? target + ".tmp-" + std::to_string(::getpid()) : target;
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    const bool written = ::write(fd, bytes.constData(), static_cast<std::size_t>(bytes.size())) == bytes.size();
    ::close(fd);
    if (written && (!replace || ::rename(name.c_str(), target.c_str()) == 0)) return true;
    ::unlink(name.c_str());
    return false;
}

QString UserName() {
    if (const passwd* entry = ::getpwuid(::geteuid()); entry && entry->pw_name) return QString::fromLocal8Bit(entry->pw_name);
    return QString::fromLocal8Bit(qgetenv("USER"));
}

bool SameOwner(const LockOwner& a, const LockOwner& b) { return a.host == b.host && a.pid == b.pid; }

// A process of this host that no longer runs. EPERM: it runs as someone else.
bool ProcessGone(qint64 pid) { return pid <= 0 || (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH); }

QByteArray LockText(const LockOwner& owner) {
    return (owner.user + QLatin1Char('\n') + owner.host + QLatin1Char('\n') + QString::number(owner.pid) +
            QLatin1Char('\n') + owner.since.toString(Qt::ISODate) + QLatin1Char('\n'))
        .toUtf8();
}

}  // namespace

QString BankLock::lockPathOf(const QString& bankPath) {
    const qsizetype slash = bankPath.lastIndexOf(QLatin1Char('/'));
    const QString folder = slash < 0 ? QStringLiteral(".") : bankPath.left(slash);
    return folder + QStringLiteral("/.") + bankPath.mid(slash + 1) + QStringLiteral(".lock");
}

LockOwner BankLock::self() {
    static const QDateTime started = QDateTime::currentDateTime();
    return LockOwner{UserName(), QSysInfo::machineHostName(), static_cast<qint64>(::getpid()), started};
}

bool BankLock::readOwner(const QString& lockPath, LockOwner& owner) {
    const int fd = ::open(Native(lockPath).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    char buffer[4096];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
    if (n <= 0) return false;
    const QStringList lines = QString::fromUtf8(buffer, n).split(QLatin1Char('\n'));
    if (lines.size() < 4) return false;
    owner.user = lines[0];
    owner.host = lines[1];
    owner.pid = lines[2].toLongLong();
    owner.since = QDateTime::fromString(lines[3], Qt::ISODate);
    return true;
}

bool BankLock::write(const QString& lockPath, bool replace) {
    LockOwner me = self();
    me.since = QDateTime::currentDateTime();
    // Created only if it is not there (unless replaced on purpose): of two
    // editors opening at once, one gets it.
    if (!WriteFile(lockPath, LockText(me), replace)) return false;
    path_ = lockPath;
    owner_ = me;
    return true;
}

BankLock::Result BankLock::acquire(const QString& bankPath) {
    release();
    bank_ = bankPath;
    const QString lockPath = lockPathOf(bankPath);
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (write(lockPath, false)) return Result::Taken;
        LockOwner other;
        if (!Exists(lockPath)) return Result::NotPossible;  // the folder refuses
        if (!readOwner(lockPath, other)) {
            // Being written this moment, or not ours to read: held.
            owner_ = other;
            return Result::HeldByOther;
        }
        const LockOwner me = self();
        const bool stale = other.host == me.host && (other.pid == me.pid || ProcessGone(other.pid));
        if (!stale) {
            owner_ = other;
            return Result::HeldByOther;
        }
        Remove(lockPath);  // left by a process that is gone
    }
    return Result::NotPossible;
}

bool BankLock::takeOver(const QString& bankPath) {
    release();
    bank_ = bankPath;
    return write(lockPathOf(bankPath), true);
}

void BankLock::release() {
    if (path_.isEmpty()) return;
    LockOwner named;
    if (readOwner(path_, named) && SameOwner(named, owner_)) Remove(path_);
    path_.clear();
    bank_.clear();
}

QString LockOwner::who() const {
    return user.isEmpty() ? QStringLiteral("另一个题库编辑器")
                          : QStringLiteral("%1（电脑 %2，进程 %3）").arg(user, host).arg(pid);
}

QString LockOwner::sinceText() const {
    return since.isValid() ? since.toString(QStringLiteral("yyyy-MM-dd HH:mm")) : QStringLiteral("不久前");
}
