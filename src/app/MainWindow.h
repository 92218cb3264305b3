#pragma once
// The main window: the results table, the project-folder panel and the menus. It owns the
// session and the program's other windows, hands them the session and connects their signals.
// Its source is split by part:
//   MainWindow.cpp               construction, menus, start-up, save and quit
//   MainWindowProjectPanel.cpp   the project-folder panel: create, open, rebuild, recent project
//   MainWindowResults.cpp        the results table: its keys, sort, copy, view, delete, rename
//   MainWindowDataWindows.cpp    the editor, data summary, simulation and output windows
//   MainWindowSelection.cpp      the model-selection tab beside the results table
//   MainWindowSettings.cpp       the program's settings: recent projects, the window's place
//   MainWindowStartPage.cpp      what the window shows while no project is open; the example
//   MainWindowHelp.cpp           the Help menu, About, the standard shortcuts
//   MainWindowBuildModel.cpp     Model > Build model: formulas into an input, run or fitted as a set
#include <QAction>
#include <QScrollArea>
#include <QComboBox>
#include <QFileSystemModel>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMainWindow>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeView>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "project/session.h"

class QVBoxLayout;

namespace kv {
struct EngineExit;
struct SetModel;
enum class SortOrder;
class UniformSource;
}  // namespace kv

namespace kv::gui {

class InputEditorWindow;
class BuildModelDialog;
class DataSummaryWindow;
class SimulationWindow;
class ImportSightingsWindow;
class OutputWindow;
class ResultsGrid;
class SelectionView;
class StartPage;
class ModelSetRunner;
class BootstrapRunner;
class DecodeWindow;
struct ModelRun;

// The model a command acts on: the row where the grid's selection ends.
struct SelectedModel {
    int row = 0;          // grid row, >= 1
    QString name;         // cell (row, 0)
    QString number;       // cell (row, 7), as written
    QString inputFile;    // "modelinp." + number in pattern "000"
    QString listingFile;  // "modelout." + number in pattern "000"
};

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    // Start-up, once, before the window is first shown. `argumentText` is the program's
    // arguments joined with blanks. Returns false when the program must end: the command line
    // was not "infile,outfile,nyrs" (the usage message was shown and exit status 2 requested).
    bool load(const QString& argumentText);

    kv::Session& session() { return session_; }
    const kv::Session& session() const { return session_; }

    // The Save command: writes the project file whole. Shows its own message on failure.
    bool saveProject();
    // The selected model, or nothing when the table holds no model row.
    std::optional<SelectedModel> selectedModel() const;

    // Single instances of the other windows, created on first use and discarded when closed.
    InputEditorWindow* inputEditor();
    DataSummaryWindow* dataSummary();
    SimulationWindow* simulation();
    OutputWindow* outputWindow();
    void closeInputEditor();
    void closeDataSummary();
    void closeOutputWindow();
    // Whether the output window currently exists (without creating it).
    bool hasOutputWindow() const { return !outputWindow_.isNull(); }

    // ---- the results table and the menus (objectNames: MSFlexGrid1, menu_file, ...) -------------
    ResultsGrid* resultsGrid;

    QMenu* fileMenu;
    QAction* openCreateProjectAction;   // menu_new_project
    QAction* openCaptureHistoryAction;  // menu_open_caphis
    QAction* importSightingsAction;     // menu_import_sightings
    QAction* writeReportAction;         // menu_write_report: the report for the paper
    QAction* openInputFileAction;       // menu_open_mis
    QAction* saveProjectAction;         // menu_save_project
    QAction* quitAction;                // menu_quit
    QAction* recentProjectAction;       // mnu_recent1
    QMenu* simulateMenu;
    QAction* simulationInputAction;  // menu_sim_input
    QMenu* editMenu;
    QAction* editInputAction;  // menu_edit
    QAction* copyTableAction;  // menu_copyclip
    QAction* addNamesAction;   // menu_fix_files
    QMenu* viewMenu;
    QAction* viewSummaryAction;      // menu_view_output
    QAction* viewFullListingAction;  // menu_view_full
    QMenu* sortMenu;
    QAction* sortByNameAction;
    QAction* sortByLogLikelihoodAction;
    QAction* sortByAicAction;
    QAction* sortByChiSquareAction;
    QAction* sortByNumberAction;
    QMenu* modelMenu;
    QAction* deleteModelAction;  // menu_delete_mod
    QAction* renameModelAction;  // menu_rename_mod
    QMenu* helpMenu;
    QAction* helpAction;   // menu_help_contents (F1)
    QAction* aboutAction;  // menu_about
    // The recent projects, most recent first: mnu_recent1 (recentProjectAction) to mnu_recent5.
    QList<QAction*> recentProjectActions;

