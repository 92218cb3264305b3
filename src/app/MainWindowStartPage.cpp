// The main window while no project is open: the start page and its three ways to begin, and
// the copy of the example project that its first button makes.
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "app/MainWindow.h"
#include "app/MainWindowHelpers.h"
#include "app/StartPage.h"
#include "platform/ProgramDir.h"

namespace kv::gui {

using namespace mainwindow;

namespace {

// Copies the files of `from` into the folder `to` (made when missing). Copies are the user's
// to change, even when the installed files are read-only. Returns the reason of a failure.
QString copyProjectFiles(const QString& from, const QString& to) {
    if (!QDir().mkpath(to)) return QStringLiteral("The folder %1 could not be made.").arg(to);
    for (const QFileInfo& file : QDir(from).entryInfoList(QDir::Files, QDir::Name)) {
        const QString target = QDir(to).filePath(file.fileName());
        QFile source(file.filePath());
        if (!source.copy(target)) return QStringLiteral("%1 could not be copied to %2: %3").arg(file.filePath(), to, source.errorString());
        QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    }
    return {};
}

}  // namespace

void MainWindow::buildStartPage() {
    startPage = new StartPage(this);
    connect(startPage->openExampleButton, &QPushButton::clicked, this, &MainWindow::onOpenExampleClicked);
    connect(startPage->openProjectButton, &QPushButton::clicked, this, &MainWindow::onOpenCreateProjectClicked);
    connect(startPage->createProjectButton, &QPushButton::clicked, this, [this] {
        onOpenCreateProjectClicked();
        folderNameBox->setFocus();
        folderNameBox->selectAll();
    });
}

void MainWindow::onOpenExampleClicked() {
    const QString source = exampleProjectDir();
    if (!QFileInfo(QDir(source).filePath(kProjectFileName)).isFile()) {
        message(this, QStringLiteral("The example project is not installed: %1 holds no varnholt.prj.").arg(source),
                Icon::Warning);
        return;
    }
    const QString answer = dialogs().input(
        this,
        QStringLiteral("The example project is copied to a folder of your own, since the program writes into "
                       "the project folder.\nCopy it to:"),
        QStringLiteral("Open the example project"), QDir::home().filePath(QStringLiteral("kelvandrost-example")));
    if (answer.isEmpty()) return;
    // A name without a folder is taken in the home folder, where the suggestion is.
    const QString folder = cleanFolder(QDir::home().absoluteFilePath(answer));
    const QFileInfo info(folder);
    // A copy made before is opened as it is, with the user's own models in it.
    if (!QFileInfo(QDir(folder).filePath(kProjectFileName)).isFile()) {
        if (info.exists() && !info.isDir()) {
            message(this, QStringLiteral("%1 is a file; choose a folder for the example project.").arg(folder));
            return;
        }
        if (info.isDir() && !QDir(folder).isEmpty()) {
            message(this, QStringLiteral("%1 already holds other files; choose a new or empty folder for the example "
                                         "project.")
                              .arg(folder));
            return;
        }
        const QString failure = copyProjectFiles(source, folder);
        if (!failure.isEmpty()) {
            message(this, failure, Icon::Warning);
            return;
        }
    }
    openProject(folder);
}

}  // namespace kv::gui
