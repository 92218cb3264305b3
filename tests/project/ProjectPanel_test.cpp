// The project-folder panel: Open (also from the recent entry), Create, Rebuild, Cancel, drives.
#include <QSignalSpy>

#include "MainWindowFixture.h"

namespace kvtest {
namespace {

using ProjectPanelTest = MainWindowTest;

// Object names of the actions that opening a project turns on. A rebuilt project turns on only
// some of them, so its test lists them itself.
const QStringList kProjectMenus = {"menu_open_caphis", "menu_import_sightings", "menu_open_mis",
                                   "menu_sim_input",   "menu_edit",             "menu_view_output",
                                   "menu_view_full"};

// Gives the enabled actions in the order of kProjectMenus with menu_new_project last; expected
// lists must be written in that order.
QStringList enabledMenus(const MainWindow& f) {
    QStringList out;
    // findChild gives null for a name no action has, so an action renamed in the window must be
    // renamed in kProjectMenus too.
    for (const QString& name : kProjectMenus)
        if (f.findChild<QAction*>(name)->isEnabled()) out << name;
    if (f.openCreateProjectAction->isEnabled()) out << QStringLiteral("menu_new_project");
    return out;
}

// The state that Open, Create and a recent entry must all lead to: the folder in the title and the
// session, the menus on, and the grid in place of the panel. Rebuild ends differently and is
// checked on its own.
void expectProjectOpen(const MainWindow& f, const QString& dir) {
    EXPECT_EQ(f.windowTitle(), "Varnholt control program - " + dir);
    EXPECT_EQ(kv::gui::projectFolder(f.session()), dir);
    EXPECT_NE(QDir::currentPath(), dir) << "the process's current directory is left alone";
    EXPECT_EQ(f.session().projectFile(), QDir(dir).filePath("varnholt.prj").toStdString());
    // Open/Create stays on: another project can be opened, the save question coming first.
    EXPECT_EQ(enabledMenus(f), kProjectMenus + QStringList{"menu_new_project"});
    EXPECT_FALSE(f.projectPanel->isVisible());
    EXPECT_TRUE(f.resultsGrid->isVisible());
}

// Opens the panel with no project and cancels it; the title, the session and the dialogs must show
// no trace of that.
TEST_F(ProjectPanelTest, PanelTakesThePlaceOfTheGridUntilCancel) {
    MainWindow& f = start();
    EXPECT_EQ(f.projectPanel->title(), "Open/Create new project folder");
    EXPECT_EQ(f.folderNameLabel->text(), "Project folder name:");
    EXPECT_EQ(f.folderNameBox->text(), "NewProject");
    EXPECT_EQ(f.rebuildButton->toolTip(), "Rebuild varnholt.prj project file");
    f.openCreateProjectAction->trigger();
    EXPECT_TRUE(f.projectPanel->isVisible());
    EXPECT_FALSE(f.resultsGrid->isVisible());
    QTest::mouseClick(f.cancelButton, Qt::LeftButton);
    EXPECT_FALSE(f.projectPanel->isVisible());
    // Still no project: the start page again, not an empty table.
    EXPECT_TRUE(f.startPage->isVisible());
    EXPECT_FALSE(f.resultsGrid->isVisible());
    EXPECT_EQ(f.windowTitle(), "Varnholt control program, ver 2.0");
    EXPECT_TRUE(kv::gui::projectFolder(f.session()).isEmpty());
    // Cancel has nothing to save here, so it must not ask.
    EXPECT_TRUE(dialogs_->questions().empty());
}

TEST_F(ProjectPanelTest, DriveListStartsWithRootAndMovesTheDirectoryList) {
    MainWindow& f = start();
    ASSERT_GE(f.driveList->count(), 1);
    EXPECT_EQ(f.driveList->itemText(0), "/");
    f.openCreateProjectAction->trigger();
    f.driveList->setCurrentIndex(0);
    // setCurrentIndex emits the signal only when the index changes, and entry 0 may be the current
    // one already. Emitting it by hand makes the window react in either case.
    emit f.driveList->currentIndexChanged(0);
    EXPECT_EQ(f.dirModel()->filePath(f.folderTree->rootIndex()), "/");
    // The selection moves along with the tree, so the buttons would act on the drive and not on a
    // folder chosen earlier.
    EXPECT_EQ(f.selectedFolder(), "/");
}

TEST_F(ProjectPanelTest, FileListShowsTheFilesOfTheSelectedFolder) {
    const QString dir = projectFolder(QStringLiteral("p"), {});
    // The folder gets a listing beside its project file, and then a subfolder that must not appear
    // among the files.
    writeBytes(QDir(dir).filePath("modelout.001"), "x\r\n");
    folder(QStringLiteral("p/sub"));
    MainWindow& f = start();
    f.openCreateProjectAction->trigger();
    selectInDir1(dir);
    QStringList shown;
    // The list may be filled only after the selection returns, so the condition is tried again for
    // up to 10 seconds.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            // The lambda runs once for each try; without clearing, the rows of earlier tries would
            // pile up and the comparison could never match.
            shown.clear();
            QModelIndex root = f.fileList->rootIndex();
            for (int r = 0; r < f.fileModel()->rowCount(root); ++r) shown << f.fileModel()->index(r, 0, root).data().toString();
            // Sorted so that the order in which the model delivers the files does not matter.
            shown.sort();
            return shown == QStringList({"modelout.001", "varnholt.prj"});
        }(),
        10000);
}

