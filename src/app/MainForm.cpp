/*
 * Runs the main window: a table of models, a panel for choosing a project folder, and the menu
 * commands that work on both. load() prepares the table and the remembered folder; Create, Open or
 * Rebuild then sets the project state. That state is spread over mydir (the folder),
 * module1_.ProjectFile, the model counter and the table rows, which have to change together.
 * Commands on a model take the selected row, derive its file names from the model number, and
 * enter the project folder before they touch files. Table edits reach the project file through
 * saveProject(), which quitting also calls.
 */
#include "app/MainForm.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QHeaderView>
#include <QMenuBar>
#include <QStorageInfo>
#include <QVBoxLayout>
#include <algorithm>

#include "app/command_line.h"
#include "platform/Dialogs.h"
#include "platform/Menus.h"
#include "platform/ProgramDir.h"
#include "platform/ProgramExit.h"
#include "platform/Text.h"
#include "platform/TextViewer.h"
#include "project/name_repair.h"
#include "project/project_file.h"
#include "project/rebuild.h"
#include "results/Form_output.h"
#include "results/ResultsGrid.h"
#include "results/rename.h"
#include "results/results_table.h"
#include "engine/listing.h"

namespace kv::gui {

namespace {

const QString kStartCaption = QStringLiteral("Varnholt control program, ver 2.0");
const QString kProjectCaption = QStringLiteral("Varnholt control program - ");
// Create, Open and Rebuild join this name to the folder. The messages and the tooltip of Rebuild
// spell it out themselves, so a change has to be made there as well.
const QString kProjectFileName = QStringLiteral("varnholt.prj");

// A folder as the program keeps it: "/" separators and no separator at the end (but "/").
QString cleanFolder(const QString& folder) {
    // cleanPath also folds "." and "..", so "/data/../work/" becomes "/work". An empty name stays
    // empty, which callers can read as "no folder".
    if (folder.isEmpty()) return folder;
    return QDir::cleanPath(folder);
}

// Shows a plain notice with an Ok button and no title of its own; questions that need an answer go
// to dialogs() directly.
void message(QWidget* parent, const QString& text, Icon icon = Icon::None) {
    dialogs().message(parent, text, QString(), Buttons::Ok, icon);
}

// A menu caption shows "&" as a mnemonic marker; a folder's "&" is doubled and read back single.
QString captionText(const QAction* a) {
    QString t = a->text();
    QString out;
    // At a doubled "&" the first one is skipped and the second copied, so "R&&D" reads as "R&D". A
    // single "&" is copied as it is.
    for (qsizetype i = 0; i < t.size(); ++i) {
        if (t[i] == QLatin1Char('&') && i + 1 < t.size() && t[i + 1] == QLatin1Char('&')) ++i;
        out += t[i];
    }
    return out;
}

// The inverse of captionText(): "R&D" is stored as "R&&D". Folder captions have to go through this
// pair, or a path with "&" would come back altered.
void setCaptionText(QAction* a, const QString& text) {
    QString escaped = text;
    a->setText(escaped.replace(QLatin1Char('&'), QStringLiteral("&&")));
}

}  // namespace

// Builds all the widgets, but reads no settings and fills in no headings; load() does that. The
// order matters: buildPanel() creates Frame1 before it is moved into the central layout, and the
// table exists before its key signal is connected.
MainForm::MainForm(QWidget* parent) : QMainWindow(parent) {
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(kStartCaption);

    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);

    // This hidden field is the storage for the project folder, read through mydirText(). It can
    // hold the remembered folder from the last run while no project is open, so a folder here does
    // not mean that projectIsOpen() is true.
    mydir = new QLineEdit(central);
    mydir->setObjectName(QStringLiteral("mydir"));
    mydir->setReadOnly(true);
    mydir->hide();

    MSFlexGrid1 = new ResultsGrid(central);
    MSFlexGrid1->setObjectName(QStringLiteral("MSFlexGrid1"));
    layout->addWidget(MSFlexGrid1);

    buildPanel();
    Frame1->setParent(central);
    layout->addWidget(Frame1);
    // The panel starts hidden with the table in view; showPanel() swaps the two from then on.
    Frame1->hide();
    setCentralWidget(central);

    buildMenus();
    connect(MSFlexGrid1, &ResultsGrid::keyPress, this, &MainForm::MSFlexGrid1_KeyPress);
    resize(900, 420);
}

MainForm::~MainForm() = default;

