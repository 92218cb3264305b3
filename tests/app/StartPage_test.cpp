// The main window's everyday comforts: the start page and the example project, the Help menu,
// the standard shortcuts beside the results table's own keys, right-aligned numbers, the icon.
#include <QApplication>

#include <QKeySequence>
#include <QMenuBar>
#include <QPushButton>
#include <algorithm>

#include "MainWindowFixture.h"
#include "editor/InputEditorWindow.h"
#include "results/OutputWindow.h"

namespace kvtest {
namespace {

using kv::gui::Icon;

// Shared by the tests that copy the example and refuse to, which both compare the whole question.
const QString kExamplePrompt = QStringLiteral(
    "The example project is copied to a folder of your own, since the program writes into the project "
    "folder.\nCopy it to:");

TEST_F(MainWindowTest, EmptyWindowSaysWhatToDo) {
    MainWindow& f = start();
    EXPECT_TRUE(f.startPage->isVisible());
    EXPECT_FALSE(f.resultsGrid->isVisible());
    EXPECT_EQ(f.startPage->heading->text(), "No project is open");
    EXPECT_EQ(f.startPage->openExampleButton->text(), "Open the e&xample project");
    // The buttons' Alt keys open no menu: Alt+E is Edit, Alt+O is Sort.
    QStringList menuKeys;
    // QKeySequence::mnemonic turns the letter after "&" into its Alt key, so "&Edit" gives
    // "Alt+E"; a text without a mnemonic gives an empty sequence.
    for (QAction* m : f.menuBar()->actions()) menuKeys << QKeySequence::mnemonic(m->text()).toString();
    ASSERT_EQ(menuKeys.size(), 8);
    QStringList buttonKeys;
    // Each button needs a key that is neither a menu's nor that of a button before it in the list.
    // "Open the e&xample project" gives Alt+X, for example. With a shared key Qt could not tell
    // which one is meant.
    for (QPushButton* b : {f.startPage->openExampleButton, f.startPage->openProjectButton, f.startPage->createProjectButton}) {
        const QString key = QKeySequence::mnemonic(b->text()).toString();
        EXPECT_FALSE(key.isEmpty()) << b->text().toStdString();
        EXPECT_FALSE(menuKeys.contains(key)) << b->text().toStdString();
        EXPECT_FALSE(buttonKeys.contains(key)) << b->text().toStdString();
        buttonKeys << key;
    }

    // The project panel takes the place of the start page, and Cancel must bring the page back as
    // long as no project is open.
    QTest::mouseClick(f.startPage->openProjectButton, Qt::LeftButton);
    EXPECT_TRUE(f.projectPanel->isVisible());
    EXPECT_FALSE(f.startPage->isVisible());
    QTest::mouseClick(f.cancelButton, Qt::LeftButton);
    EXPECT_TRUE(f.startPage->isVisible());
    QTest::mouseClick(f.startPage->createProjectButton, Qt::LeftButton);
    EXPECT_TRUE(f.projectPanel->isVisible());
    EXPECT_TRUE(dialogs_->questions().empty());
}

TEST_F(MainWindowTest, ExampleProjectIsCopiedToTheUsersFolderAndOpenedThere) {
    // The example as the build lays it out beside bin/, where an installed program finds it too.
    const QString example = QDir::cleanPath(QCoreApplication::applicationDirPath() + "/../share/kelvandrost/examples");
    ASSERT_EQ(kv::gui::exampleProjectDir(), example);
    // Kept until the end of the test, to show that work on the copy never reaches the installed
    // example. readBytes gives "<missing>" for a file that is not there, so the ASSERT stops the
    // test when the build laid out no example.
    const std::string examplePrj = readBytes(QDir(example).filePath("varnholt.prj"));
    ASSERT_NE(examplePrj, "<missing>");

    const QString copy = path("my example");
    // Queued before the click, because the question is asked and answered while the click is being
    // handled.
    dialogs_->answerInput(copy);
    MainWindow& f = start();
    QTest::mouseClick(f.startPage->openExampleButton, Qt::LeftButton);
    ASSERT_EQ(dialogs_->questions().size(), 1u);
    EXPECT_EQ(dialogs_->questions()[0].text, kExamplePrompt);
    EXPECT_EQ(dialogs_->questions()[0].title, "Open the example project");
    // The suggested folder is in the user's home, but the answer queued above names another one,
    // so the test leaves nothing in the home folder.
    EXPECT_EQ(dialogs_->questions()[0].defaultText, QDir::home().filePath("kelvandrost-example"));
    EXPECT_EQ(f.windowTitle(), "Varnholt control program - " + copy);
    EXPECT_EQ(gridRows().size(), 2u);
    EXPECT_TRUE(f.resultsGrid->isVisible());
    EXPECT_FALSE(f.startPage->isVisible());
    // The names are compared first, so that a missing or an extra file shows; the loop then
    // compares the contents of each.
    QStringList files = QDir(example).entryList(QDir::Files);
    EXPECT_EQ(QDir(copy).entryList(QDir::Files), files);
    for (const QString& name : files) {
        EXPECT_EQ(readBytes(QDir(copy).filePath(name)), readBytes(QDir(example).filePath(name))) << name.toStdString();
        // An installed example may be read-only, and a file copy can take over the permissions of
        // its source. The user must be able to save the copied project.
        EXPECT_TRUE(QFileInfo(QDir(copy).filePath(name)).isWritable()) << name.toStdString();
    }
    EXPECT_EQ(f.recentProjectAction->text(), copy);

    // A copy made before is opened as it is, with the user's changes.
    writeBytes(QDir(copy).filePath("varnholt.prj"), projectText(threeModels()));
    // The copy now holds three models where the example has two, so three rows in the grid prove
    // that the second click did not copy the example over it.
    dialogs_->answerInput(copy);
    MainWindow& again = start();
    QTest::mouseClick(again.startPage->openExampleButton, Qt::LeftButton);
    EXPECT_EQ(gridRows(), threeModels());
    EXPECT_EQ(readBytes(QDir(example).filePath("varnholt.prj")), examplePrj);
}

TEST_F(MainWindowTest, ExampleProjectRefusesAFolderInUseAndCancelDoesNothing) {
    const QString used = folder("used");
    writeBytes(QDir(used).filePath("mine.txt"), "mine\r\n");
    const QString missing = path("no example");
    struct Case {
        QString answer;
        QString exampleDir;  // empty: the built one
        QStringList messages;
    };
    // The null answer stands for Cancel: the prompt is the only message. With the example missing,
    // the refusal comes in place of the prompt, so the user is not asked for a folder in vain.
    const Case cases[] = {
        {QString(), QString(), {kExamplePrompt}},
        {used, QString(),
         {kExamplePrompt, used + " already holds other files; choose a new or empty folder for the example project."}},
        {QString(), missing, {"The example project is not installed: " + missing + " holds no varnholt.prj."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer.toStdString());
        dialogs_->clearRecord();
        if (!c.exampleDir.isEmpty()) kv::gui::setExampleProjectDir(c.exampleDir);
        // No answer is queued for the missing example, since that row never gets as far as asking.
        if (c.exampleDir.isEmpty()) dialogs_->answerInput(c.answer);
        MainWindow& f = start();
        QTest::mouseClick(f.startPage->openExampleButton, Qt::LeftButton);
        // The setting belongs to the program and not to the window, so it would carry over into
        // later rows and tests. std::nullopt brings back the built example.
        kv::gui::setExampleProjectDir(std::nullopt);
        QStringList texts;
        for (const auto& q : dialogs_->questions()) texts << q.text;
        EXPECT_EQ(texts, c.messages);
        EXPECT_TRUE(f.session().projectFile().empty());
        EXPECT_TRUE(f.startPage->isVisible());
    }
    // The folder in use still holds just the user's file: it was refused before anything was
    // copied.
    EXPECT_EQ(QDir(used).entryList(QDir::Files), QStringList({"mine.txt"}));
}

TEST_F(MainWindowTest, HelpAndAboutNameTheVersionsOfTheProgramAndTheEngine) {
    MainWindow& f = start();
    f.helpAction->trigger();
    ASSERT_EQ(dialogs_->questions().size(), 1u);
    EXPECT_EQ(dialogs_->questions()[0].title, "Getting started");
    const QString guide = dialogs_->questions()[0].text;
    // Every "Menu > Item" the guide names is a menu item of the main window or the editor.
    QStringList items;
    auto addItems = [&items](QMenuBar* bar) {
        // Cuts a menu text down to what the guide prints: "&Open...\tCtrl+O" would become "Open",
        // without the shortcut after the tab, the mnemonic mark and the dots.
        auto plain = [](QString t) {
            return t.section(QLatin1Char('\t'), 0, 0).remove(QLatin1Char('&')).remove(QStringLiteral("..."));
        };
        for (QAction* m : bar->actions())
            for (QAction* a : m->menu()->actions())
                if (!a->isSeparator()) items << plain(m->text()) + " > " + plain(a->text());
    };
    addItems(f.menuBar());
    addItems(f.inputEditor()->menuBar());
    int named = 0;
    // Goes from one " > " in the guide to the next; the step of 3 is the length of that separator.
    for (qsizetype at = guide.indexOf(" > "); at >= 0; at = guide.indexOf(" > ", at + 3), ++named) {
        const bool known = std::any_of(items.begin(), items.end(), [&](const QString& item) {
            // Lays the item over the guide so that both separators meet. "Model > Build model" has
            // its separator at 5, so the 19 characters from at - 5 are compared with it.
            const qsizetype menu = item.indexOf(" > ");
            return guide.mid(at - menu, item.size()) == item;
        });
        EXPECT_TRUE(known) << guide.mid(std::max<qsizetype>(0, at - 20), 60).toStdString();
    }
    // Without a lower bound the loop would also pass on a guide that names no menu item at all.
    EXPECT_GE(named, 6);
    for (const char* topic : {"Model selection", "Fit model set", "Bootstrap", "c-hat", "Model > Build model",
                              "File > Import sightings", "derived quantities", "File > Write report"})
        EXPECT_NE(guide.indexOf(QLatin1String(topic)), -1) << topic;

    // The fixture's program folder holds no Engine.
    f.aboutAction->trigger();
    const QString engine = QDir(programDir_).filePath("Varnholt");
    // The guide's message is still first in the record, so the About box is the last one.
    EXPECT_EQ(dialogs_->questions().back().title, "About kelvandrost");
    EXPECT_EQ(dialogs_->questions().back().icon, Icon::Information);
    EXPECT_EQ(dialogs_->questions().back().text,
              "kelvandrost 2.0\nFits multi-state capture-recapture models with misclassified states.\n\n"
              "Engine: not found (" + engine + ")");
#ifdef KV_VARNHOLT_DIR
    // Makes the program appear to stand in the Engine's folder, so that About ends with the
    // Engine's version in place of the path where none was found.
    kv::gui::setRegisteredProgramPath(QDir(QStringLiteral(KV_VARNHOLT_DIR)).filePath("kelvandrost"));
    MainWindow& g = start();
    g.aboutAction->trigger();
    EXPECT_TRUE(dialogs_->questions().back().text.endsWith("\n\nEngine: Varnholt 2.0"))
        << dialogs_->questions().back().text.toStdString();
#endif
}

TEST_F(MainWindowTest, StandardShortcutsLeaveTheTablesKeysAlone) {
    const QString dir = projectFolder(QStringLiteral("p"), threeModels());
    const QString prj = QDir(dir).filePath("varnholt.prj");
    MainWindow& f = start(dir);
    const std::pair<QAction*, QString> shortcuts[] = {{f.openCreateProjectAction, "Ctrl+O"},
                                                      {f.saveProjectAction, "Ctrl+S"},
                                                      {f.quitAction, "Ctrl+Q"},
                                                      {f.helpAction, "F1"}};
    for (const auto& [action, keys] : shortcuts) EXPECT_EQ(action->shortcut().toString(), keys) << keys.toStdString();

    QApplication::setActiveWindow(&f);
    // Shortcuts of a window's actions fire only while that window is active, so the key presses
    // below would go astray if this failed.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&f, 5000));
    f.resultsGrid->setFocus();
    // Changes the project so that a save can be seen in the file. Row 1 is the first model, so the
    // second and third remain.
    f.resultsGrid->RemoveItem(1);
    // Ctrl+S on the table saves, instead of showing a summary as other keys do.
    QTest::keyClick(f.resultsGrid, Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(readBytes(prj), projectText({threeModels()[1], threeModels()[2]}));
    EXPECT_FALSE(f.hasOutputWindow());
    // F1 shows the guide; Ctrl+Z still asks to quit without saving.
    QTest::keyClick(f.resultsGrid, Qt::Key_F1);
    // Queued before the key press that asks. No keeps the window open for the Ctrl+Q check that
    // follows.
    dialogs_->answer(Answer::No);
    QTest::keyClick(f.resultsGrid, Qt::Key_Z, Qt::ControlModifier);
    // The guide and the quit question only: saving with Ctrl+S asked nothing.
    ASSERT_EQ(dialogs_->questions().size(), 2u);
    EXPECT_EQ(dialogs_->questions()[0].title, "Getting started");
    EXPECT_EQ(dialogs_->questions()[1].text, "Do you really want to quit without saving the project file?");
    // Ctrl+Q saves and quits.
    f.resultsGrid->RemoveItem(1);
    QTest::keyClick(f.resultsGrid, Qt::Key_Q, Qt::ControlModifier);
    // A single entry shows that Ctrl+Z, answered with No, did not end the program earlier.
    EXPECT_EQ(exits_, std::vector<int>({0}));
    EXPECT_EQ(readBytes(prj), projectText({threeModels()[2]}));
}

TEST_F(MainWindowTest, NumbersLineUpOnTheRightAndTheWindowHasTheProgramsIcon) {
    MainWindow& f = start(projectFolder(QStringLiteral("p"), threeModels()));
    QAbstractItemModel* model = f.resultsGrid->model();
    for (int c = 0; c < 8; ++c) {
        // The role also carries vertical alignment; the mask leaves only the horizontal part to
        // compare. Column 0 is the one on the left.
        const auto align = model->data(model->index(1, c), Qt::TextAlignmentRole).value<Qt::Alignment>();
        EXPECT_EQ(align & Qt::AlignHorizontal_Mask, c == 0 ? Qt::AlignLeft : Qt::AlignRight) << c;
    }
    const QList<QSize> sizes = f.windowIcon().availableSizes();
    // Each size must be in the icon itself, since availableSizes lists what it holds and not what
    // it could be scaled to.
    for (int s : {16, 32, 48, 256}) EXPECT_TRUE(sizes.contains(QSize(s, s))) << s;
}

}  // namespace
}  // namespace kvtest
