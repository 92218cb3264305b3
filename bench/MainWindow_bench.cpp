// The main window with a large project: opening it into the grid, the five sorts as the Sort
// menu runs them, saving it, and rebuilding it from many listings, each through the window's own
// commands (the core's parts alone are measured in project_file, results_table and rebuild).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include "app/MainWindow.h"
#include "common/numbers.h"
#include "common/textfile.h"
#include "platform/ProgramDir.h"
#include "platform/ScriptedDialogs.h"
#include "platform/Text.h"
#include "project/project_file.h"
#include "results/ResultsGrid.h"

namespace {

using kv::gui::MainWindow;

// Row i is computed from i alone, and the rows come out in number order. The columns take i modulo
// different primes, so they repeat out of step: row 1000 gets model number 3, -1023.123456 in the
// second column and 2487.5 in the third. Among 10,000 rows each name occurs 10 or 11 times, so the
// name sort also meets ties.
std::vector<kv::TableRow> makeRows(int count) {
    std::vector<kv::TableRow> rows;
    rows.reserve(static_cast<std::size_t>(count));
    for (int i = 1; i <= count; ++i) {
        rows.push_back({"model " + kv::formatModelNumber(i % 997), "-" + std::to_string(1000 + i % 977) + ".123456",
                        std::to_string(2100 + i % 613) + ".5", "  " + std::to_string(20 + i % 7),
                        std::to_string(30 + i % 11) + ".25", "   " + std::to_string(5 + i % 3),
                        std::to_string(12 + i % 17) + ".0625", kv::formatInteger(i)});
    }
    return rows;
}

// A window whose settings file stays in the temporary folder, shown as the user sees it.
struct Window {
    // Members are destroyed in reverse order, so the form goes before the folder that holds its
    // project.
    QTemporaryDir tmp;
    kv::gui::ScriptedDialogs dialogs;
    MainWindow form;
    QString project;

    // With rows at 0 the project folder stays empty, as the rebuild benchmark needs it; otherwise
    // a project file with that many rows is written before the window loads.
    explicit Window(int rows) {
        kv::gui::setSettingsDir(tmp.path());
        project = QDir(tmp.path()).filePath(QStringLiteral("project"));
        QDir().mkpath(project);
        // The result is dropped here; a failed write shows up in BM_OpenProject as a wrong row
        // count.
        if (rows > 0) (void)kv::saveProjectFile(kv::gui::toPath(QDir(project).filePath(QStringLiteral("varnholt.prj"))), makeRows(rows));
        form.load(QString());
        form.show();
        QApplication::processEvents();
    }
    // The path is handed over as the action's text, and the trigger then acts like a click on the
    // menu entry. Pending events are handled before returning, so a timed call includes them.
    void open() {
        form.recentProjectAction->setText(project);
        form.recentProjectAction->trigger();
        QApplication::processEvents();
    }
};

void BM_OpenProject(benchmark::State& state) {
    Window w(static_cast<int>(state.range(0)));
    for (auto _ : state) w.open();
    // The grid is expected to have one row more than the project: 10,000 models give 10,001.
    if (w.form.resultsGrid->Rows() != state.range(0) + 1) state.SkipWithError("project not opened");
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_OpenProject)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_SortMenu(benchmark::State& state) {
    Window w(static_cast<int>(state.range(1)));
    w.open();
    // The first benchmark argument indexes this array, from 0 for the name to 4 for the number, so
    // its order and length must fit the argument list below.
    QAction* items[] = {w.form.sortByNameAction, w.form.sortByLogLikelihoodAction, w.form.sortByAicAction,
                        w.form.sortByChiSquareAction, w.form.sortByNumberAction};
    QAction* item = items[state.range(0)];
    state.SetLabel(item->text().toStdString());
    for (auto _ : state) {
        // Putting the rows back stays outside the timing, events included; without it, later
        // iterations would sort rows that are already in order.
        state.PauseTiming();
        // Every sort starts from the rows in number order; the number sort from name order.
        (item == w.form.sortByNumberAction ? w.form.sortByNameAction : w.form.sortByNumberAction)->trigger();
        QApplication::processEvents();
        state.ResumeTiming();
        item->trigger();
        QApplication::processEvents();
    }
    state.SetItemsProcessed(state.iterations() * state.range(1));
}
BENCHMARK(BM_SortMenu)->ArgsProduct({{0, 1, 2, 3, 4}, {10000}})->Unit(benchmark::kMillisecond);

void BM_SaveProject(benchmark::State& state) {
    // The project is opened once, before the loop, so each iteration saves the same rows.
    Window w(static_cast<int>(state.range(0)));
    w.open();
    for (auto _ : state) {
        if (!w.form.saveProject()) state.SkipWithError("not saved");
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SaveProject)->Arg(10000)->Unit(benchmark::kMillisecond);

// Builds a listing of 288 lines, of which 200 are input lines and 80 are cell lines; n appears
// only in NAME and MODELNAME. The figures agree with each other: 2 x 1234.5679 + 2 x 26 parameters
// = 2521.1358.
std::string listing(int n) {
    std::vector<std::string> lines = {"Varnholt 2.0"};
    for (int i = 1; i <= 200; ++i) lines.push_back("         " + std::to_string(i) + " COHORT 12 3 0 4 1 0 2;");
    lines.push_back("        201 PROC ESTIMATE NOVAR MAXFN=64000 NSIG=9 NAME=M" + std::to_string(n) + ";");
    lines.push_back("        230 PROC STOP /* MODELNAME='model " + std::to_string(n) + "' */;");
    lines.push_back("Final function value    1234.56789");
    lines.push_back("Log-likelihood =   -1234.5679      AIC =     2521.1358");
    lines.push_back("Akaike information criterion");
    lines.push_back("GOODNESS-OF-FIT TEST");
    lines.push_back("@@ Totals          24   31.2500       6   12.0625");
    for (int i = 1; i <= 80; ++i) lines.push_back("   cell " + std::to_string(i) + "   12.0   11.3   0.043");
    return kv::joinLinesCrlf(lines);
}

void BM_RebuildButton(benchmark::State& state) {
    Window w(0);
    const int count = static_cast<int>(state.range(0));
    for (int n = 1; n <= count; ++n)
        (void)kv::writeFileAtomic(kv::gui::toPath(QDir(w.project).filePath(kv::gui::fromBytes(kv::modelListingFileName(n)))), listing(n));
    // The listings are already on disk here, and the folder is selected before the first click on
    // the button.
    w.form.openCreateProjectAction->trigger();
    w.form.selectFolder(w.project);
    for (auto _ : state) {
        w.form.rebuildButton->click();
        QApplication::processEvents();
    }
    // The count holds after repeated clicks only if each rebuild replaces the rows of the one
    // before.
    if (w.form.resultsGrid->Rows() != count + 1) state.SkipWithError("rows missing");
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_RebuildButton)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace
