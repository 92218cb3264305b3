// Start-up of the main window, the command line, the program directory and settings file, and
// leaving the program (Save, Quit, window close, quitting without saving).
#include <QCloseEvent>
#include <QHeaderView>
#include <QMenuBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>

#include "app/MainWindow.h"
#include "results/ResultsGrid.h"
#include "results/SelectionView.h"
#include "MainWindowFixture.h"

namespace kvtest {
namespace {

using kv::gui::Icon;

// Menu entries, menus and widgets are found by object name with findChild, so renaming one in the
// window breaks this test even when nothing changes on screen.
TEST_F(MainWindowTest, StartsWithTheMenusCaptionsAndStatesOfNoProjectOpen) {
    MainWindow& f = start();
    ASSERT_TRUE(loaded_);
    EXPECT_EQ(f.windowTitle(), "Varnholt control program, ver 2.0");

    // One expected menu entry. The enabled value counts only when visible is true: menu_fix_files
    // is listed as enabled but hidden, and its enabled state is not compared.
    struct Item {
        const char* name;
        const char* caption;
        bool enabled;
        bool visible;
    };
    const Item items[] = {
        {"menu_new_project", "&Open/Create project file", true, true},
        {"menu_open_caphis", "open &Cap-his data file", false, true},
        {"menu_import_sightings", "&Import sightings...", false, true},
        {"menu_open_mis", "Open &Varnholt input file", false, true},
        {"menu_save_project", "&Save project file", true, true},
        {"menu_write_report", "Write &report...", false, true},
        {"menu_quit", "&Quit", true, true},
        {"mnu_recent1", "No recent projects", false, true},
        {"menu_sim_input", "Specify &Input", false, true},
        {"menu_edit", "Varnholt input file", false, true},
        {"menu_copyclip", "Copy summary table to clipboard\tCtrl+C", true, true},
        {"menu_fix_files", "Add names to &input and listing files", true, false},
        {"menu_view_output", "&Output summary", false, true},
        {"menu_view_full", "&Full listing in text viewer", false, true},
        {"menu_sort_by_name", "by Name", true, true},
        {"menu_sort_by_loglik", "by Log-Likelihood", true, true},
        {"menu_sort_by_aic", "by AIC", true, true},
        {"menu_sort_by_chisq", "by Chi-square", true, true},
        {"menu_sort_by_number", "by Number (#)", true, true},
        {"menu_delete_mod", "Delete selected model", true, true},
        {"menu_rename_mod", "Rename selected model", true, true},
        {"menu_model_set", "&Fit model set...", true, true},
        {"menu_build_model", "&Build model...", true, true},
        {"menu_bootstrap", "&Bootstrap goodness of fit...", true, true},
    };
    for (const Item& it : items) {
        SCOPED_TRACE(it.name);
        auto* a = f.findChild<QAction*>(QLatin1String(it.name));
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->text(), QLatin1String(it.caption));
        EXPECT_EQ(a->isVisible(), it.visible);
        if (it.visible) {
            EXPECT_EQ(a->isEnabled(), it.enabled);
        }
    }
    const std::pair<const char*, const char*> menus[] = {{"menu_file", "&File"},  {"menu_sim", "&Simulate"},
                                                         {"menu_edit1", "&Edit"}, {"menu_view", "&View"},
                                                         {"menu_sort", "S&ort"},  {"menu_model", "&Model"},
                                                         {"menu_run", "&Run"},
                                                         {"menu_help", "&Help"}};
    // The menus are read from the bar itself, so their order is tested and not just their
    // presence. Each action on the bar must carry a menu, since menu() is used without a check.
    QStringList order;
    for (QAction* a : f.menuBar()->actions()) order << a->menu()->objectName();
    EXPECT_EQ(order, QStringList({"menu_file", "menu_sim", "menu_edit1", "menu_view", "menu_sort", "menu_model",
                                  "menu_run", "menu_help"}));
    // Each Alt key opens one menu.
    QStringList mnemonics;
    for (QAction* a : f.menuBar()->actions()) {
        // The Alt key is the letter after the ampersand. In "S&ort" the ampersand is at 1, so the
        // key is "o"; "s" already belongs to "&Simulate". A caption without an ampersand gives -1
        // and stops the test.
        const qsizetype amp = a->text().indexOf(QLatin1Char('&'));
        ASSERT_GE(amp, 0) << a->text().toStdString();
        const QString key = a->text().mid(amp + 1, 1).toLower();
        EXPECT_FALSE(mnemonics.contains(key)) << "Alt+" << key.toStdString() << " twice";
        mnemonics << key;
    }
    for (const auto& [name, caption] : menus) {
        auto* m = f.findChild<QMenu*>(QLatin1String(name));
        ASSERT_NE(m, nullptr) << name;
        EXPECT_EQ(m->title(), QLatin1String(caption));
    }

    // The results table: header row only, eight columns, the statistics of one width.
    auto* grid = f.findChild<kv::gui::ResultsGrid*>(QStringLiteral("MSFlexGrid1"));
    ASSERT_NE(grid, nullptr);
    // Rows() counts the header row, so 1 means that no model is listed.
    EXPECT_EQ(grid->Rows(), 1);
    EXPECT_EQ(grid->Cols(), 8);
    EXPECT_EQ(f.resultsGrid->Cols(), 8);
    QStringList header;
    for (int c = 0; c < 8; ++c) header << grid->TextArray(c);
    EXPECT_EQ(header, QStringList({"Model", "Log-Likelihood", "AIC", "df", "Gtotal", "pooled-df", "Chi-sq", "#"}));
    const int standard = grid->horizontalHeader()->defaultSectionSize();
    // Column 0 is left out because it stretches and its width depends on the window.
    for (int c = 1; c < 8; ++c) EXPECT_EQ(grid->ColWidth(c), standard);
    EXPECT_EQ(grid->horizontalHeader()->sectionResizeMode(0), QHeaderView::Stretch) << "the name takes the rest";

    // isVisibleTo asks whether the panel would show when the window does, so the result does not
    // depend on the window being on screen already.
    EXPECT_FALSE(f.projectPanel->isVisibleTo(&f));
    EXPECT_TRUE(kv::gui::projectFolder(f.session()).isEmpty());
    EXPECT_TRUE(f.session().projectFile().empty());
    EXPECT_EQ(f.session().modelCounter(), 0);
    EXPECT_EQ(f.session().batchMode(), 0);
    EXPECT_TRUE(dialogs_->questions().empty());
}

// The argument is split at commas and must give a data file, an input file and a year count. A
// refused argument leads to one message and exit code 2, and the window does not count as loaded.
TEST_F(MainWindowTest, CommandLinePresetsTheConversionOrEndsWithTheUsageMessage) {
    struct Case {
        const char* arguments;
        bool accepted;
        int batchMode;
        const char* dataFile;
        const char* inputFile;
        double years;
        // Rows that give no seventh value get the empty text, so the bare usage line is expected
        // for them.
        const char* refusal = "";  // after the usage line, when the year count is not a number
    };
    // One trailing comma is accepted: "a,b,4.0," gives 4 years, and "a,b,c," gets as far as the
    // number check, while the fourth field in "a,b,c,d" is refused with the usage line alone. An
    // empty file name is allowed, and leading blanks stay in the names but do not disturb the
    // number.
    const Case cases[] = {
        {"", true, 0, "", "", 0},
        {"data.txt,modelinp.001,5", true, 1, "data.txt", "modelinp.001", 5},
        {"a,b,4.0,", true, 1, "a", "b", 4},
        {"a,,5", true, 1, "a", "", 5},
        {" in.txt, out.inp, 12 ", true, 1, " in.txt", " out.inp", 12},
        {"a,b", false, 0, "", "", 0},
        {"a,b,c,d", false, 0, "", "", 0},
        {"a,b,c,", false, 0, "", "", 0, "\nnyrs: \"c\" is not a number"},
        {" in.txt, out.inp,12x", false, 0, "", "", 0, "\nnyrs: \"12x\" is not a number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        // The recorded dialogs and exit codes outlast a single start. Without clearing both, a
        // refused case would still show up in the cases after it, and at(0) below would read an
        // older message.
        dialogs_->clearRecord();
        exits_.clear();
        MainWindow& f = start(QString::fromUtf8(c.arguments));
        EXPECT_EQ(loaded_, c.accepted);
        if (!c.accepted) {
            EXPECT_EQ(dialogs_->messages(),
                      QStringList({"usage: kelvandrost infile,outfile,nyrs" + QString::fromUtf8(c.refusal)}));
            EXPECT_EQ(dialogs_->questions().at(0).buttons, kv::gui::Buttons::Ok);
            EXPECT_EQ(exits_, std::vector<int>({2}));
            // The session is not examined after a refusal; the zero and empty values in those rows
            // are only fillers.
            continue;
        }
        EXPECT_TRUE(dialogs_->questions().empty());
        EXPECT_TRUE(exits_.empty());
        EXPECT_EQ(f.session().batchMode(), c.batchMode);
        EXPECT_EQ(f.session().dataFile, c.dataFile);
        EXPECT_EQ(f.session().modelInputFile, c.inputFile);
        EXPECT_EQ(f.session().yearCount, c.years);
    }
}

// Only the first line of the settings file names the project. The caption and the working folder
// are tested apart, because they differ when the remembered folder no longer exists.
TEST_F(MainWindowTest, SettingsFileNamesTheRecentProject) {
    const QString existing = folder(QStringLiteral("last project"));
    struct Case {
        // No file and a file with an empty first line are separate cases, though both must end in
        // "No recent projects".
        std::optional<std::string> ini;  // nothing for no file
        QString recentCaption;
        QString expectedFolder;
    };
    const Case cases[] = {
        {std::nullopt, QStringLiteral("No recent projects"), QString()},
        {std::string("\r\n"), QStringLiteral("No recent projects"), QString()},
        {existing.toStdString() + "\r\nsecond line ignored\r\n", existing, existing},
        // A folder that has gone is shown (disabled), but no command works in it.
        {path(QStringLiteral("gone")).toStdString() + "\r\n", path(QStringLiteral("gone")), QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ini.value_or("no file"));
        // Each case is a first start of this version: the old file is carried over once.
        QFile::remove(kv::gui::programSettingsFile());
        QFile::remove(QDir(settingsDir_).filePath(QStringLiteral("varnholt.ini")));
        // The file is written only after the old one is removed and before start(), which reads
        // it. A case without a value therefore really runs with no file.
        if (c.ini) writeBytes(QDir(settingsDir_).filePath(QStringLiteral("varnholt.ini")), *c.ini);
        MainWindow& f = start();
        EXPECT_EQ(f.recentProjectAction->text(), c.recentCaption);
        EXPECT_EQ(kv::gui::projectFolder(f.session()), c.expectedFolder);
        EXPECT_TRUE(f.session().projectFile().empty());
    }
}

TEST_F(MainWindowTest, ProgramDirectoryIsTheProgramsFolderQuotedWhenItHoldsABlank) {
    // With no settings folder set, the file is looked for in the folder of the registered program
    // path, which this test changes between its two starts.
    kv::gui::setSettingsDir(std::nullopt);
    const QString plain = folder(QStringLiteral("apps"));
    const QString blank = folder(QStringLiteral("My Programs/K"));
    const QString last = folder(QStringLiteral("proj"));
    // The settings file is looked for in the bare folder, without the quotes.
    writeBytes(QDir(blank).filePath(QStringLiteral("varnholt.ini")), last.toStdString() + "\r\n");

    kv::gui::setRegisteredProgramPath(QDir(plain).filePath(QStringLiteral("kelvandrost")));
    MainWindow& f1 = start();
    // This holds only while the test's own base folder has no blank in its path, as one anywhere
    // in the path brings the quotes.
    EXPECT_EQ(f1.session().quotedProgramDirectory(), plain.toStdString());
    EXPECT_EQ(f1.session().programDirectory(), plain.toStdString());
    EXPECT_EQ(f1.recentProjectAction->text(), "No recent projects");
    EXPECT_FALSE(f1.recentProjectAction->isEnabled());

    // The new path takes effect at the next start, so the checks on the first window are made
    // before this line.
    kv::gui::setRegisteredProgramPath(QDir(blank).filePath(QStringLiteral("kelvandrost")));
    MainWindow& f2 = start();
    EXPECT_EQ(f2.session().quotedProgramDirectory(), "\"" + blank.toStdString() + "\"");
    EXPECT_EQ(f2.session().programDirectory(), blank.toStdString());
    EXPECT_EQ(f2.recentProjectAction->text(), last);
}

TEST_F(MainWindowTest, SettingsFileGoesToTheConfigurationFolderWhenTheProgramFolderIsNotWritable) {
    kv::gui::setSettingsDir(std::nullopt);
    const QString config = folder(QStringLiteral("config"));
    // The fallback has to be set before start() and before the project is opened, since opening it
    // is what writes the file.
    kv::gui::setFallbackSettingsDir(config);
    const QString project = projectFolder(QStringLiteral("p"), threeModels());
    // A program folder that does not exist cannot hold the settings file.
    kv::gui::setRegisteredProgramPath(path(QStringLiteral("missing/kelvandrost")));
    MainWindow& f = start();
    openThroughPanel(project);
    // The file holds the project's folder, not the path of the project file, ended by CR LF.
    EXPECT_EQ(readBytes(QDir(config).filePath(QStringLiteral("varnholt.ini"))), project.toStdString() + "\r\n");

    // Read back from there at the next start.
    MainWindow& again = start();
    EXPECT_EQ(again.recentProjectAction->text(), project);
    EXPECT_EQ(kv::gui::projectFolder(again.session()), project);
    (void)f;
}

// ---- Save, Quit, close ------------------------------------------------------------------------

// On a 1024 x 768 screen every column of the results table is in sight, down to "#", and the
// model-selection tab needs no scrolling sideways.
TEST_F(MainWindowTest, WindowOfASmallScreenShowsEveryColumn) {
    const QString dir = projectFolder(QStringLiteral("p"), threeModels());
    MainWindow& f = start(dir);
    f.resize(1024, 768);
    QHeaderView* header = f.resultsGrid->horizontalHeader();
    // Resizing and layout take effect through the event loop. Waiting until the viewport is wider
    // than 900 pixels keeps the measurements below from using the opening size.
    QTRY_COMPARE_WITH_TIMEOUT(f.resultsGrid->viewport()->width() > 900, true, 5000);
    // Position plus size is the right edge of the last column, "#". At position 850 with size 70
    // it would end at 920, which the viewport must at least reach.
    EXPECT_LE(header->sectionViewportPosition(7) + header->sectionSize(7), f.resultsGrid->viewport()->width());
    EXPECT_GE(header->sectionSize(0), header->defaultSectionSize()) << "room for the names";
    // (The scroll bar of the smaller opening size goes once the layout has settled.)
    QTRY_VERIFY_WITH_TIMEOUT(!f.resultsGrid->horizontalScrollBar()->isVisible(), 5000);

    // The tab must be the current one before it is measured, because a page that is not shown does
    // not get its final layout.
    f.resultsTabs->setCurrentWidget(f.selectionTab);
    QTRY_COMPARE_WITH_TIMEOUT(f.selectionTab->viewport()->width() > 900, true, 5000);
    // The minimum width is compared first: a view that needs more than the viewport offers could
    // not shrink to fit, and waiting for the layout would not help.
    EXPECT_LE(f.selectionView->minimumSizeHint().width(), f.selectionTab->viewport()->width());
    QTRY_VERIFY_WITH_TIMEOUT(f.selectionView->width() <= f.selectionTab->viewport()->width(), 5000);
    EXPECT_FALSE(f.selectionTab->horizontalScrollBar()->isVisible());
}

TEST_F(MainWindowTest, SaveWithoutAProjectOnlySaysSo) {
    MainWindow& f = start();
    f.saveProjectAction->trigger();
    // The brackets are empty because there is no project file to name.
    EXPECT_EQ(dialogs_->messages(), QStringList({"Can't save project ()"}));
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("varnholt.prj"))));
}

