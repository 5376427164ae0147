// The printed exam paper: a title, a line for name, class and student
// number, the questions numbered in the version's order with their pictures,
// page numbers, and an answer key. Up to four versions (A-D), each with the
// questions in another order drawn from a seed, so that the same seed gives
// the same papers on every machine.
#pragma once

#include "bank/bank_file.h"
#include "export/paper_plan.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

class QPagedPaintDevice;

namespace exporting {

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
