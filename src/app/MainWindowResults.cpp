// The main window's results table: its set-up and keys, and the commands on it and on the
// selected model (copy, sort, view, delete, rename, add names to the files).
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <algorithm>

#include "app/MainWindow.h"
#include "app/MainWindowHelpers.h"
#include "app/ProjectFolder.h"
#include "engine/RunCommand.h"
#include "engine/listing.h"
#include "platform/ProgramExit.h"
#include "platform/Text.h"
#include "platform/TextViewer.h"
#include "project/name_repair.h"
#include "results/OutputWindow.h"
#include "results/ResultsFileCommands.h"
#include "results/ResultsGrid.h"
#include "results/rename.h"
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
    resultsGrid->setColWidth(0, 4 * standard);
    for (int c = 0; c < columns; ++c) resultsGrid->setTextArray(c, fromBytes(titles[static_cast<std::size_t>(c)]));
    int width = 0;
    for (int c = 0; c < columns; ++c) width += resultsGrid->ColWidth(c);
    width += resultsGrid->ColWidth(columns - 1);
    // The grid fills the window; the window is sized around it.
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
    out->setWindowTitle(run.listingFile);
    out->setText(run.summary);
    out->show();
    out->raise();
    resultsGrid->AddItem(run.row);
}

// ---- keys ---------------------------------------------------------------------------------------

void MainWindow::onResultsGridKeyPress(int code) {
    if (code == 10) {
        addNamesAction->setVisible(true);
    } else if (code == 26) {
        if (dialogs().message(this, QStringLiteral("Do you really want to quit without saving the project file?"),
                              QStringLiteral("Quit?"), Buttons::YesNo, Icon::None) == Answer::Yes)
            exitProgram(0);
    } else if (code == 100) {
        if (!session_.hasProjectFolder()) return;
        deleteSelectedModel();
    } else {
        showModelSummary();
    }
}

// ---- Edit menu ----------------------------------------------------------------------------------

void MainWindow::onCopyTableClicked() {
    const std::string text = kv::clipboardText(resultsGrid->headerRow(), resultsGrid->modelRows());
    QApplication::clipboard()->setText(fromBytes(text));
    message(this, fromBytes(kv::kCopiedMessage));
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

void MainWindow::showModelSummary() {
    if (!session_.hasProjectFolder()) return;
    auto sel = selectedModel();
    if (!sel) return;
    if (!projectFolderReady(this, session_)) return;
    const QString path = inProjectFolder(session_, sel->listingFile);
    if (!QFileInfo(path).isFile()) {
        message(this, QStringLiteral("The listing %1 of model %2 is not in the project folder.").arg(sel->listingFile, sel->name));
        return;
    }
    auto listing = kv::readListingFile(toPath(path), /*rebuildColumns=*/false);
    if (!listing) {
        message(this, fromBytes(listing.error().describe()), Icon::Warning);
        return;
    }
    OutputWindow* out = outputWindow();
    out->setText(fromBytes(listing->summary));
    out->show();
    out->raise();
}

void MainWindow::onViewFullListingClicked() {
    auto sel = selectedModel();
    if (!sel) return;
    if (!projectFolderReady(this, session_)) return;
    const QString path = inProjectFolder(session_, sel->listingFile);
    if (!QFileInfo(path).isFile()) {
        message(this, QStringLiteral("The listing %1 of model %2 is not in the project folder.").arg(sel->listingFile, sel->name));
        return;
    }
    if (!openInTextViewer(path)) message(this, QStringLiteral("No text viewer could be started for %1").arg(path), Icon::Warning);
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
    if (dialogs().message(this, QStringLiteral("Delete ") + sel->name, QString(), Buttons::YesNo, Icon::None) != Answer::Yes)
        return;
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
    if (!failed.isEmpty()) {
        // The row stays while a file of the model is still there, so the table keeps track of it.
        message(this, QStringLiteral("The model was not deleted; these files could not be removed:\n") + failed.join(QLatin1Char('\n')),
                Icon::Warning);
        return;
    }
    resultsGrid->RemoveItem(sel->row);
    reportSkippedFiles(missing);
}

void MainWindow::onRenameModelClicked() {
    auto sel = selectedModel();
    if (!sel) return;
    if (!projectFolderReady(this, session_)) return;
    const QString newName = dialogs().input(this, QStringLiteral("Enter new model name: "), QStringLiteral("Rename"), sel->name);
    resultsGrid->setTextMatrix(sel->row, kv::kColModel, newName);
    // Without an old name there is nothing to find in the files.
    if (sel->name.isEmpty()) return;
    QStringList missing;
    QStringList failed;
    for (const QString& name : {sel->listingFile, sel->inputFile}) {
        auto done = kv::renameInFile(toPath(inProjectFolder(session_, name)), toBytes(sel->name), toBytes(newName));
        if (!done) failed << fromBytes(done.error().describe());
        else if (*done == kv::FileRewrite::Missing) missing << name;
    }
    renameResultsFile(session_, sel->number, newName, failed);
    reportSkippedFiles(missing);
    if (!failed.isEmpty())
        message(this, QStringLiteral("These files were left as they were:\n") + failed.join(QLatin1Char('\n')), Icon::Warning);
}

}  // namespace kv::gui
