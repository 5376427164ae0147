// The mark editors leave beside a bank they have open: a small hidden file
// ".NAME.lock" in the bank's folder. It names every editor that has the
// bank open, four lines each (user, host, process, when it opened the
// bank), so that the next one can say who has it and since when, and the
// command line can refuse to replace it under them. An editor that quits
// takes only its own lines out; the file goes with the last one. No Qt here.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct LockHolder {
    std::string user;   // UTF-8
    std::string host;
    std::int64_t pid = 0;
    std::string since;  // local time, "2024-05-01T08:30:00"
};

// The lock file of `bankPath` (".NAME.lock" beside it).
std::u16string LockPathOf(std::u16string_view bankPath);

// This process as a lock names it, with `since` now.
LockHolder SelfHolder();
bool IsSelf(const LockHolder& holder);

// The lines a lock file holds for `holders`, and the holders read back from
// them; false when the text is not a lock (every block of four lines must
// name a user, a host, a process number and a time), so that a file that
// only looks like one (a link to a foreign file) is never shown.
std::string LockText(const std::vector<LockHolder>& holders);
bool ParseLockText(std::string_view text, std::vector<LockHolder>& holders);

enum class LockFileState {
    None,     // no lock file
    Holders,  // a lock that parses: `holders`
    Unknown,  // something is there that is no lock this program wrote (or can't be read)
};
// Reads a lock file: only a small regular file, never through a link.
LockFileState ReadLockFile(std::u16string_view lockPath, std::vector<LockHolder>& holders);

// True when the holder is a process of this host that no longer runs.
bool HolderGone(const LockHolder& holder);

// The editors other than this process that have `bankPath` open now (a lock
// that can't be read counts as one unnamed holder).
std::vector<LockHolder> OtherHolders(std::u16string_view bankPath);

enum class LockChange {
    Added,        // this process is among the holders
    HeldByOther,  // another live editor has it: `others` says who (nothing changed)
    NotPossible,  // the folder takes no lock file
};
// Adds this process to the holders of `bankPath`; with `evenIfHeld`, also
// while others hold it ("仍然打开"). Holders that are gone are dropped.
// Within one process the lock is counted: each Added needs one Release.
LockChange AddLockHolder(std::u16string_view bankPath, bool evenIfHeld, std::vector<LockHolder>* others);
// Takes this process's lines out when its last count goes; removes the file
// when nobody is left in it.
void ReleaseLockHolder(std::u16string_view bankPath);

// The holders as messages name them: "李老师（电脑 host，进程 42），自 2024-05-01 08:30 起".
std::string DescribeHolders(const std::vector<LockHolder>& holders);
