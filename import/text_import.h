// The plain-text importer: GBK text of single-choice questions in, bank
// records out. No windows here; the import dialog and the command line share it.
#pragma once

#include "bank/bank_file.h"
#include "bank/bank_lock.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// One import holds the header, at most this many questions, and the trailer.
inline constexpr std::int32_t kMaxImportQuestions = BANK_CAPACITY - 2;

// The largest text file an import reads: 16 MiB. A full import of 2998
// questions, each at most 1001 bytes of GBK text and an end line of up to
// 199 bytes, is about 3.6 MB (some 5.4 MB as UTF-8); the rest is room for
// empty lines, overlong text and titles. A larger file is refused unread.
inline constexpr std::uint64_t kMaxImportFileSize = 16 * 1024 * 1024;

struct ImportReport {
    std::int32_t count = 0;                // questions stored in records[1 .. count]
    std::int32_t leftOut = 0;              // complete questions past kMaxImportQuestions, not stored
    std::vector<std::int32_t> cutNumbers;  // question numbers whose text was cut to fit `content`
    bool convertedFromUtf8 = false;        // the file was UTF-8 and was converted to GBK first
};

// How many records reading `bytes` (in any encoding an import reads) can
// fill: the header, one for each line (a question takes one line at least),
// and the trailing record, at most BANK_CAPACITY. A record array of this
// size is room enough for ImportQuestions, ImportGbkText and the review's
// layouts, so that a small file costs a few records, not a bank's 6.7 MB.
std::size_t ImportRecordsNeeded(std::string_view bytes);

// Turns the bytes of a text file into bank records. `records` has room for
// ImportRecordsNeeded(fileBytes) records (BANK_CAPACITY always do); the
// function fills records[0 .. count + 1] in
// place: the header with the count in its answer, the questions in
// records[1 .. count], and an all-zero records[count + 1], ready for
// WriteBankRecords. Records past count + 1 are left untouched.
//
// The file is read as lines of GBK text (CR LF read as LF). Lines longer than
// 199 bytes arrive as pieces of at most 199 bytes, never cut inside a
// double-byte character (such a piece has 198). Empty lines are dropped,
// and so is the first piece when `dropFirstLine` is set. A piece whose byte
// before its line feed is 0xBB (not its first byte) closes a question; its
// byte 10 is the answer letter. Every other piece, up to a NUL it may hold,
// is added to the question text, followed by CR LF. A file that is not GBK
// (found as ToGbkText does with EncodingChoice::Auto) is converted to GBK
// first.
ImportReport ImportQuestions(std::string_view fileBytes, bool dropFirstLine, TK_RECORD* records);

// Told what the byte rules make of each piece they read, with the number of
// the file line (from 1) the piece belongs to.
class ImportObserver {
public:
    virtual ~ImportObserver() = default;
    // A piece added to the question text (the bytes before a NUL it may
    // hold are added), LF included where it has one.
    // `continues`: the piece is cut from a longer line, whose next piece follows.
    virtual void textPiece(std::int64_t line, std::string_view piece, bool continues) = 0;
    // An end line (LF included) closing the question of that number, which
    // is stored unless the number is past kMaxImportQuestions.
    virtual void endLine(std::int64_t line, std::string_view piece, std::int32_t number) = 0;
    // Asked now and then with the offset reached: true stops the reading.
    virtual bool stop(std::size_t /*offset*/) { return false; }
};

// The byte rules of ImportQuestions on text that is GBK already.
ImportReport ImportGbkText(std::string_view gbk, bool dropFirstLine, TK_RECORD* records,
                           ImportObserver* observer = nullptr);

// At most how many questions the byte rules can close in GBK text: the
// lines whose byte before the line feed (CR LF read as LF) is 0xBB.
std::int64_t EndLineBound(std::string_view gbk);

enum class ImportStatus {
    Ok,           // the bank file was written
    CannotRead,   // the text file can't be opened or read, is not a regular file, or is too large; nothing written
    CannotWrite,  // the bank file can't be written; an old one is left as it was
    OpenElsewhere,  // another running editor has the bank open (`holders`): nothing written
};

struct TextImportResult {
    ImportStatus status = ImportStatus::CannotRead;
    std::u16string bankFile;  // the text file's name followed by ".tiku"
    ImportReport report;
    platform::ReadStatus readStatus = platform::ReadStatus::Failed;  // how reading the text file went
    std::string error;        // why reading or writing failed
    std::vector<LockHolder> holders;  // OpenElsewhere: who has the bank open
};

// Imports the text file `textFile` (opened for reading only; a regular file
// of at most kMaxImportFileSize bytes) and writes the bank beside it as
// `textFile` + ".tiku", replacing a file of that name as every writer of a
// bank does (bank/bank_writer.h): not while an editor has it open, never
// through a link, the old one kept among its backups.
TextImportResult ImportTextFile(std::u16string_view textFile, bool dropFirstLine);
