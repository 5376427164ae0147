/*
 * Appends questions to a target bank held in memory, then replaces the target file in one save.
 * CopyQuestionsToBank loads the target first and gives up before touching the disk when it can't
 * be used or is too full. Each question then gets its id and unit cell, and its picture goes
 * through CopyPictureInto, which has UnitFolderForWriting check the destination folder before it
 * writes. Pictures reach the disk before the bank that names them, so a failed save can leave
 * picture files behind; a later try finds the same bytes there and uses them again.
 */
#include "bank/bank_copy.h"

#include "bank/bank_library.h"
#include "bank/bank_writer.h"
#include "platform/filesystem.h"
#include "platform/text_codec.h"

#include <sys/stat.h>

#include <string>

// Keeps the final slash, so a file name can be appended directly: "a/b.tiku" gives "a/".
std::u16string FolderOfBank(std::u16string_view bankPath) {
    const std::size_t slash = bankPath.rfind(u'/');
    return slash == std::u16string_view::npos ? std::u16string() : std::u16string(bankPath.substr(0, slash + 1));
}

std::u16string UnitNameOfBank(std::u16string_view bankPath) {
    const std::size_t slash = bankPath.rfind(u'/');
    std::u16string_view name = slash == std::u16string_view::npos ? bankPath : bankPath.substr(slash + 1);
    // The size must exceed 5, so a file called just ".tiku" keeps its name instead of giving an
    // empty one. The match is case-sensitive.
    if (name.size() > 5 && name.substr(name.size() - 5) == u".tiku") name.remove_suffix(5);
    return std::u16string(name);
}

namespace {

// Cuts at either separator, because stored picture paths use "\" while native ones use "/".
std::u16string FileNameOf(std::u16string_view path) {
    const std::size_t cut = path.find_last_of(u"\\/");
    return std::u16string(cut == std::u16string_view::npos ? path : path.substr(cut + 1));
}

// "name.bmp", "name_2.bmp", "name_3.bmp", …
std::u16string NumberedName(std::u16string_view name, int k) {
    if (k == 1) return std::u16string(name);
    const std::size_t dot = name.rfind(u'.');
    // Only the last dot starts the extension: "a.b.bmp" with k = 2 gives "a.b_2.bmp". A name
    // without a dot, or with its only dot in front, is all stem, so ".bmp" becomes ".bmp_2".
    const std::u16string_view stem = dot == std::u16string_view::npos || dot == 0 ? name : name.substr(0, dot);
    // Equal sizes mean there is no extension; this test also keeps substr from being called with
    // npos, which would throw.
    const std::u16string_view ext = stem.size() == name.size() ? std::u16string_view() : name.substr(dot);
    const std::string number = "_" + std::to_string(k);
    return std::u16string(stem) + std::u16string(number.begin(), number.end()) + std::u16string(ext);
}

}  // namespace

