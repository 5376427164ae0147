// The printed paper of a full bank: one version of 2999 questions as PDF,
// beside the bare cost of the same text drawn line by line into a PDF with
// the same font (what any paper must pay for shaping and embedding); and the
// same paper as a Word document beside the PDF paper, from 100 to 2999
// questions.
#include "bench_support.h"

#include "export/formats.h"
#include "export/paper.h"
#include "export/paper_plan.h"
#include "export/word_paper.h"
#include "platform/text_codec.h"

#include <QBuffer>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>

#include <cstdlib>
#include <span>

namespace {

constexpr int kQuestions = 2999;

// The realistic bank, with a 400x300 picture for one question in ten.
const std::vector<BankRow>& PaperRows(bool pictures) {
    static const auto make = [](bool withPictures) {
        std::vector<BankRow> rows = bench::RealisticRows(kQuestions);
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (!withPictures || i % 10 != 0) rows[i].picture.clear();
        QDir(QString::fromStdString(bench::ScratchDir())).mkpath(QStringLiteral("第三单元"));
        QImage picture(400, 300, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        picture.save(QString::fromStdString(bench::ScratchDir()) + QStringLiteral("/第三单元/12345678.bmp"), "BMP");
        return rows;
    };
    static const std::vector<BankRow> with = make(true);
    static const std::vector<BankRow> without = make(false);
    return pictures ? with : without;
}

// The paper the benchmarks print: titled, its key on pages of its own.
exporting::PaperOptions ExamOptions() {
    exporting::PaperOptions options;
    options.title = QStringLiteral("期末考试");
    options.key = exporting::KeyPlacement::OwnPages;
    return options;
}

void BM_Paper(benchmark::State& state, bool pictures) {
    const std::vector<BankRow>& rows = PaperRows(pictures);
    const QString folder = QString::fromStdString(bench::ScratchDir());
    const exporting::PaperOptions options = ExamOptions();
    for (auto _ : state) {
        const auto result = exporting::WritePaperPdf(folder + QStringLiteral("/paper.pdf"), rows, folder, options);
        if (result.status != exporting::PaperStatus::Written) state.SkipWithError("paper not written");
    }
}

// The paper of the first N questions, for its growth from 100 to 2999.
void BM_PaperGrowth(benchmark::State& state) {
    const std::vector<BankRow>& all = PaperRows(false);
    const std::span<const BankRow> rows(all.data(), static_cast<std::size_t>(state.range(0)));
    const QString folder = QString::fromStdString(bench::ScratchDir());
    const exporting::PaperOptions options = ExamOptions();
    for (auto _ : state) {
        const auto result = exporting::WritePaperPdf(folder + QStringLiteral("/paper.pdf"), rows, folder, options);
        if (result.status != exporting::PaperStatus::Written) state.SkipWithError("paper not written");
    }
    state.SetComplexityN(state.range(0));
}

// The same paper (its first `range(0)` questions) as a Word document: the
// plan made, the document written and zipped, the file written.
void BM_WordPaper(benchmark::State& state, bool pictures) {
    const std::vector<BankRow>& all = PaperRows(pictures);
    const std::span<const BankRow> rows(all.data(), static_cast<std::size_t>(state.range(0)));
    const QString folder = QString::fromStdString(bench::ScratchDir());
    const exporting::PaperOptions options = ExamOptions();
    for (auto _ : state) {
        const auto result = exporting::WritePaperDocx(folder + QStringLiteral("/paper.docx"),
                                                      exporting::MakePaperPlan(rows, folder, options));
        if (result.status != exporting::PaperStatus::Written) state.SkipWithError("paper not written");
    }
    state.SetComplexityN(state.range(0));
}

// Four versions (options shuffled in B-D), each with its key and explanations and an answer sheet.
void BM_PaperFourVersions(benchmark::State& state) {
    const std::vector<BankRow>& rows = PaperRows(false);
    const QString folder = QString::fromStdString(bench::ScratchDir());
    exporting::PaperOptions options = ExamOptions();
    options.versions = 4;
    options.seed = 1;
    options.explanations = true;
    options.answerSheet = true;
    for (auto _ : state) {
        const auto result = exporting::WritePaperPdf(folder + QStringLiteral("/paper.pdf"), rows, folder, options);
        if (result.status != exporting::PaperStatus::Written) state.SkipWithError("paper not written");
    }
}

// Each question's text on one line, 40 lines a page, in the paper's font.
void BM_PaperFloor(benchmark::State& state) {
    const std::vector<BankRow>& rows = PaperRows(false);
    // The paper's own font (and its stand-ins), whichever fonts are installed.
    const QFont font = exporting::PaperFont();
    for (auto _ : state) {
        QByteArray pdf;
        QBuffer buffer(&pdf);
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter writer(&buffer);
        writer.setPageSize(QPageSize(QPageSize::A4));
        QPainter painter(&writer);
        painter.setFont(font);
        const int line = writer.height() / 40;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            if (i > 0 && i % 40 == 0) writer.newPage();
            painter.drawText(0, static_cast<int>(i % 40 + 1) * line, QString::fromStdU16String(rows[i].content));
        }
        painter.end();
        benchmark::DoNotOptimize(pdf.data());
    }
}

// Context: the same bank as Moodle XML, without pictures.
void BM_MoodleXml(benchmark::State& state) {
    const std::vector<BankRow>& rows = PaperRows(false);
    for (auto _ : state) {
        const auto formatted = exporting::FormatQuestions(exporting::ExportFormat::MoodleXml, rows, QString());
        benchmark::DoNotOptimize(formatted.bytes.data());
    }
}

}  // namespace

BENCHMARK_CAPTURE(BM_Paper, text, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Paper, pictures, true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PaperGrowth)->Arg(100)->Arg(1000)->Arg(2999)->Complexity()->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PaperFourVersions)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PaperFloor)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_WordPaper, text, false)
    ->Arg(100)->Arg(1000)->Arg(kQuestions)->Complexity(benchmark::oN)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_WordPaper, pictures, true)->Arg(kQuestions)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MoodleXml)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
    // Offscreen always: the figure must not depend on a display being there.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    if (!std::getenv("XDG_RUNTIME_DIR")) setenv("XDG_RUNTIME_DIR", bench::ScratchDir().c_str(), 1);
    QGuiApplication app(argc, argv);
    return bench::RunWithPairs(argc, argv,
                               {
                                   {"paper: one version of 2999 questions as PDF, with its key",
                                    "BM_Paper/text/real_time", "BM_PaperFloor/real_time", 4},
                                   {"  context: the same, one question in ten with a picture",
                                    "BM_Paper/pictures/real_time", "BM_PaperFloor/real_time", 0},
                                   {"  context: four versions, each with its key, explanations and answer sheet",
                                    "BM_PaperFourVersions/real_time", "BM_PaperFloor/real_time", 0},
                                   {"  context: the same bank as Moodle XML", "BM_MoodleXml/real_time",
                                    "BM_PaperFloor/real_time", 0},
                                   {"Word paper: the same paper with its key, beside the PDF one",
                                    "BM_WordPaper/text/2999/real_time", "BM_Paper/text/real_time", 0.5},
                                   {"  context: the same, one question in ten with a picture",
                                    "BM_WordPaper/pictures/2999/real_time", "BM_Paper/pictures/real_time", 0},
                               });
}
