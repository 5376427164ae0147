// Recovery files: an editor's unsaved list, kept beside the bank's backups
// (`.tiku-backups/NAME/`) so that a crash loses nothing. Each editor writes
// its own, named after its host, process and the process's start
// ("recovery-HOST-PID-START.tiku"); a start offers those whose editor is
// gone, never one of an editor still running. The file's header names the
// bank it belongs to, so that one copied from another bank is not taken
// for this bank's. Written as backups are written: only in the real backup
// folder, never through a link. No Qt here.
#pragma once

#include "bank/question_list.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct RecoveryFile {
    std::string name;         // file name in the backup folder
    std::u16string path;
    std::string host;         // empty for a file of an older editor ("recovery.tiku")
    std::int64_t pid = 0;
    std::int64_t started = 0; // the process's start, as the system counts it
    std::int64_t mtimeNs = 0;
    bool live = false;        // its editor still runs (or runs on another host)
    bool mine = false;        // this process wrote it
};

// This process's recovery file name.
std::string OwnRecoveryName();

// The recovery files of `bankPath` (regular files of the real backup folder), newest first.
std::vector<RecoveryFile> ListRecoveryFiles(std::u16string_view bankPath);

// Writes this process's recovery file of `bankPath`. The folder is made
// when missing; a link anywhere on the way gets nothing.
bool WriteRecoveryFile(std::u16string_view bankPath, std::u16string_view unitDir,
                       std::span<const StoredQuestion> questions, std::string* error = nullptr);

// Reads a recovery file. `belongs` tells whether its header names this
// bank (a file of an older editor names none: it belongs when it shares a
// question id with `current`, or when `current` is empty).
LoadResult ReadRecoveryFile(std::u16string_view bankPath, const RecoveryFile& file, QuestionList& list,
                            const QuestionList& current, bool& belongs);

// Removes a recovery file of the real backup folder (nothing through a link).
void RemoveRecoveryFile(std::u16string_view bankPath, const std::string& name);

// Renames a gone editor's recovery file to this process's (its changes are
// this editor's unsaved ones now).
bool AdoptRecoveryFile(std::u16string_view bankPath, const std::string& name);
