// The main window's project-folder panel: the drive and folder lists, Create, Open, Rebuild and
// Cancel, and the File menu's recent project.
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QStorageInfo>
#include <QVBoxLayout>
#include <algorithm>

#include "app/MainWindow.h"
#include "app/MainWindowHelpers.h"
#include "app/StartPage.h"
#include "platform/ProgramDir.h"
#include "platform/Text.h"
#include "project/project_file.h"
#include "project/rebuild.h"
#include "results/ResultsGrid.h"

namespace kv::gui {

using namespace mainwindow;

namespace {

// The mounted volumes, which stand for drives: "/" first, then the others in order.
QStringList driveRoots() {
    QStringList roots;
    for (const QStorageInfo& v : QStorageInfo::mountedVolumes()) {
        if (!v.isValid() || !v.isReady()) continue;
        QString root = v.rootPath();
        if (!roots.contains(root)) roots << root;
    }
    roots.removeAll(QStringLiteral("/"));
    roots.sort();
    roots.prepend(QStringLiteral("/"));
    return roots;
}

}  // namespace

void MainWindow::buildProjectPanel() {
    projectPanel = new QGroupBox(QStringLiteral("Open/Create new project folder"), this);
    projectPanel->setObjectName(QStringLiteral("Frame1"));

    driveList = new QComboBox(projectPanel);
    driveList->setObjectName(QStringLiteral("Drive1"));
    driveList->addItems(driveRoots());
    connect(driveList, &QComboBox::currentIndexChanged, this, &MainWindow::onDriveChanged);
    buildFolderBrowser();
    QLayout* nameRow = buildFolderNameRow();

    // Drive list top left with the buttons below it; name row above the folder and file lists.
    auto* grid = new QGridLayout(projectPanel);
    auto* left = new QVBoxLayout;
    left->addWidget(driveList);
    addProjectButtons(left);
    left->addStretch(1);
    grid->addLayout(left, 0, 0, 3, 1);
    grid->addLayout(nameRow, 0, 1, 1, 2);
    grid->addWidget(newFolderLabel, 1, 1, 1, 2);
    grid->addWidget(folderTree, 2, 1);
    grid->addWidget(fileList, 2, 2);
    grid->setRowStretch(2, 1);
    grid->setColumnStretch(1, 2);
    grid->setColumnStretch(2, 1);
}

// The folder tree and, beside it, the files of the folder it points at.
void MainWindow::buildFolderBrowser() {
    dirModel_ = new QFileSystemModel(this);
    dirModel_->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives);
    dirModel_->setRootPath(QStringLiteral("/"));
    folderTree = new QTreeView(projectPanel);
    folderTree->setObjectName(QStringLiteral("Dir1"));
    folderTree->setModel(dirModel_);
    for (int c = 1; c < dirModel_->columnCount(); ++c) folderTree->hideColumn(c);
    folderTree->setHeaderHidden(true);
    folderTree->setRootIndex(dirModel_->index(QStringLiteral("/")));

    fileModel_ = new QFileSystemModel(this);
    fileModel_->setFilter(QDir::Files);
    fileList = new QListView(projectPanel);
    fileList->setObjectName(QStringLiteral("File1"));
    fileList->setModel(fileModel_);
    fileList->setSelectionMode(QAbstractItemView::NoSelection);

    connect(folderTree->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& cur) {
        // The file list follows the folder the folder tree points at.
        QString folder = cur.isValid() ? dirModel_->filePath(cur) : dirModel_->filePath(folderTree->rootIndex());
        fileList->setRootIndex(fileModel_->setRootPath(folder));
        showNewProjectFolder();
    });
}

// The new project folder's name, with the full folder it would make shown under it.
QLayout* MainWindow::buildFolderNameRow() {
    folderNameLabel = new QLabel(QStringLiteral("Project folder name:"), projectPanel);
    folderNameLabel->setObjectName(QStringLiteral("Label1"));
    folderNameBox = new QLineEdit(QStringLiteral("NewProject"), projectPanel);
    folderNameBox->setObjectName(QStringLiteral("Text1"));
    newFolderLabel = new QLabel(projectPanel);
    newFolderLabel->setObjectName(QStringLiteral("newFolderLabel"));
    newFolderLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    newFolderLabel->setWordWrap(true);
    connect(folderNameBox, &QLineEdit::textChanged, this, &MainWindow::showNewProjectFolder);
    auto* row = new QHBoxLayout;
    row->addWidget(folderNameLabel);
    row->addWidget(folderNameBox, 1);
    return row;
}