TEST_F(MainWindowTest, SaveWritesTheRowsInTableOrderAndReopensUnchanged) {
    // Decimals not in four-digit form are brought to it on open and saved so.
    const QString dir = projectFolder(QStringLiteral("p"), {{"m.1", "-98.5", "0.123456", "  12", "7", "  3", "1.5", "2"},
                                                            {"m2", "-90.25", "190.5", "   9", "8.1", "   4", "2", "1"}});
    MainWindow& f = start();
    openThroughPanel(dir);
    // The rows are opened as m.1 (number 2) and m2 (number 1). Sorting by number puts m2 first, so
    // the saved file shows whether the table's order is used instead of the order read.
    f.sortByNumberAction->trigger();
    f.saveProjectAction->trigger();
    // Extra decimals are cut, not rounded: 0.123456 becomes 0.1234, where rounding would give
    // 0.1235. Short ones are filled up, so -98.5 becomes -98.5000. The blanks in front of the df
    // values are kept.
    const std::string saved = readBytes(QDir(dir).filePath(QStringLiteral("varnholt.prj")));
    // A value without a point stays as it is.
    EXPECT_EQ(saved, projectText({{"m2", "-90.2500", "190.5000", "   9", "8.1000", "   4", "2", "1"},
                                  {"m.1", "-98.5000", "0.1234", "  12", "7", "  3", "1.5000", "2"}}));
    // A second open-save cycle changes nothing.
    f.recentProjectAction->trigger();
    // Values that already have four decimals must come through unchanged, or a project would drift
    // a little with each open and save.
    f.saveProjectAction->trigger();
    EXPECT_EQ(readBytes(QDir(dir).filePath(QStringLiteral("varnholt.prj"))), saved);
    EXPECT_TRUE(dialogs_->messages().isEmpty());
}

