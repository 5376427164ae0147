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
        output.out += b.name + "\t" + (b.questions < 0 ? "?" : std::to_string(b.questions)) + "\n";
    return kExitOk;
}

int RestoreCommand(std::u16string_view bankPath, std::string_view version, CommandOutput& output) {
    const BackupResult restored = RestoreBackup(bankPath, version);
    if (!restored.ok) {
        output.err += "tiku: " + platform::NativePath(bankPath) + " was not restored: " + restored.error + "\n";
        return kExitFailed;
    }
    output.out += "restored " + platform::NativePath(bankPath) + " from " + std::string(version) + "\n";
    if (!restored.made.empty())
        output.out += "the bank as it was is kept in " + platform::NativePath(restored.made) + "\n";
    return kExitOk;
}

}  // namespace cli