// Creates the menu items first and connects them afterwards, since connect() needs each action to
// exist. Which of them can be used is decided later, by load(), enableProjectMenus() and
// cmd_rebuild_Click().
void MainForm::buildMenus() {
    QMenuBar* bar = menuBar();
    menu_file = addMenu(bar, "menu_file", QStringLiteral("&File"));
    menu_new_project = addMenuItem(menu_file, "menu_new_project", QStringLiteral("&Open/Create project file"));
    menu_open_caphis = addMenuItem(menu_file, "menu_open_caphis", QStringLiteral("open &Cap-his data file"));
    menu_open_mis = addMenuItem(menu_file, "menu_open_mis", QStringLiteral("Open &Varnholt input file"));
    menu_save_project = addMenuItem(menu_file, "menu_save_project", QStringLiteral("&Save project file"));
    menu_quit = addMenuItem(menu_file, "menu_quit", QStringLiteral("&Quit"));
    menu_file->addSeparator();
    // The caption of this item doubles as its data: it holds the last project folder, and "."
    // means that none is known. mnu_recent1_Click() reads the folder back from it.
    mnu_recent1 = addMenuItem(menu_file, "mnu_recent1", QStringLiteral("."));

    menu_sim = addMenu(bar, "menu_sim", QStringLiteral("&Simulate"));
    menu_sim_input = addMenuItem(menu_sim, "menu_sim_input", QStringLiteral("Specify &Input"));

    menu_edit1 = addMenu(bar, "menu_edit1", QStringLiteral("&Edit"));
    menu_edit = addMenuItem(menu_edit1, "menu_edit", QStringLiteral("Varnholt input file"));
    menu_copyclip = addMenuItem(menu_edit1, "menu_copyclip", QStringLiteral("Copy summary table to clipboard"));
    menu_fix_files = addMenuItem(menu_edit1, "menu_fix_files", QStringLiteral("Add names to in&out files"));

    menu_view = addMenu(bar, "menu_view", QStringLiteral("&View"));
    menu_view_output = addMenuItem(menu_view, "menu_view_output", QStringLiteral("&Output summary"));
    menu_view_full = addMenuItem(menu_view, "menu_view_full", QStringLiteral("&Full Output in notepad"));

    menu_sort = addMenu(bar, "menu_sort", QStringLiteral("&Sort"));
    menu_sort_by_name = addMenuItem(menu_sort, "menu_sort_by_name", QStringLiteral("by Name"));
    menu_sort_by_loglik = addMenuItem(menu_sort, "menu_sort_by_loglik", QStringLiteral("by Log-Likelihood"));
    menu_sort_by_aic = addMenuItem(menu_sort, "menu_sort_by_aic", QStringLiteral("by AIC"));
    menu_sort_by_chisq = addMenuItem(menu_sort, "menu_sort_by_chisq", QStringLiteral("by Chi-square"));
    menu_sort_by_number = addMenuItem(menu_sort, "menu_sort_by_number", QStringLiteral("by Number (#)"));

    menu_model = addMenu(bar, "menu_model", QStringLiteral("&Model"));
    menu_delete_mod = addMenuItem(menu_model, "menu_delete_mod", QStringLiteral("Delete selected model"));
    menu_rename_mod = addMenuItem(menu_model, "menu_rename_mod", QStringLiteral("Rename selected model"));

    // Hidden until the table reports key code 10 to MSFlexGrid1_KeyPress().
    menu_fix_files->setVisible(false);

    connect(menu_new_project, &QAction::triggered, this, &MainForm::menu_new_project_Click);
    connect(menu_open_caphis, &QAction::triggered, this, &MainForm::menu_open_caphis_Click);
    connect(menu_open_mis, &QAction::triggered, this, &MainForm::menu_open_mis_Click);
    connect(menu_save_project, &QAction::triggered, this, &MainForm::menu_save_project_Click);
    connect(menu_quit, &QAction::triggered, this, &MainForm::menu_quit_Click);
    connect(mnu_recent1, &QAction::triggered, this, &MainForm::mnu_recent1_Click);
    connect(menu_sim_input, &QAction::triggered, this, &MainForm::menu_sim_input_Click);
    connect(menu_edit, &QAction::triggered, this, &MainForm::menu_edit_Click);
    connect(menu_copyclip, &QAction::triggered, this, &MainForm::menu_copyclip_Click);
    connect(menu_fix_files, &QAction::triggered, this, &MainForm::menu_fix_files_Click);
    connect(menu_view_output, &QAction::triggered, this, &MainForm::menu_view_output_Click);
    connect(menu_view_full, &QAction::triggered, this, &MainForm::menu_view_full_Click);
    connect(menu_sort_by_name, &QAction::triggered, this, &MainForm::menu_sort_by_name_Click);
    connect(menu_sort_by_loglik, &QAction::triggered, this, &MainForm::menu_sort_by_loglik_Click);
    connect(menu_sort_by_aic, &QAction::triggered, this, &MainForm::menu_sort_by_aic_Click);
    connect(menu_sort_by_chisq, &QAction::triggered, this, &MainForm::menu_sort_by_chisq_Click);
    connect(menu_sort_by_number, &QAction::triggered, this, &MainForm::menu_sort_by_number_Click);
    connect(menu_delete_mod, &QAction::triggered, this, &MainForm::menu_delete_mod_Click);
    connect(menu_rename_mod, &QAction::triggered, this, &MainForm::menu_rename_mod_Click);
}

