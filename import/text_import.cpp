#include "import/text_import.h"

#include "import/text_encoding.h"

#include "bank/answer_codes.h"
#include "bank/bank_writer.h"
#include "platform/filesystem.h"
#include "platform/text_codec.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

// A line is read into a buffer of this size: at most 199 bytes and a NUL.
constexpr std::size_t kPieceBuffer = 200;
constexpr std::size_t kAnswerIndex = 10;

// Whether the bytes hold a CR or a NUL; without a branch a byte, so that
// the compiler turns it into vector instructions.
bool HoldsCrOrNul(const char* p, std::size_t n) {
    unsigned found = 0;
    for (std::size_t i = 0; i < n; ++i) found |= static_cast<unsigned>(p[i] == '\r') | static_cast<unsigned>(p[i] == '\0');
    return found != 0;
}

// A piece as the reader gives it: `length` bytes at `data`, followed by a
// line feed that is not in memory there when `addedLf` is set (a line of
// the file read in place, its CR LF or LF standing for the LF). A piece read
// in place holds no NUL.
struct Piece {
    const char* data = nullptr;
    std::size_t length = 0;
    bool addedLf = false;

    std::size_t size() const { return length + (addedLf ? 1 : 0); }
    char at(std::size_t i) const { return i < length ? data[i] : '\n'; }
};

// Reads the file's lines as a text-mode stream would, with CR LF read as a
// single LF (a lone CR stays), in pieces of at most 199 bytes up to and
// including the first LF.
class PieceReader {
public:
    explicit PieceReader(std::string_view bytes) : p_(bytes.data()), end_(bytes.data() + bytes.size()) {}

    // The next piece, read in place or into `buffer` (with a NUL after it);
    // false at the end of the file.
    bool next(char (&buffer)[kPieceBuffer], Piece& piece) {
        pieceLine_ = nextLine_;
        if (!read(buffer, piece)) return false;
        if (piece.at(piece.size() - 1) == '\n') ++nextLine_;  // the pieces of a long line share its number
        return true;
    }

    // Whether the piece read last is cut from a line that goes on.
    bool continues(const Piece& piece) const { return piece.at(piece.size() - 1) != '\n' && p_ < end_; }

    std::size_t offset(std::string_view bytes) const { return static_cast<std::size_t>(p_ - bytes.data()); }

    // The file line (from 1) the piece read last belongs to.
    std::int64_t line() const { return pieceLine_; }

private:
    bool read(char (&buffer)[kPieceBuffer], Piece& piece) {
        // Usual case: a line of less than 200 bytes with no NUL, whose only
        // CR, if any, stands before its LF; read where it lies.
        const std::size_t window = std::min<std::size_t>(static_cast<std::size_t>(end_ - p_), kPieceBuffer);
        if (const void* found = std::memchr(p_, '\n', window)) {
            const std::size_t k = static_cast<std::size_t>(static_cast<const char*>(found) - p_);
            const std::size_t body = (k > 0 && p_[k - 1] == '\r') ? k - 1 : k;
            if (body + 1 < kPieceBuffer && !HoldsCrOrNul(p_, body)) {
                piece = {p_, body, true};
                p_ += k + 1;
                return true;
            }
        }
        // Anything else byte by byte: long lines, lone CRs, NULs, the last
        // line. A piece starts at a character; a double-byte character that
        // would not fit whole is left to the next piece.
        std::size_t n = 0;
        bool trail = false;  // the byte read last was a lead byte whose trail follows
        while (n < kPieceBuffer - 1 && p_ < end_) {
            if (n == kPieceBuffer - 2 && !trail && IsPairAt(p_)) break;
            trail = !trail && IsPairAt(p_);
            char c = *p_++;
            if (c == '\r' && p_ < end_ && *p_ == '\n') c = *p_++;
            buffer[n++] = c;
            if (c == '\n') break;
        }
        buffer[n] = '\0';
        piece = {buffer, n, false};
        return n > 0;
    }

    // A lead byte at p whose next byte is a trail byte: one character of two bytes.
    bool IsPairAt(const char* p) const {
        const auto lead = static_cast<unsigned char>(p[0]);
        if (lead < 0x81 || lead > 0xFE || p + 1 >= end_) return false;
        const auto trail = static_cast<unsigned char>(p[1]);
        return trail >= 0x40 && trail <= 0xFE && trail != 0x7F;
    }

    const char* p_;
    const char* end_;
    std::int64_t nextLine_ = 1;
    std::int64_t pieceLine_ = 0;
};

// Answer code of the byte at index 10 of an end line. A line too short to
// have one gives 1, as every byte other than A to D does.
std::int32_t AnswerOfEndLine(const Piece& piece) {
    if (piece.size() <= kAnswerIndex) return 1;
    const unsigned char b = static_cast<unsigned char>(piece.at(kAnswerIndex));
    // A byte of 0x80 or more is half a double-byte character on its own.
    const char16_t letter = b < 0x80 ? static_cast<char16_t>(b) : u'\uFFFD';
    return AnswerCodeOf(std::u16string_view(&letter, 1));
}

}  // namespace

std::size_t ImportRecordsNeeded(std::string_view bytes) {
    // Every encoding read writes a line feed as one 0x0A byte: counting them
    // never counts fewer lines than the GBK text has.
    const auto lines = static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), '\n')) + 1;
    return std::min<std::size_t>(lines + 2, BANK_CAPACITY);
}

