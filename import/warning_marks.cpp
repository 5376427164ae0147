/*
 * Stores the marks as a UTF-8 text file beside the bank: a fixed first line, then one line for
 * each warning text with the question's id, the fingerprint in hex and the text, parted by tabs.
 * Writing flattens the map into such lines and puts the finished file in place by a rename;
 * reading gathers lines of one id into one mark again. A mark without texts therefore leaves no
 * line and does not come back. The fingerprint is only carried along here: comparing it with a
 * bank's content is up to the caller.
 */
#include "import/warning_marks.h"

#include "platform/filesystem.h"
#include "platform/text_codec.h"

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::string_view kFirstLine = "tiku-warnings 1\n";
constexpr std::uint64_t kMaxMarksFile = 16u << 20;

template <typename T>
bool ParseNumber(std::string_view text, T& value, int base) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    // The whole field has to be the number: "12x" stops at the x and is refused, and an empty
    // field is an error of from_chars.
    return ec == std::errc() && end == text.data() + text.size();
}

}  // namespace

std::uint64_t ContentFingerprint(std::string_view content) {
    // FNV-1a.
    std::uint64_t h = 14695981039346656037ull;
    // The cast matters for GBK bytes from 0x80 up: a signed char would be sign-extended and change
    // all the upper bits of the hash, so marks already on disk would no longer match.
    for (char c : content) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    return h;
}

std::u16string WarningMarksPath(std::u16string_view bankPath) { return std::u16string(bankPath) + u".warnings"; }

WarningMarks ReadWarningMarks(std::u16string_view bankPath) {
    WarningMarks marks;
    std::string bytes;
    if (platform::ReadWholeFile(WarningMarksPath(bankPath), bytes, kMaxMarksFile, nullptr, platform::Links::Refuse) !=
        platform::ReadStatus::Ok)
        return marks;
    std::string_view rest = bytes;
    if (!rest.starts_with(kFirstLine)) return marks;
    rest.remove_prefix(kFirstLine.size());
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        // id TAB fingerprint TAB text
        const std::size_t tab1 = line.find('\t');
        const std::size_t tab2 = tab1 == std::string_view::npos ? tab1 : line.find('\t', tab1 + 1);
        if (tab2 == std::string_view::npos) continue;
        std::int32_t id = 0;
        std::uint64_t content = 0;
        if (!ParseNumber(line.substr(0, tab1), id, 10) ||
            !ParseNumber(line.substr(tab1 + 1, tab2 - tab1 - 1), content, 16))
            continue;
        // The first line of an id makes its mark, later ones add their texts to it. Should their
        // fingerprints differ, the last one read stays.
        WarningMark& mark = marks[id];
        mark.content = content;
        mark.texts.push_back(platform::FromUtf8(line.substr(tab2 + 1)));
    }
    return marks;
}

bool WriteWarningMarks(std::u16string_view bankPath, const WarningMarks& marks, std::string* error) {
    const std::string target = platform::NativePath(WarningMarksPath(bankPath));
    auto fail = [&](const std::string& what) {
        if (error) *error = what + ": " + std::strerror(errno);
        return false;
    };
    if (marks.empty()) {
        // unlink removes a link itself, never what it names.
        if (unlink(target.c_str()) != 0 && errno != ENOENT) return fail("cannot remove " + target);
        return true;
    }
    std::string text(kFirstLine);
    char hex[17];
    for (const auto& [id, mark] : marks)
        for (const std::u16string& said : mark.texts) {
            std::string one = platform::ToUtf8(said);
            // A line feed inside a text would split its line in two when read back. Replacing
            // single bytes is fine in UTF-8, where every byte of a longer character is 0x80 or
            // above.
            for (char& c : one)
                if (c == '\n' || c == '\r' || c == '\t') c = ' ';
            // 16 hex digits hold any 64-bit value, so this can't run out of room. to_chars writes
            // no NUL, hence the string made from two pointers below.
            const auto [end, ec] = std::to_chars(hex, hex + 16, mark.content, 16);
            text += std::to_string(id) + '\t' + std::string(hex, end) + '\t' + one + '\n';
        }

    // A new file beside it, renamed over it: rename replaces a link in the
    // way, and never writes through one.
    std::string temp = target + ".tmp-XXXXXX";
    const int fd = mkstemp(temp.data());
    if (fd < 0) return fail("cannot create a file beside " + target);
    std::string_view left = text;
    while (!left.empty()) {
        const ssize_t n = write(fd, left.data(), left.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // The message is made before close and unlink, which may change errno.
            const bool ok = fail("cannot write " + temp);
            close(fd);
            unlink(temp.c_str());
            return ok;
        }
        left.remove_prefix(static_cast<std::size_t>(n));
    }
    // mkstemp makes the file readable by its owner only, so the mode is widened here. The fsync
    // comes before the rename, so that a crash can't leave the final name on a file whose bytes
    // never reached the disk.
    const bool flushed = fchmod(fd, 0644) == 0 && fsync(fd) == 0;
    if (close(fd) != 0 || !flushed) {
        const bool ok = fail("cannot write " + temp);
        unlink(temp.c_str());
        return ok;
    }
    if (rename(temp.c_str(), target.c_str()) != 0) {
        const bool ok = fail("cannot replace " + target);
        unlink(temp.c_str());
        return ok;
    }
    return true;
}
