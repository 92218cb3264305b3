// The model-selection tab of the main window with a project of 1,000 models: showing the tab
// after the project was opened (every results file read), showing it again (each file's time
// checked, none read), and a c-hat typed into the box (table, average and plots recomputed),
// each through the window's own widgets, events included.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QTemporaryDir>

#include "app/MainWindow.h"
#include "common/textfile.h"
#include "platform/ProgramDir.h"
#include "platform/ScriptedDialogs.h"
#include "platform/Text.h"
#include "project/project_file.h"
#include "results/ResultsGrid.h"
#include "results/SelectionView.h"
#include "results/results_reader.h"
#include "selection_bench_data.h"

namespace {

using kv::gui::MainWindow;

constexpr int kModels = 1000;

// Two identical project folders of 1,000 models, so that each opening of one reads its files
// afresh; the window shown as the user sees it.
struct Window {
    QTemporaryDir tmp;
    kv::gui::ScriptedDialogs dialogs;
    MainWindow form;
    QString projects[2];
    bool ok = true;

    Window() {
        kv::gui::setSettingsDir(tmp.path());
        std::vector<kv::TableRow> rows;
        for (int n = 1; n <= kModels; ++n)
            rows.push_back({"model " + std::to_string(n), "-9000.0000", "18020.0000", "  20", " 25.1000", "  15",
                            " 17.3000", std::to_string(n)});
        for (int i = 0; i < 2; ++i) {
            projects[i] = QDir(tmp.path()).filePath(QStringLiteral("project%1").arg(i));
            QDir().mkpath(projects[i]);
            const auto dir = kv::gui::toPath(projects[i]);
            ok = ok && kv::saveProjectFile(dir / "varnholt.prj", rows).ok();
            for (int n = 1; n <= kModels; ++n)
                ok = ok && kv::writeFileAtomic(dir / kv::resultsFileName(n), kv::bench::modelJson(n)).ok();
        }
        form.load(QString());
        form.resize(1280, 800);
        form.show();
        QApplication::processEvents();
    }
    void open(int i) {
        form.recentProjectAction->setText(projects[i]);
        form.recentProjectAction->trigger();
        QApplication::processEvents();
    }
    void showTab(int index) {
        form.resultsTabs->setCurrentIndex(index);
        QApplication::processEvents();
    }
};

void BM_ShowSelectionAfterOpen(benchmark::State& state) {
    Window w;
    if (!w.ok) return state.SkipWithError("cannot write the projects");
    int i = 0;
    for (auto _ : state) {
        state.PauseTiming();
        w.showTab(0);
        w.open(i);
        i = 1 - i;
        state.ResumeTiming();
        w.showTab(1);
    }
    if (w.form.selectionView->table().rows.size() != kModels) state.SkipWithError("models missing");
    state.SetItemsProcessed(state.iterations() * kModels);
}
BENCHMARK(BM_ShowSelectionAfterOpen)->Unit(benchmark::kMillisecond);

void BM_ShowSelectionAgain(benchmark::State& state) {
    Window w;
    if (!w.ok) return state.SkipWithError("cannot write the projects");
    w.open(0);
    w.showTab(1);
    for (auto _ : state) {
        state.PauseTiming();
        w.showTab(0);
        state.ResumeTiming();
        w.showTab(1);
    }
    state.SetItemsProcessed(state.iterations() * kModels);
}
BENCHMARK(BM_ShowSelectionAgain)->Unit(benchmark::kMillisecond);

void BM_ChatTyped(benchmark::State& state) {
    Window w;
    if (!w.ok) return state.SkipWithError("cannot write the projects");
    w.open(0);
    w.showTab(1);
    QLineEdit* box = w.form.selectionView->chatBox;
    const QString values[] = {QStringLiteral("1.5"), QStringLiteral("2.25")};
    int i = 0;
    for (auto _ : state) {
        box->setText(values[i]);
        i = 1 - i;
        QApplication::processEvents();
    }
    if (!w.form.selectionView->table().quasi) state.SkipWithError("c-hat not taken");
    state.SetItemsProcessed(state.iterations() * kModels);
}
BENCHMARK(BM_ChatTyped)->Unit(benchmark::kMillisecond);

}  // namespace