// Create, Open, Rebuild and Cancel, one under the other.
void MainWindow::addProjectButtons(QVBoxLayout* column) {
    createButton = new QPushButton(QStringLiteral("Create"), projectPanel);
    createButton->setObjectName(QStringLiteral("cmd_create"));
    openButton = new QPushButton(QStringLiteral("Open"), projectPanel);
    openButton->setObjectName(QStringLiteral("cmd_open_prj"));
    rebuildButton = new QPushButton(QStringLiteral("Rebuild"), projectPanel);
    rebuildButton->setObjectName(QStringLiteral("cmd_rebuild"));
    rebuildButton->setToolTip(QStringLiteral("Rebuild varnholt.prj project file"));
    cancelButton = new QPushButton(QStringLiteral("Cancel"), projectPanel);
    cancelButton->setObjectName(QStringLiteral("cmd_cancel"));
    connect(createButton, &QPushButton::clicked, this, &MainWindow::onCreateProjectClicked);
    connect(openButton, &QPushButton::clicked, this, &MainWindow::onOpenProjectClicked);
    connect(rebuildButton, &QPushButton::clicked, this, &MainWindow::onRebuildClicked);
    connect(cancelButton, &QPushButton::clicked, this, &MainWindow::onCancelPanelClicked);
    column->addWidget(createButton);
    column->addWidget(openButton);
    column->addWidget(rebuildButton);
    column->addWidget(cancelButton);
}

QString MainWindow::selectedFolder() const {
    QModelIndex cur = folderTree->currentIndex();
    if (!cur.isValid()) cur = folderTree->rootIndex();
    return cleanFolder(dirModel_->filePath(cur));
}

void MainWindow::selectFolder(const QString& folder) {
    QModelIndex idx = dirModel_->index(folder);
    if (!idx.isValid()) return;
    for (QModelIndex p = idx.parent(); p.isValid(); p = p.parent()) folderTree->expand(p);
    folderTree->setCurrentIndex(idx);
    folderTree->scrollTo(idx);
}

// The folder Create makes: the name typed, inside the folder highlighted in the folder tree.
QString MainWindow::newProjectFolder() const {
    const QString name = folderNameBox->text();
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name == QLatin1String(".") || name == QLatin1String(".."))
        return {};
    return cleanFolder(QDir(selectedFolder()).filePath(name));
}

void MainWindow::showNewProjectFolder() {
    const QString folder = newProjectFolder();
    newFolderLabel->setText(folder.isEmpty() ? QStringLiteral("Create: type a folder name without \"/\".")
                                             : QStringLiteral("Create makes the project folder %1")
                                                   .arg(QDir::toNativeSeparators(folder)));
    createButton->setToolTip(folder.isEmpty() ? QString() : QStringLiteral("Makes %1").arg(QDir::toNativeSeparators(folder)));
}

void MainWindow::showProjectPanel(bool show) {
    if (show) showNewProjectFolder();
    projectPanel->setVisible(show);
    // Without a project and without rows the window says what to do instead of showing an
    // empty table.
    const bool nothingOpen = !show && !session_.isProjectOpen() && resultsGrid->Rows() <= 1;
    startPage->setVisible(nothingOpen);
    // The panel takes the place of both tabs (it opens over an open project too).
    resultsTabs->setVisible(!show && !nothingOpen);
    if (resultsTabs->currentWidget() == resultsGrid) resultsGrid->setVisible(!show && !nothingOpen);
}

void MainWindow::onOpenCreateProjectClicked() { showProjectPanel(true); }

void MainWindow::onCancelPanelClicked() { showProjectPanel(false); }

void MainWindow::onDriveChanged() {
    // Only the folder tree moves; off Windows there is no current drive to change.
    const QString root = driveList->currentText();
    folderTree->setRootIndex(dirModel_->index(root));
    folderTree->setCurrentIndex(QModelIndex());
    fileList->setRootIndex(fileModel_->setRootPath(root));
    showNewProjectFolder();
}

// A project was entered in `folder`: the panel goes and the caption names the folder.
void MainWindow::projectEntered(const QString& folder) {
    showProjectPanel(false);
    setWindowTitle(kProjectCaption + folder);
    enableProjectMenus();
}

void MainWindow::onCreateProjectClicked() {
    const QString base = selectedFolder();
    const QString name = folderNameBox->text();
    if (name.isEmpty()) {
        message(this, QStringLiteral("Type a name for the new project folder first."));
        return;
    }
    if (name.contains(QLatin1Char('/')) || name == QLatin1String(".") || name == QLatin1String("..")) {
        message(this, QStringLiteral("\"%1\" cannot be a folder name: use a name without \"/\".").arg(name));
        return;
    }
    const QString folder = cleanFolder(QDir(base).filePath(name));
    const QString projectFile = QDir(folder).filePath(kProjectFileName);
    QFileInfo info(folder);
    if (info.exists() && !info.isDir()) {
        message(this, QStringLiteral("%1 is a file, so the project folder cannot be made there.").arg(folder));
        return;
    }
    if (QFileInfo::exists(projectFile)) {
        message(this, QStringLiteral("%1 already holds a project file varnholt.prj; use Open to open it.").arg(folder));
        return;
    }
    if (!maySwitchProject()) return;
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
    file.close();
    session_.enterProject(toBytes(folder), 0);
    // The new project starts empty: rows left by a rebuild belong to another folder's files.
    resultsGrid->clearRows();
    savedRows_.emplace();
    projectEntered(folder);
    rememberProject(folder);
}

void MainWindow::onOpenProjectClicked() {
    QString folder;
    QString caption = captionText(recentProjectAction);
    if (caption.startsWith(QLatin1Char('#'))) {
        folder = caption.mid(1);
        setCaptionText(recentProjectAction, folder);
    } else {
        folder = selectedFolder();
    }
    openProject(folder);
}

void MainWindow::onRecentProjectClicked() {
    const QString caption = captionText(recentProjectAction);
    if (caption == kNoRecentProjects) return;
    setCaptionText(recentProjectAction, QLatin1Char('#') + caption);
    onOpenProjectClicked();
}

void MainWindow::openProject(const QString& folder) {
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
    if (!maySwitchProject()) return;
    session_.enterProject(toBytes(folder), static_cast<int>(contents->modelCounter));
    // The table is replaced, never added to, so no row is doubled.
    resultsGrid->setModelRows(std::move(contents->rows));
    savedRows_ = resultsGrid->modelRows();
    projectEntered(folder);
    if (contents->leftoverLines > 0) {
        message(this,
                QStringLiteral("The last record of %1 is incomplete (%2 of 8 lines) and was not loaded.")
                    .arg(projectFile)
                    .arg(contents->leftoverLines),
                Icon::Warning);
    }
    writeSettings(folder);
    rememberProject(folder);
}

// A sort alone is no change worth asking about: the rows are the same, and reopening the
// project gives them in the file's order.
bool MainWindow::tableHasUnsavedChanges() const {
    if (!session_.isProjectOpen()) return false;
    if (!savedRows_) return true;
    if (savedRows_->size() != resultsGrid->modelRows().size()) return true;
    auto saved = *savedRows_;
    auto shown = resultsGrid->modelRows();
    std::sort(saved.begin(), saved.end());
    std::sort(shown.begin(), shown.end());
    return saved != shown;
}

// Before another project takes the table's place: changes not saved yet (a delete, a rename,
// a rebuilt table) are saved (Yes), dropped (No), or kept with the project staying open (Cancel).
bool MainWindow::maySwitchProject() {
    if (!tableHasUnsavedChanges()) return true;
    const Answer a = dialogs().message(
        this,
        QStringLiteral("The results table has changes that are not saved in %1.\nSave them before another project is "
                       "opened?")
            .arg(fromBytes(session_.projectFile())),
        QStringLiteral("Save project?"), Buttons::YesNoCancel, Icon::Question, Answer::Yes);
    if (a == Answer::Yes) return saveProject();
    return a == Answer::No;
}

void MainWindow::writeSettings(const QString& folder) {
    const QString file = settingsFileToWrite(fromBytes(session_.programDirectory()));
    if (file.isEmpty()) return;
    auto written = kv::writeSettingsFile(toPath(file), toBytes(folder));
    if (!written) {
        message(this, QStringLiteral("The last project folder could not be remembered.\n%1")
                          .arg(fromBytes(written.error().describe())),
                Icon::Warning);
    }
}

void MainWindow::onRebuildClicked() {
    const QString folder = selectedFolder();
    if (!QFileInfo(folder).isDir()) {
        message(this, folder + QStringLiteral(" - directory does not exist!"));
        return;
    }
    const QString remembered = windowTitle();
    auto result = kv::rebuildFromListings(toPath(folder), [this, &remembered](const std::string& fileName) {
        setWindowTitle(remembered + QStringLiteral(" reading ") + fromBytes(fileName));
    });
    setWindowTitle(remembered);
    if (!result) {
        message(this, fromBytes(result.error().describe()), Icon::Warning);
        return;
    }
    session_.enterProject(toBytes(folder), static_cast<int>(result->modelCounter));
    const std::size_t count = result->rows.size();
    // The table is replaced, never added to, so no row is doubled.
    resultsGrid->setModelRows(std::move(result->rows));
    savedRows_.reset();  // the rebuilt table is in no project file yet
    if (!result->failures.empty()) {
        QStringList lines;
        for (const auto& f : result->failures) lines << fromBytes(f.fileName) + QStringLiteral(": ") + fromBytes(f.message);
        message(this, QStringLiteral("These listings could not be read:\n") + lines.join(QLatin1Char('\n')), Icon::Warning);
    }
    message(this, fromBytes(kv::modelsReadMessage(count)), Icon::Information);
    showProjectPanel(false);
    for (QAction* a : {editInputAction, viewSummaryAction, viewFullListingAction}) a->setEnabled(true);
}

}  // namespace kv::gui
