/*
 * Builds the main window and its menus, starts the program up, and handles saving and quitting.
 * The constructor creates the widgets, actions and signal connections; load() then does the part
 * that depends on the command line and the settings, and may ask for the program to end. Commands
 * that need an open project are switched off in load() and switched on by enableProjectMenus().
 * saveProject() joins the table and the session: the grid supplies the rows, the session writes
 * them, and savedRows_ records what was written. The Quit command and closing the window both pass
 * through confirmQuitWithoutSave(), which saves an open project first.
 */
#include "app/MainWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QMenuBar>
#include <QVBoxLayout>

#include "app/MainWindowHelpers.h"
#include "app/ProgramIcon.h"
#include "project/ProjectFolder.h"
#include "app/StartCommandLine.h"
#include "app/StartPage.h"
#include "app/command_line.h"
#include "common/numbers.h"
#include "common/random_source.h"
#include "editor/InputEditorWindow.h"
#include "platform/Menus.h"
#include "platform/ProgramDir.h"
#include "platform/ProgramExit.h"
#include "platform/Text.h"
#include "project/project_file.h"
#include "results/OutputWindow.h"
#include "results/ResultsGrid.h"
#include "sightings/ImportSightingsWindow.h"
#include "simulation/SimulationWindow.h"
#include "summary/DataSummaryWindow.h"

namespace kv::gui {

using namespace mainwindow;

// The order of the calls matters because the widget and action members are plain pointers without
// initial values. The grid must exist before the tabs that show it are built, and buildMenus()
// must run before anything that uses the menus or actions it creates.
MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(kStartCaption);

    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);

    resultsGrid = new ResultsGrid(central);
    resultsGrid->setObjectName(QStringLiteral("MSFlexGrid1"));
    layout->addWidget(buildResultsTabs(central));

    buildProjectPanel();
    projectPanel->setParent(central);
    layout->addWidget(projectPanel);
    // A child hidden explicitly stays hidden when its window is shown, so the panel does not
    // appear until it is asked for.
    projectPanel->hide();
    buildStartPage();
    layout->addWidget(startPage);
    setCentralWidget(central);

    buildMenus();
    buildRecentMenu();
    buildHelpMenu();
    setStandardShortcuts();
    setWindowIcon(programIcon());
    connect(resultsGrid, &ResultsGrid::keyPress, this, &MainWindow::onResultsGridKeyPress);
    // This is the size before any stored window place is considered; load() calls
    // restoreWindowPlace() later.
    resize(900, 420);
}

// The data windows have no parent (they are windows of their own), so they go with the main
// window here.
MainWindow::~MainWindow() {
    // Each pointer is a QPointer, so it is null when the window was never made or has already been
    // destroyed, and deleting null does nothing. Deleting here, in the destructor's body, also
    // means these windows go before the members of the main window, such as session_ and random_,
    // are destroyed.
    delete inputEditor_.data();
    delete dataSummary_.data();
    delete simulation_.data();
    delete importSightings_.data();
}

// Creates the actions menu by menu and connects them at the end, once every pointer used in a
// connect call has been assigned. The strings such as "menu_file" are the object names by which
// the controls can be found, separate from the visible captions. The entries added by the
// build...MenuItem() helpers and buildRunMenu() are not connected here.
void MainWindow::buildMenus() {
    QMenuBar* bar = menuBar();
    fileMenu = addMenu(bar, "menu_file", QStringLiteral("&File"));
    openCreateProjectAction = addMenuItem(fileMenu, "menu_new_project", QStringLiteral("&Open/Create project file"));
    openCaptureHistoryAction = addMenuItem(fileMenu, "menu_open_caphis", QStringLiteral("open &Cap-his data file"));
    importSightingsAction = addMenuItem(fileMenu, "menu_import_sightings", QStringLiteral("&Import sightings..."));
    openInputFileAction = addMenuItem(fileMenu, "menu_open_mis", QStringLiteral("Open &Varnholt input file"));
    saveProjectAction = addMenuItem(fileMenu, "menu_save_project", QStringLiteral("&Save project file"));
    writeReportAction = addMenuItem(fileMenu, "menu_write_report", QStringLiteral("Write &report..."));
    writeReportAction->setStatusTip(
        QStringLiteral("Writes one HTML page for the paper (data, goodness of fit, model table, averages, plots, "
                       "methods) with its CSV and figure files into a folder"));
    quitAction = addMenuItem(fileMenu, "menu_quit", QStringLiteral("&Quit"));
    fileMenu->addSeparator();
    // Until a recent project is known, the entry shows a placeholder caption and is disabled, so
    // it cannot be triggered with no project behind it.
    recentProjectAction = addMenuItem(fileMenu, "mnu_recent1", kNoRecentProjects);
    recentProjectAction->setEnabled(false);

    simulateMenu = addMenu(bar, "menu_sim", QStringLiteral("&Simulate"));
    simulationInputAction = addMenuItem(simulateMenu, "menu_sim_input", QStringLiteral("Specify &Input"));

    editMenu = addMenu(bar, "menu_edit1", QStringLiteral("&Edit"));
    editInputAction = addMenuItem(editMenu, "menu_edit", QStringLiteral("Varnholt input file"));
    // The text after the tab is only shown in the menu's shortcut column; it does not bind the
    // key.
    copyTableAction = addMenuItem(editMenu, "menu_copyclip", QStringLiteral("Copy summary table to clipboard\tCtrl+C"));
    addNamesAction = addMenuItem(editMenu, "menu_fix_files", QStringLiteral("Add names to &input and listing files"));

    viewMenu = addMenu(bar, "menu_view", QStringLiteral("&View"));
    viewSummaryAction = addMenuItem(viewMenu, "menu_view_output", QStringLiteral("&Output summary"));
    viewFullListingAction = addMenuItem(viewMenu, "menu_view_full", QStringLiteral("&Full listing in text viewer"));

    sortMenu = addMenu(bar, "menu_sort", QStringLiteral("S&ort"));  // Alt+S is Simulate
    sortByNameAction = addMenuItem(sortMenu, "menu_sort_by_name", QStringLiteral("by Name"));
    sortByLogLikelihoodAction = addMenuItem(sortMenu, "menu_sort_by_loglik", QStringLiteral("by Log-Likelihood"));
    sortByAicAction = addMenuItem(sortMenu, "menu_sort_by_aic", QStringLiteral("by AIC"));
    sortByChiSquareAction = addMenuItem(sortMenu, "menu_sort_by_chisq", QStringLiteral("by Chi-square"));
    sortByNumberAction = addMenuItem(sortMenu, "menu_sort_by_number", QStringLiteral("by Number (#)"));

    modelMenu = addMenu(bar, "menu_model", QStringLiteral("&Model"));
    deleteModelAction = addMenuItem(modelMenu, "menu_delete_mod", QStringLiteral("Delete selected model"));
    renameModelAction = addMenuItem(modelMenu, "menu_rename_mod", QStringLiteral("Rename selected model"));
    // The first three helpers belong to the Model menu, so they come after modelMenu is created.
    buildModelSetMenuItem();
    buildBuildModelMenuItem();
    buildDecodeMenuItem();
    buildRunMenu();

    addNamesAction->setVisible(false);
    openCreateProjectAction->setStatusTip(
        QStringLiteral("Opens another project or creates one; unsaved changes to the open one are asked about first"));

    connect(openCreateProjectAction, &QAction::triggered, this, &MainWindow::onOpenCreateProjectClicked);
    connect(openCaptureHistoryAction, &QAction::triggered, this, &MainWindow::onOpenCaptureHistoryClicked);
    connect(importSightingsAction, &QAction::triggered, this, &MainWindow::onImportSightingsClicked);
    connect(writeReportAction, &QAction::triggered, this, &MainWindow::onWriteReportClicked);
    connect(openInputFileAction, &QAction::triggered, this, &MainWindow::onOpenInputFileClicked);
    connect(saveProjectAction, &QAction::triggered, this, &MainWindow::onSaveProjectClicked);
    connect(quitAction, &QAction::triggered, this, &MainWindow::onQuitClicked);
    connect(recentProjectAction, &QAction::triggered, this, &MainWindow::onRecentProjectClicked);
    connect(simulationInputAction, &QAction::triggered, this, &MainWindow::onSimulationInputClicked);
    connect(editInputAction, &QAction::triggered, this, &MainWindow::onEditInputClicked);
    connect(copyTableAction, &QAction::triggered, this, &MainWindow::onCopyTableClicked);
    connect(addNamesAction, &QAction::triggered, this, &MainWindow::onAddNamesClicked);
    connect(viewSummaryAction, &QAction::triggered, this, &MainWindow::onViewSummaryClicked);
    connect(viewFullListingAction, &QAction::triggered, this, &MainWindow::onViewFullListingClicked);
    connect(sortByNameAction, &QAction::triggered, this, &MainWindow::onSortByNameClicked);
    connect(sortByLogLikelihoodAction, &QAction::triggered, this, &MainWindow::onSortByLogLikelihoodClicked);
    connect(sortByAicAction, &QAction::triggered, this, &MainWindow::onSortByAicClicked);
    connect(sortByChiSquareAction, &QAction::triggered, this, &MainWindow::onSortByChiSquareClicked);
    connect(sortByNumberAction, &QAction::triggered, this, &MainWindow::onSortByNumberClicked);
    connect(deleteModelAction, &QAction::triggered, this, &MainWindow::onDeleteModelClicked);
    connect(renameModelAction, &QAction::triggered, this, &MainWindow::onRenameModelClicked);
}

// The commands that need an open project.
void MainWindow::enableProjectMenus() {
    // The same eight actions are listed in load(), which disables them. Keep the two lists equal:
    // an action added only there would not be enabled by this method.
    for (QAction* a : {openCaptureHistoryAction, importSightingsAction, openInputFileAction, simulationInputAction,
                       editInputAction, viewSummaryAction, viewFullListingAction, writeReportAction})
        a->setEnabled(true);
}