TEST_F(ProjectPanelTest, OpenLoadsTheRecordsNormalisedAndTheHighestNumber) {
    struct Case {
        const char* what;
        // What the project file holds before opening, eight fields to a record; rows is what the
        // grid must show afterwards.
        std::vector<std::vector<std::string>> records;
        std::vector<std::vector<std::string>> rows;
        // The highest model number, which is the eighth field, found among the records.
        double counter;
    };
    // Decimals are cut, not rounded: 0.123456 becomes 0.1234, where rounding would give 0.1235.
    // "7." is filled up to 7.0000, while whole numbers keep their leading blanks. In the last case
    // the numbers are 3, 7 and 5, so the counter must be 7 and not the 5 of the last record.
    const Case cases[] = {
        {"empty file", {}, {}, 0},
        {"values brought to four decimals, name and whole numbers kept",
         {{"m.1", "-98.5", "0.123456", "  12", "12", "  3", "7.", "3"}},
         {{"m.1", "-98.5000", "0.1234", "  12", "12", "  3", "7.0000", "3"}},
         3},
        {"highest number, not the last",
         {{"a", "1", "2", "3", "4", "5", "6", "3"}, {"b", "1", "2", "3", "4", "5", "6", "7"}, {"c", "1", "2", "3", "4", "5", "6", "5"}},
         {{"a", "1", "2", "3", "4", "5", "6", "3"}, {"b", "1", "2", "3", "4", "5", "6", "7"}, {"c", "1", "2", "3", "4", "5", "6", "5"}},
         7},
    };
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A folder of its own for each case, so that no case reads the project file of another.
        const QString dir = projectFolder(QStringLiteral("case%1").arg(i++), c.records);
        MainWindow& f = start();
        openThroughPanel(dir);
        expectProjectOpen(f, dir);
        EXPECT_EQ(gridRows(), c.rows);
        EXPECT_EQ(f.session().modelCounter(), c.counter);
        // Open remembers the folder in the settings file; the whole content is compared, one path
        // ended by CRLF.
        EXPECT_EQ(readBytes(QDir(settingsDir_).filePath("varnholt.ini")), dir.toStdString() + "\r\n");
    }
    EXPECT_TRUE(dialogs_->questions().empty());
}

TEST_F(ProjectPanelTest, OpenKeepsTheCompleteRecordsOfACutFileAndSaysSo) {
    const QString dir = folder(QStringLiteral("p"));
    auto rows = threeModels();
    // A record takes eight lines; the third one here breaks off after three, as when a write was
    // interrupted.
    std::string text = projectText({rows[0], rows[1]}) + crlf({"cut", "-1.0", "2.0"});
    writeBytes(QDir(dir).filePath("varnholt.prj"), text);
    MainWindow& f = start();
    openThroughPanel(dir);
    expectProjectOpen(f, dir);
    // The two complete records are loaded as usual, and the project counts as open.
    EXPECT_EQ(gridRows(), std::vector<std::vector<std::string>>({rows[0], rows[1]}));
    EXPECT_EQ(dialogs_->messages(),
              QStringList({"The last record of " + QDir(dir).filePath("varnholt.prj") +
                           " is incomplete (3 of 8 lines) and was not loaded."}));
}

