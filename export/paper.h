// The printed exam paper: a title, a line for name, class and student
// number, the questions numbered in the version's order with their pictures,
// page numbers, and an answer key. Up to four versions (A-D), each with the
// questions in another order drawn from a seed, so that the same seed gives
// the same papers on every machine.
#pragma once

#include "bank/bank_file.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

class QPagedPaintDevice;

namespace exporting {

inline constexpr int kMaxVersions = 4;

enum class KeyPlacement {
    None,
    AtEnd,     // after the last question, in the same flow of pages
    OwnPages,  // on pages of its own, numbered apart, so they can be kept back
};

struct PaperOptions {
    QString title;  // 考试名称; an empty title prints no title line
    int versions = 1;  // 1..4, labelled A..D
    std::uint32_t seed = 0;
    KeyPlacement key = KeyPlacement::None;
    bool explanations = false;  // in the key
};

// The question order of each version, as indexes into the rows: version A
// keeps the rows' order, B to D are shuffles drawn from `seed` (Mersenne
// Twister mt19937 and a Fisher-Yates shuffle of our own, so the orders are the
// same everywhere), each unlike the versions before it where the count allows.
std::vector<std::vector<int>> VersionOrders(int count, int versions, std::uint32_t seed);

// Called as the work goes on; returning false cancels it.
using PaperProgress = std::function<bool(int done, int total)>;

enum class PaperStatus { Written, Cancelled, Failed };

struct PaperResult {
    PaperStatus status = PaperStatus::Failed;
    std::string error;                                // why it failed
    std::vector<std::int32_t> unreadablePictureIds;  // printed without their picture
    std::vector<std::int32_t> outsidePictureIds;     // the same: the path leads out of the bank's folder
};

// Paints the papers, version after version, onto a PDF writer or a printer
// whose page layout is already set. On cancel, `abortDevice` (if given) runs
// while the painter is still active, so that a printer can drop the job.
PaperResult PaintPaper(QPagedPaintDevice& device, std::span<const BankRow> rows, const QString& bankFolder,
                       const PaperOptions& options, const PaperProgress& progress = {},
                       const std::function<void()>& abortDevice = {});

// The papers as a PDF file on A4, fonts embedded; an old file at `path` stays
// intact when the write fails or is cancelled.
PaperResult WritePaperPdf(const QString& path, std::span<const BankRow> rows, const QString& bankFolder,
                          const PaperOptions& options, const PaperProgress& progress = {});

}  // namespace exporting
