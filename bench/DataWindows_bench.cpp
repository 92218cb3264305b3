// The data windows on large inputs, through their own commands: a parameter-structure command
// in an editor holding the input text of many years (the text grows with the square of the
// years), and the conversion button on a large capture-history file, editor display included.
// The core's parts alone are measured in summarize_bench and simulate_bench.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTextCursor>

#include "app/MainWindow.h"
#include "common/random_source.h"
#include "common/textfile.h"
#include "editor/InputEditorWindow.h"
#include "platform/ProgramDir.h"
#include "platform/ScriptedDialogs.h"
#include "platform/Text.h"
#include "simulation/simulator.h"
#include "summary/DataSummaryWindow.h"
#include "summary/input_writer.h"

namespace {

using kv::gui::MainWindow;

// A main window with a project folder in a temporary directory (no project file is needed for
// these commands).
struct Window {
    QTemporaryDir tmp;
    kv::gui::ScriptedDialogs dialogs;
    MainWindow form;
    QString project;

    Window() {
        kv::gui::setSettingsDir(tmp.path());
        project = QDir(tmp.path()).filePath(QStringLiteral("project"));
        QDir().mkpath(project);
        form.load(QString());
        form.session().setProjectFolder(kv::gui::toBytes(project));
    }

    // Simulated histories of `animals` females (half of them starting as breeders) over `years`.
    QString simulatedData(long long animals, int years) {
        kv::SimulationParameters params;
        params.years = years;
        params.breeders = static_cast<double>(animals / 2);
        params.nonBreeders = static_cast<double>(animals - animals / 2);
        kv::Mt19937Source source(7);
        const QString file = QDir(project).filePath(QStringLiteral("data.txt"));
        (void)kv::simulateToFile(params, source, kv::gui::toPath(file));
        return file;
    }
};

void BM_ParameterCommand(benchmark::State& state) {
    Window w;
    const int years = static_cast<int>(state.range(0));
    kv::ConversionSettings settings;
    settings.years = years;
    auto text = kv::convertFile(kv::gui::toPath(w.simulatedData(2000, years)), settings);
    if (!text) {
        state.SkipWithError("no input text");
        return;
    }
    kv::gui::InputEditorWindow* editor = w.form.inputEditor();
    editor->setText(kv::gui::fromBytes(*text));
    editor->show();
    QApplication::processEvents();
    QTextCursor caret = editor->textBox->textCursor();
    caret.setPosition(static_cast<int>(editor->textBox->toPlainText().indexOf(QStringLiteral("\nPI; ")) + 6));
    editor->textBox->setTextCursor(caret);
    for (auto _ : state) {
        editor->constantAction->trigger();
        editor->timeAction->trigger();
    }
    state.SetBytesProcessed(state.iterations() * 2 * static_cast<long long>(text->size()));
    state.SetLabel(std::to_string(text->size() / 1024) + " KiB of input text");
}
BENCHMARK(BM_ParameterCommand)->Arg(10)->Arg(100)->Arg(300)->Unit(benchmark::kMillisecond);

void BM_ConvertButton(benchmark::State& state) {
    Window w;
    const long long animals = state.range(0);
    w.form.session().dataFile = kv::gui::toBytes(w.simulatedData(animals, 10));
    for (auto _ : state) {
        state.PauseTiming();
        kv::gui::DataSummaryWindow* summary = w.form.dataSummary();
        summary->yearCountBox->setText(QStringLiteral("10"));
        summary->show();
        QApplication::processEvents();
        state.ResumeTiming();
        summary->summarizeButton->click();
    }
    if (!w.dialogs.questions().empty()) state.SkipWithError("the conversion asked or reported something");
    state.SetItemsProcessed(state.iterations() * animals);
}
BENCHMARK(BM_ConvertButton)->Arg(10000)->Arg(1000000)->Unit(benchmark::kMillisecond);

}  // namespace