ImportReport ImportQuestions(std::string_view fileBytes, bool dropFirstLine, TK_RECORD* records) {
    // The byte rules are GBK rules (in UTF-8, 主 ends in 0xBB and ； does
    // not), so a file in another encoding is turned into its GBK twin first;
    // a GBK file (the usual one) is read where it lies.
    if (ReadsAsGbkUnchanged(fileBytes)) return ImportGbkText(fileBytes, dropFirstLine, records);
    const GbkText text = ToGbkText(fileBytes, EncodingChoice::Auto);
    ImportReport report = ImportGbkText(text.bytes, dropFirstLine, records);
    report.convertedFromUtf8 = text.taken == Encoding::Utf8 || text.taken == Encoding::Utf8Bom;
    return report;
}

ImportReport ImportGbkText(std::string_view bytes, bool dropFirstLine, TK_RECORD* records, ImportObserver* observer) {
    ImportReport report;
    // Only the records that are written get cleared: zeroing all 6.7 MB
    // would cost more than the whole import of a usual file.
    std::memset(static_cast<void*>(&records[0]), 0, kRecordSize);

    PieceReader reader(bytes);
    char buffer[kPieceBuffer];
    Piece piece;
    if (dropFirstLine) reader.next(buffer, piece);

    // The current question, as the GBK its UTF-16 text would be stored as;
    // keeps its capacity between questions.
    std::string text;
    text.reserve(4096);
    std::int32_t closed = 0;  // end lines seen so far
    std::uint32_t pieces = 0;
    // The piece with its LF, for the observer.
    auto whole = [&](const Piece& p) {
        if (!p.addedLf) return std::string_view(p.data, p.length);
        std::memcpy(buffer, p.data, p.length);
        buffer[p.length] = '\n';
        buffer[p.length + 1] = '\0';
        return std::string_view(buffer, p.length + 1);
    };
    while (reader.next(buffer, piece)) {
        if (observer && (++pieces & 0xFFF) == 0 && observer->stop(reader.offset(bytes))) break;
        if (piece.at(0) == '\n') continue;  // empty line

        // The LF can only be a piece's last byte, and a NUL anywhere before
        // it makes the piece ordinary; so a piece is an end line exactly when
        // it holds no NUL and ends in 0xBB, LF with the 0xBB not first.
        const std::size_t size = piece.size();
        const void* nul = piece.addedLf ? nullptr : std::memchr(piece.data, '\0', piece.length);
        const bool endLine = !nul && size >= 3 && piece.at(size - 1) == '\n' &&
                             static_cast<unsigned char>(piece.at(size - 2)) == 0xBB;
        if (!endLine) {
            // Text past what the field holds is only cut: not kept, so that
            // a question that never ends costs no more than a full one.
            if (text.size() < sizeof(TK_RECORD::content)) {
                const std::size_t used =
                    nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - piece.data) : piece.length;
                platform::AppendGbkRoundTrip(std::string_view(piece.data, used), text);
                text.append(piece.addedLf ? "\n\r\n" : "\r\n");
            }
            if (observer) observer->textPiece(reader.line(), whole(piece), reader.continues(piece));
            continue;
        }

        ++closed;
        if (observer) observer->endLine(reader.line(), whole(piece), closed);
        if (closed > kMaxImportQuestions) {
            // No room left before the trailing record.
            ++report.leftOut;
        } else {
            // Every byte of the record is written: the content cut at a
            // character boundary, and all after it zero in one go (the
            // fields after the content are empty but for the answer).
            TK_RECORD& r = records[closed];
            r.id = closed;
            std::memset(r.unit, 0, sizeof r.unit);
            const std::size_t kept = platform::GbkPrefixLength(text, sizeof r.content - 1);
            std::memcpy(r.content, text.data(), kept);
            char* const padding = r.content + kept;
            std::memset(padding, 0, static_cast<std::size_t>(reinterpret_cast<char*>(&r + 1) - padding));
            if (kept < text.size()) report.cutNumbers.push_back(closed);
            r.answer = AnswerOfEndLine(piece);
            report.count = closed;
        }
        text.clear();
    }

    records[0].answer = report.count;
    std::memset(static_cast<void*>(&records[report.count + 1]), 0, kRecordSize);
    return report;
}

std::int64_t EndLineBound(std::string_view gbk) {
    std::int64_t bound = 0;
    const char* const begin = gbk.data();
    const char* const end = begin + gbk.size();
    for (const char* p = begin; p < end;) {
        const char* lf = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
        if (!lf) break;
        const char* before = lf - 1;
        if (before >= begin && *before == '\r') --before;
        if (before >= begin && static_cast<unsigned char>(*before) == 0xBB) ++bound;
        p = lf + 1;
    }
    return bound;
}

TextImportResult ImportTextFile(std::u16string_view textFile, bool dropFirstLine) {
    TextImportResult result;
    result.bankFile = std::u16string(textFile) + u".tiku";

    std::string bytes;
    result.readStatus = platform::ReadWholeFile(textFile, bytes, kMaxImportFileSize, &result.error);
    if (result.readStatus != platform::ReadStatus::Ok) {
        result.status = ImportStatus::CannotRead;
        return result;
    }

    std::unique_ptr<TK_RECORD[]> records(new TK_RECORD[ImportRecordsNeeded(bytes)]);
    result.report = ImportQuestions(bytes, dropFirstLine, records.get());
    ReplacePolicy policy;
    policy.refuseLink = true;
    const ReplaceResult written =
        ReplaceBank(result.bankFile, BankContent::OfRecords(records.get(), result.report.count), policy);
    if (!written.ok()) {
        result.status = written.status == ReplaceStatus::OpenElsewhere ? ImportStatus::OpenElsewhere
                                                                       : ImportStatus::CannotWrite;
        result.holders = written.holders;
        result.error = written.error;
        return result;
    }
    result.status = ImportStatus::Ok;
    return result;
}