// Builds the folder chooser: a list of roots, a directory tree, a file list and the buttons. The
// signals are connected last, so that filling the widgets does not call handlers that use parts
// not yet made.
void MainForm::buildPanel() {
    Frame1 = new QGroupBox(QStringLiteral("Open/Create new project folder"), this);
    Frame1->setObjectName(QStringLiteral("Frame1"));

    Drive1 = new QComboBox(Frame1);
    Drive1->setObjectName(QStringLiteral("Drive1"));
    // Mounted volumes stand for drives; "/" comes first.
    QStringList roots;
    // Volumes that are not ready are left out, and a root mounted more than once is listed once.
    for (const QStorageInfo& v : QStorageInfo::mountedVolumes()) {
        if (!v.isValid() || !v.isReady()) continue;
        QString root = v.rootPath();
        if (!roots.contains(root)) roots << root;
    }
    // Taking "/" out and putting it back in front keeps it first after sorting, and also adds it
    // if no volume reported it. For example, "/media/b", "/", "/boot" becomes "/", "/boot",
    // "/media/b".
    roots.removeAll(QStringLiteral("/"));
    roots.sort();
    roots.prepend(QStringLiteral("/"));
    Drive1->addItems(roots);

    dirModel_ = new QFileSystemModel(this);
    dirModel_->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives);
    dirModel_->setRootPath(QStringLiteral("/"));
    Dir1 = new QTreeView(Frame1);
    Dir1->setObjectName(QStringLiteral("Dir1"));
    Dir1->setModel(dirModel_);
    // Column 0 holds the folder name; the other columns of the file system model are hidden.
    for (int c = 1; c < dirModel_->columnCount(); ++c) Dir1->hideColumn(c);
    Dir1->setHeaderHidden(true);
    Dir1->setRootIndex(dirModel_->index(QStringLiteral("/")));

    fileModel_ = new QFileSystemModel(this);
    // This second model lists files only, while dirModel_ lists folders only, so the two views
    // need a model each.
    fileModel_->setFilter(QDir::Files);
    File1 = new QListView(Frame1);
    File1->setObjectName(QStringLiteral("File1"));
    File1->setModel(fileModel_);
    // The file list only shows what a folder contains; the commands work on the folder selected in
    // the tree.
    File1->setSelectionMode(QAbstractItemView::NoSelection);

    Label1 = new QLabel(QStringLiteral("Project folder name:"), Frame1);
    Label1->setObjectName(QStringLiteral("Label1"));
    Text1 = new QLineEdit(QStringLiteral("NewProject"), Frame1);
    Text1->setObjectName(QStringLiteral("Text1"));

    cmd_create = new QPushButton(QStringLiteral("Create"), Frame1);
    cmd_create->setObjectName(QStringLiteral("cmd_create"));
    cmd_open_prj = new QPushButton(QStringLiteral("Open"), Frame1);
    cmd_open_prj->setObjectName(QStringLiteral("cmd_open_prj"));
    cmd_rebuild = new QPushButton(QStringLiteral("Rebuild"), Frame1);
    cmd_rebuild->setObjectName(QStringLiteral("cmd_rebuild"));
    cmd_rebuild->setToolTip(QStringLiteral("Rebuild varnholt.prj project file"));
    cmd_cancel = new QPushButton(QStringLiteral("Cancel"), Frame1);
    cmd_cancel->setObjectName(QStringLiteral("cmd_cancel"));

    // Drive list top left with the buttons below it; name row above the directory and file lists.
    auto* grid = new QGridLayout(Frame1);
    auto* left = new QVBoxLayout;
    left->addWidget(Drive1);
    left->addWidget(cmd_create);
    left->addWidget(cmd_open_prj);
    left->addWidget(cmd_rebuild);
    left->addWidget(cmd_cancel);
    left->addStretch(1);
    auto* nameRow = new QHBoxLayout;
    nameRow->addWidget(Label1);
    nameRow->addWidget(Text1, 1);
    // The left column spans both rows of the grid, so the drive list and the buttons stand beside
    // the name row and the two lists.
    grid->addLayout(left, 0, 0, 2, 1);
    grid->addLayout(nameRow, 0, 1, 1, 2);
    grid->addWidget(Dir1, 1, 1);
    grid->addWidget(File1, 1, 2);
    grid->setColumnStretch(1, 2);
    grid->setColumnStretch(2, 1);

    // Connected after addItems(), because the first item added becomes current and would otherwise
    // call Drive1_Change() before Dir1 exists.
    connect(Drive1, &QComboBox::currentIndexChanged, this, &MainForm::Drive1_Change);
    // setModel() gives the tree a new selection model, so this connection has to come after it.
    connect(Dir1->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& cur) {
        // The file list follows the folder the directory list points at.
        QString folder = cur.isValid() ? dirModel_->filePath(cur) : dirModel_->filePath(Dir1->rootIndex());
        // setRootPath() makes the model load and watch the folder and returns its index, which the
        // view then shows as its root.
        File1->setRootIndex(fileModel_->setRootPath(folder));
    });
    connect(cmd_create, &QPushButton::clicked, this, &MainForm::cmd_create_Click);
    connect(cmd_open_prj, &QPushButton::clicked, this, &MainForm::cmd_open_prj_Click);
    connect(cmd_rebuild, &QPushButton::clicked, this, &MainForm::cmd_rebuild_Click);
    connect(cmd_cancel, &QPushButton::clicked, this, &MainForm::cmd_cancel_Click);
}

// ---- start-up ------------------------------------------------------------------------------