// Open on a folder without a project file must be free of side effects: it gives a message, and
// neither the session, the title nor the disk changes.
TEST_F(ProjectPanelTest, OpenWithoutAProjectFileChangesNothing) {
    const QString empty = folder(QStringLiteral("no project"));
    MainWindow& f = start();
    openThroughPanel(empty);
    EXPECT_EQ(dialogs_->messages(),
              QStringList({"There is no project file varnholt.prj in " + empty +
                           ".\nCreate makes a new project; Rebuild recovers one from its listings."}));
    // The panel stays, so Create or Rebuild, which the message offers, can be used at once.
    EXPECT_TRUE(f.projectPanel->isVisible());
    EXPECT_TRUE(kv::gui::projectFolder(f.session()).isEmpty());
    EXPECT_TRUE(f.session().projectFile().empty());
    EXPECT_EQ(f.windowTitle(), "Varnholt control program, ver 2.0");
    // Neither the project file nor the settings file may come into being through a failed Open.
    EXPECT_FALSE(QFile::exists(QDir(empty).filePath("varnholt.prj")));
    EXPECT_FALSE(QFile::exists(QDir(settingsDir_).filePath("varnholt.ini")));
}

TEST_F(ProjectPanelTest, RecentEntryOpensItsFolderAndNeverDoublesRows) {
    const QString dir = projectFolder(QStringLiteral("p"), threeModels());
    // Written before start(), so the window already offers the folder when it comes up.
    writeBytes(QDir(settingsDir_).filePath("varnholt.ini"), dir.toStdString() + "\r\n");
    MainWindow& f = start();
    EXPECT_EQ(f.recentProjectAction->text(), dir);
    f.recentProjectAction->trigger();
    expectProjectOpen(f, dir);
    EXPECT_EQ(f.recentProjectAction->text(), dir);
    // Opening the project that is open already must replace the rows, not append them: three
    // models, not six.
    f.recentProjectAction->trigger();
    EXPECT_EQ(gridRows(), threeModels());
    EXPECT_TRUE(f.recentProjectAction->isEnabled());
    EXPECT_TRUE(dialogs_->questions().empty());
}

TEST_F(ProjectPanelTest, OpeningAnotherProjectAsksToSaveTheTablesChangesFirst) {
    struct Case {
        Answer answer;
        // Switch through the File menu's recent entry; otherwise through the panel.
        bool viaRecentEntry;
        // Whether project b is open afterwards.
        bool switched;
        // Whether the changed table was written to the project file of a.
        bool saved;
    };
    // Cancel stays in a with the change still in the table, No switches and drops the change, Yes
    // writes it and then switches.
    const Case cases[] = {
        {Answer::Cancel, false, false, false},
        {Answer::No, false, true, false},
        {Answer::Yes, true, true, true},
    };
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(i);
        // The case number is part of the folder names, so a file saved in one case cannot serve
        // another.
        const QString a = projectFolder(QStringLiteral("a%1").arg(i), threeModels());
        const QString b = projectFolder(QStringLiteral("b%1").arg(i), {threeModels()[2]});
        ++i;
        writeBytes(QDir(settingsDir_).filePath("varnholt.ini"), b.toStdString() + "\r\n");
        MainWindow& f = start();
        if (c.viaRecentEntry) openThroughPanel(b);  // so b is the recent entry after a
        openThroughPanel(a);
        // Row 0 is the heading, so row 1 is the first model; the expected rows lose their first
        // entry to match.
        f.resultsGrid->RemoveItem(1);  // a change not saved yet
        auto changed = threeModels();
        changed.erase(changed.begin());
        // The panel's Open while a project is open (the File menu item is disabled by then).
        auto openInPanel = [&](const QString& dir) {
            // Calls the handler directly, then selects the folder and presses Open, as a user
            // would in the panel.
            f.onOpenCreateProjectClicked();
            selectInDir1(dir);
            QTest::mouseClick(f.openButton, Qt::LeftButton);
        };
        dialogs_->clearRecord();
        // The answer must be set before the switch is started, because the question comes up and
        // is answered while the switch runs.
        dialogs_->answer(c.answer);
        if (c.viaRecentEntry) {
            // The first recent entry is the project open now; the next is the one to switch to.
            ASSERT_GE(f.recentProjectActions.size(), 2);
            // The menu is never really shown in the test, so the signal that precedes its opening
            // is sent by hand.
            emit f.fileMenu->aboutToShow();
            // Confirms that the second entry is b before it is used; only the end of the text is
            // compared.
            ASSERT_TRUE(f.recentProjectActions[1]->text().endsWith(QFileInfo(b).fileName()))
                << f.recentProjectActions[1]->text().toStdString();
            f.recentProjectActions[1]->trigger();
        } else {
            openInPanel(b);
        }

        // One question for a switch, neither none nor a second one after the answer.
        ASSERT_EQ(dialogs_->questions().size(), 1u);
        const auto& q = dialogs_->questions()[0];
        // The question names the file of the project being left, not of the one to be opened.
        EXPECT_EQ(q.text, "The results table has changes that are not saved in " + QDir(a).filePath("varnholt.prj") +
                              ".\nSave them before another project is opened?");
        EXPECT_EQ(q.buttons, kv::gui::Buttons::YesNoCancel);
        EXPECT_EQ(q.defaultButton, Answer::Yes);
        // Only Yes may change the file on disk; after Cancel and No it still holds all three
        // models.
        EXPECT_EQ(readBytes(QDir(a).filePath("varnholt.prj")), projectText(c.saved ? changed : threeModels()));
        if (c.switched) {
            expectProjectOpen(f, b);
            EXPECT_EQ(gridRows(), std::vector<std::vector<std::string>>({threeModels()[2]}));
        } else {
            EXPECT_EQ(kv::gui::projectFolder(f.session()), a);
            // After Cancel the table still shows the change, so nothing the user did is lost.
            EXPECT_EQ(gridRows(), changed);
        }
        // Once saved or reopened, switching asks nothing.
        dialogs_->clearRecord();
        // After Cancel the change is still unsaved and would rightly bring the question again, so
        // it is saved first.
        if (!c.switched) {
            ASSERT_TRUE(f.saveProject());
        }
        openInPanel(a);
        EXPECT_TRUE(dialogs_->questions().empty());
        form_.reset();
    }
}

