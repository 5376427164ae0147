// The printed exam paper, drawn from its plan (paper_plan.h): a header with
// the title, marks and time and the student's fields, the questions by
// section with their options in columns and their pictures, never split
// across pages unless taller than one, page numbers, a key as a grid with
// the letter counts, and an answer sheet. Up to four versions (A-D).
#pragma once

#include "bank/bank_file.h"
#include "export/paper_plan.h"

#include <QFont>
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

// The same for a plan made with MakePaperPlan (from several banks).
PaperResult PaintPaper(QPagedPaintDevice& device, const PaperPlan& plan, const PaperProgress& progress = {},
                       const std::function<void()>& abortDevice = {});

// The font the paper's text is set in: a Chinese font, Song-style where there
// is one, with fonts that stand in for the characters it lacks.
QFont PaperFont();

// The papers as a PDF file on A4, fonts embedded; an old file at `path` stays
// intact when the write fails or is cancelled.
PaperResult WritePaperPdf(const QString& path, std::span<const BankRow> rows, const QString& bankFolder,
                          const PaperOptions& options, const PaperProgress& progress = {});

PaperResult WritePaperPdf(const QString& path, const PaperPlan& plan, const PaperProgress& progress = {});

}  // namespace exporting
