// What a correction in the import review costs: a 2998-question import
// reviewed, its review window open (offscreen), then one edit — an answer
// changed, a question left out or taken back (every later number changes),
// a question joined to the one before and split again — applied to the
// edits, the list, the count and the warnings, and the window painted.
// The floor is one frame at 60 Hz: an edit must be shown before the next.
#include "bench_support.h"

#include "import/import_review.h"
#include "import/review_edits.h"
#include "selection/import_review_window.h"

#include <QApplication>
#include <QComboBox>
#include <QPushButton>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

constexpr int kQuestions = 2998;

// 正确答案：X； in GBK.
std::string GbkEnd(char letter) {
    return "\xD5\xFD\xC8\xB7\xB4\xF0\xB0\xB8\xA3\xBA" + std::string(1, letter) + "\xA3\xBB\r\n";
}

// A "；" file of 2998 questions of some 60 characters, every tenth the same
// as the one before it (so that the review has warnings to follow).
const ImportReview& Review() {
    static const ImportReview review = [] {
        std::string file = "Title\r\n";
        for (int k = 1; k <= kQuestions; ++k) {
            const int shown = k % 10 == 0 ? k - 1 : k;
            file += std::to_string(shown) + ". ";
            for (int c = 0; c < 30; ++c) file += "\xCC\xE2\xC4\xBF";  // 题目
            file += std::to_string(shown) + "\r\n" + GbkEnd("ABCD"[k % 4]);
        }
        return ReviewTextFile(file, EncodingChoice::Gbk, true, ImportLayout::EndLine);
    }();
    return review;
}

struct Open {
    ReviewEdits edits{Review()};
    ImportReviewWindow window{edits, {}, false, nullptr};
    Open() {
        window.show();
        QCoreApplication::processEvents();
        window.selectQuestion(kQuestions / 2);
        QCoreApplication::processEvents();
    }
};

void Shown(ImportReviewWindow& window) {
    QCoreApplication::sendPostedEvents();
    window.repaint();
}

void BM_ReviewEdit(benchmark::State& state) {
    Open open;
    if (open.edits.count() != kQuestions) state.SkipWithError("wrong count");
    auto* answer = open.window.findChild<QComboBox*>(QStringLiteral("answerBox"));
    auto* leaveOut = open.window.findChild<QPushButton*>(QStringLiteral("leaveOutButton"));
    auto* join = open.window.findChild<QPushButton*>(QStringLiteral("joinButton"));
    auto* split = open.window.findChild<QPushButton*>(QStringLiteral("splitButton"));
    int i = 0;
    for (auto _ : state) {
        switch (state.range(0)) {
        case 0: answer->setCurrentIndex(++i % 6); break;
        case 1: leaveOut->click(); break;
        default: (++i % 2 ? join : split)->click(); break;
        }
        Shown(open.window);
    }
}

// One frame at 60 Hz, waited out.
void BM_OneFrame(benchmark::State& state) {
    for (auto _ : state) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::microseconds(16667);
        while (std::chrono::steady_clock::now() < end) {
        }
    }
}

}  // namespace

BENCHMARK(BM_ReviewEdit)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OneFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    if (!std::getenv("XDG_RUNTIME_DIR")) setenv("XDG_RUNTIME_DIR", bench::ScratchDir().c_str(), 1);
    QApplication app(argc, argv);
    return bench::RunWithPairs(
        argc, argv,
        {{"review: a question left out, applied and shown (2998 questions), beside one frame",
          "BM_ReviewEdit/1/real_time", "BM_OneFrame/real_time", 1.0},
         {"  context: an answer changed, applied and shown", "BM_ReviewEdit/0/real_time",
          "BM_OneFrame/real_time", 0},
         {"  context: a question joined to the one before, or split again", "BM_ReviewEdit/2/real_time",
          "BM_OneFrame/real_time", 0}});
}