// With no settings file there is no folder to offer: the entry shows a fixed text, is disabled,
// and triggering it opens nothing and asks nothing.
TEST_F(ProjectPanelTest, RecentEntryWithoutAFolderDoesNothing) {
    MainWindow& f = start();
    f.recentProjectAction->trigger();
    EXPECT_EQ(f.recentProjectAction->text(), "No recent projects");
    EXPECT_FALSE(f.recentProjectAction->isEnabled());
    EXPECT_TRUE(f.session().projectFile().empty());
    EXPECT_TRUE(dialogs_->questions().empty());
}

TEST_F(ProjectPanelTest, RecentFolderThatHasGoneLeavesTheOpenProjectAlone) {
    const QString dir = projectFolder(QStringLiteral("p"), threeModels());
    // The folder exists while the window starts, so its entry begins enabled; it is removed only
    // later.
    const QString goneLater = folder(QStringLiteral("gone"));
    writeBytes(QDir(settingsDir_).filePath("varnholt.ini"), goneLater.toStdString() + "\r\n");
    MainWindow& f = start();
    EXPECT_TRUE(f.recentProjectAction->isEnabled());
    openThroughPanel(dir);
    // Opening another project takes the first place and moves this folder to the second.
    ASSERT_EQ(f.recentProjectActions[1]->text(), goneLater);
    // The folder goes while the menu still offers it.
    ASSERT_TRUE(QDir(goneLater).removeRecursively());
    // The menu has not been refreshed since the removal, so the folder has to be checked when the
    // entry is used, not only when the menu is built.
    f.recentProjectActions[1]->trigger();
    EXPECT_EQ(dialogs_->messages(), QStringList({goneLater + " - directory does not exist!"}));
    // The failed switch must leave the open project complete, its title, menus and rows included.
    expectProjectOpen(f, dir);
    EXPECT_EQ(gridRows(), threeModels());
    // The next time the File menu opens, the entry shows disabled.
    emit f.fileMenu->aboutToShow();
    // The entry keeps its text and place and is only disabled; the entry of the open project is
    // not affected.
    EXPECT_EQ(f.recentProjectActions[1]->text(), goneLater);
    EXPECT_FALSE(f.recentProjectActions[1]->isEnabled());
    EXPECT_TRUE(f.recentProjectAction->isEnabled());
}