UnitFolderStatus UnitFolderForWriting(std::u16string_view bankFolder, std::u16string_view unitDir, bool makeMissing,
                                      bool* made, std::string* error) {
    // Cleared before the first return, so the caller never reads a stale value.
    if (made) *made = false;
    const std::u16string unit = platform::StoredPathToNative(unitDir);
    if (unit.empty()) return UnitFolderStatus::Ok;  // the bank's folder itself
    // This check sees only the unit name, not the bank's folder, so links below that folder are
    // left to `resolve`.
    if (!platform::StaysInsideWorkingDirectory(unit)) {
        if (error) *error = "unit folder outside the bank's folder";
        return UnitFolderStatus::Outside;
    }
    std::u16string real;
    // Both uses write to the same `real`; the stat at the end depends on the last call having been
    // the one for the whole unit path. Statuses other than Ok and Outside come back as CannotMake.
    auto resolve = [&](std::u16string_view relative) {
        switch (platform::ResolveInsideFolder(bankFolder, relative, real, error)) {
        case platform::ReadStatus::Ok: return UnitFolderStatus::Ok;
        case platform::ReadStatus::Outside:
            if (error) *error = "unit folder outside the bank's folder";
            return UnitFolderStatus::Outside;
        default: return UnitFolderStatus::CannotMake;
        }
    };
    const std::u16string path = PathInFolder(bankFolder, unit);
    if (!platform::FileExists(path)) {
        // A folder is made only where it stays inside: a link on the way
        // would lead the new folder out.
        const std::size_t slash = unit.rfind(u'/');
        // For "a/b" the parent "a" is resolved before "b" is made. A single name has no parent of
        // its own to check.
        if (slash != std::u16string::npos && slash > 0) {
            const UnitFolderStatus parent = resolve(std::u16string_view(unit).substr(0, slash));
            if (parent != UnitFolderStatus::Ok) return parent;
        }
        if (!makeMissing || !platform::MakeFolder(path)) {
            if (error) *error = "the unit folder can't be made";
            return UnitFolderStatus::CannotMake;
        }
        // Set before the final check, so it can be true even when the returned status isn't Ok.
        if (made) *made = true;
    }
    // Runs for a folder that was already there as well as for a new one: the last name may itself
    // be a link leading out.
    const UnitFolderStatus status = resolve(unit);
    struct stat st;
    // An ordinary file with the unit's name passes FileExists, so being a directory has to be
    // tested separately.
    if (status == UnitFolderStatus::Ok &&
        (stat(platform::NativePath(real).c_str(), &st) != 0 || !S_ISDIR(st.st_mode))) {
        if (error) *error = "the unit folder can't be made";
        return UnitFolderStatus::CannotMake;
    }
    return status;
}

PictureCopy CopyPictureInto(std::u16string_view sourceFolder, std::u16string_view storedPath,
                            std::u16string_view targetFolder, std::u16string_view unitDir) {
    PictureCopy copy;
    // A question without a picture counts as a success, with `stored` left empty.
    if (storedPath.empty()) {
        copy.ok = true;
        return copy;
    }
    std::string bytes;
    // The source is read before the target is prepared, so an unreadable picture creates no unit
    // folder.
    if (platform::ReadStoredPicture(sourceFolder, storedPath, bytes, &copy.error) != platform::ReadStatus::Ok)
        return copy;
    // A copy goes into a unit folder of its own, never loose into the bank's folder.
    if (unitDir.empty()) {
        copy.error = "unit folder outside the bank's folder";
        return copy;
    }
    if (UnitFolderForWriting(targetFolder, unitDir, true, nullptr, &copy.error) != UnitFolderStatus::Ok) return copy;
    const std::u16string unit = platform::StoredPathToNative(unitDir);
    const std::u16string name = FileNameOf(storedPath);
    for (int k = 1; k <= 10000; ++k) {
        const std::u16string candidate = NumberedName(name, k);
        // Two spellings of one file: `relative` uses the native form to reach it on disk, `stored`
        // keeps the bank's own form with "\".
        const std::u16string relative = unit + u"/" + candidate;
        const std::u16string stored = std::u16string(unitDir) + u"\\" + candidate;
        bool cut = false;
        // Encoded only to learn whether it fits; the result is dropped. It is tested for each
        // candidate because the suffix adds length: "p.bmp" may fit where "p_10.bmp" doesn't.
        // Testing before the write means no file is left that the bank can't name.
        EncodeField(stored, kPictureCapacity, &cut);
        if (cut) {
            copy.error = "the picture path is too long for the bank file";
            return copy;
        }
        const std::u16string path = PathInFolder(targetFolder, relative);
        if (platform::FileExists(path)) {
            std::string there;
            // Equal bytes end the search; a different or unreadable file moves it to the next
            // number. If "p.bmp" differs and "p_2.bmp" matches, "p_2.bmp" is stored and nothing is
            // written.
            if (platform::ReadPictureFile(targetFolder, relative, there) == platform::ReadStatus::Ok && there == bytes) {
                copy.ok = true;
                copy.stored = stored;
                return copy;
            }
            continue;  // never replaced
        }
        // A failed write ends the copy at once; other numbers aren't tried.
        if (!platform::WriteFileAtomically(path, bytes.data(), bytes.size(), &copy.error)) return copy;
        copy.ok = true;
        copy.stored = stored;
        return copy;
    }
    copy.error = "no free name for the picture";
    return copy;
}

