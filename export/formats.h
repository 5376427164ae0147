// The formats learning platforms and spreadsheets import: Moodle XML, GIFT,
// Aiken and CSV, all UTF-8, and the bank as a Word document to edit and
// import again. A question a format can't hold is left out and
// reported with its id and the reason, never written half-right.
#pragma once

#include "bank/bank_file.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace exporting {

enum class ExportFormat { MoodleXml, Gift, Aiken, Csv, Docx };

// The format's name on tiku's command line ("moodle-xml", "gift", "aiken", "csv", "docx").
std::string_view FormatName(ExportFormat format);
std::optional<ExportFormat> FormatOfName(std::string_view name);

// The file name extension, with its dot: each format its own, so that the
// default names of two exports differ ("NAME.gift.txt", "NAME.aiken.txt").
QString FormatExtension(ExportFormat format);

enum class LeftOutReason {
    InvalidAnswer,        // the answer code is none of 1..6
    NoOptions,            // options A-D not found in the content
    MoreThanFourOptions,  // an option E follows D
    TrueFalse,            // Aiken has no true/false questions
    Picture,              // GIFT and Aiken carry no pictures
    PictureUnreadable,    // the picture file can't be read
    PictureOutside,       // the picture path leads out of the bank's folder: never read
    AikenLineLike,        // Aiken would read the stem as an option or answer line
    WordLineLike,         // the Word import would read a line as a heading, an answer, an explanation or a note
};

struct LeftOut {
    std::int32_t id;
    LeftOutReason reason;
};

// What the author is told about a question left out.
QString LeftOutText(LeftOutReason reason);

struct FormattedQuestions {
    QByteArray bytes;
    int written = 0;  // questions in `bytes`
    std::vector<LeftOut> leftOut;
    std::string error;  // not empty: nothing was made (a Word document that could not be zipped)
};

// The rows in `format`. Pictures are read from `bankFolder`, the folder of
// the bank file, which stored picture paths are relative to. The category
// (Moodle XML, GIFT) and the Word document's title are the bank's unit, as
// its header names it.
FormattedQuestions FormatQuestions(ExportFormat format, std::span<const BankRow> rows, const QString& bankFolder,
                                   const QString& bankUnit = {});

struct ExportResult {
    bool ok = false;
    std::string error;  // why the file was not written
    int written = 0;
    std::vector<LeftOut> leftOut;
};

// Formats the rows and writes them to `path`; an old file there stays intact
// when the write fails.
ExportResult ExportQuestions(ExportFormat format, std::span<const BankRow> rows, const QString& bankFolder,
                             const QString& path, const QString& bankUnit = {});

}  // namespace exporting