// ---- start-up ------------------------------------------------------------------------------

bool MainWindow::load(const QString& argumentText) {
    // A project named on the command line (the desktop's "open with") is opened once the
    // window is set up; any other argument text is the conversion preset.
    const QString startProject = projectOfArgument(argumentText);
    // There are three outcomes: an error, a valid command line without a preset, and a preset.
    // When a project was named, the empty optional gives the second outcome directly, so the
    // project's path is never parsed as "infile,outfile,nyrs".
    auto preset = startProject.isEmpty() ? kv::readBatchPresetStrict(toBytes(argumentText))
                                         : kv::Result<std::optional<kv::BatchPreset>>(std::nullopt);
    // Ends start-up before the grid, the settings or the folder panel are touched. The false
    // result is needed besides the exit request, so that the caller does not go on to show the
    // window.
    if (!preset) {
        message(this, fromBytes(preset.error().message));
        exitProgram(2);
        return false;
    }
    if (preset->has_value()) {
        // The first star unwraps the Result, the second the optional inside it; both were checked
        // above.
        session_.applyBatchPreset(**preset);
        // The preset conversion reads the weights column, over the preset number of years.
        dataSummary()->weightsCheck->setChecked(true);
        // Reads the year count back from the session, so applyBatchPreset() has to come first.
        dataSummary()->yearCountBox->setText(fromBytes(kv::formatNumber(session_.yearCount)));
    }

    setUpResultsGrid();

    // Off Windows the running program's own path stands for the registered one.
    const QString registered = registeredProgramPath();
    const QString programDir =
        fromBytes(kv::programDirFromPath(toBytes(registered), toBytes(QCoreApplication::applicationDirPath())));
    session_.setProgramDirectory(toBytes(programDir));

    seedRandomSource();

    readProgramSettings(programDir);

    // Must run before openProject() below. Done afterwards, it would switch these commands off
    // again for a project that had just been opened.
    for (QAction* a : {openCaptureHistoryAction, importSightingsAction, openInputFileAction, simulationInputAction,
                       editInputAction, viewSummaryAction, viewFullListingAction, writeReportAction})
        a->setEnabled(false);
    addNamesAction->setVisible(false);

    // The panel starts at the project folder, else at the folder the program was started in.
    const QString folder = projectFolder(session_);
    selectFolder(folder.isEmpty() ? QDir::currentPath() : folder);
    restoreWindowPlace();
    showProjectPanel(false);
    // Opening comes last, when the grid, program directory, settings and panel have been set up.
    // The true returned after it means that the program goes on, not that the project was opened.
    if (!startProject.isEmpty()) openProject(startProject);
    return true;
}

// ---- save and quit ----------------------------------------------------------------------------

bool MainWindow::saveProject() {
    // The checks run in order: a project must be open, then its folder must be ready, and only
    // then is anything written. Each failure returns false and leaves savedRows_ as it was.
    if (!session_.isProjectOpen()) {
        message(this, fromBytes(kv::cantSaveMessage(session_.projectFile())));
        return false;
    }
    if (!projectFolderReady(this, session_)) return false;
    auto saved = session_.saveProject(resultsGrid->modelRows());
    if (!saved) {
        message(this, QStringLiteral("The project file was not saved; the old one is left as it was.\n%1")
                          .arg(fromBytes(saved.error().describe())),
                Icon::Warning);
        return false;
    }
    // Updated only after a successful write, so that savedRows_ keeps standing for what the
    // project file holds. Setting it earlier would make unsaved rows look saved after a failure.
    savedRows_ = resultsGrid->modelRows();
    return true;
}

void MainWindow::onSaveProjectClicked() { saveProject(); }

// True when the program may end: the project is saved, or the user quits without it.
bool MainWindow::confirmQuitWithoutSave() {
    // The order of the test matters: with no project open, saveProject() is not called, so its
    // "can't save" message does not appear on quitting. With a project open, the save happens
    // without a question, and the user is asked only when it fails.
    if (!session_.isProjectOpen() || saveProject()) return true;
    return dialogs().message(this, QStringLiteral("The project file could not be saved. Quit anyway?"),
                             QStringLiteral("Quit?"), Buttons::YesNo, Icon::Warning) == Answer::Yes;
}

// Takes the same steps as closeEvent(), but without a close event to accept or ignore.
void MainWindow::onQuitClicked() {
    if (!confirmQuitWithoutSave()) return;
    saveWindowPlace();
    exitProgram(0);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (!confirmQuitWithoutSave()) {
        // Ignoring the event keeps the window open, so the user can deal with the failed save.
        event->ignore();
        return;
    }
    event->accept();
    saveWindowPlace();
    // The exit is requested explicitly because the data windows have no parent: one still open
    // could otherwise keep the program running after the main window has closed.
    exitProgram(0);
}

}  // namespace kv::gui