CopyResult CopyQuestionsToBank(std::u16string_view sourcePath, std::span<const StoredQuestion> questions,
                               std::u16string_view targetPath) {
    CopyResult result;
    QuestionList target;
    const LoadResult loaded = LoadBankQuestions(targetPath, target);
    const std::string targetName = platform::ToUtf8(platform::DisplayName(UnitNameOfBank(targetPath)));
    if (loaded.status == LoadStatus::CannotOpen) {
        result.message = "无法打开题库“" + targetName + "”：" + loaded.error + "。没有复制题目。";
        return result;
    }
    // The save replaces the whole file with what was loaded, so going on with a partly read bank
    // would drop the rest.
    if (loaded.status == LoadStatus::Damaged) {
        result.message = "题库“" + targetName + "”已损坏，只能读出 " + std::to_string(loaded.count) +
                         " 道题。没有复制题目，请先修复它。";
        return result;
    }
    // With 2990 questions in the target, room is 2999 - 2990 = 9, so ten selected questions are
    // refused together. The value describes the target before the copy, also on success.
    result.room = kMaxBankQuestions - static_cast<std::int32_t>(target.size());
    if (result.room < static_cast<std::int32_t>(questions.size())) {
        result.message = "题库“" + targetName + "”最多存 " + std::to_string(kMaxBankQuestions) + " 道题，只能再放 " +
                         std::to_string(result.room) + " 道，选中了 " + std::to_string(questions.size()) +
                         " 道。没有复制题目，请少选一些。";
        return result;
    }

    const std::u16string sourceFolder = FolderOfBank(sourcePath);
    const std::u16string targetFolder = FolderOfBank(targetPath);
    // This name is used for the picture paths and again for the saved header, so the two agree.
    const std::u16string unitDir = loaded.unitDir.empty() ? UnitNameOfBank(targetPath) : loaded.unitDir;
    const std::size_t slash = targetPath.rfind(u'/');
    // Unlike UnitNameOfBank, this keeps the extension.
    const std::u16string fileName(slash == std::u16string_view::npos ? targetPath : targetPath.substr(slash + 1));
    const std::string unitCell = EncodeField(fileName, kUnitCapacity);
    for (const StoredQuestion& question : questions) {
        StoredQuestion copy = question;
        const std::optional<std::int32_t> id = target.takeNextId();
        if (!id) {
            result.message = "题库“" + targetName + "”的编号已用完。没有复制题目。";
            return result;
        }
        copy.id = *id;
        copy.unit = unitCell;
        if (!question.picture.empty()) {
            // The picture cell holds GBK bytes, decoded here for path work and encoded again
            // below. CopyPictureInto has already checked the length, so that encoding doesn't cut
            // the path.
            const PictureCopy picture =
                CopyPictureInto(sourceFolder, platform::FromGbk(question.picture), targetFolder, unitDir);
            if (picture.ok)
                copy.picture = EncodeField(picture.stored, kPictureCapacity);
            else
                result.pictureNotCopied.push_back(copy.id);
        }
        result.newIds.push_back(copy.id);
        target.append(std::move(copy));
    }

    // The caller holds the target's lock while it writes: any other editor
    // that has it open refuses the copy.
    ReplacePolicy policy;
    policy.backupWay = BackupWay::LinkBeforeRename;
    // `target` now holds the old questions followed by the new ones, and this call is what puts
    // them in the file.
    const ReplaceResult saved = ReplaceBank(targetPath, BankContent::Of(unitDir, target.all()), policy);
    if (!saved.ok()) {
        // The ids were given out only in memory; without a save they name no question in the
        // target.
        result.newIds.clear();
        result.holders = saved.holders;
        switch (saved.status) {
            case ReplaceStatus::OpenElsewhere:
                result.message = "题库“" + targetName + "”正由 " + DescribeHolders(saved.holders) +
                                 " 打开。没有复制题目，请等那边关闭它后再试。";
                break;
            case ReplaceStatus::BackupFailed:
                result.message = "没能先备份题库“" + targetName + "”：" + saved.error + "。没有复制题目。";
                break;
            default:
                result.message = "题库“" + targetName + "”没能保存：" + saved.error + "。没有复制题目。";
                break;
        }
        return result;
    }
    result.backup = saved.backup;
    result.ok = true;
    return result;
}
