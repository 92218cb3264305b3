// The main window's part that the program remembers between runs: the recent projects of the
// File menu and the window's size and place, kept with QSettings in the user's configuration
// folder. The settings file of earlier versions (varnholt.ini) is read once to carry its
// project over, and is still written by Open (MainWindowProjectPanel.cpp) for older copies;
// platform/ProgramDir.h says where (beside the program only in a folder of the user's own).
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QSettings>

#include "app/MainWindow.h"
#include "app/MainWindowHelpers.h"
#include "platform/Menus.h"
#include "platform/ProgramDir.h"
#include "platform/Text.h"
#include "platform/WindowPlacement.h"
#include "project/project_file.h"

namespace kv::gui {

using namespace mainwindow;

namespace {

constexpr int kRecentShown = 5;
const QString kRecentKey = QStringLiteral("recentProjects");
// Set once the old settings file has been carried over, so an old file that can no longer be
// rewritten (in a read-only program folder) never takes the place of a newer project.
const QString kImportedKey = QStringLiteral("oldSettingsFileRead");
// The window's size and its frame's place, as QWidget::saveGeometry gives them. (The place of
// the window's inner area, kept under "mainWindow/geometry" by earlier versions, is not read: a
// window put at its inner area's place lands with its title bar off the screen under some window
// managers.)
const QString kPlaceKey = QStringLiteral("mainWindow/place");

// QSettings in the configuration folder, in a fixed format whatever the platform.
class ProgramSettings : public QSettings {
public:
    ProgramSettings() : QSettings(programSettingsFile(), QSettings::IniFormat) {}
};

QStringList storedRecentProjects(const QSettings& settings) {
    QStringList list = settings.value(kRecentKey).toStringList();
    list.removeAll(QString());
    return list;
}

// `folder` first, without a second copy further down, at most kRecentShown entries.
QStringList withRecentProject(QStringList list, const QString& folder) {
    list.removeAll(folder);
    list.prepend(folder);
    while (list.size() > kRecentShown) list.removeLast();
    return list;
}

}  // namespace

void MainWindow::buildRecentMenu() {
    recentProjectActions = {recentProjectAction};
    for (int i = 2; i <= kRecentShown; ++i) {
        const QByteArray name = "mnu_recent" + QByteArray::number(i);
        QAction* a = addMenuItem(fileMenu, name.constData(), QString());
        a->setVisible(false);
        connect(a, &QAction::triggered, this, [this, a] { openProject(captionText(a)); });
        recentProjectActions << a;
    }
    // A folder that went while the program ran shows disabled the next time the menu opens.
    connect(fileMenu, &QMenu::aboutToShow, this, &MainWindow::refreshRecentMenu);
}

// The entries from the stored list; a folder that is not there is shown disabled. While no
// project is known the first entry says so, disabled.
void MainWindow::refreshRecentMenu() {
    const QStringList list = storedRecentProjects(ProgramSettings());
    for (int i = 0; i < recentProjectActions.size(); ++i) {
        QAction* a = recentProjectActions[i];
        if (i >= list.size()) {
            if (i == 0) setCaptionText(a, kNoRecentProjects);
            a->setEnabled(false);
            a->setToolTip(QString());
            a->setVisible(i == 0);
            continue;
        }
        const bool there = QFileInfo(list[i]).isDir();
        setCaptionText(a, list[i]);
        a->setEnabled(there);
        a->setToolTip(there ? QString() : QStringLiteral("This folder is not there any more."));
        a->setVisible(true);
    }
}

void MainWindow::readProgramSettings(const QString& programDir) {
    ProgramSettings settings;
    if (!settings.value(kImportedKey, false).toBool()) {
        const QString old = settingsFileToRead(programDir);
        if (!old.isEmpty()) {
            if (auto last = kv::readSettingsFile(toPath(old)))
                settings.setValue(kRecentKey, withRecentProject(storedRecentProjects(settings), fromBytes(*last)));
            settings.setValue(kImportedKey, true);
        }
    }
    settings.sync();
    refreshRecentMenu();
    // The last project's folder is taken only when it is there, so no command works in a
    // folder that has gone.
    const QString last = storedRecentProjects(settings).value(0);
    if (!last.isEmpty() && QFileInfo(last).isDir()) session_.setProjectFolder(toBytes(last));
}

void MainWindow::rememberProject(const QString& folder) {
    {
        ProgramSettings settings;
        settings.setValue(kRecentKey, withRecentProject(storedRecentProjects(settings), folder));
    }
    refreshRecentMenu();
}

// A remembered place is restored frame and all, moved onto the screen when that screen has gone
// or shrunk. Without one the window takes most of the screen's free area (room for plots and
// tables without scrolling), leaving a frame of ordinary size; the window manager places it,
// title bar and all.
void MainWindow::restoreWindowPlace() {
    ProgramSettings settings;
    const QByteArray place = settings.value(kPlaceKey).toByteArray();
    if (!place.isEmpty() && restoreGeometry(place)) return;
    if (const QScreen* screen = QGuiApplication::primaryScreen()) resize(openingSize(screen->availableGeometry().size()));
}

void MainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // A window placed by the program (a remembered place) is kept on the screen; one the window
    // manager places is left where it puts it.
    if (testAttribute(Qt::WA_Moved)) keepOnScreen(this);
}

void MainWindow::saveWindowPlace() {
    ProgramSettings settings;
    settings.setValue(kPlaceKey, saveGeometry());
}

}  // namespace kv::gui
