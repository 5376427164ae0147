#include "bank/bank_library.h"

#include "platform/filesystem.h"
#include "platform/text_codec.h"

#include <sys/stat.h>

#include <algorithm>
#include <memory>

std::u16string PathInFolder(std::u16string_view folder, std::u16string_view name) {
    if (folder.empty() || folder == u".") return std::u16string(name);
    std::u16string path(folder);
    if (path.back() != u'/') path += u'/';
    path += name;
    return path;
}

std::vector<LibraryBank> ListLibrary(std::u16string_view folder) {
    std::vector<std::u16string> names = platform::ListBankFiles(folder.empty() ? u"." : folder);
    std::sort(names.begin(), names.end());
    std::vector<LibraryBank> banks;
    banks.reserve(names.size());
    for (std::u16string& name : names) {
        LibraryBank bank;
        bank.path = PathInFolder(folder, name);
        bank.name = std::move(name);
        struct stat st;
        if (stat(platform::NativePath(bank.path).c_str(), &st) == 0) {
            if (S_ISDIR(st.st_mode)) continue;
            bank.savedSeconds = static_cast<std::int64_t>(st.st_mtim.tv_sec);
        }
        const LoadResult probed = ProbeBankFile(bank.path);
        bank.unitDir = probed.unitDir;
        bank.questions = probed.count;
        bank.status = probed.status;
        bank.readStatus = probed.readStatus;
        bank.error = probed.error;
        banks.push_back(std::move(bank));
    }
    return banks;
}

// ---- finding text ----------------------------------------------------------

char16_t FoldCase(char16_t c) {
    if (c < 0x80) return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 0x20) : c;
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return static_cast<char16_t>(c + 0x20);
    if (c >= 0x100 && c <= 0x17F) {
        // Latin Extended-A pairs: upper case first, but 0x139..0x148 and 0x179..0x17E start one later.
        const bool oddUpper = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
        if (c == 0x130 || c == 0x131 || c == 0x138 || c == 0x149 || c == 0x17F) return c;
        if (oddUpper ? (c % 2 == 1) : (c % 2 == 0)) return static_cast<char16_t>(c + 1);
        return c;
    }
    if (c >= 0x391 && c <= 0x3A9 && c != 0x3A2) return static_cast<char16_t>(c + 0x20);
    if (c >= 0x410 && c <= 0x42F) return static_cast<char16_t>(c + 0x20);
    if (c >= 0x400 && c <= 0x40F) return static_cast<char16_t>(c + 0x50);
    if (c >= 0x2160 && c <= 0x216F) return static_cast<char16_t>(c + 0x10);  // Roman numerals
    if (c >= 0x24B6 && c <= 0x24CF) return static_cast<char16_t>(c + 0x1A);  // circled letters
    if (c >= 0xFF21 && c <= 0xFF3A) return static_cast<char16_t>(c + 0x20);  // full-width Latin
    return c;
}

std::u16string FoldCase(std::u16string_view text) {
    std::u16string folded(text);
    for (char16_t& c : folded) c = FoldCase(c);
    return folded;
}

namespace {

// Folds `text` in place and finds `needle` in it.
std::size_t FindInFolded(std::u16string& text, std::u16string_view needle) {
    for (char16_t& c : text) c = FoldCase(c);
    return std::u16string_view(text).find(needle);
}

}  // namespace

std::size_t FindFolded(std::u16string_view text, std::u16string_view foldedNeedle) {
    std::u16string folded(text);
    return FindInFolded(folded, foldedNeedle);
}

void FindInBanks(std::span<const std::u16string> paths, std::u16string_view text,
                 const std::function<bool(const BankFinds&)>& bank) {
    const std::u16string needle = FoldCase(text);
    std::u16string scratch;
    for (const std::u16string& path : paths) {
        BankFinds finds;
        finds.path = path;
        if (!needle.empty()) {
            TK_RECORD header;
            const LoadResult loaded = ReadBankFile(path, header, [&](std::span<const TK_RECORD> records) {
                for (const TK_RECORD& r : records) {
                    FoundQuestion found;
                    std::size_t at = std::u16string::npos;
                    // The id as the list shows it.
                    const std::string id = std::to_string(r.id);
                    scratch.assign(id.begin(), id.end());
                    if ((at = scratch.find(needle)) != std::u16string::npos) {
                        found.field = FoundIn::Id;
                    } else {
                        scratch.clear();
                        platform::AppendFromGbk(FieldBytes(r.content), scratch);
                        if ((at = FindInFolded(scratch, needle)) != std::u16string::npos) {
                            found.field = FoundIn::Content;
                        } else {
                            scratch.clear();
                            platform::AppendFromGbk(FieldBytes(r.explanation), scratch);
                            if ((at = FindInFolded(scratch, needle)) != std::u16string::npos)
                                found.field = FoundIn::Explanation;
                        }
                    }
                    if (at == std::u16string::npos) continue;
                    found.id = r.id;
                    found.position = at;
                    found.length = needle.size();
                    found.line = FieldText(r.content);
                    for (char16_t& c : found.line)
                        if (c == u'\r' || c == u'\n') c = u' ';
                    finds.found.push_back(std::move(found));
                }
            });
            finds.status = loaded.status;
            finds.error = loaded.error;
        } else {
            finds.status = ProbeBankFile(path).status;
        }
        if (!bank(finds)) return;
    }
}

void FindInLibrary(std::u16string_view folder, std::u16string_view text,
                   const std::function<bool(const BankFinds&)>& bank) {
    // Named only: each bank is opened once, by the search itself.
    std::vector<std::u16string> paths = platform::ListBankFiles(folder.empty() ? u"." : folder);
    std::sort(paths.begin(), paths.end());
    for (std::u16string& path : paths) path = PathInFolder(folder, path);
    FindInBanks(paths, text, bank);
}
