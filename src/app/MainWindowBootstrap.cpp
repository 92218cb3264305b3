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
#include "runs/ModelSetRunner.h"
#include "runs/EngineRun.h"
#include "runs/project_run.h"
#include "platform/Menus.h"
#include "platform/Text.h"
#include "results/ResultsGrid.h"
#include "results/bootstrap_summary.h"
#include "results/results_reader.h"
#include "project/table_row.h"
#include "common/textfile.h"

namespace kv::gui {

using namespace mainwindow;

namespace {

// Shared by both input boxes of the bootstrap command; the refit command passes its own title
// instead.
const QString kBootstrapTitle = QStringLiteral("Bootstrap goodness of fit");
constexpr long long kMaxReplicates = 1000000;
// The largest signed 32-bit value. It bounds a typed seed and is also the modulus of the clock
// seed, so the value offered runs from 0 to 2147483646 and passes the check below.
constexpr long long kMaxSeed = 2147483647;

// A whole number typed in a box, within [low, high]; nothing otherwise.
std::optional<long long> wholeNumber(const QString& text, long long low, long long high) {
    // The flag has to be tested because a failed conversion returns 0, which is a valid seed.
    // Empty text, "2.5", "1,000" and numbers too large for a long long all fail here; " 250 "
    // gives 250 after the trim.
    bool ok = false;
    const long long n = text.trimmed().toLongLong(&ok);
    if (!ok || n < low || n > high) return std::nullopt;
    return n;
}

// The grid row holding model `number`, or 0.
int rowOfModel(const ResultsGrid& grid, long long number) {
    // The search starts at 1, so row 0 is never a match and 0 can mean "not found". Callers must
    // test for it before they use the row.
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

// Every check and question comes before the Engine is started, so leaving early changes nothing.
// The method itself only gets the run going; what follows the Engine's end is in the handler of
// the finished signal.
void MainWindow::onBootstrapClicked() {
    // The same pointer is set by refitWithStandardErrors, so a refit in progress blocks the
    // bootstrap too.
    if (bootstrap_) return;
    const auto sel = selectedModel();
    if (!sel) {
        message(this, QStringLiteral("Select the model to test in the table first."));
        return;
    }
    if (!projectFolderReady(this, session_)) return;
    // Tested before the questions, so the user doesn't type answers for a run that has no input to
    // read.
    if (!QFileInfo(inProjectFolder(session_, sel->inputFile)).isFile()) {
        message(this, QStringLiteral("The input %1 of model %2 is not in the project folder.").arg(sel->inputFile, sel->name));
        return;
    }
    const QString repsText = dialogs().input(
        this, QStringLiteral("Number of bootstrap replicates for model %1:").arg(sel->name), kBootstrapTitle,
        QStringLiteral("1000"));
    // A cancelled box and an emptied one look alike here: both end the command without a message.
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
    // The milliseconds are reduced to fit the seed's range: 1700000000000 % 2147483647 gives
    // 1340435223.
    const QString seedText = dialogs().input(this, QStringLiteral("Random seed:"), kBootstrapTitle, clockSeed);
    if (seedText.isEmpty()) return;
    // Zero is accepted as a seed, whereas the replicates start at 1.
    const auto seed = wholeNumber(seedText, 0, kMaxSeed);
    if (!seed) {
        message(this, QStringLiteral("\"%1\" is not a seed: type a whole number from 0 to %2.").arg(seedText).arg(kMaxSeed));
        return;
    }

    const QString engine = engineProgram(fromBytes(session_.programDirectory()));
    // The typed numbers reach the Engine as options, for example "b=1000" and "s=42". The listing
    // name is the model's own, which is how the new listing takes the place of the old.
    auto process = kv::EngineProcess::start(toPath(engine), toPath(projectFolder(session_)), toBytes(sel->inputFile),
                                            toBytes(sel->listingFile),
                                            {"b=" + std::to_string(*reps), "s=" + std::to_string(*seed)},
                                            /*keepOutput=*/true);
    // bootstrap_ is still null at this point, so after a failed start the command can be chosen
    // again.
    if (!process) {
        message(this, fromBytes(process.error().describe()), Icon::Warning);
        return;
    }
    // Number, name and listing are copied out because sel is gone by the time a later finished
    // signal arrives; the handler captures these copies.
    const long long n = kv::modelNumberOfCell(toBytes(sel->number));
    const QString name = sel->name;
    const QString listing = sel->listingFile;
    // The process is moved into the runner, so it must not be used after this. From here until the
    // handler clears it, bootstrap_ marks a run as in progress.
    bootstrap_ = new BootstrapRunner(
        this, std::move(*process),
        QStringLiteral("Varnholt is fitting model %1 and %2 bootstrap replicates (seed %3) ...").arg(name).arg(*reps).arg(*seed));
    // Connected before start(), so that no finished signal can be missed.
    connect(bootstrap_, &BootstrapRunner::finished, this,
            [this, n, name, listing](const std::optional<kv::EngineExit>& exit) {
                // The runner is the sender of the signal being handled, so it is deleted later,
                // not here. The pointer is cleared before any message, so the end of the run
                // counts even while a message box is open.
                bootstrap_->deleteLater();
                bootstrap_ = nullptr;
                // No exit value means that the user cancelled; an Engine that failed still gives
                // one, and bootstrapEnded reports it.
                if (!exit) {
                    message(this, QStringLiteral("Cancelled; the listing %1 is left as it was.").arg(listing));
                } else {
                    bootstrapEnded(*exit, n, name, listing);
                }
            });
    bootstrap_->start();
}

// Shared by the bootstrap and the refit. The file names are derived from the model number, not
// taken from the table. False means that the listing could not be read and the user has been told,
// so callers just return; a model no longer in the table still gives true, with no row to update
// or save.
bool MainWindow::refreshRefittedRow(long long n, const QString& name) {
    const kv::ProjectRun run{n, toBytes(name), kv::modelInputFileName(n), kv::modelListingFileName(n)};
    auto row = kv::runListingRow(toPath(projectFolder(session_)), run);
    (void)kv::recordRunInResults(toPath(projectFolder(session_)), run);
    if (!row) {
        message(this, QStringLiteral("The listing could not be read: %1").arg(fromBytes(row.error().describe())), Icon::Warning);
        return false;
    }
    // The row is looked up by number now, since its position may have changed while the Engine
    // ran.
    if (const int r = rowOfModel(*resultsGrid, n); r > 0) {
        // The name and number cells stay as the table has them.
        for (int c = 1; c < static_cast<int>(kv::kColNumber); ++c) resultsGrid->setTextMatrix(r, c, fromBytes((*row)[static_cast<std::size_t>(c)]));
        saveProject();
    }
    return true;
}

// The Engine ended: the model's row is read again from the new listing and the test's results
// shown from its results file.
void MainWindow::bootstrapEnded(const kv::EngineExit& exit, long long n, const QString& name, const QString& listing) {
    // After a failure nothing is read and the table row stays as it is; the Engine's own error
    // text, if it wrote any, follows the status.
    if (!exit.ok()) {
        QString why = exit.signalled ? QStringLiteral("Varnholt ended abnormally (signal %1).").arg(exit.exitCode)
                                     : QStringLiteral("Varnholt ended with exit status %1.").arg(exit.exitCode);
        const QString errors = fromBytes(exit.errorOutput).trimmed();
        if (!errors.isEmpty()) why += QStringLiteral("\n\n") + errors;
        message(this, QStringLiteral("The bootstrap of model %1 failed: %2").arg(name, why), Icon::Warning);
        return;
    }
    if (!refreshRefittedRow(n, name)) return;
    const QString resultsFile = fromBytes(kv::resultsFileNameOfListing(toBytes(listing)));
    auto results = kv::readModelResults(toPath(inProjectFolder(session_, resultsFile)));
    if (!results) {
        message(this, QStringLiteral("The bootstrap's results could not be read: %1").arg(fromBytes(results.error().describe())),
                Icon::Warning);
        return;
    }
    // A results file can be readable and still lack the bootstrap, so the count is tested before
    // it is used in the message below.
    if (!results->bootstrapReps) {
        message(this, QStringLiteral("%1 holds no bootstrap results: this Varnholt may not know the option b=.").arg(resultsFile),
                Icon::Warning);
        return;
    }
    // The same words as the output summary and the model-selection view, which keep them.
    QStringList lines;
    const std::vector<std::string> summary = kv::bootstrapSummaryLines(*results);
    // Starts at 1 because the message has a heading of its own in place of the summary's first
    // line. An empty summary gives no lines.
    for (std::size_t i = 1; i < summary.size(); ++i) lines << fromBytes(summary[i]).trimmed();
    // The replicates and seed shown are those read from the results file, not those typed; a seed
    // missing there appears as "?".
    message(this,
            QStringLiteral("Bootstrap goodness of fit of model %1 (%2 replicates, seed %3):\n%4\n\n"
                           "View > Output summary and the Model selection tab show this result too.")
                .arg(name)
                .arg(*results->bootstrapReps)
                .arg(results->bootstrapSeed ? QString::number(*results->bootstrapSeed) : QStringLiteral("?"))
                .arg(lines.join(QLatin1Char('\n'))),
            Icon::Information);
}

// A model fitted with NOVAR, refitted without it as the bootstrap refits a model: its input
// loses NOVAR (with a comment saying so), the Engine replaces its listing and results file, and
// its row is read again. Cancel, or an Engine that fails, puts the input back as it was.
void MainWindow::refitWithStandardErrors(long long number) {
    const QString title = QStringLiteral("Refit with standard errors");
    // A refit and a bootstrap share bootstrap_, and a model set has its own runner; either one
    // makes the user wait.
    if (bootstrap_ || modelSet_) {
        message(this, QStringLiteral("Wait until the running fits end."));
        return;
    }
    if (!projectFolderReady(this, session_)) return;
    const int r = rowOfModel(*resultsGrid, number);
    if (r == 0) return;
    const QString name = resultsGrid->TextMatrix(r, kv::kColModel);
    const QString input = fromBytes(kv::modelInputFileName(number));
    const QString listing = fromBytes(kv::modelListingFileName(number));
    const auto folder = toPath(projectFolder(session_));
    QString question = QStringLiteral("Model %1 \"%2\" was fitted with NOVAR, so it has no standard errors or intervals.\n\n"
                                      "Refit it without NOVAR? Its input %3 loses NOVAR (a comment there says so), and "
                                      "Varnholt replaces its listing %4 and results file; the estimates stay the same.")
                           .arg(number)
                           .arg(name, input, listing);
    // The refit is started without the b= option, so bootstrap results in the present file would
    // be lost; the user hears of it before agreeing.
    if (auto results = kv::readModelResults(folder / kv::resultsFileName(number)); results && results->bootstrapReps)
        question += QStringLiteral("\n\nIts bootstrap results go with the old listing: run the bootstrap again to have them.");
    if (dialogs().message(this, question, title, Buttons::OkCancel, Icon::Question) != Answer::Ok) return;

    // Returns the input's former text, which is needed to undo the change. From here on, a failed
    // start, a cancel and a failed run each have to write it back.
    auto old = kv::inputForRefitWithStandardErrors(folder, number);
    if (!old) {
        message(this, fromBytes(old.error().describe()), Icon::Warning);
        return;
    }
    const QString engine = engineProgram(fromBytes(session_.programDirectory()));
    auto process = kv::EngineProcess::start(toPath(engine), folder, toBytes(input), toBytes(listing), {},
                                            /*keepOutput=*/true);
    // No runner exists yet to report an end, so the input is restored here.
    if (!process) {
        (void)kv::writeFileAtomic(folder / kv::modelInputFileName(number), *old);
        message(this, fromBytes(process.error().describe()), Icon::Warning);
        return;
    }
    // Kept as a plain string that the handler captures by value, because it must outlive this
    // method.
    const std::string oldInput = std::move(*old);
    bootstrap_ = new BootstrapRunner(this, std::move(*process),
                                     QStringLiteral("Varnholt is refitting model %1 with standard errors ...").arg(name),
                                     title);
    connect(bootstrap_, &BootstrapRunner::finished, this,
            [this, number, name, listing, oldInput](const std::optional<kv::EngineExit>& exit) {
                bootstrap_->deleteLater();
                bootstrap_ = nullptr;
                // refitEnded restores the input itself if the Engine failed, so only the cancelled
                // case is restored here.
                if (exit) {
                    refitEnded(*exit, number, name, oldInput);
                    return;
                }
                (void)kv::writeFileAtomic(toPath(projectFolder(session_)) / kv::modelInputFileName(number), oldInput);
                message(this, QStringLiteral("Cancelled; model %1's input and listing %2 are left as they were.")
                                  .arg(name, listing));
            });
    bootstrap_->start();
}

// Takes the former input along so that a failed run can be undone; after a successful one the
// input without NOVAR stays, matching the new listing.
void MainWindow::refitEnded(const kv::EngineExit& exit, long long n, const QString& name, const std::string& oldInput) {
    const auto folder = toPath(projectFolder(session_));
    if (!exit.ok()) {
        // The Engine writes its listing only at the end: the old input goes back beside it.
        (void)kv::writeFileAtomic(folder / kv::modelInputFileName(n), oldInput);
        QString why = exit.signalled ? QStringLiteral("Varnholt ended abnormally (signal %1).").arg(exit.exitCode)
                                     : QStringLiteral("Varnholt ended with exit status %1.").arg(exit.exitCode);
        const QString errors = fromBytes(exit.errorOutput).trimmed();
        if (!errors.isEmpty()) why += QStringLiteral("\n\n") + errors;
        message(this, QStringLiteral("The refit of model %1 failed; its input is put back as it was: %2").arg(name, why),
                Icon::Warning);
        return;
    }
    // The row is refreshed before success is announced; if the listing can't be read, its error
    // message is the only one shown.
    if (!refreshRefittedRow(n, name)) return;
    message(this,
            QStringLiteral("Model %1 is refitted without NOVAR: its listing, results file and the Model selection tab "
                           "now give standard errors and intervals.")
                .arg(name),
            Icon::Information);
}

}  // namespace kv::gui