TEST_F(MainWindowTest, FailedSaveLeavesTheOldFileAndSaysWhy) {
    const QString dir = projectFolder(QStringLiteral("p"), threeModels());
    MainWindow& f = start();
    openThroughPanel(dir);
    // The project file's place is taken by a folder that cannot be replaced by a file.
    const QString prj = QDir(dir).filePath(QStringLiteral("varnholt.prj"));
    ASSERT_TRUE(QFile::remove(prj));
    // The inner folder keeps the one at prj from being empty, so a simple remove cannot clear it
    // out of the way.
    ASSERT_TRUE(QDir().mkpath(QDir(prj).filePath(QStringLiteral("inside"))));
    f.saveProjectAction->trigger();
    // This has to stop the test when it fails, as the next line reads the first message.
    ASSERT_EQ(dialogs_->messages().size(), 1);
    EXPECT_TRUE(dialogs_->messages()[0].startsWith("The project file was not saved; the old one is left as it was.\n" + prj))
        << dialogs_->messages()[0].toStdString();
    EXPECT_TRUE(QFileInfo(prj).isDir());
    // The folder at prj is not listed under QDir::Files. What could appear here is a temporary
    // file left by the failed save, and QDir::Hidden brings in names that start with a dot.
    QStringList leftovers = QDir(dir).entryList(QDir::Files | QDir::Hidden);
    EXPECT_TRUE(leftovers.isEmpty()) << leftovers.join(' ').toStdString();
}

