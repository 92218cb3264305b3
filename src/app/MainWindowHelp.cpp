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
    const QString program = engineProgram(programDirectory);
    QProcess process;
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start(program, {QStringLiteral("--version")});
    if (!process.waitForStarted(5000)) return QStringLiteral("not found (%1)").arg(program);
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(1000);
        return QStringLiteral("not found (%1 gave no answer)").arg(program);
    }
    const QString answer = QString::fromUtf8(process.readAllStandardOutput()).section(QLatin1Char('\n'), 0, 0).trimmed();
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0 || answer.isEmpty())
        return QStringLiteral("not found (%1 gave no version)").arg(program);
    return answer;
}

const QString kGuide = QStringLiteral(
    "1. Open or create a project: File > Open/Create project file (Ctrl+O). A project is a folder with "
    "its project file varnholt.prj; the last five are at the bottom of the File menu.\n"
    "2. Get data: File > open Cap-his data file, or Simulate > Specify Input.\n"
    "3. Convert: in the data summary window check the years and options and press "
    "Summarize/Convert to Varnholt input.\n"
    "4. Edit the model in the editor: put the caret in a parameter row and use Edit > Constant, "
    "Time or Increment.\n"
    "5. Run: Run > Varnholt fits the model; its row joins the results table and its summary shows "
    "in the output window.\n"
    "6. Compare: the Sort menu orders the table; View shows a model's summary or its whole listing; "
    "the Model menu deletes or renames a model.\n\n"
    "Keys on the results table: any key shows the selected model's summary, d deletes it, Ctrl+Z "
    "quits without saving. Ctrl+S saves the project, Ctrl+Q saves it and quits.\n\n"
    "The manual: man kelvandrost.");

}  // namespace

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
    openCreateProjectAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    saveProjectAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    quitAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    helpAction->setShortcut(QKeySequence(Qt::Key_F1));
}

void MainWindow::onHelpClicked() {
    dialogs().message(this, kGuide, QStringLiteral("Getting started"), Buttons::Ok, Icon::Information);
}

void MainWindow::onAboutClicked() {
    const QString text =
        QStringLiteral("%1\nFits multi-state capture-recapture models with misclassified states.\n\nEngine: %2")
            .arg(programVersionText(), engineVersion(fromBytes(session_.programDirectory())));
    dialogs().message(this, text, QStringLiteral("About kelvandrost"), Buttons::Ok, Icon::Information);
}

}  // namespace kv::gui