    // What the window shows instead of the results table while no project is open.
    StartPage* startPage;

    // ---- the tabs over the results table (objectName resultsTabs): the results table first and
    // shown at start, the model-selection view (selectionView) second ----------------------------
    QTabWidget* resultsTabs;
    QScrollArea* selectionTab;  // the tab page, scrolling the view
    SelectionView* selectionView;
    QAction* fitModelSetAction;  // menu_model_set
    QAction* buildModelAction;   // menu_build_model
    QAction* decodeAction;       // menu_decode: Model > Decode females...
    QMenu* runMenu;
    QAction* bootstrapAction;  // menu_bootstrap

    // ---- the project-folder panel (objectNames: Frame1, Drive1, Dir1, File1, ...) ---------------
    QGroupBox* projectPanel;
    QComboBox* driveList;
    QTreeView* folderTree;
    QListView* fileList;
    QLabel* folderNameLabel;
    QLineEdit* folderNameBox;
    QLabel* newFolderLabel;  // the full path Create would make, shown before it is made
    QPushButton* createButton;
    QPushButton* openButton;
    QPushButton* rebuildButton;
    QPushButton* cancelButton;

    // The folder the panel's buttons work on: the entry highlighted in the folder tree, else the
    // folder the tree shows.
    QString selectedFolder() const;
    // Shows `folder` in the folder tree and highlights it (what a user's click does).
    void selectFolder(const QString& folder);
    QFileSystemModel* dirModel() const { return dirModel_; }
    QFileSystemModel* fileModel() const { return fileModel_; }

public slots:
    // File menu
    void onOpenCreateProjectClicked();
    void onOpenCaptureHistoryClicked();
    void onImportSightingsClicked();
    void onWriteReportClicked();
    void onOpenInputFileClicked();
    void onSaveProjectClicked();
    void onQuitClicked();
    void onRecentProjectClicked();
    // Simulate, Edit
    void onSimulationInputClicked();
    void onEditInputClicked();
    void onCopyTableClicked();
    void onAddNamesClicked();
    // View
    void onViewSummaryClicked();
    void onViewFullListingClicked();
    // Sort
    void onSortByNameClicked();
    void onSortByLogLikelihoodClicked();
    void onSortByAicClicked();
    void onSortByChiSquareClicked();
    void onSortByNumberClicked();
    // Model
    void onDeleteModelClicked();
    void onRenameModelClicked();
    void onFitModelSetClicked();
    void onBuildModelClicked();
    void onDecodeClicked();
    // Run
    void onBootstrapClicked();
    // Model selection: refits model `number`, fitted with NOVAR, with standard errors.
    void refitWithStandardErrors(long long number);
    // Project-folder panel
    void onDriveChanged();
    void onCreateProjectClicked();
    void onOpenProjectClicked();
    void onRebuildClicked();
    void onCancelPanelClicked();
    // Results table
    void onResultsGridKeyPress(int code);
    // Help
    void onHelpClicked();
    void onAboutClicked();
    // Start page: copies the example project to a folder of the user's and opens it there.
    void onOpenExampleClicked();

protected:
    void closeEvent(QCloseEvent* event) override;
    // Once shown, a window the program placed is kept fully on the screen, frame and all.
    void showEvent(QShowEvent* event) override;

private:
    // MainWindow.cpp
    void buildMenus();
    void enableProjectMenus();
    bool confirmQuitWithoutSave();

