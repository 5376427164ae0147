// The one way a bank file is replaced: ReplaceBank checks who has the bank
// open, keeps the bank as it was among its backups, writes the new file
// atomically and tells what was written (its identity and digest). Every
// program path that writes a bank goes through it: the editor's save and
// save-as, the import, copy and move, merge, rewrite and restore.
// Recovery files (bank/bank_recovery.h) are the editor's own; no writer
// here touches them. No Qt here.
#pragma once

#include "bank/bank_backups.h"
#include "bank/bank_file.h"
#include "bank/bank_lock.h"
#include "bank/question_list.h"

#include <cstdint>
#include <ctime>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// A digest of a bank's bytes, hashed a record's size at a time, each piece
// into the next, so that a save digests each record as it makes it and a
// file is digested as it is read. Tells one content from another, not an
// adversary's.
class BankDigest {
public:
    // The next piece: kRecordSize bytes, or fewer for a file's last one.
    void add(std::string_view piece);
    std::string text() const;

private:
    std::uint64_t hash_ = 0x7469'6b75'6261'6e6bull;
    std::int64_t total_ = 0;
};

// The digest of the file at `path` from `offset` to `size`, added to
// `digest`; false when it can't be read.
bool DigestFileFrom(std::u16string_view path, std::uint64_t offset, std::uint64_t size, BankDigest& digest);

// What is written: the questions the editor holds, a record image made by
// the import (records[0 .. count + 1]), or a file's bytes as they are (a
// backup brought back).
struct BankContent {
    std::u16string_view unitDir;
    std::span<const StoredQuestion> questions;
    const TK_RECORD* records = nullptr;
    std::int32_t count = 0;
    std::string_view bytes;
    bool rawBytes = false;

    static BankContent Of(std::u16string_view unitDir, std::span<const StoredQuestion> questions) {
        BankContent c;
        c.unitDir = unitDir;
        c.questions = questions;
        return c;
    }
    static BankContent OfRecords(const TK_RECORD* records, std::int32_t count) {
        BankContent c;
        c.records = records;
        c.count = count;
        return c;
    }
    static BankContent OfBytes(std::string_view bytes) {
        BankContent c;
        c.bytes = bytes;
        c.rawBytes = true;
        return c;
    }
};

struct ReplacePolicy {
    // Write also while another editor has the bank open (the author said
    // so, or the caller is that editor and checked when it opened the bank).
    bool evenIfOpenElsewhere = false;
    bool backUp = true;
    // A failed backup stops the write (the editor's save goes on, and says so).
    bool backupRequired = true;
    BackupWay backupWay = BackupWay::LinkBeforeRename;
    // The path itself a symbolic link: refused, never written through.
    bool refuseLink = false;
    // Files whose bytes the caller knows (spares reading them for the backup).
    std::span<const KnownBankFile> known;
    std::time_t now = 0;  // the backup's time; 0: now
};

enum class ReplaceStatus {
    Written,
    OpenElsewhere,  // another running editor has it open: `holders`; nothing written
    IsLink,         // the path is a symbolic link and the policy refuses it; nothing written
    BackupFailed,   // the backup was required and failed: nothing written
    Failed,         // the write failed: the old file is as it was
};

struct ReplaceResult {
    ReplaceStatus status = ReplaceStatus::Failed;
    std::string error;
    std::vector<LockHolder> holders;  // OpenElsewhere: who has it open
    std::u16string backup;            // the backup made (empty when none was needed)
    std::string backupError;          // the backup failed and the write went on
    KnownBankFile keptAs;             // the backup that already held the bank's bytes, when known
    KnownBankFile written;            // the file written: identity and digest
    std::vector<std::int32_t> cutIds;
    std::vector<std::int32_t> lossyIds;
    bool ok() const { return status == ReplaceStatus::Written; }
};

// Lock check → backup → atomic write → digest of what was written.
ReplaceResult ReplaceBank(std::u16string_view path, const BankContent& content, const ReplacePolicy& policy);
