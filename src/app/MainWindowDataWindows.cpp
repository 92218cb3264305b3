// The main window's part that belongs to the other windows: the editor, data summary, simulation
// and output windows, the menu items that open them, the signals that join them, and the
// program's random generator.
#include <QDateTime>
#include <QFileInfo>

#include "app/MainWindow.h"
#include "app/MainWindowHelpers.h"
#include "project/ProjectFolder.h"
#include "common/file_limits.h"
#include "common/numbers.h"
#include "common/random_source.h"
#include "common/textfile.h"
#include "editor/InputEditorWindow.h"
#include "editor/RunCommand.h"
#include "platform/Text.h"
#include "platform/WindowPlacement.h"
#include "results/OutputWindow.h"
#include "results/ResultsGrid.h"
#include "sightings/ImportSightingsWindow.h"
#include "simulation/SimulationWindow.h"
#include "summary/DataSummaryWindow.h"
#include "summary/capture_history.h"

namespace kv::gui {

using namespace mainwindow;

namespace {

// A window is discarded after the command that asks for it has returned, since that command may
// be one of the window's own.
template <typename W>
void discard(QPointer<W>& window) {
    if (!window) return;
    W* old = window;
    window = nullptr;
    old->hide();
    old->deleteLater();
}

// The text of a file as the editor shows it (every line followed by CR LF), and the encoding
// it was read in.
struct InputText {
    QString text;
    Encoding encoding = Encoding::Utf8;
};

kv::Result<InputText> readInputText(const QString& path) {
    // A model input: a regular file of at most what the Engine reads (no pipe or device).
    auto read = kv::readRegularFile(toPath(path), kv::kMaxEngineInputFileBytes);
    if (!read) return read.error();
    const std::string bytes = kv::joinLinesCrlf(kv::splitLines(*read));
    const Encoding encoding = encodingOf(bytes);
    return InputText{fromBytes(bytes, encoding), encoding};
}

void showAndRaise(QWidget* window) {
    window->show();
    keepOnScreen(window);
    window->raise();
}

}  // namespace

void MainWindow::seedRandomSource() {
    const auto seed = static_cast<std::uint64_t>(QDateTime::currentMSecsSinceEpoch());
    random_ = std::make_unique<kv::Mt19937Source>(seed);
}

// ---- the windows, created on first use ------------------------------------------------------------
// The data windows are windows of their own (no parent): they are found by their own names and
// live until they are closed or the main window goes.

InputEditorWindow* MainWindow::inputEditor() {
    if (inputEditor_) return inputEditor_;
    inputEditor_ = new InputEditorWindow(session_);
    connect(inputEditor_, &InputEditorWindow::modelRun, this, &MainWindow::showModelRun);
    connect(inputEditor_, &InputEditorWindow::runEnded, this, [this] {
        saveProject();
        closeInputEditor();
    });
    connect(inputEditor_, &InputEditorWindow::closed, this, &MainWindow::closeInputEditor);
    return inputEditor_;
}

DataSummaryWindow* MainWindow::dataSummary() {
    if (dataSummary_) return dataSummary_;
    dataSummary_ = new DataSummaryWindow(session_);
    dataSummary_->setModelRowsSource([this] { return resultsGrid->modelRows(); });
    connect(dataSummary_, &DataSummaryWindow::converted, this, [this](const QString& text) {
        InputEditorWindow* editor = inputEditor();
        editor->setText(text);
        showAndRaise(editor);
        closeDataSummary();
    });
    return dataSummary_;
}

SimulationWindow* MainWindow::simulation() {
    if (simulation_) return simulation_;
    if (!random_) seedRandomSource();
    simulation_ = new SimulationWindow(session_, random_.get());
    connect(simulation_, &SimulationWindow::dataSimulated, this, [this](const QString& preview) {
        DataSummaryWindow* summary = dataSummary();
        summary->weightsCheck->setChecked(false);  // simulated data have no weights column
        summary->showSimulatedData(preview, fromBytes(session_.dataFile), session_.yearCount);
    });
    connect(simulation_, &SimulationWindow::convertRequested, this, [this](const QString& preview) {
        DataSummaryWindow* summary = dataSummary();
        // A window made afresh since the simulation is told again which data it converts.
        if (session_.simulatedData && summary->dataFile().isEmpty())
            summary->showSimulatedData(preview, fromBytes(session_.dataFile), session_.yearCount);
        else
            summary->setPreviewText(preview);
        showAndRaise(summary);
    });
    return simulation_;
}

OutputWindow* MainWindow::outputWindow() {
    if (outputWindow_) return outputWindow_;
    outputWindow_ = new OutputWindow(this);
    connect(outputWindow_, &OutputWindow::closed, this, &MainWindow::closeOutputWindow);
    return outputWindow_;
}

void MainWindow::closeInputEditor() { discard(inputEditor_); }

void MainWindow::closeDataSummary() { discard(dataSummary_); }

void MainWindow::closeOutputWindow() { discard(outputWindow_); }

// ---- the commands that open them --------------------------------------------------------------------

void MainWindow::onOpenCaptureHistoryClicked() {
    kv::Session& s = session_;
    if (!projectFolderReady(this, s)) return;
    const std::string previousFile = s.dataFile;
    const double previousYears = s.yearCount;
    if (!s.batchMode()) {
        const QString chosen = dialogs().openFile(this, projectFolder(s), QString(), QString());
        // A cancelled dialog leaves the name it was given.
        s.dataFile = chosen.isEmpty() ? std::string("*.*") : toBytes(chosen);
        s.yearCount = 0;
    }
    if (s.dataFile == "*.*") return;

    const QString dataFile = fromBytes(s.dataFile);
    const QString dataPath = inProjectFolder(s, dataFile);
    auto preview = kv::previewCaptureFile(toPath(dataPath));
    if (!preview) {
        // The data file in use stays the one that was read last.
        s.dataFile = previousFile;
        s.yearCount = previousYears;
        message(this, QStringLiteral("Can't read the data file: %1").arg(describeAs(preview.error(), dataPath, dataFile)),
                Icon::Warning);
        return;
    }
    if (s.batchMode()) {
        // The command line's year count stays the one used, and "# YEARS" shows it instead of
        // the estimate (which reads 1 for histories with blanks between the years).
        preview->yearsText = kv::formatNumber(s.yearCount);
    } else {
        s.yearCount = preview->yearCount;
    }
    dataSummary()->showPreview(*preview, dataFile);
}

// File > Import sightings...: a table of sightings chosen, the import window on it; the
// histories it writes become the data file, shown in the data summary window with their years.
void MainWindow::onImportSightingsClicked() {
    kv::Session& s = session_;
    if (!projectFolderReady(this, s)) return;
    const QString chosen = dialogs().openFile(this, projectFolder(s),
                                              QStringLiteral("Sightings (*.csv *.tsv *.txt);;All files (*)"), QString());
    if (chosen.isEmpty()) return;
    if (!importSightings_) {
        importSightings_ = new ImportSightingsWindow(s);
        connect(importSightings_, &ImportSightingsWindow::imported, this, [this](const QString& path, int years) {
            kv::Session& session = session_;
            auto preview = kv::previewCaptureFile(toPath(path));
            if (!preview) {
                message(this, QStringLiteral("Can't read the data file: %1").arg(fromBytes(preview.error().describe())),
                        Icon::Warning);
                return;
            }
            session.dataFile = toBytes(path);
            session.yearCount = years;
            session.simulatedData = false;
            preview->yearsText = kv::formatInteger(years);
            DataSummaryWindow* summary = dataSummary();
            summary->weightsCheck->setChecked(preview->checkWeights);  // the import wrote weights or none
            summary->showPreview(*preview, path);
            showAndRaise(summary);
        });
    }
    if (!importSightings_->loadFile(chosen)) return;
    showAndRaise(importSightings_);
}

void MainWindow::onOpenInputFileClicked() {
    kv::Session& s = session_;
    if (!projectFolderReady(this, s)) return;
    const std::string previousFile = s.dataFile;
    if (!s.batchMode()) {
        const QString chosen = dialogs().openFile(this, projectFolder(s),
                                                  kInputFileFilter, QString());
        s.dataFile = chosen.isEmpty() ? std::string("*.mis") : toBytes(chosen);
    }
    if (s.dataFile == "*.mis") return;

    const QString path = fromBytes(s.dataFile);
    const QString fullPath = inProjectFolder(s, path);
    auto text = readInputText(fullPath);
    if (!text) {
        s.dataFile = previousFile;
        message(this, QStringLiteral("Can't read the input file: %1").arg(describeAs(text.error(), fullPath, path)),
                Icon::Warning);
        return;
    }
    InputEditorWindow* editor = inputEditor();
    editor->setText(text->text, text->encoding);
    editor->setWindowTitle(path);
    s.simulatedData = false;
    showAndRaise(editor);
}

void MainWindow::onSimulationInputClicked() { showAndRaise(simulation()); }

void MainWindow::onEditInputClicked() {
    const auto selected = selectedModel();
    if (!selected) {
        message(this, QStringLiteral("There is no model in the table to load into the editor."));
        return;
    }
    if (!projectFolderReady(this, session_)) return;
    const QString inputPath = inProjectFolder(session_, selected->inputFile);
    auto text = readInputText(inputPath);
    if (!text) {
        message(this, QStringLiteral("Can't load model \"%1\": %2")
                          .arg(quoteExcerpt(selected->name), describeAs(text.error(), inputPath, selected->inputFile)),
                Icon::Warning);
        return;
    }
    session_.modelInputFile = toBytes(selected->inputFile);
    // The data summary window's text area serves as the loader's buffer and keeps the text.
    dataSummary()->setPreviewText(text->text);
    InputEditorWindow* editor = inputEditor();
    editor->setText(text->text, text->encoding);
    showAndRaise(editor);
    editor->setWindowTitle(QStringLiteral("Edit '") + selected->inputFile + QLatin1Char('\''));
}

}  // namespace kv::gui
