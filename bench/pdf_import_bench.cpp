// What a PDF paper's import costs: a two-column A3 paper of 10 to 100 pages
// (ten questions a page), imported whole (read, text rebuilt, reviewed,
// bank written), beside `pdftotext -layout` reading the same text layer.
#include "bench_support.h"

#include "export/paper.h"
#include "import/file_import.h"
#include "platform/text_codec.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>

#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

// POSIX leaves this declaration to the program; it is passed on so that pdftotext runs with this
// process's own environment.
extern char** environ;

namespace {

// Has to be even, as half goes to each column, and the counts have to be multiples of it: 105
// questions would give 10 pages with only 100 on them, and BM_PdfImport would report a wrong
// count.
constexpr int kPerPage = 10;

// The paper of `count` questions, five to a column, a header and a page
// number on every page and a figure on every fifth; written once per size.
const std::string& Paper(int count) {
    static std::map<int, std::string> made;
    if (const auto it = made.find(count); it != made.end()) return it->second;
    const std::string path = bench::ScratchDir() + "/paper-" + std::to_string(count) + ".pdf";
    QPdfWriter writer(QString::fromStdString(path));
    writer.setPageSize(QPageSize(QPageSize::A3));
    writer.setPageOrientation(QPageLayout::Landscape);
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    // At 72 dots per inch a unit is one point, so the landscape A3 page is about 1191 by 842
    // units. With no margins the coordinates below start at the paper's corner.
    writer.setResolution(72);
    QPainter painter(&writer);
    QFont font = exporting::PaperFont();
    font.setPixelSize(12);
    painter.setFont(font);
    QImage figure(160, 80, QImage::Format_RGB32);
    figure.fill(Qt::darkGreen);
    const int pages = count / kPerPage;
    int number = 1;
    for (int page = 1; page <= pages; ++page) {
        // The painter has already begun the first page; a new page there too would leave a blank
        // one in front.
        if (page > 1) writer.newPage();
        painter.drawText(QRect(0, 20, writer.width(), 20), Qt::AlignHCenter,
                         QStringLiteral("育才中学2024学年第一学期期中考试 物理"));
        painter.drawText(QRect(0, 800, writer.width(), 20), Qt::AlignHCenter,
                         QStringLiteral("第 %1 页（共 %2 页）").arg(page).arg(pages));
        for (int column = 0; column < 2; ++column) {
            // The right column starts past the middle of the page, at about 595. Questions run
            // down the left column first, 1 to 5 on page one, then 6 to 10 on the right, so lines
            // at the same height belong to different questions.
            const int x = column == 0 ? 60 : 640;
            int y = 80;
            for (int k = 0; k < kPerPage / 2; ++k, ++number) {
                painter.drawText(x, y, QStringLiteral("%1．下列关于中华人民共和国宪法的说法中，哪一项是正确的？").arg(number));
                y += 18;
                painter.drawText(x, y, QStringLiteral("请仔细阅读后作答，第%1题。").arg(number));
                y += 18;
                painter.drawText(x + 20, y, QStringLiteral("A．宪法是根本大法"));
                painter.drawText(x + 260, y, QStringLiteral("B．宪法只规定权利"));
                y += 18;
                painter.drawText(x + 20, y, QStringLiteral("C．宪法可以随时修改"));
                painter.drawText(x + 260, y, QStringLiteral("D．不适用"));
                y += 18;
                // The letter follows the number: question 1 gets B, 3 gets D and 4 gets A.
                painter.drawText(x, y, QStringLiteral("答案：%1").arg(QChar(u'A' + number % 4)));
                // A question takes four steps of 18 and this one of 24, 96 in all, so five of them
                // run from 80 to 560, well above the page number at 800.
                y += 24;
                if (number % 5 == 0 && column == 1 && k == 0) {
                    painter.drawImage(QRect(x + 40, y, 160, 80), figure);
                    y += 84;
                }
            }
        }
    }
    // Ending the painter completes the PDF, and only then is its path recorded for reuse.
    painter.end();
    return made[count] = path;
}

void BM_PdfImport(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const std::string& paper = Paper(count);
    const std::u16string path = platform::FromUtf8(paper);
    for (auto _ : state) {
        PreparedImport prepared = PrepareImport(path, EncodingChoice::Auto, false);
        if (prepared.review.count() != count) state.SkipWithError("wrong count");
        if (WritePreparedImport(prepared).status != ImportStatus::Ok) state.SkipWithError("not written");
        // The bank written beside the paper is removed with the clock stopped, so each pass writes
        // a new file and the removal is not counted.
        state.PauseTiming();
        std::filesystem::remove(paper + ".tiku");
        state.ResumeTiming();
    }
    state.SetComplexityN(count);
}

// The floor: poppler's own text extraction of the same file, as a process.
void BM_PdfToTextLayout(benchmark::State& state) {
    const std::string& paper = Paper(static_cast<int>(state.range(0)));
    const std::string out = paper + ".txt";
    char program[] = "pdftotext";
    char layout[] = "-layout";
    // posix_spawnp takes pointers to writable characters, hence these copies and the arrays above;
    // they must outlive the loop, since argv points into them.
    std::string in = paper, to = out;
    char* argv[] = {program, layout, in.data(), to.data(), nullptr};
    for (auto _ : state) {
        pid_t pid = 0;
        int status = 0;
        // Each pass waits for the process to exit, so its start and end are in the figure. A
        // program that cannot be started, one killed by a signal and a nonzero exit code all count
        // as failure.
        if (posix_spawnp(&pid, program, nullptr, nullptr, argv, environ) != 0 || waitpid(pid, &status, 0) != pid ||
            !WIFEXITED(status) || WEXITSTATUS(status) != 0)
            state.SkipWithError("pdftotext failed");
    }
    state.SetComplexityN(state.range(0));
}

}  // namespace

BENCHMARK(BM_PdfImport)->Arg(100)->Arg(500)->Arg(1000)->Complexity()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PdfToTextLayout)->Arg(1000)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    // Set before the application object, which picks its platform when constructed. The 0 keeps a
    // value already in the environment.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // Paper draws text, and Qt's fonts need a live application object, so this one stays until all
    // the benchmarks have run.
    QGuiApplication app(argc, argv);
    return bench::RunWithPairs(argc, argv,
                               {{"PDF import of a 100-page two-column paper (1000 questions), beside pdftotext -layout",
                                 "BM_PdfImport/1000", "BM_PdfToTextLayout/1000", 1.5}});
}
