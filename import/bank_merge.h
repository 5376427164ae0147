// Banks merged into one: the first bank's questions keep their ids, the
// others' are numbered after them, every picture is copied into the
// output's unit folder; optionally a question the same as or similar to one
// already taken is left out. No Qt here.
#pragma once

#include "bank/bank_lock.h"
#include "bank/question_list.h"
#include "import/duplicates.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// A question of a later bank that was left out as a duplicate.
struct MergeSkipped {
    std::size_t bank = 0;       // position in the list of banks
    std::int32_t id = 0;        // its id there
    std::size_t takenBank = 0;  // the question taken that it repeats
    std::int32_t takenId = 0;   // its id in its own bank
    DuplicateKind kind = DuplicateKind::Same;
    double similarity = 1;
};

struct MergeResult {
    bool ok = false;
    std::string error;                        // why nothing was written
    std::size_t unreadable = SIZE_MAX;        // the bank that could not be opened, if that was why
    std::vector<std::size_t> damaged;         // banks read only in part (what could be read was merged)
    std::int32_t written = 0;                 // questions in the output
    std::size_t taken = 0;                    // questions the merge takes (also when they don't fit)
    std::vector<MergeSkipped> skipped;
    std::vector<std::int32_t> pictureNotCopied;  // output ids whose picture could not be copied
    std::vector<std::int32_t> cutIds;         // output ids whose text was cut
    bool openElsewhere = false;               // another running editor has the output open: `holders`
    std::vector<LockHolder> holders;
};

// Merges `banks` into `outPath`. The output's unit folder is named after
// its file ("OUT" for OUT.tiku), beside it. The output, when it exists, is
// backed up before it is replaced. Nothing is written when a bank can't be
// opened or the questions don't fit in one bank, nor when another running
// editor has the output open (unless `evenIfOpenElsewhere`).
MergeResult MergeBanks(std::span<const std::u16string> banks, std::u16string_view outPath, bool skipDuplicates,
                       bool evenIfOpenElsewhere = false);

// What MergeBanks would do, without writing anything: the banks read, the
// questions taken and those left out (ok when they fit in one bank).
MergeResult ReviewMerge(std::span<const std::u16string> banks, bool skipDuplicates);
