// The main window's results table: its set-up and keys, and the commands on it and on the
// selected model (copy, sort, view, delete, rename, add names to the files).
#include <QApplication>
#include <QStatusBar>
#include <QClipboard>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <algorithm>

#include "app/MainWindow.h"
#include "app/MainWindowHelpers.h"
#include "project/ProjectFolder.h"
#include "editor/RunCommand.h"
#include "enginefiles/listing.h"
#include "platform/ProgramExit.h"
#include "platform/Text.h"
#include "platform/TextViewer.h"
#include "platform/WindowPlacement.h"
#include "project/name_repair.h"
#include "platform/ModelNameBox.h"
#include "results/OutputWindow.h"
#include "results/ResultsFileCommands.h"
#include "results/ResultsGrid.h"
#include "results/bootstrap_summary.h"
#include "results/rename.h"
#include "results/results_reader.h"
#include "results/results_table.h"

namespace kv::gui {

using namespace mainwindow;

void MainWindow::setUpResultsGrid() {
    const kv::TableRow& titles = kv::resultsHeader();
    const int columns = static_cast<int>(titles.size());
    resultsGrid->setCols(columns);
    resultsGrid->setRows(1);
    // The grid's standard column width: room for the widest statistic heading.
    const int standard =
        std::max(resultsGrid->horizontalHeader()->fontMetrics().horizontalAdvance(QStringLiteral("Log-Likelihood")) + 16, 80);
    resultsGrid->horizontalHeader()->setDefaultSectionSize(standard);
    for (int c = 0; c < columns; ++c) resultsGrid->setColWidth(c, standard);
    for (int c = 0; c < columns; ++c) resultsGrid->setTextArray(c, fromBytes(titles[static_cast<std::size_t>(c)]));
    // The name column takes the room the statistics leave, so every column down to "#" stays in
    // sight on a small screen; the window is sized for a name column four columns wide.
    QHeaderView* header = resultsGrid->horizontalHeader();
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    const int width = (columns + 4) * standard;
    resize(static_cast<int>(1.1 * width), height());
}

std::optional<SelectedModel> MainWindow::selectedModel() const {
    const int r = resultsGrid->RowSel();
    if (r < 1 || r >= resultsGrid->Rows()) return std::nullopt;
    SelectedModel m;
    m.row = r;
    m.name = resultsGrid->TextMatrix(r, kv::kColModel);
    m.number = resultsGrid->TextMatrix(r, kv::kColNumber);
    const long long n = kv::modelNumberOfCell(toBytes(m.number));
    m.inputFile = fromBytes(kv::modelInputFileName(n));
    m.listingFile = fromBytes(kv::modelListingFileName(n));
    return m;
}

// A model the Run command fitted: its summary in the output window, its row in the table.
void MainWindow::showModelRun(const ModelRun& run) {
    OutputWindow* out = outputWindow();
    const QString name = run.row.empty() ? QString() : fromBytes(run.row.front());
    out->setWindowTitle(outputTitle(name, run.listingFile));
    out->setText(run.summary);
    out->show();
    keepOnScreen(out);
    out->raise();
    resultsGrid->addRow(run.row);
    // The new model is the selected one, so the commands on the selected model act on it.
    resultsGrid->setRow(resultsGrid->Rows() - 1);
    resultsGrid->scrollToBottom();
}

// ---- keys ---------------------------------------------------------------------------------------

void MainWindow::onResultsGridKeyPress(int code) {
    if (code == 10) {
        addNamesAction->setVisible(true);
    } else if (code == 26) {
        // Ctrl+Z is Undo elsewhere: a reflex Enter must not end the program and lose the table.
        if (dialogs().message(this, QStringLiteral("Do you really want to quit without saving the project file?"),
                              QStringLiteral("Quit?"), Buttons::YesNo, Icon::None, Answer::No) == Answer::Yes)
            exitProgram(0);
    } else if (code == 100 || code == 127) {  // d, or the Delete key
        if (!session_.hasProjectFolder()) return;
        deleteSelectedModel();
    } else if (code == 3) {  // Ctrl+C copies, as everywhere else
        onCopyTableClicked();
    } else {
        showModelSummary();
    }
}

// ---- Edit menu ----------------------------------------------------------------------------------

void MainWindow::onCopyTableClicked() {
    // Each cell is decoded on its own (a Latin-1 name from an older project beside UTF-8 ones),
    // so one such cell does not turn the whole table into Latin-1.
    auto asUtf8 = [](kv::TableRow row) {
        for (std::string& cell : row) cell = toBytes(fromBytes(cell));
        return row;
    };
    std::vector<kv::TableRow> rows;
    rows.reserve(resultsGrid->modelRows().size());
    for (const kv::TableRow& row : resultsGrid->modelRows()) rows.push_back(asUtf8(row));
    const std::string text = kv::clipboardText(asUtf8(resultsGrid->headerRow()), rows);
    QApplication::clipboard()->setText(QString::fromStdString(text));
    // Said in the status bar: a box to close after every copy stands in the way.
    statusBar()->showMessage(fromBytes(kv::kCopiedMessage), 8000);
}

void MainWindow::reportSkippedFiles(const QStringList& missing) {
    if (missing.isEmpty()) return;
    message(this, QStringLiteral("Not found, so left out: %1").arg(missing.join(QStringLiteral(", "))),
            Icon::Information);
}

void MainWindow::onAddNamesClicked() {
    if (!session_.isProjectOpen()) return;
    if (!projectFolderReady(this, session_)) return;
    const QString remembered = windowTitle();
    kv::NameRepairReport report = kv::repairProjectNames(
        toPath(projectFolder(session_)), resultsGrid->modelRows(), [this, &remembered](const std::string& f) {
            setWindowTitle(remembered + QStringLiteral(" reading ") + fromBytes(f));
        });
    setWindowTitle(remembered);
    QStringList missing;
    for (const auto& m : report.missing) missing << fromBytes(m);
    reportSkippedFiles(missing);
    if (!report.failures.empty()) {
        QStringList lines;
        for (const auto& e : report.failures) lines << fromBytes(e.describe());
        message(this, QStringLiteral("These files were left as they were:\n") + lines.join(QLatin1Char('\n')),
                Icon::Warning);
    }
}

// ---- View menu ----------------------------------------------------------------------------------

void MainWindow::onViewSummaryClicked() { showModelSummary(); }

// The selected model's listing in the project folder; nothing (after a message where one is
// due) when no model is selected or its listing is not there.
std::optional<QString> MainWindow::selectedListingPath(const SelectedModel& sel) {
    if (!projectFolderReady(this, session_)) return std::nullopt;
    const QString path = inProjectFolder(session_, sel.listingFile);
    if (!QFileInfo(path).isFile()) {
        message(this, QStringLiteral("The listing %1 of model %2 is not in the project folder.")
                          .arg(sel.listingFile, quoteExcerpt(sel.name)));
        return std::nullopt;
    }
    return path;
}

void MainWindow::showModelSummary() {
    if (!session_.hasProjectFolder()) return;
    auto sel = selectedModel();
    if (!sel) return;
    const auto found = selectedListingPath(*sel);
    if (!found) return;
    const QString& path = *found;
    auto listing = kv::readListingFile(toPath(path), /*rebuildColumns=*/false);
    if (!listing) {
        message(this, fromBytes(listing.error().describe()), Icon::Warning);
        return;
    }
    // A bootstrap's result stands after the listing's goodness-of-fit lines, where the summary
    // reads nothing: it is taken from the results file.
    std::string summary = listing->summary;
    const auto results = kv::readModelResults(toPath(path + QStringLiteral(".json")));
    const std::vector<std::string> bootstrap = results ? kv::bootstrapSummaryLines(*results) : std::vector<std::string>();
    if (!bootstrap.empty()) summary += "\r\n";
    for (const std::string& line : bootstrap) summary += line + "\r\n";
    OutputWindow* out = outputWindow();
    out->setWindowTitle(outputTitle(sel->name, sel->listingFile));
    out->setText(fromBytes(summary));
    out->show();
    keepOnScreen(out);
    out->raise();
}

void MainWindow::onViewFullListingClicked() {
    auto sel = selectedModel();
    if (!sel) return;
    const auto found = selectedListingPath(*sel);
    if (!found) return;
    const QString path = *found;
    const auto noViewer = [this, path] {
        message(this, QStringLiteral("No text viewer could be started for %1").arg(path), Icon::Warning);
    };
    if (!openInTextViewer(path, this, noViewer)) noViewer();
}

// ---- Sort menu ----------------------------------------------------------------------------------

void MainWindow::sortBy(int col, int colSel, kv::SortOrder order) {
    resultsGrid->setCol(col);
    resultsGrid->setColSel(colSel);
    resultsGrid->Sort(order);
}

void MainWindow::onSortByNameClicked() { sortBy(1, 0, kv::SortOrder::ByName); }
void MainWindow::onSortByLogLikelihoodClicked() { sortBy(1, 1, kv::SortOrder::ByLogLikelihood); }
void MainWindow::onSortByAicClicked() {
    // The row where the user's selection ends becomes the current row before the sort.
    resultsGrid->setRow(resultsGrid->RowSel());
    sortBy(2, 2, kv::SortOrder::ByAic);
}
void MainWindow::onSortByChiSquareClicked() { sortBy(6, 6, kv::SortOrder::ByChiSquare); }
void MainWindow::onSortByNumberClicked() { sortBy(7, 7, kv::SortOrder::ByNumber); }

// ---- Model menu ---------------------------------------------------------------------------------

void MainWindow::onDeleteModelClicked() { deleteSelectedModel(); }

void MainWindow::deleteSelectedModel() {
    if (resultsGrid->Rows() <= 2) {
        message(this, QStringLiteral("Can't delete the only row"));
        return;
    }
    auto sel = selectedModel();
    if (!sel) return;
    if (!projectFolderReady(this, session_)) return;
    // The files go for good, so the question names every one of them and Enter keeps them: the
    // input and listing, and the results file and formulas where the model has them.
    QStringList files{QStringLiteral("input file ") + sel->inputFile, QStringLiteral("listing ") + sel->listingFile};
    const QString resultsFile = fromBytes(kv::resultsFileName(kv::modelNumberOfCell(toBytes(sel->number))));
    if (QFileInfo::exists(inProjectFolder(session_, resultsFile))) files << QStringLiteral("results file ") + resultsFile;
    const QString formulasFile = sel->inputFile + QStringLiteral(".formulas");
    if (QFileInfo::exists(inProjectFolder(session_, formulasFile))) files << QStringLiteral("formulas ") + formulasFile;
    const QString last = files.takeLast();
    const QString question = QStringLiteral("Delete %1\n\nThe model's %2 and %3 will be deleted.")
                                 .arg(sel->name, files.join(QStringLiteral(", ")), last);
    if (dialogs().message(this, question, QString(), Buttons::YesNo, Icon::None, Answer::No) != Answer::Yes) return;
    QStringList missing;
    QStringList failed;
    for (const QString& name : {sel->listingFile, sel->inputFile}) {
        QFile f(inProjectFolder(session_, name));
        if (!f.exists()) {
            missing << name;
        } else if (!f.remove()) {
            failed << name + QStringLiteral(": ") + f.errorString();
        }
    }
    deleteResultsFile(session_, sel->number, failed);
    // The formulas a built model came from go with it, so no later model of the number shows them.
    QFile::remove(inProjectFolder(session_, sel->inputFile + QStringLiteral(".formulas")));
    if (!failed.isEmpty()) {
        // The row stays while a file of the model is still there, so the table keeps track of it.
        message(this, QStringLiteral("The model was not deleted; these files could not be removed:\n") + failed.join(QLatin1Char('\n')),
                Icon::Warning);
        return;
    }
    resultsGrid->RemoveItem(sel->row);
    // The files are gone for good, so the project file follows at once, as after a run: a
    // project left unsaved would list a model without files.
    saveProject();
    reportSkippedFiles(missing);
}

void MainWindow::onRenameModelClicked() {
    auto sel = selectedModel();
    if (!sel) return;
    if (!projectFolderReady(this, session_)) return;
    const std::optional<QString> answer =
        askModelName(this, QStringLiteral("Enter new model name: "), QStringLiteral("Rename"), sel->name);
    if (!answer) return;  // Cancel keeps the name
    const QString& newName = *answer;
    // The files hold the name in the bytes the cell holds (Latin-1 in older projects): the old
    // name is looked for in those bytes and the new one is written in their encoding. OK on
    // the name as it was changes nothing, not even a byte of the files.
    const std::string oldBytes = resultsGrid->cellBytes(sel->row, kv::kColModel);
    if (newName == fromBytes(oldBytes)) return;
    const std::string newBytes = toBytes(newName, encodingOf(oldBytes));
    resultsGrid->setCellBytes(sel->row, kv::kColModel, newBytes);
    // Without an old name there is nothing to find in the files.
    if (oldBytes.empty()) return;
    QStringList missing;
    QStringList failed;
    for (const QString& name : {sel->listingFile, sel->inputFile}) {
        auto done = kv::renameInFile(toPath(inProjectFolder(session_, name)), oldBytes, newBytes);
        if (!done) failed << fromBytes(done.error().describe());
        else if (*done == kv::FileRewrite::Missing) missing << name;
    }
    renameResultsFile(session_, sel->number, newName, failed);
    // The files carry the new name now; so does the project file.
    saveProject();
    reportSkippedFiles(missing);
    if (!failed.isEmpty())
        message(this, QStringLiteral("These files were left as they were:\n") + failed.join(QLatin1Char('\n')), Icon::Warning);
}

}  // namespace kv::gui
