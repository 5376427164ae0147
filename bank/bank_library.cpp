/*
 * Lists the banks of a folder and searches them for a text. Names come from
 * platform::ListBankFiles, are sorted and then joined to the folder with PathInFolder. A search
 * folds its text once, works out whether the text's GBK bytes can serve as a quick filter, then
 * runs each bank's records through ReadBankFile and hands one BankFinds per path to the callback.
 * Needle and field text must go through the same FoldCase, or matches are missed.
 */
#include "bank/bank_library.h"

#include "platform/filesystem.h"
#include "platform/text_codec.h"

#include <sys/stat.h>

#include <algorithm>
#include <memory>

std::u16string PathInFolder(std::u16string_view folder, std::u16string_view name) {
    // Both spellings of the working directory give the bare name, with no "./" in front.
    if (folder.empty() || folder == u".") return std::u16string(name);
    std::u16string path(folder);
    if (path.back() != u'/') path += u'/';
    path += name;
    return path;
}

std::vector<LibraryBank> ListLibrary(std::u16string_view folder) {
    std::vector<std::u16string> names = platform::ListBankFiles(folder.empty() ? u"." : folder);
    // Sorted by UTF-16 unit, not by language rules. LibraryBankPaths sorts the same way, so both
    // give one order.
    std::sort(names.begin(), names.end());
    std::vector<LibraryBank> banks;
    banks.reserve(names.size());
    for (std::u16string& name : names) {
        LibraryBank bank;
        bank.path = PathInFolder(folder, name);
        // Must come after PathInFolder has read `name`: the move leaves it unspecified.
        bank.name = std::move(name);
        const LoadResult probed = ProbeBankFile(bank.path);
        struct stat st;
        // stat follows links, so a link to a folder is skipped as well. It is asked only after a
        // failed open, which spares readable banks the extra call.
        if (probed.status == LoadStatus::CannotOpen && stat(platform::NativePath(bank.path).c_str(), &st) == 0 &&
            S_ISDIR(st.st_mode))
            continue;
        bank.savedSeconds = probed.savedSeconds;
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
    // 0xD7 is the multiplication sign, standing among the capitals without a small form.
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return static_cast<char16_t>(c + 0x20);
    if (c >= 0x100 && c <= 0x17F) {
        // Latin Extended-A pairs: upper case first, but 0x139..0x148 and 0x179..0x17E start one later.
        const bool oddUpper = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
        // None of these forms a pair with the code after it, so the even/odd rule below must not
        // reach them.
        if (c == 0x130 || c == 0x131 || c == 0x138 || c == 0x149 || c == 0x17F) return c;
        // 0x100 is even and folds to 0x101; 0x139 is odd and in a shifted run, so it folds to
        // 0x13A, which itself stays.
        if (oddUpper ? (c % 2 == 1) : (c % 2 == 0)) return static_cast<char16_t>(c + 1);
        return c;
    }
    // 0x3A2 is unassigned; without the test it would turn into the final sigma, 0x3C2.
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
    // One unit becomes one unit, so positions and lengths in folded text also hold in the
    // original.
    for (char16_t& c : folded) c = FoldCase(c);
    return folded;
}

namespace {

// Folds `text` in place and finds `needle` in it.
std::size_t FindInFolded(std::u16string& text, std::u16string_view needle) {
    for (char16_t& c : text) c = FoldCase(c);
    return std::u16string_view(text).find(needle);
}

// True when `c` is the folded form of some other character.
bool IsFoldTarget(char16_t c) {
    // These are the distances FoldCase adds, tried backwards: 'a' (0x61) less 0x20 is 'A', which
    // folds to 'a', so true. A new distance in FoldCase must be added here too, or the byte filter
    // would pass over fields holding the other case.
    for (int offset : {0x20, 0x50, 0x10, 0x1A, 1})
        if (c >= offset && FoldCase(static_cast<char16_t>(c - offset)) == c) return true;
    return false;
}

// The characters that more than one GBK byte sequence decodes to.
const std::vector<bool>& DecodedFromSeveral() {
    // Built on the first call only and shared afterwards; it decodes every one-byte and two-byte
    // candidate once.
    static const std::vector<bool> several = [] {
        std::vector<bool> seen(0x10000, false);
        std::vector<bool> twice(0x10000, false);
        // ASCII bytes stand for themselves, so any other sequence giving an ASCII character
        // already counts as a second form.
        for (int c = 0; c < 0x80; ++c) seen[static_cast<std::size_t>(c)] = true;
        auto count = [&](std::string_view bytes) {
            const std::u16string c = platform::FromGbk(bytes);
            // A result of several characters, or none, says nothing about the forms of a single
            // one.
            if (c.size() != 1) return;
            const std::size_t k = c[0];
            if (seen[k]) twice[k] = true;
            seen[k] = true;
        };
        for (int single = 0x80; single <= 0xFF; ++single) {
            const char byte = static_cast<char>(single);
            count(std::string_view(&byte, 1));
        }
        char pair[2];
        for (int lead = 0x81; lead <= 0xFE; ++lead)
            for (int trail = 0x40; trail <= 0xFE; ++trail) {
                pair[0] = static_cast<char>(lead);
                pair[1] = static_cast<char>(trail);
                count(std::string_view(pair, 2));
            }
        return twice;
    }();
    return several;
}

// The GBK bytes a field must hold for `folded` to be found in it, when that
// is so: every character of the text has no other case and one GBK form.
// Fields without those bytes are passed over undecoded. Empty otherwise.
std::string BytesToLookFor(std::u16string_view folded) {
    const std::vector<bool>& several = DecodedFromSeveral();
    // One unsuitable character gives up the filter for the whole text: "a1" returns empty because
    // 'a' may stand in the field as 'A'.
    for (char16_t c : folded)
        if (IsFoldTarget(c) || several[c] || c == u'\uFFFD') return {};
    bool lossy = false;
    // Two bytes for each unit is enough room for any GBK text.
    std::string gbk(folded.size() * 2, '\0');
    gbk.resize(platform::EncodeGbkBounded(folded, gbk.data(), gbk.size(), nullptr, &lossy));
    return lossy ? std::string() : gbk;
}

}  // namespace

std::size_t FindFolded(std::u16string_view text, std::u16string_view foldedNeedle) {
    std::u16string folded(text);
    return FindInFolded(folded, foldedNeedle);
}

void FindInBanks(std::span<const std::u16string> paths, std::u16string_view text,
                 const std::function<bool(const BankFinds&)>& bank) {
    const std::u16string needle = FoldCase(text);
    const std::string bytes = needle.empty() ? std::string() : BytesToLookFor(needle);
    // Where `needle` stands in a field, decoded only when its bytes are there.
    std::u16string scratch;
    auto findIn = [&](std::string_view field) {
        // Only a miss is final. The bytes may also match across two characters, from the trail
        // byte of one into the lead byte of the next, so a hit is still decoded and compared.
        if (!bytes.empty() && field.find(bytes) == std::string_view::npos) return std::u16string::npos;
        scratch.clear();
        platform::AppendFromGbk(field, scratch);
        return FindInFolded(scratch, needle);
    };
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
                    // The first field that matches wins, so a question is listed at most once per
                    // bank. Needle "12" finds id 312 at position 1.
                    if ((at = scratch.find(needle)) != std::u16string::npos) {
                        found.field = FoundIn::Id;
                    } else if ((at = findIn(FieldBytes(r.content))) != std::u16string::npos) {
                        found.field = FoundIn::Content;
                    } else if ((at = findIn(FieldBytes(r.explanation))) != std::u16string::npos) {
                        found.field = FoundIn::Explanation;
                    }
                    if (at == std::u16string::npos) continue;
                    found.id = r.id;
                    found.position = at;
                    found.length = needle.size();
                    // Each line break character is replaced by one blank, "\r\n" by two, so a
                    // position found in the content stays right in `line`.
                    found.line = FieldText(r.content);
                    for (char16_t& c : found.line)
                        if (c == u'\r' || c == u'\n') c = u' ';
                    finds.found.push_back(std::move(found));
                }
            });
            finds.status = loaded.status;
            finds.error = loaded.error;
        } else {
            // An empty needle would match at 0 in every field, so no records are read; the probe
            // still gives the callback a status.
            finds.status = ProbeBankFile(path).status;
        }
        if (!bank(finds)) return;
    }
}

std::vector<std::u16string> LibraryBankPaths(std::u16string_view folder) {
    // Named only: each bank is opened once, by whoever reads it.
    std::vector<std::u16string> paths = platform::ListBankFiles(folder.empty() ? u"." : folder);
    std::sort(paths.begin(), paths.end());
    // The joined path is complete before it replaces the name it was read from.
    for (std::u16string& path : paths) path = PathInFolder(folder, path);
    return paths;
}

void FindInLibrary(std::u16string_view folder, std::u16string_view text,
                   const std::function<bool(const BankFinds&)>& bank) {
    // The temporary vector lives until FindInBanks returns, so the span over it stays valid.
    FindInBanks(LibraryBankPaths(folder), text, bank);
}
