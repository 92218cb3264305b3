// The main window's Run > Bootstrap goodness of fit: the selected model refitted by the Engine
// with a parametric bootstrap of its goodness-of-fit test. The new listing replaces the model's
// own (the fit is the same; the listing and its results file gain the bootstrap), so the model
// keeps one listing that all commands read; its row is refreshed and the project saved.
#include <QDateTime>
#include <QFileInfo>

#include "app/MainWindow.h"
#include "app/MainWindowHelpers.h"
#include "project/ProjectFolder.h"
#include "runs/BootstrapRunner.h"
#include "runs/EngineRun.h"
#include "runs/project_run.h"
#include "platform/Menus.h"
#include "platform/Text.h"
#include "results/ResultsGrid.h"
#include "results/bootstrap_summary.h"
#include "results/results_json.h"
#include "project/table_row.h"

namespace kv::gui {

using namespace mainwindow;

namespace {

const QString kBootstrapTitle = QStringLiteral("Bootstrap goodness of fit");
constexpr long long kMaxReplicates = 1000000;
constexpr long long kMaxSeed = 2147483647;

// A whole number typed in a box, within [low, high]; nothing otherwise.
std::optional<long long> wholeNumber(const QString& text, long long low, long long high) {
    bool ok = false;
    const long long n = text.trimmed().toLongLong(&ok);
    if (!ok || n < low || n > high) return std::nullopt;
    return n;
}

// The grid row holding model `number`, or 0.
int rowOfModel(const ResultsGrid& grid, long long number) {
    for (int r = 1; r < grid.Rows(); ++r)
        if (kv::modelNumberOfCell(toBytes(grid.TextMatrix(r, kv::kColNumber))) == number) return r;
    return 0;
}

}  // namespace

void MainWindow::buildRunMenu() {
    runMenu = addMenu(menuBar(), "menu_run", QStringLiteral("&Run"));
    bootstrapAction = addMenuItem(runMenu, "menu_bootstrap", QStringLiteral("&Bootstrap goodness of fit..."));
    connect(bootstrapAction, &QAction::triggered, this, &MainWindow::onBootstrapClicked);
}

void MainWindow::onBootstrapClicked() {
    if (bootstrap_) return;
    const auto sel = selectedModel();
    if (!sel) {
        message(this, QStringLiteral("Select the model to test in the table first."));
        return;
    }
    if (!projectFolderReady(this, session_)) return;
    if (!QFileInfo(inProjectFolder(session_, sel->inputFile)).isFile()) {
        message(this, QStringLiteral("The input %1 of model %2 is not in the project folder.").arg(sel->inputFile, sel->name));
        return;
    }
    const QString repsText = dialogs().input(
        this, QStringLiteral("Number of bootstrap replicates for model %1:").arg(sel->name), kBootstrapTitle,
        QStringLiteral("1000"));
    if (repsText.isEmpty()) return;
    const auto reps = wholeNumber(repsText, 1, kMaxReplicates);
    if (!reps) {
        message(this, QStringLiteral("\"%1\" is not a number of replicates: type a whole number from 1 to %2.")
                          .arg(repsText)
                          .arg(kMaxReplicates));
        return;
    }
    // A new seed each time unless the user repeats one to reproduce a test.
    const QString clockSeed = QString::number(QDateTime::currentMSecsSinceEpoch() % kMaxSeed);
    const QString seedText = dialogs().input(this, QStringLiteral("Random seed:"), kBootstrapTitle, clockSeed);
    if (seedText.isEmpty()) return;
    const auto seed = wholeNumber(seedText, 0, kMaxSeed);
    if (!seed) {
        message(this, QStringLiteral("\"%1\" is not a seed: type a whole number from 0 to %2.").arg(seedText).arg(kMaxSeed));
        return;
    }

    const QString engine = engineProgram(fromBytes(session_.programDirectory()));
    auto process = kv::EngineProcess::start(toPath(engine), toPath(projectFolder(session_)), toBytes(sel->inputFile),
                                            toBytes(sel->listingFile),
                                            {"b=" + std::to_string(*reps), "s=" + std::to_string(*seed)},
                                            /*keepOutput=*/true);
    if (!process) {
        message(this, fromBytes(process.error().describe()), Icon::Warning);
        return;
    }
    const long long n = kv::modelNumberOfCell(toBytes(sel->number));
    const QString name = sel->name;
    const QString listing = sel->listingFile;
    bootstrap_ = new BootstrapRunner(
        this, std::move(*process),
        QStringLiteral("Varnholt is fitting model %1 and %2 bootstrap replicates (seed %3) ...").arg(name).arg(*reps).arg(*seed));
    connect(bootstrap_, &BootstrapRunner::finished, this,
            [this, n, name, listing](const std::optional<kv::EngineExit>& exit) {
                bootstrap_->deleteLater();
                bootstrap_ = nullptr;
                if (!exit) {
                    message(this, QStringLiteral("Cancelled; the listing %1 is left as it was.").arg(listing));
                } else {
                    bootstrapEnded(*exit, n, name, listing);
                }
            });
    bootstrap_->start();
}

// The Engine ended: the model's row is read again from the new listing and the test's results
// shown from its results file.
void MainWindow::bootstrapEnded(const kv::EngineExit& exit, long long n, const QString& name, const QString& listing) {
    if (!exit.ok()) {
        QString why = exit.signalled ? QStringLiteral("Varnholt ended abnormally (signal %1).").arg(exit.exitCode)
                                     : QStringLiteral("Varnholt ended with exit status %1.").arg(exit.exitCode);
        const QString errors = fromBytes(exit.errorOutput).trimmed();
        if (!errors.isEmpty()) why += QStringLiteral("\n\n") + errors;
        message(this, QStringLiteral("The bootstrap of model %1 failed: %2").arg(name, why), Icon::Warning);
        return;
    }
    const kv::ProjectRun run{n, toBytes(name), kv::modelInputFileName(n), kv::modelListingFileName(n)};
    auto row = kv::runListingRow(toPath(projectFolder(session_)), run);
    (void)kv::recordRunInResults(toPath(projectFolder(session_)), run);
    if (!row) {
        message(this, QStringLiteral("The listing could not be read: %1").arg(fromBytes(row.error().describe())), Icon::Warning);
        return;
    }
    if (const int r = rowOfModel(*resultsGrid, n); r > 0) {
        // The name and number cells stay as the table has them.
        for (int c = 1; c < static_cast<int>(kv::kColNumber); ++c) resultsGrid->setTextMatrix(r, c, fromBytes((*row)[static_cast<std::size_t>(c)]));
        saveProject();
    }
    const QString resultsFile = fromBytes(kv::resultsFileNameOfListing(toBytes(listing)));
    auto results = kv::readModelResults(toPath(inProjectFolder(session_, resultsFile)));
    if (!results) {
        message(this, QStringLiteral("The bootstrap's results could not be read: %1").arg(fromBytes(results.error().describe())),
                Icon::Warning);
        return;
    }
    if (!results->bootstrapReps) {
        message(this, QStringLiteral("%1 holds no bootstrap results: this Varnholt may not know the option b=.").arg(resultsFile),
                Icon::Warning);
        return;
    }
    // The same words as the output summary and the model-selection view, which keep them.
    QStringList lines;
    const std::vector<std::string> summary = kv::bootstrapSummaryLines(*results);
    for (std::size_t i = 1; i < summary.size(); ++i) lines << fromBytes(summary[i]).trimmed();
    message(this,
            QStringLiteral("Bootstrap goodness of fit of model %1 (%2 replicates, seed %3):\n%4\n\n"
                           "View > Output summary and the Model selection tab show this result too.")
                .arg(name)
                .arg(*results->bootstrapReps)
                .arg(results->bootstrapSeed ? QString::number(*results->bootstrapSeed) : QStringLiteral("?"))
                .arg(lines.join(QLatin1Char('\n'))),
            Icon::Information);
}

}  // namespace kv::gui
