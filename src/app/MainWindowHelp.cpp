// The main window's Help menu (a short guide on F1, and About with the program's and the
// Engine's versions) and the standard shortcuts of the File menu.
#include <QKeySequence>
#include <QMenuBar>
#include <QProcess>

#include "app/MainWindow.h"
#include "app/MainWindowHelpers.h"
#include "app/StartCommandLine.h"
#include "runs/EngineRun.h"
#include "platform/Menus.h"
#include "platform/Text.h"

namespace kv::gui {

using namespace mainwindow;

namespace {

// The Engine's answer to --version, started directly from the program directory; "not found"
// with the place looked at when it cannot be started or gives no answer.
QString engineVersion(const QString& programDirectory) {
    // The full path, not the bare program name, goes into each "not found" text, so the user can
    // see which file was tried.
    const QString program = engineProgram(programDirectory);
    QProcess process;
    // Standard error stays apart from standard output, so a warning the Engine prints there cannot
    // be taken for its version.
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start(program, {QStringLiteral("--version")});
    // These waits block the calling thread, which is the window's own when About is clicked. Their
    // limits keep the pause to about 11 seconds at worst: 5 to start, 5 to finish and 1 after a
    // kill.
    if (!process.waitForStarted(5000)) return QStringLiteral("not found (%1)").arg(program);
    if (!process.waitForFinished(5000)) {
        // kill only asks for the end of the process. The short wait gives it time to go before the
        // QProcess object is destroyed on return.
        process.kill();
        process.waitForFinished(1000);
        return QStringLiteral("not found (%1 gave no answer)").arg(program);
    }
    // Only the first line counts, without surrounding blanks: "Engine 3.1\r\nmore text" gives
    // "Engine 3.1". Output that starts with an empty line gives an empty answer, which the next
    // test turns into "gave no version".
    const QString answer = QString::fromUtf8(process.readAllStandardOutput()).section(QLatin1Char('\n'), 0, 0).trimmed();
    // The exit status is tested first because exitCode means something only after a normal exit.
    // Text printed before a crash or a failing exit code is not taken as a version.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0 || answer.isEmpty())
        return QStringLiteral("not found (%1 gave no version)").arg(program);
    return answer;
}

// The guide repeats menu captions, shortcuts and file names as plain text, so a change to any of
// them has to be made here too; Ctrl+O, Ctrl+S and Ctrl+Q, for example, are set in
// setStandardShortcuts.
const QString kGuide = QStringLiteral(
    "1. A project is a folder with its project file varnholt.prj. The first window offers the example "
    "project; File > Open/Create project file (Ctrl+O) opens another or creates one (the panel shows the full "
    "path Create will make). The last five projects are at the bottom of the File menu.\n"
    "2. Data: File > open Cap-his data file reads capture histories; File > Import sightings makes them from a "
    "table of field sightings (one row per sighting: animal, date, calf or not), with a report of what was used; "
    "or Simulate > Specify Input makes some. In the data summary window check the years and options and press "
    "Summarize/Convert to Varnholt input.\n"
    "3. One model: Model > Build model takes a formula per PIM row (1, time, trend, a covariate, same(SRV-C)), "
    "shows the parameters and design as you type, and fits it with Run (with alternatives, 1 | time, Add "
    "alternatives fits every combination). Or edit the Engine input by hand: put the caret in a PIM row and use "
    "the editor's Edit menu: Constant, Time or Increment; Renumber parameters gives every row indices of its own. "
    "Run > Varnholt asks for the model's name and fits it; its row joins the results table and its summary "
    "opens.\n"
    "4. Many models: Model > Fit model set ticks PIM rows and fits every constant/time combination of them, "
    "several at a time.\n"
    "5. Model selection: the Model selection tab ranks the models by AICc (QAICc when c-hat is above 1), shows "
    "their weights, the model-averaged estimates and plots, and exports them as CSV. Below the real parameters "
    "it averages the derived quantities (calving interval, breeding proportion, detection of breeders and "
    "non-breeders), which the Parameter chooser also plots by year.\n"
    "6. Fit: Run > Bootstrap goodness of fit simulates the selected model's data and refits it; it estimates "
    "c-hat for the Model selection tab.\n"
    "7. The table: Edit > Varnholt input file loads the selected model into the editor; View shows its summary "
    "or its whole listing; the Sort menu orders the rows; the Model menu deletes or renames a model.\n"
    "8. For the paper: File > Write report writes one HTML page (data, goodness of fit, model table, averaged "
    "estimates and derived quantities with plots, methods) with its CSV and figure files into a folder.\n\n"
    "Keys on the results table: Enter (and other letter keys) shows the selected model's summary, Delete or d "
    "deletes it, Ctrl+C copies the table, Ctrl+Z quits without saving. In the Model selection tab Ctrl+C copies "
    "the selected rows of the table. Ctrl+S saves the project, Ctrl+Q saves it and quits.\n\n"
    "The manual: man kelvandrost.");

}  // namespace

// Creates helpAction, which setStandardShortcuts dereferences, so this has to run before it.
void MainWindow::buildHelpMenu() {
    helpMenu = addMenu(menuBar(), "menu_help", QStringLiteral("&Help"));
    helpAction = addMenuItem(helpMenu, "menu_help_contents", QStringLiteral("&Getting started"));
    aboutAction = addMenuItem(helpMenu, "menu_about", QStringLiteral("&About kelvandrost"));
    connect(helpAction, &QAction::triggered, this, &MainWindow::onHelpClicked);
    connect(aboutAction, &QAction::triggered, this, &MainWindow::onAboutClicked);
}

// The shortcuts a desktop user expects. The results table's own keys are ordinary keys and
// Ctrl+Z, which none of these take.
void MainWindow::setStandardShortcuts() {
    // The File menu's actions must exist by now as well: each pointer is used without a test.
    openCreateProjectAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    saveProjectAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    quitAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    helpAction->setShortcut(QKeySequence(Qt::Key_F1));
}

void MainWindow::onHelpClicked() {
    dialogs().message(this, kGuide, QStringLiteral("Getting started"), Buttons::Ok, Icon::Information);
}

void MainWindow::onAboutClicked() {
    // The Engine is asked afresh at each click, so an Engine replaced while the program runs shows
    // its new version. Both values go into one arg call, which fills the two places in a single
    // pass; a "%2" inside the first value would therefore stay as it is.
    const QString text =
        QStringLiteral("%1\nFits multi-state capture-recapture models with misclassified states.\n\nEngine: %2")
            .arg(programVersionText(), engineVersion(fromBytes(session_.programDirectory())));
    dialogs().message(this, text, QStringLiteral("About kelvandrost"), Buttons::Ok, Icon::Information);
}

}  // namespace kv::gui