bool MainForm::load(const QString& argumentText) {
    // Prepares the window for use, returning false when the batch preset in the argument text is
    // refused. The caller has to stop in that case, as the table and the menus have not been set
    // up.
    module1_.BatchMode = 0;
    module1_.SimulatedData = 0;
    module1_.ModelCounter = 0;

    // There are three outcomes: an error, a good result without a preset, which means an ordinary
    // interactive start, and a preset to copy into module1_.
    auto preset = kv::readBatchPreset(toBytes(argumentText));
    if (!preset) {
        message(this, fromBytes(preset.error().message));
        exitProgram(2);
        return false;
    }
    if (preset->has_value()) {
        // The first "*" opens the result and the second the optional inside it; both were checked
        // above.
        const kv::BatchPreset& p = **preset;
        module1_.DataFile = p.dataFile;
        module1_.ModelInputFile = p.modelInputFile;
        module1_.YearCount = p.yearCount;
        module1_.BatchMode = 1;
        presetBatchConversion();
    }

    setUpGrid();

    // Off Windows the running program's own path stands for the registered one.
    const QString registered = registeredProgramPath();
    // Two forms of the program folder are kept: the bare one serves to find the settings file, and
    // the quoted one goes into module1_.ProgramDir.
    programDirBare_ = fromBytes(kv::programDirFromPath(toBytes(registered), toBytes(QCoreApplication::applicationDirPath())));
    module1_.ProgramDir = kv::quoteProgramDir(toBytes(programDirBare_));

    seedRandomSource();

    const QString settings = settingsFileToRead(programDirBare_);
    if (!settings.isEmpty()) {
        // A settings file that cannot be read is passed over without a message, and the recent
        // item keeps its ".".
        if (auto last = kv::readSettingsFile(toPath(settings))) {
            QString folder = fromBytes(*last);
            // The caption takes the folder even when it is gone. Choosing the item then leads to
            // the "directory does not exist!" message of openProject().
            setCaptionText(mnu_recent1, folder);
            // The project folder is taken only when it is there, so no command works in a
            // folder that has gone.
            if (QFileInfo(folder).isDir()) mydir->setText(folder);
        }
    }

    // These commands stay off until a project is there. A folder remembered from the last run is
    // not enough to turn them on.
    for (QAction* a : {menu_open_caphis, menu_open_mis, menu_sim_input, menu_edit, menu_view_output, menu_view_full})
        a->setEnabled(false);
    menu_fix_files->setVisible(false);

    // The tree opens at the remembered folder, or at the current directory when there is none.
    QString start = mydirText().isEmpty() ? QDir::currentPath() : mydirText();
    selectFolder(start);
    return true;
}

// The number of columns comes from kv::resultsHeader(). One row is set for the headings, so Rows()
// counts the heading row and models start at row 1.
void MainForm::setUpGrid() {
    const kv::TableRow& titles = kv::resultsHeader();
    module1_.GridColumns = static_cast<int>(titles.size());
    MSFlexGrid1->setCols(module1_.GridColumns);
    MSFlexGrid1->setRows(1);
    // The grid's standard column width: room for the widest statistic heading.
    const int standard = std::max(MSFlexGrid1->horizontalHeader()->fontMetrics().horizontalAdvance(QStringLiteral("Log-Likelihood")) + 16, 80);
    MSFlexGrid1->horizontalHeader()->setDefaultSectionSize(standard);
    for (int c = 0; c < module1_.GridColumns; ++c) MSFlexGrid1->setColWidth(c, standard);
    MSFlexGrid1->setColWidth(0, 4 * standard);
    for (int c = 0; c < module1_.GridColumns; ++c) MSFlexGrid1->setTextArray(c, fromBytes(titles[static_cast<std::size_t>(c)]));
    // The last column is counted twice to leave spare room, and a tenth is added below. With 8
    // columns and a standard width of 100, the sum is 1100, plus 100 makes 1200, and the window
    // becomes 1320 wide.
    int width = 0;
    for (int c = 0; c < module1_.GridColumns; ++c) width += MSFlexGrid1->ColWidth(c);
    width += MSFlexGrid1->ColWidth(module1_.GridColumns - 1);
    // The grid fills the window; the window is sized around it.
    resize(static_cast<int>(1.1 * width), height());
}

// ---- shared services --------------------------------------------------------------------------

QString MainForm::mydirText() const { return mydir->text(); }

// Makes the project folder the current directory, which another command may have changed
// meanwhile. On failure it has already told the user why, so callers just return.
bool MainForm::enterProjectFolder() {
    const QString folder = mydirText();
    if (folder.isEmpty()) {
        message(this, QStringLiteral("No project folder is open."));
        return false;
    }
    if (!QDir::setCurrent(folder)) {
        message(this, QStringLiteral("Can't change to the project folder %1").arg(folder));
        return false;
    }
    return true;
}

void MainForm::addItem(const QString& tabSeparated) { MSFlexGrid1->AddItem(tabSeparated); }

bool MainForm::projectIsOpen() const { return kv::isProjectOpen(module1_.ProjectFile); }

// Writes the table rows to the project file and returns true only if that worked. Each failure has
// been shown to the user by then; the quit commands rely on the result to decide whether to ask.
bool MainForm::saveProject() {
    if (!projectIsOpen()) {
        message(this, fromBytes(kv::cantSaveMessage(module1_.ProjectFile)));
        return false;
    }
    if (!enterProjectFolder()) return false;
    auto saved = kv::saveProjectFile(toPath(fromBytes(module1_.ProjectFile)), MSFlexGrid1->modelRows());
    if (!saved) {
        message(this, QStringLiteral("The project file was not saved; the old one is left as it was.\n%1")
                          .arg(fromBytes(saved.error().describe())),
                Icon::Warning);
        return false;
    }
    return true;
}

