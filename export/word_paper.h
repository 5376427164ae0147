// The exam paper as a Word document, from the same plan the PDF paper draws
// (paper_plan.h): per version the header, the sections with their
// questions (kept on one page where Word can), options in tab-aligned
// columns (four, two or one to a line), pictures; the answer sheet; the key
// as a grid of numbers and answers with the letter counts, then the
// explanations; a footer "第 N 页 共 M 页" of PAGE and NUMPAGES fields.
#pragma once

#include "export/paper.h"

#include <QByteArray>

namespace exporting {

// The document's bytes (empty with result.error set when it could not be
// made); pictures that can't be read are named in the result.
QByteArray PaperDocx(const PaperPlan& plan, PaperResult& result);

// Writes it to `path`; an old file there stays intact when that fails.
PaperResult WritePaperDocx(const QString& path, const PaperPlan& plan);

}  // namespace exporting
