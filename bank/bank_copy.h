// Questions copied into another bank file: new ids in the target, their
// pictures copied into the target's unit folder (never over a picture
// there), the target saved with a backup. No Qt here.
#pragma once

#include "bank/bank_lock.h"
#include "bank/question_list.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The folder part of a bank's path ("" for a bank in the working directory).
std::u16string FolderOfBank(std::u16string_view bankPath);

// The bank file's name without its folder and without ".tiku".
std::u16string UnitNameOfBank(std::u16string_view bankPath);

enum class UnitFolderStatus {
    Ok,          // there (or made), inside the bank's folder
    Outside,     // its name, or a symbolic link on the way, leads out of the bank's folder: nothing made
    CannotMake,  // missing and can't be made, or can't be looked at
};

// The unit folder `unitDir` (as a bank stores it, "\" between names) of
// the bank folder `bankFolder` ("" is the working directory), made ready for
// pictures to be written into: with `makeMissing`, made when it is missing
// (`made` tells), and refused when it would lead a write outside the bank's
// folder. An empty `unitDir` is the bank's folder itself. Every writer of
// pictures into a unit folder asks this first.
UnitFolderStatus UnitFolderForWriting(std::u16string_view bankFolder, std::u16string_view unitDir, bool makeMissing,
                                      bool* made = nullptr, std::string* error = nullptr);

struct PictureCopy {
    bool ok = false;
    std::u16string stored;  // the picture path to store in the target ("unit\name.bmp")
    std::string error;      // why it was not copied
};

// Copies the picture `storedPath` names in `sourceFolder` (read only inside
// that folder) into `targetFolder`/`unitDir`, creating the unit folder when
// it is missing. A file of the same name there is never replaced: when it
// holds the same bytes it is used, else the copy takes the first free name
// "NAME_2.bmp", "NAME_3.bmp", ….
PictureCopy CopyPictureInto(std::u16string_view sourceFolder, std::u16string_view storedPath,
                            std::u16string_view targetFolder, std::u16string_view unitDir);

struct CopyResult {
    bool ok = false;
    std::string message;                 // why nothing was copied, for the author (Chinese)
    std::int32_t room = 0;               // questions the target can still take
    std::vector<std::int32_t> newIds;    // in the target, in the order given
    std::vector<std::int32_t> pictureNotCopied;  // new ids whose picture could not be copied (path kept)
    std::u16string backup;               // the target's backup made before the save
    std::vector<LockHolder> holders;     // another running editor had the target open: who
};

// Copies `questions` of the bank at `sourcePath` to the end of the bank at
// `targetPath`: each gets the target's next id and, as a new row there, the
// target's file name as its unit cell; its picture is copied into the
// target's unit folder (the header's, or one named after the target file
// when it names none). The target is backed up, then saved whole. Nothing
// is written when the target can't be read whole, or has no room for them
// all (the message says how many fit).
CopyResult CopyQuestionsToBank(std::u16string_view sourcePath, std::span<const StoredQuestion> questions,
                               std::u16string_view targetPath);