// Gives a snapshot of the selected row, or nothing when the selection is on the heading row or
// outside the table. The row number is good only until rows are sorted, removed or replaced, so it
// should be used at once and not kept.
std::optional<SelectedModel> MainForm::selectedModel() const {
    const int r = MSFlexGrid1->RowSel();
    if (r < 1 || r >= MSFlexGrid1->Rows()) return std::nullopt;
    SelectedModel m;
    m.row = r;
    m.name = MSFlexGrid1->TextMatrix(r, kv::kColModel);
    m.number = MSFlexGrid1->TextMatrix(r, kv::kColNumber);
    // The file names follow from the number cell and not from the row position, so sorting the
    // table does not detach a model from its files.
    const long long n = kv::modelNumberOfCell(toBytes(m.number));
    m.inputFile = fromBytes(kv::modelInputFileName(n));
    m.listingFile = fromBytes(kv::modelListingFileName(n));
    return m;
}

// The summary window is made on first use and then reused, so a later summary replaces the text of
// the one before.
Form_output* MainForm::formOutput() {
    if (!formOutput_) formOutput_ = new Form_output(this, this);
    return formOutput_;
}

void MainForm::unloadFormOutput() {
    if (!formOutput_) return;
    Form_output* old = formOutput_;
    // The pointer is cleared first, so the next formOutput() makes a new window. deleteLater()
    // waits for the event loop, which lets a handler of the old window that led here finish before
    // the window is destroyed.
    formOutput_ = nullptr;
    old->hide();
    old->deleteLater();
}

QString MainForm::selectedFolder() const {
    QModelIndex cur = Dir1->currentIndex();
    // Nothing is current right after a change of drive; the root shown in the tree then counts as
    // the selected folder.
    if (!cur.isValid()) cur = Dir1->rootIndex();
    return cleanFolder(dirModel_->filePath(cur));
}

void MainForm::selectFolder(const QString& folder) {
    // A folder that the model does not know leaves the selection as it is.
    QModelIndex idx = dirModel_->index(folder);
    if (!idx.isValid()) return;
    // Opens each ancestor up to the root so that the row can be seen. Setting the current index
    // then also moves the file list, through the currentChanged connection made in buildPanel().
    for (QModelIndex p = idx.parent(); p.isValid(); p = p.parent()) Dir1->expand(p);
    Dir1->setCurrentIndex(idx);
    Dir1->scrollTo(idx);
}

// ---- panel ------------------------------------------------------------------------------------

void MainForm::showPanel(bool show) {
    // The panel and the table take turns, so exactly one of them is set visible.
    Frame1->setVisible(show);
    MSFlexGrid1->setVisible(!show);
}

void MainForm::menu_new_project_Click() { showPanel(true); }

void MainForm::cmd_cancel_Click() { showPanel(false); }

void MainForm::Drive1_Change() {
    // Only the directory list moves; off Windows there is no current drive to change.
    const QString root = Drive1->currentText();
    Dir1->setRootIndex(dirModel_->index(root));
    Dir1->setCurrentIndex(QModelIndex());
    // The file list is moved here as well, because clearing the current index sends no signal when
    // nothing was current before.
    File1->setRootIndex(fileModel_->setRootPath(root));
}

// Called when a project has been created or opened. It also turns off the Open/Create item, while
// the recent item is left as it is.
void MainForm::enableProjectMenus() {
    for (QAction* a : {menu_open_caphis, menu_open_mis, menu_sim_input, menu_edit, menu_view_output, menu_view_full})
        a->setEnabled(true);
    menu_new_project->setEnabled(false);
}

// Makes the folder and an empty project file, then switches the window to them. The state is
// changed only after the last step that can fail, so an earlier return leaves the open project, if
// there is one, in place.
void MainForm::cmd_create_Click() {
    const QString base = selectedFolder();
    const QString name = Text1->text();
    if (name.isEmpty()) {
        message(this, QStringLiteral("Type a name for the new project folder first."));
        return;
    }
    // A "/" would point into another folder, and "." or ".." would name the base folder or its
    // parent instead of a new one below it.
    if (name.contains(QLatin1Char('/')) || name == QLatin1String(".") || name == QLatin1String("..")) {
        message(this, QStringLiteral("\"%1\" cannot be a folder name: use a name without \"/\".").arg(name));
        return;
    }
    // With "/data" selected and the name "lynx", the folder is "/data/lynx" and the project file
    // "/data/lynx/varnholt.prj".
    const QString folder = cleanFolder(QDir(base).filePath(name));
    const QString projectFile = QDir(folder).filePath(kProjectFileName);
    QFileInfo info(folder);
    // An existing folder is accepted and used; only a plain file of that name stands in the way.
    if (info.exists() && !info.isDir()) {
        message(this, QStringLiteral("%1 is a file, so the project folder cannot be made there.").arg(folder));
        return;
    }
    if (QFileInfo::exists(projectFile)) {
        message(this, QStringLiteral("%1 already holds a project file varnholt.prj; use Open to open it.").arg(folder));
        return;
    }
    // mkdir() runs only for a folder that is missing, since it also reports failure for one that
    // already exists.
    if (!info.exists() && !QDir(base).mkdir(name)) {
        message(this, QStringLiteral("The folder %1 could not be made.").arg(folder));
        return;
    }
    // NewOnly: an existing project file is never truncated, not even one that appeared just now.
    QFile file(projectFile);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        message(this, QStringLiteral("The project file %1 could not be made: %2").arg(projectFile, file.errorString()));
        return;
    }
    // The file is left empty; rows get into it when saveProject() runs.
    file.close();
    if (!QDir::setCurrent(folder)) {
        message(this, QStringLiteral("Can't change to the project folder %1").arg(folder));
        return;
    }
    module1_.ProjectFile = toBytes(projectFile);
    module1_.ModelCounter = 0;
    mydir->setText(folder);
    // The new project starts empty: rows left by a rebuild belong to another folder's files.
    MSFlexGrid1->clearRows();
    showPanel(false);
    setWindowTitle(kProjectCaption + folder);
    enableProjectMenus();
}