TEST_F(ProjectPanelTest, CreateMakesTheFolderWithAnEmptyProjectFile) {
    const QString base = folder(QStringLiteral("data"));
    MainWindow& f = start();
    f.openCreateProjectAction->trigger();
    selectInDir1(base);
    // The name box is left as it starts, so the folder gets the default name NewProject.
    QTest::mouseClick(f.createButton, Qt::LeftButton);
    const QString made = QDir(base).filePath("NewProject");
    expectProjectOpen(f, made);
    // Create writes the project file at once, with no bytes in it, which reads back as a project
    // without models.
    EXPECT_EQ(readBytes(QDir(made).filePath("varnholt.prj")), "");
    EXPECT_EQ(f.session().modelCounter(), 0);
    // Only the heading row is left.
    EXPECT_EQ(f.resultsGrid->Rows(), 1);
    // Only Open remembers the folder.
    EXPECT_FALSE(QFile::exists(QDir(settingsDir_).filePath("varnholt.ini")));
    EXPECT_TRUE(dialogs_->questions().empty());
}

TEST_F(ProjectPanelTest, PanelOverAnOpenProjectShowsWhereCreateWillMakeTheProject) {
    // The project stands open with nothing changed, so leaving it later needs no question.
    const QString open = projectFolder(QStringLiteral("open"), threeModels());
    const QString base = folder(QStringLiteral("studies"));
    MainWindow& f = start();
    openThroughPanel(open);
    ASSERT_TRUE(f.openCreateProjectAction->isEnabled()) << "Ctrl+O works with a project open";
    f.openCreateProjectAction->trigger();
    EXPECT_TRUE(f.projectPanel->isVisible());
    EXPECT_FALSE(f.resultsTabs->isVisible()) << "the panel takes the place of both tabs";
    selectInDir1(base);
    f.folderNameBox->setText(QStringLiteral("Fjord 2024"));
    const QString made = QDir(base).filePath("Fjord 2024");
    // The label follows the selected folder and the typed name, and shows the full path before
    // anything is made.
    EXPECT_EQ(f.newFolderLabel->text(), "Create makes the project folder " + made);
    // A name with a separator would lead into another folder, so the label gives a hint in place
    // of a path.
    f.folderNameBox->setText(QStringLiteral("a/b"));
    EXPECT_EQ(f.newFolderLabel->text(), "Create: type a folder name without \"/\".");

    // Creating there leaves the open project, whose table has nothing unsaved, without a question.
    f.folderNameBox->setText(QStringLiteral("Fjord 2024"));
    QTest::mouseClick(f.createButton, Qt::LeftButton);
    expectProjectOpen(f, made);
    EXPECT_TRUE(dialogs_->questions().empty());
}

TEST_F(ProjectPanelTest, CreateRefusesWhatItCannotDoAndTruncatesNothing) {
    const QString base = folder(QStringLiteral("data"));
    // A project inside the selected folder, whose file Create would empty if it did not look
    // first.
    projectFolder(QStringLiteral("data/Old"), threeModels());
    writeBytes(QDir(base).filePath("plainfile"), "keep");
    struct Case {
        QString name;
        QString message;
    };
    // The refusals in turn: no name, a folder that holds a project already, a plain file in the
    // way, and a name that is really a path.
    const Case cases[] = {
        {QString(), "Type a name for the new project folder first."},
        {QStringLiteral("Old"), QDir(base).filePath("Old") + " already holds a project file varnholt.prj; use Open to open it."},
        {QStringLiteral("plainfile"), QDir(base).filePath("plainfile") + " is a file, so the project folder cannot be made there."},
        {QStringLiteral("a/b"), "\"a/b\" cannot be a folder name: use a name without \"/\"."},
    };
    // One window serves all cases, which works because a refusal leaves the panel open and the
    // selection as it was.
    MainWindow& f = start();
    f.openCreateProjectAction->trigger();
    selectInDir1(base);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        // Without this the messages of earlier cases would be counted in the comparison below.
        dialogs_->clearRecord();
        f.folderNameBox->setText(c.name);
        QTest::mouseClick(f.createButton, Qt::LeftButton);
        EXPECT_EQ(dialogs_->messages(), QStringList({c.message}));
        EXPECT_TRUE(f.projectPanel->isVisible());
        EXPECT_TRUE(kv::gui::projectFolder(f.session()).isEmpty());
        EXPECT_TRUE(f.session().projectFile().empty());
    }
    // The proof that nothing was truncated: the old project still has its three models and the
    // plain file its text.
    EXPECT_EQ(readBytes(QDir(base).filePath("Old/varnholt.prj")), projectText(threeModels()));
    EXPECT_EQ(readBytes(QDir(base).filePath("plainfile")), "keep");
}

