// What the editor adds to a load: the main window's list of 2999 rows filled
// through its own load path and shown (offscreen, up to the list's first
// paint), beside LoadBankFile of the same bank.
#include "bench_support.h"

#include "bank/bank_file.h"
#include "mainwindow/Unit1.h"
#include "platform/text_codec.h"

#include <QApplication>
#include <QEvent>
#include <QTreeWidget>

#include <malloc.h>

#include <cstdlib>
#include <memory>

namespace {

// Notes the first paint of a widget.
class PaintWatch : public QObject {
public:
    bool painted = false;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) painted = true;
        return false;
    }
};

// `show`: up to the list's first paint; otherwise the rows filled only.
// `fresh`: the memory freed by the last round goes back to the system, so
// that the record array and the rows take pages never touched before, as
// when the editor opens a bank once after start-up. A round that reuses the
// pages of the last one is faster by the page faults, which on a virtual
// machine can cost more than the reading.
void EditorList(benchmark::State& state, bool full, bool show, bool fresh = false) {
    const QString path = QString::fromStdString(bench::BankFixture(full, 2999));
    for (auto _ : state) {
        state.PauseTiming();
        auto form = std::make_unique<TForm1>();
        form->bankFile = path;
        PaintWatch watch;
        form->lv1->viewport()->installEventFilter(&watch);
        state.ResumeTiming();

        // What FormCreate does once the bank is chosen, then the window shown.
        form->bank.reset(new TK_RECORD[BANK_CAPACITY]);
        form->bank[0].answer = 0;
        form->loadRows();
        if (show) {
            form->show();
            while (!watch.painted) QCoreApplication::processEvents(QEventLoop::AllEvents);
        }

        state.PauseTiming();
        if (form->questionModel->rowCount() != 2999) state.SkipWithError("rows missing");
        form->lv1->viewport()->removeEventFilter(&watch);
        form.reset();
        QCoreApplication::processEvents();
        if (fresh) malloc_trim(0);
        state.ResumeTiming();
    }
}

void BM_EditorList(benchmark::State& state, bool full) { EditorList(state, full, true); }
void BM_EditorFill(benchmark::State& state, bool full) { EditorList(state, full, false); }
void BM_EditorListFresh(benchmark::State& state, bool full) { EditorList(state, full, true, true); }

void BM_EditorListFloor(benchmark::State& state, bool full) {
    const std::u16string path = platform::FromUtf8(bench::BankFixture(full, 2999));
    std::unique_ptr<TK_RECORD[]> records(new TK_RECORD[BANK_CAPACITY]);
    for (auto _ : state) {
        const LoadResult loaded = LoadBankFile(path, records.get());
        benchmark::DoNotOptimize(loaded.count);
    }
}

// Context: the load with every field converted, as the bank benchmark measures it.
void BM_LoadConverted(benchmark::State& state, bool full) {
    const std::u16string path = platform::FromUtf8(bench::BankFixture(full, 2999));
    std::unique_ptr<TK_RECORD[]> records(new TK_RECORD[BANK_CAPACITY]);
    for (auto _ : state) {
        bench::LoadWithEveryFieldConverted(path, records.get());
    }
}

}  // namespace

BENCHMARK_CAPTURE(BM_EditorList, realistic, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_EditorListFloor, realistic, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_EditorFill, realistic, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_EditorListFresh, realistic, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_LoadConverted, realistic, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_EditorList, full, true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_EditorListFloor, full, true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_LoadConverted, full, true)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
    // Offscreen always: the figure must not depend on a display being there.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    if (!std::getenv("XDG_RUNTIME_DIR")) setenv("XDG_RUNTIME_DIR", bench::ScratchDir().c_str(), 1);
    QApplication app(argc, argv);
    return bench::RunWithPairs(argc, argv,
                               {
                                   {"editor: list of 2999 rows filled and shown (realistic)",
                                    "BM_EditorList/realistic/real_time", "BM_EditorListFloor/realistic/real_time", 4},
                                   {"editor: list of 2999 rows filled and shown (every field full)",
                                    "BM_EditorList/full/real_time", "BM_EditorListFloor/full/real_time", 4},
                                   {"  context: list filled, not shown (realistic)", "BM_EditorFill/realistic/real_time",
                                    "BM_EditorListFloor/realistic/real_time", 0},
                                   {"  context: shown, in fresh memory as after start-up (realistic)",
                                    "BM_EditorListFresh/realistic/real_time", "BM_EditorListFloor/realistic/real_time", 0},
                                   {"  context: shown, beside load + fields converted (realistic)",
                                    "BM_EditorList/realistic/real_time", "BM_LoadConverted/realistic/real_time", 0},
                                   {"  context: shown, beside load + fields converted (every field full)",
                                    "BM_EditorList/full/real_time", "BM_LoadConverted/full/real_time", 0},
                               });
}