    // MainWindowProjectPanel.cpp
    void buildProjectPanel();
    void buildFolderBrowser();
    QLayout* buildFolderNameRow();
    void addProjectButtons(QVBoxLayout* column);
    void showProjectPanel(bool show);
    QString newProjectFolder() const;
    void showNewProjectFolder();
    void openProject(const QString& folder);
    void projectEntered(const QString& folder);
    void writeSettings(const QString& folder);
    bool tableHasUnsavedChanges() const;
    bool maySwitchProject();

    // MainWindowResults.cpp
    void setUpResultsGrid();
    void showModelSummary();
    std::optional<QString> selectedListingPath(const SelectedModel& sel);
    void deleteSelectedModel();
    void sortBy(int col, int colSel, kv::SortOrder order);
    void reportSkippedFiles(const QStringList& missing);
    void showModelRun(const ModelRun& run);

    // MainWindowDataWindows.cpp
    void seedRandomSource();

    // MainWindowSelection.cpp
    QWidget* buildResultsTabs(QWidget* parent);
    void scheduleSelectionRefresh();
    void refreshSelectionView();
    bool selectionRefreshPending_ = false;
    // MainWindowSettings.cpp
    void buildRecentMenu();
    void refreshRecentMenu();
    void readProgramSettings(const QString& programDir);
    void rememberProject(const QString& folder);
    void restoreWindowPlace();
    void saveWindowPlace();

    // MainWindowStartPage.cpp
    void buildStartPage();

    // MainWindowHelp.cpp
    void buildHelpMenu();
    void setStandardShortcuts();
    // MainWindowModelSet.cpp
    void buildModelSetMenuItem();
    // Fits the models as a set, after asking; `count` says how many ("4 models"), `likelihood`
    // which likelihood they are fitted by and why (the question says it).
    void fitSetModels(std::vector<kv::SetModel> models, const QString& count, const QString& likelihood);

    // MainWindowBuildModel.cpp
    void buildBuildModelMenuItem();
    // MainWindowDecode.cpp
    void buildDecodeMenuItem();
    void runBuiltModel(const QString& inputText, const QString& name, const QString& description);
    void fitBuiltAlternatives();
    // Keeps the formulas a model was built from beside its input (modelinp.NNN.formulas).
    void keepFormulas(long long number, const QString& description);

    // MainWindowBootstrap.cpp
    void buildRunMenu();
    void bootstrapEnded(const kv::EngineExit& exit, long long n, const QString& name, const QString& listing);
    // Reads model n's row again from its new listing into the table and saves the project;
    // false after a message when the listing cannot be read.
    bool refreshRefittedRow(long long n, const QString& name);
    void refitEnded(const kv::EngineExit& exit, long long n, const QString& name, const std::string& oldInput);

    kv::Session session_;
    QFileSystemModel* dirModel_;
    QFileSystemModel* fileModel_;
    // Seeded once at start-up; every simulation goes on with the same sequence.
    std::unique_ptr<kv::UniformSource> random_;
    QPointer<InputEditorWindow> inputEditor_;
    QPointer<DataSummaryWindow> dataSummary_;
    QPointer<SimulationWindow> simulation_;
    QPointer<ImportSightingsWindow> importSightings_;
    QPointer<OutputWindow> outputWindow_;
    // The model rows as the project file holds them (read or last saved); nothing while the
    // table was never saved (after a rebuild).
    std::optional<std::vector<std::vector<std::string>>> savedRows_;
    QPointer<ModelSetRunner> modelSet_;  // while a model set runs
    QPointer<DecodeWindow> decodeWindow_;  // Model > Decode females..., made on first use
    QPointer<BootstrapRunner> bootstrap_;  // while a bootstrap runs
    QPointer<BuildModelDialog> buildModel_;
    // The formulas of the models of a set started from Build model, by model name, until fitted.
    std::map<std::string, QString> setFormulas_;
};

}  // namespace kv::gui