TEST_F(ProjectPanelTest, CreateInAFolderThatCannotBeMadeSaysSo) {
    // No file system takes a name of 300 characters.
    const QString name(300, QLatin1Char('n'));
    MainWindow& f = start();
    f.openCreateProjectAction->trigger();
    selectInDir1(root_);
    f.folderNameBox->setText(name);
    QTest::mouseClick(f.createButton, Qt::LeftButton);
    // The message gives the full path, and the session stays without a project.
    EXPECT_EQ(dialogs_->messages(), QStringList({"The folder " + QDir(root_).filePath(name) + " could not be made."}));
    EXPECT_TRUE(kv::gui::projectFolder(f.session()).isEmpty());
    EXPECT_TRUE(f.projectPanel->isVisible());
}

// An existing folder is refused only when it holds a project file; this one gets an empty project
// file, and what else lies in it stays as it was.
TEST_F(ProjectPanelTest, CreateInAnExistingFolderWithoutProjectFileUsesIt) {
    const QString base = folder(QStringLiteral("data"));
    const QString existing = folder(QStringLiteral("data/NewProject"));
    writeBytes(QDir(existing).filePath("notes.txt"), "field notes");
    MainWindow& f = start();
    f.openCreateProjectAction->trigger();
    selectInDir1(base);
    QTest::mouseClick(f.createButton, Qt::LeftButton);
    expectProjectOpen(f, existing);
    EXPECT_EQ(readBytes(QDir(existing).filePath("varnholt.prj")), "");
    EXPECT_EQ(readBytes(QDir(existing).filePath("notes.txt")), "field notes");
}

// ---- Rebuild ----------------------------------------------------------------------------------