// Serves both the Open button and the recent item. The button takes the folder from the tree, the
// recent item passes its folder in its own caption.
void MainForm::cmd_open_prj_Click() {
    QString folder;
    QString caption = captionText(mnu_recent1);
    // A leading "#" was put there by mnu_recent1_Click(): "#/data/lynx" means open "/data/lynx".
    // The mark is removed before opening, so a failed attempt does not leave it in the menu, where
    // the Open button would follow it.
    if (caption.startsWith(QLatin1Char('#'))) {
        folder = caption.mid(1);
        setCaptionText(mnu_recent1, folder);
    } else {
        folder = selectedFolder();
    }
    openProject(folder);
}

// Checks the folder, reads the project file and enters the folder before any state changes. A
// failure in one of these steps therefore leaves the former project and its rows untouched.
void MainForm::openProject(const QString& folder) {
    if (!QFileInfo(folder).isDir()) {
        message(this, folder + QStringLiteral(" - directory does not exist!"));
        return;
    }
    const QString projectFile = QDir(folder).filePath(kProjectFileName);
    if (!QFileInfo(projectFile).isFile()) {
        message(this, QStringLiteral("There is no project file varnholt.prj in %1.\n"
                                     "Create makes a new project; Rebuild recovers one from its listings.")
                          .arg(folder));
        return;
    }
    auto contents = kv::readProjectFile(toPath(projectFile));
    if (!contents) {
        message(this, fromBytes(contents.error().describe()), Icon::Warning);
        return;
    }
    if (!QDir::setCurrent(folder)) {
        message(this, QStringLiteral("Can't change to the project folder %1").arg(folder));
        return;
    }
    mydir->setText(folder);
    module1_.ProjectFile = toBytes(projectFile);
    module1_.ModelCounter = static_cast<double>(contents->modelCounter);
    // The table is replaced, never added to, so no row is doubled.
    MSFlexGrid1->setModelRows(std::move(contents->rows));
    showPanel(false);
    setWindowTitle(kProjectCaption + folder);
    enableProjectMenus();
    // A cut-off last record does not stop the opening: the complete records are in the table, and
    // the user is told how many lines were left over.
    if (contents->leftoverLines > 0) {
        message(this,
                QStringLiteral("The last record of %1 is incomplete (%2 of 8 lines) and was not loaded.")
                    .arg(projectFile)
                    .arg(contents->leftoverLines),
                Icon::Warning);
    }
    // Comes last, so only a folder that was really opened is remembered for the next start.
    writeSettings(folder);
}

void MainForm::writeSettings(const QString& folder) {
    // An empty name means there is no place to write the settings, and the step is skipped. A
    // failed write gives a warning only; the project stays open.
    const QString file = settingsFileToWrite(programDirBare_);
    if (file.isEmpty()) return;
    auto written = kv::writeSettingsFile(toPath(file), toBytes(folder));
    if (!written) {
        message(this, QStringLiteral("The last project folder could not be remembered.\n%1")
                          .arg(fromBytes(written.error().describe())),
                Icon::Warning);
    }
}

// Recovers the table from the listings in the selected folder. It does not write the project file;
// that happens at the next save, which can work because module1_.ProjectFile is set here.
void MainForm::cmd_rebuild_Click() {
    const QString folder = selectedFolder();
    if (!QFileInfo(folder).isDir()) {
        message(this, folder + QStringLiteral(" - directory does not exist!"));
        return;
    }
    // The callback shows the name of the listing being read in the title. The title is put back
    // before the result is looked at, so it is restored after a failure as well.
    const QString remembered = windowTitle();
    auto result = kv::rebuildFromListings(toPath(folder), [this, &remembered](const std::string& fileName) {
        setWindowTitle(remembered + QStringLiteral(" reading ") + fromBytes(fileName));
    });
    setWindowTitle(remembered);
    if (!result) {
        message(this, fromBytes(result.error().describe()), Icon::Warning);
        return;
    }
    if (!QDir::setCurrent(folder)) {
        message(this, QStringLiteral("Can't change to the project folder %1").arg(folder));
        return;
    }
    mydir->setText(folder);
    module1_.ProjectFile = toBytes(QDir(folder).filePath(kProjectFileName));
    // The count is taken before the rows are moved into the table, as a vector that was moved from
    // no longer has a dependable size.
    const std::size_t count = result->rows.size();
    // The table is replaced, never added to, so no row is doubled.
    MSFlexGrid1->setModelRows(std::move(result->rows));
    // Listings that failed do not undo the rebuild; the models that could be read are already in
    // the table.
    if (!result->failures.empty()) {
        QStringList lines;
        for (const auto& f : result->failures) lines << fromBytes(f.fileName) + QStringLiteral(": ") + fromBytes(f.message);
        message(this, QStringLiteral("These listings could not be read:\n") + lines.join(QLatin1Char('\n')), Icon::Warning);
    }
    message(this, fromBytes(kv::modelsReadMessage(count)), Icon::Information);
    module1_.ModelCounter = static_cast<double>(result->modelCounter);
    showPanel(false);
    // Only the commands for models in the table are turned on. Open/Create stays as it was, unlike
    // after enableProjectMenus().
    for (QAction* a : {menu_edit, menu_view_output, menu_view_full}) a->setEnabled(true);
}

