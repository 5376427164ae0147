// What the editor's list costs: a bank opened into the main window (read,
// held in the question model, the list painted once, offscreen), beside a
// bare QTreeView over a plain model of the same rows showing the same first
// screen. Both convert a cell only when the view asks for it, so both should
// cost what the screen shows, whatever the bank's size.
#include "bench_support.h"

#include "bank/bank_file.h"
#include "bank/question_list.h"
#include "mainwindow/Unit1.h"
#include "document/question_model.h"
#include "platform/dialogs.h"
#include "platform/text_codec.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QEvent>
#include <QHeaderView>
#include <QTreeView>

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

void WaitForPaint(const PaintWatch& watch) {
    while (!watch.painted) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// The floor: records as LoadBankFile leaves them, each cell decoded and put
// on one line when the view asks, as the editor's own model does.
class BareModel : public QAbstractTableModel {
public:
    BareModel(const TK_RECORD* records, int count) : records_(records), count_(count) {}
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : count_; }
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : 6; }
    QVariant data(const QModelIndex& index, int role) const override {
        if (role != Qt::DisplayRole) return {};
        const TK_RECORD& r = records_[index.row() + 1];
        switch (index.column()) {
            case 0: return QString::number(r.id);
            case 1: return OneLine(platform::ToQString(FieldText(r.unit)), QuestionModel::kShownCharacters);
            case 2: return OneLine(platform::ToQString(FieldText(r.content)), QuestionModel::kShownCharacters);
            case 3: return QString::number(r.answer);
            case 4: return OneLine(platform::ToQString(FieldText(r.explanation)), QuestionModel::kShownCharacters);
            default: return OneLine(platform::ToQString(FieldText(r.picture)), QuestionModel::kShownCharacters);
        }
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
        return QuestionModel::columnTitle(section);
    }

private:
    const TK_RECORD* records_;
    int count_;
};

// The bare view, sized and laid out as the editor's list.
std::unique_ptr<QTreeView> BareView(QAbstractItemModel& model) {
    auto view = std::make_unique<QTreeView>();
    view->setGeometry(183, 50, 577, 523);
    view->setRootIsDecorated(false);
    view->setUniformRowHeights(true);
    view->setModel(&model);
    view->header()->setStretchLastSection(false);
    for (int c = 0; c < QuestionModel::ColumnCount; ++c) view->setColumnWidth(c, QuestionModel::columnWidth(c));
    return view;
}

// `load`: from the bank file, as "打开" opens it; otherwise the questions
// are read before the clock starts and only handed to the list.
void EditorList(benchmark::State& state, bool full, int count, bool load) {
    const std::string fixture = bench::BankFixture(full, count);
    const QString path = QString::fromStdString(fixture);
    QuestionList ready;
    LoadBankQuestions(platform::FromUtf8(fixture), ready);
    for (auto _ : state) {
        state.PauseTiming();
        auto form = std::make_unique<TForm1>();
        form->document->setNames(path, QString());
        PaintWatch watch;
        form->lv1->viewport()->installEventFilter(&watch);
        QuestionList questions = ready;
        state.ResumeTiming();

        if (load)
            form->loadRows();
        else
            form->questionModel->reset(std::move(questions));
        form->show();
        WaitForPaint(watch);

        state.PauseTiming();
        if (form->questionModel->rowCount() != count) state.SkipWithError("rows missing");
        form->lv1->viewport()->removeEventFilter(&watch);
        form.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}

void BareList(benchmark::State& state, bool full, int count, bool load) {
    const std::u16string path = platform::FromUtf8(bench::BankFixture(full, count));
    std::unique_ptr<TK_RECORD[]> records(new TK_RECORD[BANK_CAPACITY]);
    LoadBankFile(path, records.get());
    for (auto _ : state) {
        if (load) LoadBankFile(path, records.get());
        BareModel model(records.get(), count);
        auto view = BareView(model);
        PaintWatch watch;
        view->viewport()->installEventFilter(&watch);
        view->show();
        WaitForPaint(watch);

        state.PauseTiming();
        view->viewport()->removeEventFilter(&watch);
        view.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}

}  // namespace

#define TIKU_LIST_BENCH(kind, full, count)                                                                   \
    BENCHMARK_CAPTURE(EditorList, open_##kind##_##count, full, count, true)                                  \
        ->Unit(benchmark::kMillisecond)                                                                       \
        ->UseRealTime();                                                                                      \
    BENCHMARK_CAPTURE(BareList, open_##kind##_##count, full, count, true)->Unit(benchmark::kMillisecond)->UseRealTime();

TIKU_LIST_BENCH(realistic, false, 2999)
TIKU_LIST_BENCH(full, true, 2999)
TIKU_LIST_BENCH(realistic, false, 1000)
TIKU_LIST_BENCH(realistic, false, 100)
BENCHMARK_CAPTURE(EditorList, shown_realistic_2999, false, 2999, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BareList, shown_realistic_2999, false, 2999, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(EditorList, shown_full_2999, true, 2999, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BareList, shown_full_2999, true, 2999, false)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
    // Offscreen always: the figure must not depend on a display being there.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    if (!std::getenv("XDG_RUNTIME_DIR")) setenv("XDG_RUNTIME_DIR", bench::ScratchDir().c_str(), 1);
    QApplication app(argc, argv);
    platform::DialogRecorder quiet;  // no message box may stop a round
    const auto name = [](const char* fn, const char* tag) { return std::string(fn) + "/" + tag + "/real_time"; };
    return bench::RunWithPairs(
        argc, argv,
        {
            {"editor: list shown, beside a bare view of the same rows (2999, realistic)",
             name("EditorList", "shown_realistic_2999"), name("BareList", "shown_realistic_2999"), 1.3},
            {"editor: list shown, beside a bare view of the same rows (2999, every field full)",
             name("EditorList", "shown_full_2999"), name("BareList", "shown_full_2999"), 1.3},
            {"editor: bank opened to the list's first paint, beside LoadBankFile + bare view (2999, realistic)",
             name("EditorList", "open_realistic_2999"), name("BareList", "open_realistic_2999"), 1.3},
            {"editor: bank opened to the list's first paint, beside LoadBankFile + bare view (2999, full)",
             name("EditorList", "open_full_2999"), name("BareList", "open_full_2999"), 1.3},
            {"editor: bank opened, 2999 questions beside 100 (realistic)", name("EditorList", "open_realistic_2999"),
             name("EditorList", "open_realistic_100"), 1.2},
            {"  context: bank opened, 1000 questions beside 100 (realistic)", name("EditorList", "open_realistic_1000"),
             name("EditorList", "open_realistic_100"), 0},
        });
}
