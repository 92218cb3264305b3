// The data windows on large inputs, through their own commands: a parameter-structure command
// in an editor holding the input text of many years (the text grows with the square of the
// years), and the conversion button on a large capture-history file, editor display included.
// The core's parts alone are measured in summarize_bench and simulate_bench.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTextCursor>

#include "app/MainForm.h"
#include "common/random_source.h"
#include "common/textfile.h"
#include "editor/Form_edit.h"
#include "platform/ProgramDir.h"
#include "platform/ScriptedDialogs.h"
#include "platform/Text.h"
#include "simulation/simulator.h"
#include "summary/Form_smrz.h"
#include "summary/input_writer.h"

namespace {

using kv::gui::MainForm;

// A main window with a project folder in a temporary directory (no project file is needed for
// these commands).
struct Window {
    QTemporaryDir tmp;
    kv::gui::ScriptedDialogs dialogs;
    MainForm form;
    QString project;

    Window() {
        kv::gui::setSettingsDir(tmp.path());
        project = QDir(tmp.path()).filePath(QStringLiteral("project"));
        QDir().mkpath(project);
        form.load(QString());
        form.mydir->setText(project);
        QDir::setCurrent(project);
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
    kv::gui::Form_edit* editor = w.form.formEdit();
    editor->setText(kv::gui::fromBytes(*text));
    editor->show();
    QApplication::processEvents();
    QTextCursor caret = editor->Text1->textCursor();
    caret.setPosition(static_cast<int>(editor->Text1->toPlainText().indexOf(QStringLiteral("\nPI; ")) + 6));
    editor->Text1->setTextCursor(caret);
    for (auto _ : state) {
        editor->menu_constant->trigger();
        editor->menu_time->trigger();
    }
    state.SetBytesProcessed(state.iterations() * 2 * static_cast<long long>(text->size()));
    state.SetLabel(std::to_string(text->size() / 1024) + " KiB of input text");
}
BENCHMARK(BM_ParameterCommand)->Arg(10)->Arg(100)->Arg(300)->Unit(benchmark::kMillisecond);

void BM_ConvertButton(benchmark::State& state) {
    Window w;
    const long long animals = state.range(0);
    w.form.module1().DataFile = kv::gui::toBytes(w.simulatedData(animals, 10));
    for (auto _ : state) {
        state.PauseTiming();
        kv::gui::Form_smrz* summary = w.form.formSmrz();
        summary->Text13->setText(QStringLiteral("10"));
        summary->show();
        QApplication::processEvents();
        state.ResumeTiming();
        summary->cmd_summarize->click();
    }
    if (!w.dialogs.questions().empty()) state.SkipWithError("the conversion asked or reported something");
    state.SetItemsProcessed(state.iterations() * animals);
}
BENCHMARK(BM_ConvertButton)->Arg(10000)->Arg(1000000)->Unit(benchmark::kMillisecond);

}  // namespace