// ---- File menu --------------------------------------------------------------------------------

void MainForm::menu_save_project_Click() { saveProject(); }

// With a project open, leaving depends on a successful save. saveProject() has then already shown
// the reason for a failure, and the question here lets the user leave without the save or stay.
void MainForm::menu_quit_Click() {
    if (projectIsOpen() && !saveProject()) {
        Answer a = dialogs().message(this, QStringLiteral("The project file could not be saved. Quit anyway?"),
                                     QStringLiteral("Quit?"), Buttons::YesNo, Icon::Warning);
        if (a != Answer::Yes) return;
    }
    exitProgram(0);
}

// Closing the window follows the same rule as the Quit item. Ignoring the event keeps the window
// open after any answer but Yes.
void MainForm::closeEvent(QCloseEvent* event) {
    if (projectIsOpen() && !saveProject()) {
        Answer a = dialogs().message(this, QStringLiteral("The project file could not be saved. Quit anyway?"),
                                     QStringLiteral("Quit?"), Buttons::YesNo, Icon::Warning);
        if (a != Answer::Yes) {
            event->ignore();
            return;
        }
    }
    event->accept();
    exitProgram(0);
}

void MainForm::mnu_recent1_Click() {
    const QString caption = captionText(mnu_recent1);
    // The "." caption set in buildMenus() means that there is no folder to open.
    if (caption == QLatin1String(".")) return;
    // The mark tells cmd_open_prj_Click() to use this caption and not the folder selected in the
    // tree.
    setCaptionText(mnu_recent1, QLatin1Char('#') + caption);
    cmd_open_prj_Click();
}

// ---- Edit menu --------------------------------------------------------------------------------

void MainForm::menu_copyclip_Click() {
    // The whole table is copied with its headings, whatever is selected.
    const std::string text = kv::clipboardText(MSFlexGrid1->headerRow(), MSFlexGrid1->modelRows());
    QApplication::clipboard()->setText(fromBytes(text));
    message(this, fromBytes(kv::kCopiedMessage));
}

void MainForm::reportSkippedFiles(const QStringList& missing) {
    // An empty list shows nothing, so callers can pass theirs without a check.
    if (missing.isEmpty()) return;
    message(this, QStringLiteral("Not found, so left out: %1").arg(missing.join(QStringLiteral(", "))),
            Icon::Information);
}