// Both ways out must do the same: save the project without asking, then end exactly once with code
// 0.
TEST_F(MainWindowTest, QuitAndWindowCloseSaveAnOpenProjectThenEnd) {
    const QString dir = projectFolder(QStringLiteral("p"), threeModels());
    const QString prj = QDir(dir).filePath(QStringLiteral("varnholt.prj"));
    for (bool viaClose : {false, true}) {
        SCOPED_TRACE(viaClose ? "close" : "quit");
        exits_.clear();
        MainWindow& f = start();
        openThroughPanel(dir);
        f.resultsGrid->setRow(1);
        // Row 0 is the header, so this removes the first model. Without a change in the table the
        // file would look the same whether it was saved or not.
        f.resultsGrid->RemoveItem(1);
        if (viaClose) {
            EXPECT_TRUE(f.close());
        } else {
            f.quitAction->trigger();
        }
        EXPECT_EQ(exits_, std::vector<int>({0}));
        EXPECT_EQ(readBytes(prj), projectText({threeModels()[1], threeModels()[2]}));
        // The three models are put back for the second pass, which would otherwise start with two
        // and save only one.
        writeBytes(prj, projectText(threeModels()));
    }
    EXPECT_TRUE(dialogs_->questions().empty());
}

TEST_F(MainWindowTest, QuitWithoutAProjectEndsWithoutMessage) {
    MainWindow& f = start();
    // Unlike the Save command, quitting with no project open does not complain that there is
    // nothing to save.
    f.quitAction->trigger();
    EXPECT_EQ(exits_, std::vector<int>({0}));
    EXPECT_TRUE(dialogs_->questions().empty());
}

