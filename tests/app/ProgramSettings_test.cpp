// What the program remembers between runs: the recent projects of the File menu, the settings
// file of earlier versions (carried over once, still written), and the main window's place.
#include <QGuiApplication>
#include <QScreen>
#include <QSettings>

#include <unistd.h>

#include "MainWindowFixture.h"
#include "platform/WindowPlacement.h"

namespace kvtest {
namespace {

QStringList recentCaptions(const MainWindow& f) {
    QStringList out;
    for (QAction* a : f.recentProjectActions)
        if (a->isVisible()) out << a->text();
    return out;
}

TEST_F(MainWindowTest, RecentProjectsFollowTheProjectsOpenedMostRecentFirst) {
    QStringList dirs;
    for (int i = 1; i <= 6; ++i) dirs << projectFolder(QStringLiteral("p%1").arg(i), threeModels());
    for (const QString& d : dirs) start(d);  // each opened from the command line

    MainWindow& f = start();
    // Five shown, the oldest dropped.
    EXPECT_EQ(recentCaptions(f), QStringList({dirs[5], dirs[4], dirs[3], dirs[2], dirs[1]}));
    EXPECT_EQ(kv::gui::projectFolder(f.session()), dirs[5]);

    // Opening one moves it to the top without a second entry.
    f.recentProjectActions[3]->trigger();
    EXPECT_EQ(f.session().projectFile(), QDir(dirs[2]).filePath("varnholt.prj").toStdString());
    EXPECT_EQ(recentCaptions(f), QStringList({dirs[2], dirs[5], dirs[4], dirs[3], dirs[1]}));

    // A folder that has gone is shown disabled.
    ASSERT_TRUE(QDir(dirs[4]).removeRecursively());
    MainWindow& again = start();
    EXPECT_EQ(recentCaptions(again), QStringList({dirs[2], dirs[5], dirs[4], dirs[3], dirs[1]}));
    std::vector<bool> enabled;
    for (QAction* a : again.recentProjectActions) enabled.push_back(a->isEnabled());
    EXPECT_EQ(enabled, std::vector<bool>({true, true, false, true, true}));
    EXPECT_TRUE(dialogs_->questions().empty());
}

// An installed program's folder is read-only: an old settings file there can be read but not
// rewritten. It is carried over once, so it never takes the place of a project opened since.
TEST_F(MainWindowTest, OldSettingsFileIsCarriedOverOnceAndStillWritten) {
    kv::gui::setSettingsDir(std::nullopt);
    const QString oldProject = projectFolder(QStringLiteral("old"), threeModels());
    const QString newProject = projectFolder(QStringLiteral("new"), threeModels());
    const QString oldFile = QDir(programDir_).filePath("varnholt.ini");
    writeBytes(oldFile, oldProject.toStdString() + "\r\n");
    QFile::setPermissions(programDir_, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup);

    MainWindow& first = start();
    EXPECT_EQ(recentCaptions(first), QStringList({oldProject}));
    EXPECT_EQ(kv::gui::projectFolder(first.session()), oldProject);

    start(newProject);
    // Still written for older copies of the program, where they can find it.
    const QString written = kv::gui::settingsFileToWrite(programDir_);
    EXPECT_EQ(readBytes(written), newProject.toStdString() + "\r\n");

    // The old file as a read-only folder keeps it (also where the test runs with the rights to
    // write anywhere).
    QFile::setPermissions(programDir_, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    writeBytes(oldFile, oldProject.toStdString() + "\r\n");
    MainWindow& later = start();
    EXPECT_EQ(recentCaptions(later), QStringList({newProject, oldProject}));
    EXPECT_EQ(kv::gui::projectFolder(later.session()), newProject);
    EXPECT_TRUE(dialogs_->questions().empty());
}

// The old settings file lives beside the program only in a folder of the user's own (a build
// or portable folder). An installed program, even one run by root (who owns /usr/bin), keeps it
// in the configuration folder, so no user inherits another's project and nothing of it
// outlives the package.
TEST_F(MainWindowTest, OldSettingsFileIsBesideTheProgramOnlyInTheUsersOwnFolder) {
    kv::gui::setSettingsDir(std::nullopt);
    const QString config = folder(QStringLiteral("config"));
    const QString inConfig = QDir(config).filePath(QStringLiteral("varnholt.ini"));
    const QString linked = path(QStringLiteral("linked-bin"));
    ASSERT_TRUE(QFile::link(QStringLiteral("/usr/bin"), linked));
    // A folder of another user's, where the test can make one (as root).
    const QString others = folder(QStringLiteral("others"));
    writeBytes(QDir(others).filePath(QStringLiteral("varnholt.ini")), "/somewhere/else\r\n");
    const bool canGiveAway = ::geteuid() == 0 && ::chown(others.toLocal8Bit().constData(), 65534, 65534) == 0;
    struct Case {
        QString dir;
        bool own;
    };
    const Case cases[] = {
        {programDir_, true},
        {QStringLiteral("/usr/bin"), false},
        {QStringLiteral("/bin"), false},
        {linked, false},
        {QStringLiteral("/"), false},
        {path(QStringLiteral("missing")), false},
        {others, !canGiveAway},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dir.toStdString());
        EXPECT_EQ(kv::gui::isOwnProgramFolder(c.dir), c.own);
        const QString beside = QDir(c.dir).filePath(QStringLiteral("varnholt.ini"));
        EXPECT_EQ(kv::gui::settingsFileToWrite(c.dir), c.own ? beside : inConfig);
        if (!c.own) {
            EXPECT_NE(kv::gui::settingsFileToRead(c.dir), beside);
        }
    }

    // The installed program opening a project, as root would run it.
    const bool hadOne = QFileInfo::exists(QStringLiteral("/usr/bin/varnholt.ini"));
    kv::gui::setRegisteredProgramPath(QStringLiteral("/usr/bin/kelvandrost"));
    const QString project = projectFolder(QStringLiteral("p"), threeModels());
    start();
    openThroughPanel(project);
    EXPECT_EQ(readBytes(inConfig), project.toStdString() + "\r\n");
    if (!hadOne) {
        EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/usr/bin/varnholt.ini")));
        QFile::remove(QStringLiteral("/usr/bin/varnholt.ini"));  // should the test fail
    }
}

TEST_F(MainWindowTest, WindowIsPlacedByTheWindowManagerThenComesBackWhereItWasAndOnScreen) {
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    MainWindow& f = start();
    // The first time the program asks for no place (a place of its own puts the inner area at
    // 0,0 and the title bar off the screen under some window managers); it only fits the screen.
    EXPECT_FALSE(f.testAttribute(Qt::WA_Moved));
    EXPECT_LE(f.frameGeometry().width(), screen.width());
    EXPECT_LE(f.frameGeometry().height(), screen.height());
    // ... and uses it: the plots and exports below the tables are in sight without scrolling.
    EXPECT_GE(f.height(), screen.height() * 8 / 10);
    EXPECT_GE(f.width(), screen.width() * 8 / 10);

    // A remembered size wins over the screen's.
    const QRect place(QPoint(screen.x() + 40, screen.y() + 50), f.minimumSizeHint().expandedTo(QSize(500, 300)));
    f.setGeometry(place);
    f.quitAction->trigger();
    EXPECT_EQ(exits_, std::vector<int>({0}));
    EXPECT_EQ(start().geometry(), place);

    // A place from a larger screen, or from one no longer there.
    for (const QRect& far : {QRect(5000, 4000, 3000, 2000), QRect(-3000, 20, 400, 300)}) {
        SCOPED_TRACE(far.x());
        {
            QWidget elsewhere;
            elsewhere.setGeometry(far);
            QSettings s(kv::gui::programSettingsFile(), QSettings::IniFormat);
            s.setValue("mainWindow/place", elsewhere.saveGeometry());
        }
        MainWindow& g = start();
        const QRect got = g.frameGeometry();
        EXPECT_TRUE(screen.contains(got)) << got.x() << "," << got.y() << " " << got.width() << "x" << got.height();
    }
}

TEST(WindowPlacement, FitInsideMovesAndShrinksOnlyWhatIsOutside) {
    const QRect screen(0, 0, 1000, 800);
    struct Case {
        QRect wanted, expected;
    };
    const Case cases[] = {
        {{100, 100, 400, 300}, {100, 100, 400, 300}},
        {{900, 700, 400, 300}, {600, 500, 400, 300}},
        {{-50, -20, 400, 300}, {0, 0, 400, 300}},
        {{10, 10, 1500, 900}, {0, 0, 1000, 800}},
        {{0, 0, 1000, 800}, {0, 0, 1000, 800}},
    };
    for (const Case& c : cases) EXPECT_EQ(kv::gui::fitInside(c.wanted, screen), c.expected) << c.wanted.x();
    EXPECT_EQ(kv::gui::fitInside({900, 700, 400, 300}, {1000, 0, 1000, 800}), QRect(1000, 500, 400, 300));
}

}  // namespace
}  // namespace kvtest
