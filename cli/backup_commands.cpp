/*
 * Turns the outcome of listing or restoring backups into text and an exit code; the work itself is
 * done by ListBackups and RestoreBackup. Results go to output.out, and notes, warnings and errors
 * to output.err. Having no backups is not a failure: a note is written and the code is still
 * kExitOk.
 */
#include "cli/backup_commands.h"

#include "bank/bank_backups.h"
#include "platform/filesystem.h"
#include "platform/text_codec.h"

namespace cli {

int BackupsCommand(std::u16string_view bankPath, CommandOutput& output) {
    const std::vector<BackupEntry> backups = ListBackups(bankPath);
    if (backups.empty())
        output.err += "tiku: no backups of " + platform::NativePath(bankPath) + " in " +
                      platform::NativePath(BackupFolderOf(bankPath)) + "\n";
    for (const BackupEntry& b : backups)
        output.out += b.name + "\t" + (b.damaged ? "?" : std::to_string(b.questions)) + "\n";
    return kExitOk;
}

int RestoreCommand(std::u16string_view bankPath, std::string_view version, bool force, CommandOutput& output) {
    // --force also restores while an editor has the bank open.
    const BackupResult restored = RestoreBackup(bankPath, version, std::time(nullptr), force, force);
    // Looked at before ok, so that a bank held by an editor gets its own text and exit code.
    if (restored.openElsewhere) {
        output.err += OpenElsewhereText(bankPath, restored.holders);
        return kExitOpenElsewhere;
    }
    if (!restored.ok) {
        output.err += "tiku: " + platform::NativePath(bankPath) + " was not restored: " + restored.error + "\n";
        // The hint is only for a damaged backup tried without --force; after a forced try that
        // failed it would be no help.
        if (restored.damaged && !force)
            output.err += "tiku: restore --force brings it back all the same, with only those questions\n";
        return kExitFailed;
    }
    if (restored.damaged)
        output.err += "tiku: warning: " + std::string(version) + " is damaged: the bank now holds only the " +
                      std::to_string(restored.readable) + " questions that could be read from it\n";
    output.out += "restored " + platform::NativePath(bankPath) + " from " + std::string(version) + "\n";
    if (!restored.made.empty())
        output.out += "the bank as it was is kept in " + platform::NativePath(restored.made) + "\n";
    return kExitOk;
}

}  // namespace cli