TEST_F(ProjectPanelTest, RebuildNumbersRowsByTheirListingsAndReplacesTheTable) {
    const QString dir = folder(QStringLiteral("listings"));
    // The number of a model comes from the three digits after the point of the file name; the
    // statistics come from the text.
    writeBytes(QDir(dir).filePath("modelout.001"), crlf(listingLines("first", "-98.5", "201.0", "12", "12.123456", "10", "7")));
    // A gap (model 2 was deleted) and a listing without any statistics or name lines.
    writeBytes(QDir(dir).filePath("modelout.003"), crlf({"Varnholt 2.0", "the Engine stopped early"}));
    writeBytes(QDir(dir).filePath("modelout.004"), crlf(listingLines("fourth", "-90.25", "190.5", "9", "8.1", "4", "2.5")));
    // Names that no row's "#" could address are not models.
    writeBytes(QDir(dir).filePath("modelout.txt"), crlf(listingLines("x", "-1", "1", "1", "1", "1", "1")));
    writeBytes(QDir(dir).filePath("modelout.7"), crlf(listingLines("y", "-1", "1", "1", "1", "1", "1")));

    MainWindow& f = start();
    f.openCreateProjectAction->trigger();
    selectInDir1(dir);
    QStringList captions;
    // Connected after the folder is selected and just before the click, so that only the titles
    // set by Rebuild are recorded.
    QObject::connect(&f, &QWidget::windowTitleChanged, [&](const QString& t) { captions << t; });
    QTest::mouseClick(f.rebuildButton, Qt::LeftButton);

    // Fields cut at their columns keep their blanks; the decimals are brought to four.
    const std::vector<std::vector<std::string>> expected = {
        {"first", "       -98.5000", "         201.0000", "  12", " 12.1234", "      10", "         7.0000", "1"},
        {"", ".0000", ".0000", "", ".0000", "", ".0000", "3"},
        {"fourth", "      -90.2500", "         190.5000", "   9", "       8.1000", "       4", "       2.5000", "4"}};
    // The rows carry the numbers 1, 3 and 4 of their files, so the gap stays. The listing without
    // statistics still gets a row, with empty or zero cells, and modelout.txt and modelout.7 give
    // none.
    EXPECT_EQ(gridRows(), expected);
    // The highest listing number, not the count of three rows.
    EXPECT_EQ(f.session().modelCounter(), 4);
    EXPECT_EQ(dialogs_->messages(), QStringList({"3 models read"}));
    EXPECT_EQ(dialogs_->questions().at(0).icon, kv::gui::Icon::Information);
    // From here on this name hides the fixture's start(), so the window has to be started above.
    const QString start = "Varnholt control program, ver 2.0";
    // The title names each listing as it is read, in order of number, and goes back to the plain
    // one at the end; the two ignored files must not appear.
    EXPECT_EQ(captions, QStringList({start + " reading modelout.001", start + " reading modelout.003",
                                     start + " reading modelout.004", start}));
    EXPECT_EQ(f.windowTitle(), start);
    // The session knows the folder and the project file path even though the title still shows no
    // project.
    EXPECT_EQ(kv::gui::projectFolder(f.session()), dir);
    EXPECT_NE(QDir::currentPath(), dir) << "the process's current directory is left alone";
    EXPECT_EQ(f.session().projectFile(), QDir(dir).filePath("varnholt.prj").toStdString());
    // Editing and viewing are on, but the actions that open or import input stay off after
    // Rebuild.
    EXPECT_EQ(enabledMenus(f), QStringList({"menu_edit", "menu_view_output", "menu_view_full", "menu_new_project"}));
    EXPECT_FALSE(f.projectPanel->isVisible());
    // Rebuild fills only the table; the project file comes with Save, and the settings file is not
    // written.
    EXPECT_FALSE(QFile::exists(QDir(dir).filePath("varnholt.prj")));
    EXPECT_FALSE(QFile::exists(QDir(settingsDir_).filePath("varnholt.ini")));

    // A second rebuild gives the same rows, not twice as many; Save then writes them.
    f.openCreateProjectAction->trigger();
    selectInDir1(dir);
    QTest::mouseClick(f.rebuildButton, Qt::LeftButton);
    // Column 7 is the model number; rows added to the old table would show 1, 3, 4 twice.
    EXPECT_EQ(column(7), std::vector<std::string>({"1", "3", "4"}));
    f.saveProjectAction->trigger();
    // Now the file exists and holds the rows just as the grid shows them, blanks included.
    EXPECT_EQ(readBytes(QDir(dir).filePath("varnholt.prj")), projectText(gridRows()));
}

// A folder without listings is no failure: the count is given as 0, the table has only its heading
// and the counter stays at 0.
TEST_F(ProjectPanelTest, RebuildOfAFolderWithoutListingsReadsNoModels) {
    const QString dir = folder(QStringLiteral("empty"));
    MainWindow& f = start();
    f.openCreateProjectAction->trigger();
    selectInDir1(dir);
    QTest::mouseClick(f.rebuildButton, Qt::LeftButton);
    EXPECT_EQ(dialogs_->messages(), QStringList({"0 models read"}));
    EXPECT_EQ(f.resultsGrid->Rows(), 1);
    EXPECT_EQ(f.session().modelCounter(), 0);
}

TEST_F(ProjectPanelTest, RebuildTellsWhichListingsCouldNotBeRead) {
    const QString dir = folder(QStringLiteral("listings"));
    writeBytes(QDir(dir).filePath("modelout.001"), crlf(listingLines("first", "-98.5", "201.0", "12", "12.1", "10", "7")));
    // A folder with a listing's name cannot be read, but its number is taken.
    folder(QStringLiteral("listings/modelout.009"));
    MainWindow& f = start();
    f.openCreateProjectAction->trigger();
    selectInDir1(dir);
    QTest::mouseClick(f.rebuildButton, Qt::LeftButton);
    // The list of unreadable files comes first, then the usual count, so the good listings are
    // still loaded.
    ASSERT_EQ(dialogs_->messages().size(), 2);
    // Only the beginning is compared; the reason that follows the file name is left open.
    EXPECT_TRUE(dialogs_->messages()[0].startsWith("These listings could not be read:\nmodelout.009: "))
        << dialogs_->messages()[0].toStdString();
    EXPECT_EQ(dialogs_->messages()[1], "1 model read");
    // The counter takes in the unreadable listing 9 as well, although the only row read is number
    // 1.
    EXPECT_EQ(f.session().modelCounter(), 9);
}

}  // namespace
}  // namespace kvtest