// Runs the name repair over the models in the table and reports in two groups: files not found,
// and files that failed and were left unchanged. The title shows the progress and is restored
// afterwards.
void MainForm::menu_fix_files_Click() {
    if (!projectIsOpen()) return;
    if (!enterProjectFolder()) return;
    const QString remembered = windowTitle();
    kv::NameRepairReport report =
        kv::repairProjectNames(toPath(mydirText()), MSFlexGrid1->modelRows(), [this, &remembered](const std::string& f) {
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

// ---- View menu --------------------------------------------------------------------------------

void MainForm::menu_view_output_Click() { showModelSummary(); }

// Reached from the View menu and from the table's keys. Without a folder or a selected model it
// does nothing and shows no message, because a stray key press can lead here.
void MainForm::showModelSummary() {
    if (mydirText().isEmpty()) return;
    auto sel = selectedModel();
    if (!sel) return;
    if (!enterProjectFolder()) return;
    const QString path = QDir(mydirText()).filePath(sel->listingFile);
    if (!QFileInfo(path).isFile()) {
        message(this, QStringLiteral("The listing %1 of model %2 is not in the project folder.").arg(sel->listingFile, sel->name));
        return;
    }
    auto listing = kv::readListingFile(toPath(path), /*rebuildColumns=*/false);
    if (!listing) {
        message(this, fromBytes(listing.error().describe()), Icon::Warning);
        return;
    }
    // The window is fetched only after the listing has been read, so a failure leaves a summary
    // already on show as it was.
    Form_output* out = formOutput();
    out->setText(fromBytes(listing->summary));
    out->show();
    // The window is reused and may lie behind others, so it is brought to the front.
    out->raise();
}

void MainForm::menu_view_full_Click() {
    auto sel = selectedModel();
    if (!sel) return;
    if (!enterProjectFolder()) return;
    const QString path = QDir(mydirText()).filePath(sel->listingFile);
    if (!QFileInfo(path).isFile()) {
        message(this, QStringLiteral("The listing %1 of model %2 is not in the project folder.").arg(sel->listingFile, sel->name));
        return;
    }
    // The viewer gets the path of the complete listing; nothing is parsed here, in contrast to
    // showModelSummary().
    if (!openInTextViewer(path)) message(this, QStringLiteral("No text viewer could be started for %1").arg(path), Icon::Warning);
}

// ---- Sort menu --------------------------------------------------------------------------------

void MainForm::sortBy(int col, int colSel, kv::SortOrder order) {
    // The column and the end of the selection are set before Sort(), so the grid already has them
    // when the sort starts.
    MSFlexGrid1->setCol(col);
    MSFlexGrid1->setColSel(colSel);
    MSFlexGrid1->Sort(order);
}

void MainForm::menu_sort_by_name_Click() { sortBy(1, 0, kv::SortOrder::ByName); }
void MainForm::menu_sort_by_loglik_Click() { sortBy(1, 1, kv::SortOrder::ByLogLikelihood); }
void MainForm::menu_sort_by_aic_Click() {
    // The row where the user's selection ends becomes the current row before the sort.
    MSFlexGrid1->setRow(MSFlexGrid1->RowSel());
    sortBy(2, 2, kv::SortOrder::ByAic);
}
void MainForm::menu_sort_by_chisq_Click() { sortBy(6, 6, kv::SortOrder::ByChiSquare); }
void MainForm::menu_sort_by_number_Click() { sortBy(7, 7, kv::SortOrder::ByNumber); }

// ---- Model menu -------------------------------------------------------------------------------

void MainForm::menu_delete_mod_Click() { deleteSelectedModel(); }

// Removes the two files of the selected model first and its row after that. The project file keeps
// the model until the next save.
void MainForm::deleteSelectedModel() {
    // Rows() includes the heading row, so 2 means that a single model is left.
    if (MSFlexGrid1->Rows() <= 2) {
        message(this, QStringLiteral("Can't delete the only row"));
        return;
    }
    auto sel = selectedModel();
    if (!sel) return;
    if (!enterProjectFolder()) return;
    // Asked before anything is removed; any answer but Yes ends the command with files and table
    // unchanged.
    if (dialogs().message(this, QStringLiteral("Delete ") + sel->name, QString(), Buttons::YesNo, Icon::None) != Answer::Yes)
        return;
    QStringList missing;
    QStringList failed;
    for (const QString& name : {sel->listingFile, sel->inputFile}) {
        QFile f(QDir(mydirText()).filePath(name));
        // A missing file does not block the deletion. This also lets a second try finish: if the
        // listing was removed but the input file could not be, the listing counts as missing next
        // time.
        if (!f.exists()) {
            missing << name;
        } else if (!f.remove()) {
            failed << name + QStringLiteral(": ") + f.errorString();
        }
    }
    if (!failed.isEmpty()) {
        // The row stays while a file of the model is still there, so the table keeps track of it.
        message(this, QStringLiteral("The model was not deleted; these files could not be removed:\n") + failed.join(QLatin1Char('\n')),
                Icon::Warning);
        return;
    }
    MSFlexGrid1->RemoveItem(sel->row);
    reportSkippedFiles(missing);
}

// Renames the model in the table and then inside its listing and input file. The selection is
// taken once at the start, so sel->name still holds the old name that the files are searched for.
void MainForm::menu_rename_mod_Click() {
    auto sel = selectedModel();
    if (!sel) return;
    if (!enterProjectFolder()) return;
    const QString newName = dialogs().input(this, QStringLiteral("Enter new model name: "), QStringLiteral("Rename"), sel->name);
    MSFlexGrid1->setTextMatrix(sel->row, kv::kColModel, newName);
    // Without an old name there is nothing to find in the files.
    if (sel->name.isEmpty()) return;
    QStringList missing;
    QStringList failed;
    for (const QString& name : {sel->listingFile, sel->inputFile}) {
        auto done = kv::renameInFile(toPath(QDir(mydirText()).filePath(name)), toBytes(sel->name), toBytes(newName));
        // An error and a missing file are kept apart: the first is shown as a warning, the second
        // only as a note. The loop goes on in both cases, so trouble with the listing does not
        // keep the input file from being renamed.
        if (!done) failed << fromBytes(done.error().describe());
        else if (*done == kv::FileRewrite::Missing) missing << name;
    }
    reportSkippedFiles(missing);
    if (!failed.isEmpty())
        message(this, QStringLiteral("These files were left as they were:\n") + failed.join(QLatin1Char('\n')), Icon::Warning);
}

// ---- grid keys --------------------------------------------------------------------------------

void MainForm::MSFlexGrid1_KeyPress(int code) {
    // Code 10 reveals the name repair item, 26 quits after a question and without saving, and 100
    // deletes the selected model. Every other code that arrives here shows the summary.
    if (code == 10) {
        menu_fix_files->setVisible(true);
    } else if (code == 26) {
        if (dialogs().message(this, QStringLiteral("Do you really want to quit without saving the project file?"),
                              QStringLiteral("Quit?"), Buttons::YesNo, Icon::None) == Answer::Yes)
            exitProgram(0);
    } else if (code == 100) {
        // Deleting by key needs a project folder; without one the key is ignored, and the message
        // of enterProjectFolder() does not appear.
        if (mydirText().isEmpty()) return;
        deleteSelectedModel();
    } else {
        showModelSummary();
    }
}

}  // namespace kv::gui