TEST_F(MainWindowTest, UnsavableProjectAsksBeforeQuitting) {
    const QString dir = projectFolder(QStringLiteral("p"), threeModels());
    const QString prj = QDir(dir).filePath(QStringLiteral("varnholt.prj"));
    MainWindow& f = start();
    openThroughPanel(dir);
    ASSERT_TRUE(QFile::remove(prj));
    ASSERT_TRUE(QDir().mkpath(QDir(prj).filePath(QStringLiteral("inside"))));

    // The answer is queued before the command because the question is asked and answered inside
    // trigger().
    dialogs_->answer(Answer::No);
    f.quitAction->trigger();
    EXPECT_TRUE(exits_.empty());
    dialogs_->answer(Answer::No);
    // close() returns false when the window refuses the close event, so the window stays open and
    // the program goes on.
    EXPECT_FALSE(f.close());
    EXPECT_TRUE(exits_.empty());
    EXPECT_TRUE(f.isVisible());

    dialogs_->answer(Answer::Yes);
    f.quitAction->trigger();
    EXPECT_EQ(exits_, std::vector<int>({0}));
    const auto& q = dialogs_->questions();
    // Each of the three attempts records two entries, the notice of the failed save and then the
    // question, which makes six. The first question is therefore at index 1.
    ASSERT_EQ(q.size(), 6u);
    EXPECT_EQ(q[1].text, "The project file could not be saved. Quit anyway?");
    EXPECT_EQ(q[1].title, "Quit?");
    EXPECT_EQ(q[1].buttons, kv::gui::Buttons::YesNo);
}

TEST_F(MainWindowTest, CtrlZQuitsWithoutSavingAfterTheQuestion) {
    const QString dir = projectFolder(QStringLiteral("p"), threeModels());
    const QString prj = QDir(dir).filePath(QStringLiteral("varnholt.prj"));
    MainWindow& f = start();
    openThroughPanel(dir);
    // The table now differs from the file, so finding all three models in the file at the end
    // proves that quitting did not save.
    f.resultsGrid->RemoveItem(1);

    dialogs_->answer(Answer::No);
    // The key goes to the results table, so the shortcut has to work from there and not only from
    // the window itself.
    QTest::keyClick(f.resultsGrid, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(exits_.empty());

    dialogs_->answer(Answer::Yes);
    QTest::keyClick(f.resultsGrid, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(exits_, std::vector<int>({0}));
    EXPECT_EQ(readBytes(prj), projectText(threeModels()));
    // Two key presses give two questions and no save message between them.
    ASSERT_EQ(dialogs_->questions().size(), 2u);
    for (const auto& q : dialogs_->questions()) {
        EXPECT_EQ(q.text, "Do you really want to quit without saving the project file?");
        EXPECT_EQ(q.title, "Quit?");
        EXPECT_EQ(q.buttons, kv::gui::Buttons::YesNo);
        EXPECT_EQ(q.defaultButton, Answer::No) << "Enter keeps the program running";
    }
}

// The question does not depend on a project being open, so an answer has to be scripted here too.
TEST_F(MainWindowTest, CtrlZAsksEvenWithoutAProject) {
    MainWindow& f = start();
    dialogs_->answer(Answer::Yes);
    QTest::keyClick(f.resultsGrid, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(exits_, std::vector<int>({0}));
}

}  // namespace
}  // namespace kvtest
