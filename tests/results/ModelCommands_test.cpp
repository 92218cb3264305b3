// Commands on the selected model: delete, rename, name repair, the summary and the full listing,
// and the grid keys that reach them.
#include <QClipboard>
#include <QGuiApplication>
#include <QStandardPaths>
#include "MainWindowFixture.h"
#include "common/numbers.h"
#include "results/OutputWindow.h"

namespace kvtest {
namespace {

using kv::gui::Buttons;

// An input file as the Run command leaves it, with a cohort line that holds the letter C.
std::vector<std::string> inputLines(const std::string& name) {
    // The name stands in two places, after NAME= and in the MODELNAME marker, and the rename tests
    // look at both. The empty last entry gives the file an empty line at its end.
    return {"PROC TITLE 'Females with calves';",
            "COHORT C N 0;",
            "PROC ESTIMATE NOVAR MAXFN=64000 NSIG=9 NAME=" + name + ";",
            "PROC STOP /* MODELNAME='" + name + "' */;",
            ""};
}

// Tests that need other files than the standard three models set dir_ themselves, write the files,
// and then call start and openThroughPanel in that order, as openThreeModels does. file and
// selectRow depend on this: one needs dir_, the other a started window.
class ModelCommandsTest : public MainWindowTest {
protected:
    // A project with the three models and both files of each.
    MainWindow& openThreeModels() {
        dir_ = projectFolder(QStringLiteral("p"), threeModels());
        for (const auto& row : threeModels()) {
            // Cell 7 holds the model's number, which makes the file extension: number 2 gives
            // modelinp.002 and modelout.002.
            const std::string n = "00" + row[7];
            writeBytes(file("modelinp." + n), crlf(inputLines(row[0])));
            writeBytes(file("modelout." + n), crlf(listingLines(row[0], row[1], row[2], "12", "14.2", "9", "11")));
        }
        MainWindow& f = start();
        openThroughPanel(dir_);
        return f;
    }

    QString file(const std::string& name) const { return QDir(dir_).filePath(QString::fromStdString(name)); }

    // Rows count from 1, since row 0 is the heading: a grid with one model has Rows() == 2. The
    // row passed here is a position in the table, not the model number that names the files.
    void selectRow(int row) {
        form_->resultsGrid->setRow(row);
        form_->resultsGrid->setFocus();
    }

    QString dir_;
};

// ---- delete -----------------------------------------------------------------------------------

TEST_F(ModelCommandsTest, DeleteAsksThenRemovesBothFilesAndTheRow) {
    MainWindow& f = openThreeModels();
    selectRow(2);
    // Answers are queued before the command runs, because the question is put and answered inside
    // trigger().
    dialogs_->answer(Answer::No);
    f.deleteModelAction->trigger();
    EXPECT_EQ(gridRows(), threeModels());
    EXPECT_TRUE(QFile::exists(file("modelout.002")));

    dialogs_->answer(Answer::Yes);
    f.deleteModelAction->trigger();
    EXPECT_EQ(column(0), std::vector<std::string>({"phi(t)", "phi(c)"}));
    EXPECT_FALSE(QFile::exists(file("modelout.002")));
    EXPECT_FALSE(QFile::exists(file("modelinp.002")));
    EXPECT_TRUE(QFile::exists(file("modelout.003")));
    // Both rounds, the refused and the accepted one, must have put the same question.
    ASSERT_EQ(dialogs_->questions().size(), 2u);
    for (const auto& q : dialogs_->questions()) {
        EXPECT_EQ(q.text, "Delete phi(.)\n\nThe model's input file modelinp.002 and listing modelout.002 will be deleted.");
        EXPECT_EQ(q.title, "");
        EXPECT_EQ(q.buttons, Buttons::YesNo);
        EXPECT_EQ(q.defaultButton, Answer::No) << "Enter keeps the files";
    }
    // The project file follows the delete at once, so no later answer can leave a row without files.
    EXPECT_EQ(readBytes(file("varnholt.prj")), projectText(gridRows()));
    EXPECT_EQ(gridRows().size(), 2u);
}

// The question names every file that goes: the results file and the formulas of a built model too.
TEST_F(ModelCommandsTest, DeleteQuestionNamesTheResultsFileAndFormulasThatGoToo) {
    MainWindow& f = openThreeModels();
    // These two files appear after the project was opened, so the command has to look in the
    // folder when it asks, not rely on what was there at opening.
    writeBytes(file("modelout.002.json"), "{}");
    writeBytes(file("modelinp.002.formulas"), "PI ~ 1\n");
    selectRow(2);
    dialogs_->answer(Answer::Yes);
    f.deleteModelAction->trigger();
    ASSERT_FALSE(dialogs_->questions().empty());
    EXPECT_EQ(dialogs_->questions()[0].text.toStdString(),
              "Delete phi(.)\n\nThe model's input file modelinp.002, listing modelout.002, results file "
              "modelout.002.json and formulas modelinp.002.formulas will be deleted.");
    for (const char* gone : {"modelinp.002", "modelout.002", "modelout.002.json", "modelinp.002.formulas"})
        EXPECT_FALSE(QFile::exists(file(gone))) << gone;
}

TEST_F(ModelCommandsTest, DeleteKeyDeletesLikeTheMenuAfterTheSameQuestion) {
    MainWindow& f = openThreeModels();
    selectRow(3);
    // The answers are used up in order: No for the first key press, Yes for the second. The row is
    // not selected again in between, so a refused delete must leave the current row where it was.
    dialogs_->answer(Answer::No).answer(Answer::Yes);
    QTest::keyClick(f.resultsGrid, Qt::Key_Delete);
    EXPECT_EQ(gridRows(), threeModels()) << "No keeps it";
    QTest::keyClick(f.resultsGrid, Qt::Key_Delete);
    EXPECT_EQ(column(7), std::vector<std::string>({"1", "2"}));
    EXPECT_FALSE(QFile::exists(file("modelout.003")));
    ASSERT_EQ(dialogs_->questions().size(), 2u);
    EXPECT_EQ(dialogs_->questions()[1].text,
              "Delete phi(c)\n\nThe model's input file modelinp.003 and listing modelout.003 will be deleted.");
}

TEST_F(ModelCommandsTest, CtrlCCopiesTheTableAndShowsNoSummary) {
    MainWindow& f = openThreeModels();
    selectRow(2);
    // The clipboard outlives a single test, so it is emptied first; text left from earlier could
    // otherwise pass for the copy.
    QGuiApplication::clipboard()->clear();
    QTest::keyClick(f.resultsGrid, Qt::Key_C, Qt::ControlModifier);
    const QString copied = QGuiApplication::clipboard()->text();
    EXPECT_TRUE(copied.startsWith("Model\tLog-Likelihood\t")) << copied.toStdString();
    EXPECT_NE(copied.indexOf("phi(c)\t"), -1);
    EXPECT_TRUE(dialogs_->questions().empty()) << "no box to close";
    // hasOutputWindow is asked first because outputWindow() makes a window when there is none, as
    // the summary test shows after Close.
    EXPECT_FALSE(f.hasOutputWindow() && f.outputWindow()->isVisible());
    // The menu names the key.
    EXPECT_TRUE(f.copyTableAction->text().endsWith("\tCtrl+C"));
}

TEST_F(ModelCommandsTest, DKeyDeletesLikeTheMenuAndUpperCaseDDoesNot) {
    MainWindow& f = openThreeModels();
    selectRow(1);
    dialogs_->answer(Answer::Yes);
    // The key is sent as a character because Qt::Key_D stands for both cases of the letter; what
    // sets the two apart is the case of the text sent.
    QTest::keyClick(f.resultsGrid, 'd');
    EXPECT_EQ(column(7), std::vector<std::string>({"2", "3"}));
    EXPECT_FALSE(QFile::exists(file("modelinp.001")));
    ASSERT_EQ(dialogs_->questions().size(), 1u);
    EXPECT_EQ(dialogs_->questions()[0].defaultButton, Answer::No);
    // "D" shows the summary instead.
    QTest::keyClick(f.resultsGrid, 'D');
    // The grid must still have a current row after the delete, since nothing is selected again
    // before this key. The summary opens and both remaining rows stay.
    EXPECT_EQ(column(7), std::vector<std::string>({"2", "3"}));
    ASSERT_TRUE(f.hasOutputWindow());
    EXPECT_TRUE(f.outputWindow()->isVisible());
}

TEST_F(ModelCommandsTest, TheOnlyRowIsNeverDeleted) {
    // Two rows in the grid here means the heading and one model. The menu and the key must both
    // refuse, each with its own message, and no answer is queued because no question may come up.
    dir_ = projectFolder(QStringLiteral("p"), {threeModels()[0]});
    writeBytes(file("modelinp.001"), crlf(inputLines("phi(t)")));
    MainWindow& f = start();
    openThroughPanel(dir_);
    selectRow(1);
    f.deleteModelAction->trigger();
    QTest::keyClick(f.resultsGrid, 'd');
    EXPECT_EQ(dialogs_->messages(), QStringList({"Can't delete the only row", "Can't delete the only row"}));
    EXPECT_EQ(f.resultsGrid->Rows(), 2);
    EXPECT_TRUE(QFile::exists(file("modelinp.001")));
}

TEST_F(ModelCommandsTest, DeleteWithAMissingFileSaysWhichWasNotThere) {
    MainWindow& f = openThreeModels();
    ASSERT_TRUE(QFile::remove(file("modelout.003")));
    selectRow(3);
    dialogs_->answer(Answer::Yes);
    f.deleteModelAction->trigger();
    // The question still names the listing, although it is gone from the folder; the second text
    // then says that it was not there. The delete carries on all the same: the input file and the
    // row both go.
    EXPECT_EQ(dialogs_->messages(),
              QStringList({"Delete phi(c)\n\nThe model's input file modelinp.003 and listing modelout.003 will be deleted.",
                           "Not found, so left out: modelout.003"}));
    EXPECT_FALSE(QFile::exists(file("modelinp.003")));
    EXPECT_EQ(column(7), std::vector<std::string>({"1", "2"}));
}

TEST_F(ModelCommandsTest, KeysDoNothingToModelsWithoutAProject) {
    MainWindow& f = start();
    // Seven tabs put the number into the eighth cell, where a project's rows hold it, so the rows
    // look like models. What is missing is an open project, and that alone must stop the delete
    // and the summary.
    for (int i = 1; i <= 3; ++i) f.resultsGrid->AddItem(QStringLiteral("m%1\t\t\t\t\t\t\t%1").arg(i));
    selectRow(2);
    QTest::keyClick(f.resultsGrid, 'd');
    QTest::keyClick(f.resultsGrid, Qt::Key_Return);
    f.viewSummaryAction->trigger();
    EXPECT_EQ(f.resultsGrid->Rows(), 4);
    EXPECT_FALSE(f.hasOutputWindow());
    EXPECT_TRUE(dialogs_->questions().empty());
}

// ---- rename -----------------------------------------------------------------------------------

TEST_F(ModelCommandsTest, RenameChangesTheCellAndOnlyTheNameLinesOfBothFiles) {
    // A model called C: its cohort line holds a C too and must stay as it is.
    dir_ = projectFolder(QStringLiteral("p"), {{"C", "-1.0000", "2.0000", "  1", "1.0000", "  1", "1.0000", "4"},
                                               threeModels()[0]});
    // The model stands in row 1 but its number is 4, so this also shows that the file names come
    // from the number cell and not from the position in the table.
    writeBytes(file("modelinp.004"), crlf(inputLines("C")));
    // The listing's last line has no line end here, while the expected listing below holds it as
    // an ordinary last line. The rewritten file therefore ends it with CRLF.
    writeBytes(file("modelout.004"), crlf(listingLines("C", "-1", "2", "1", "1", "1", "1")) + "no line end");
    MainWindow& f = start();
    openThroughPanel(dir_);
    selectRow(1);
    dialogs_->answerInput(QStringLiteral("Cm2"));
    f.renameModelAction->trigger();

    ASSERT_EQ(dialogs_->questions().size(), 1u);
    EXPECT_EQ(dialogs_->questions()[0].kind, kv::gui::Question::Kind::Input);
    EXPECT_EQ(dialogs_->questions()[0].text, "Enter new model name: ");
    EXPECT_EQ(dialogs_->questions()[0].title, "Rename");
    EXPECT_EQ(dialogs_->questions()[0].defaultText, "C");
    EXPECT_EQ(column(0), std::vector<std::string>({"Cm2", "phi(t)"}));
    EXPECT_EQ(readBytes(file("modelinp.004")),
              crlf({"PROC TITLE 'Females with calves';", "COHORT C N 0;",
                    "PROC ESTIMATE NOVAR MAXFN=64000 NSIG=9 NAME=Cm2;", "PROC STOP /* MODELNAME='Cm2 */;", ""}));
    // The expected listing is built anew and differs from the written one in its two name lines,
    // so a change to any other line would show.
    auto listing = listingLines("C", "-1", "2", "1", "1", "1", "1");
    listing[1] = "          1 PROC ESTIMATE NOVAR MAXFN=64000 NSIG=9 NAME=Cm2;";
    listing[2] = "          9 PROC STOP /* MODELNAME='Cm2 */;";
    listing.push_back("no line end");
    EXPECT_EQ(readBytes(file("modelout.004")), crlf(listing));
    // The project file carries the new name with the files.
    EXPECT_EQ(readBytes(file("varnholt.prj")), projectText(gridRows()));
    // A check against literal bytes, apart from projectText: the file opens with the three letters
    // of the new name and a CRLF.
    EXPECT_EQ(readBytes(file("varnholt.prj")).substr(0, 5), "Cm2\r\n");
}

TEST_F(ModelCommandsTest, RenameRefusesControlCharactersAndOffersTheNameWithBlanks) {
    MainWindow& f = openThreeModels();
    selectRow(2);
    // A name pasted from a spreadsheet cell with a TAB in it, then one with a line feed.
    dialogs_->answerInput(QStringLiteral("phi\t2")).answerInput(QStringLiteral("phi 2\n")).answerInput(QStringLiteral("phi 2"));
    f.renameModelAction->trigger();

    const auto& q = dialogs_->questions();
    // The five records alternate: input, refusal, input, refusal, input. Each refused name comes
    // back as the next default with a blank for the control character, so "phi\t2" returns as "phi
    // 2" and "phi 2\n" as "phi 2 " with its blank at the end.
    ASSERT_EQ(q.size(), 5u);
    EXPECT_EQ(q[1].kind, kv::gui::Question::Kind::Message);
    EXPECT_TRUE(q[1].text.startsWith("The model name holds a TAB.")) << q[1].text.toStdString();
    EXPECT_EQ(q[2].defaultText, "phi 2");
    EXPECT_TRUE(q[3].text.startsWith("The model name holds a line feed.")) << q[3].text.toStdString();
    EXPECT_EQ(q[4].defaultText, "phi 2 ");
    EXPECT_EQ(q[4].title, "Rename");
    // Every row keeps its eight cells in their columns; only the accepted name reached the files.
    EXPECT_EQ(column(0), std::vector<std::string>({"phi(t)", "phi 2", "phi(c)"}));
    EXPECT_EQ(column(7), std::vector<std::string>({"1", "2", "3"}));
    EXPECT_NE(readBytes(file("modelinp.002")).find("NAME=phi 2;"), std::string::npos);
    // A tab must not get into the files through a refused attempt either.
    EXPECT_EQ(readBytes(file("modelinp.002")).find('\t'), std::string::npos);
}

TEST_F(ModelCommandsTest, RenameKeepsTheBytesAndEncodingOfANameFromAnOlderProject) {
    const std::string latin1 = "\xC9t\xE9";  // Latin-1, as older projects hold names
    dir_ = projectFolder(QStringLiteral("p"), {{latin1, "-1.0000", "2.0000", "  1", "1.0000", "  1", "1.0000", "1"},
                                               threeModels()[1]});
    // Row 1 has a name with bytes above 127 and row 2 a plain ASCII one, so the loop below covers
    // both.
    writeBytes(file("modelinp.001"), crlf(inputLines(latin1)));
    writeBytes(file("modelout.001"), crlf(listingLines(latin1, "-1", "2", "1", "1", "1", "1")));
    writeBytes(file("modelinp.002"), crlf(inputLines("phi(.)")));
    writeBytes(file("modelout.002"), crlf(listingLines("phi(.)", "-1", "2", "1", "1", "1", "1")));
    MainWindow& f = start();
    openThroughPanel(dir_);
    const auto rowsBefore = gridRows();

    // OK on the name as it stands changes no byte, in the table or in the files.
    for (int row : {1, 2}) {
        SCOPED_TRACE(row);
        const std::string n = "00" + std::to_string(row);
        // The bytes are read just before the command, so the comparison after it is with the file
        // as it stood and not with text put together by the test.
        const std::string input = readBytes(file("modelinp." + n));
        const std::string listing = readBytes(file("modelout." + n));
        selectRow(row);
        // The answer is the text the grid shows, as when the user presses OK without typing. It
        // has to lead back to the same bytes in the files, also where the name is not ASCII.
        const QString shown = f.resultsGrid->TextMatrix(row, 0);
        dialogs_->answerInput(shown);
        f.renameModelAction->trigger();
        EXPECT_EQ(dialogs_->questions().back().defaultText, shown);
        EXPECT_EQ(readBytes(file("modelinp." + n)), input);
        EXPECT_EQ(readBytes(file("modelout." + n)), listing);
    }
    EXPECT_EQ(dialogs_->questions()[0].defaultText, QString::fromLatin1("\xC9t\xE9"));
    EXPECT_EQ(gridRows(), rowsBefore);

    // A new name is found and written in the bytes the files hold: Latin-1 here.
    selectRow(1);
    // The name is typed as Unicode; its second letter, U+00E4, would take the two bytes C3 A4 in
    // UTF-8. Table and files must hold the single byte E4 instead.
    dialogs_->answerInput(QString::fromUtf8("K\xC3\xA4lber"));
    f.renameModelAction->trigger();
    EXPECT_EQ(column(0)[0], "K\xE4lber");
    EXPECT_EQ(readBytes(file("modelinp.001")),
              crlf({"PROC TITLE 'Females with calves';", "COHORT C N 0;",
                    "PROC ESTIMATE NOVAR MAXFN=64000 NSIG=9 NAME=K\xE4lber;", "PROC STOP /* MODELNAME='K\xE4lber */;",
                    ""}));
    EXPECT_NE(readBytes(file("modelout.001")).find("NAME=K\xE4lber;"), std::string::npos);
    // Input questions do not count among the messages, so an empty list here means that no notice
    // or refusal came up during the three renames.
    EXPECT_TRUE(dialogs_->messages().isEmpty());
}

TEST_F(ModelCommandsTest, RenameWithAMissingFileRenamesTheOtherAndSaysWhich) {
    MainWindow& f = openThreeModels();
    // The file goes after the project was opened, so the gap is met by the command itself. It must
    // still rename in the listing and in the table, and must not create the missing input file.
    ASSERT_TRUE(QFile::remove(file("modelinp.002")));
    selectRow(2);
    dialogs_->answerInput(QStringLiteral("phi2"));
    f.renameModelAction->trigger();
    EXPECT_EQ(dialogs_->messages(), QStringList({"Not found, so left out: modelinp.002"}));
    EXPECT_NE(readBytes(file("modelout.002")).find("NAME=phi2;"), std::string::npos);
    EXPECT_FALSE(QFile::exists(file("modelinp.002")));
    EXPECT_EQ(column(0)[1], "phi2");
}

TEST_F(ModelCommandsTest, RenameFromAnEmptyNameChangesNoFile) {
    dir_ = projectFolder(QStringLiteral("p"), {{"", "-1.0000", "2.0000", "  1", "1.0000", "  1", "1.0000", "1"},
                                               threeModels()[1]});
    const std::string input = crlf(inputLines(""));
    // Only the input file of this model is written and no listing, yet the test expects no message
    // about a missing file. The new name goes into the table alone.
    writeBytes(file("modelinp.001"), input);
    MainWindow& f = start();
    openThroughPanel(dir_);
    selectRow(1);
    dialogs_->answerInput(QStringLiteral("named"));
    f.renameModelAction->trigger();
    EXPECT_EQ(column(0)[0], "named");
    EXPECT_EQ(readBytes(file("modelinp.001")), input);
    EXPECT_TRUE(dialogs_->messages().isEmpty());
}

TEST_F(ModelCommandsTest, RenameCancelledKeepsTheNameAndTheFiles) {
    MainWindow& f = openThreeModels();
    selectRow(1);
    dialogs_->answerInput(QString());  // Cancel gives the empty text
    f.renameModelAction->trigger();
    EXPECT_EQ(gridRows(), threeModels());
    // The file is compared with the text openThreeModels wrote, so even a rewrite that altered
    // nothing but the line ends would fail.
    EXPECT_EQ(readBytes(file("modelinp.001")), crlf(inputLines("phi(t)")));
    EXPECT_TRUE(dialogs_->messages().isEmpty());
}

// ---- name repair ------------------------------------------------------------------------------

TEST_F(ModelCommandsTest, CtrlEnterRevealsNameRepairAndChangesNothingElse) {
    MainWindow& f = openThreeModels();
    EXPECT_FALSE(f.addNamesAction->isVisible());
    selectRow(1);
    // Return without Ctrl shows the summary, so the grid has to look at the modifier before it
    // acts on the key. That is why no output window may exist at the end.
    QTest::keyClick(f.resultsGrid, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_TRUE(f.addNamesAction->isVisible());
    EXPECT_EQ(gridRows(), threeModels());
    EXPECT_EQ(readBytes(file("modelinp.001")), crlf(inputLines("phi(t)")));
    EXPECT_TRUE(dialogs_->questions().empty());
    EXPECT_FALSE(f.hasOutputWindow());
}

TEST_F(ModelCommandsTest, NameRepairWritesTheMarkerIntoFilesWithoutOne) {
    dir_ = projectFolder(QStringLiteral("p"), threeModels());
    writeBytes(file("modelinp.001"), crlf({"PROC ESTIMATE NAME=phi(t);", "  PROC STOP; extra"}));
    writeBytes(file("modelout.001"), "echo\r\n  PROC STOP;");  // last line without its line end
    writeBytes(file("modelinp.002"), crlf({"proc stop;"}));    // lower case is not the statement
    writeBytes(file("modelinp.003"), crlf({"PROC STOP /* MODELNAME='old' */;"}));
    MainWindow& f = start();
    openThroughPanel(dir_);
    // Marker values: the command goes through several files of the project and must leave these
    // two names of the session as they are.
    f.session().dataFile = "data.txt";
    f.session().modelInputFile = "out.inp";
    f.resultsGrid->setFocus();
    QTest::keyClick(f.resultsGrid, Qt::Key_J, Qt::ControlModifier);
    QStringList captions;
    // The caption is back to its old text by the time trigger() returns, so the progress can be
    // seen only by recording each change as it happens.
    QObject::connect(&f, &QWidget::windowTitleChanged, [&](const QString& t) { captions << t; });
    const QString title = f.windowTitle();
    f.addNamesAction->trigger();

    EXPECT_EQ(readBytes(file("modelinp.001")),
              crlf({"PROC ESTIMATE NAME=phi(t);", "  PROC STOP /* MODELNAME='phi(t)' */;"}));
    EXPECT_EQ(readBytes(file("modelout.001")), crlf({"echo", "  PROC STOP /* MODELNAME='phi(t)' */;"}));
    EXPECT_EQ(readBytes(file("modelinp.002")), crlf({"proc stop;"}));
    EXPECT_EQ(readBytes(file("modelinp.003")), crlf({"PROC STOP /* MODELNAME='old' */;"}));
    // Neither listing was written above. One message names both, rather than one for each file.
    EXPECT_EQ(dialogs_->messages(), QStringList({"Not found, so left out: modelout.002, modelout.003"}));
    ASSERT_FALSE(captions.isEmpty());
    EXPECT_EQ(captions.first(), title + " reading modelinp.001");
    EXPECT_EQ(f.windowTitle(), title);
    // The shared file names keep what the conversion put there.
    EXPECT_EQ(f.session().dataFile, "data.txt");
    EXPECT_EQ(f.session().modelInputFile, "out.inp");
    // Names that begin with a dot are left out of a listing unless QDir::Hidden is given, so
    // without it the second pattern would find nothing.
    const QStringList leftovers = QDir(dir_).entryList({"*.tmp", ".kv-*"}, QDir::Files | QDir::Hidden);
    EXPECT_TRUE(leftovers.isEmpty()) << leftovers.join(' ').toStdString();

    // A second run changes nothing.
    const std::string once = readBytes(file("modelinp.001"));
    dialogs_->clearRecord();
    f.addNamesAction->trigger();
    // After the first run the line has a marker, the same state as modelinp.003, which the first
    // run left alone.
    EXPECT_EQ(readBytes(file("modelinp.001")), once);
}

TEST_F(ModelCommandsTest, NameRepairWithoutAProjectDoesNothing) {
    MainWindow& f = start();
    f.resultsGrid->AddItem(QStringLiteral("m1\t\t\t\t\t\t\t1"));
    // dir_ is not set in this test, so the file goes through path() and not file().
    writeBytes(path("modelinp.001"), crlf({"PROC STOP;"}));
    // The action is made visible directly, without the key, so that the missing project is what
    // holds the command back.
    f.addNamesAction->setVisible(true);
    f.addNamesAction->trigger();
    EXPECT_EQ(readBytes(path("modelinp.001")), crlf({"PROC STOP;"}));
    EXPECT_TRUE(dialogs_->questions().empty());
}

// ---- summary and full listing -----------------------------------------------------------------

TEST_F(ModelCommandsTest, SummaryShowsTheListingsBlocksInTheOutputWindow) {
    MainWindow& f = openThreeModels();
    selectRow(2);
    f.viewSummaryAction->trigger();
    ASSERT_TRUE(f.hasOutputWindow());
    kv::gui::OutputWindow* out = f.outputWindow();
    EXPECT_TRUE(out->isVisible());
    EXPECT_EQ(out->windowTitle(), "phi(.) (modelout.002) - model summary");
    // The arguments must match those openThreeModels used for row 2, or the expected lines would
    // differ from the file. Entries 6 and 7, between the two blocks, must not appear in the
    // window.
    auto l = listingLines("phi(.)", "-130.2500", "270.5000", "12", "14.2", "9", "11");
    // From "Final function value" to "Akaike", and from the "@@" line to the end.
    EXPECT_EQ(out->textBox->toPlainText().toStdString(), l[3] + "\n" + l[4] + "\n" + l[5] + "\n" + l[8] + "\n" + l[9] + "\n");

    // A window left open takes the next model's summary and name.
    selectRow(1);
    QTest::keyClick(f.resultsGrid, Qt::Key_Return);
    // The same pointer shows that the open window was filled again and not replaced.
    EXPECT_EQ(f.outputWindow(), out);
    EXPECT_EQ(out->windowTitle(), "phi(t) (modelout.001) - model summary");
    EXPECT_NE(out->textBox->toPlainText().indexOf("-120.5000"), -1);

    // Close discards the window; the next one starts afresh.
    QTest::mouseClick(out->closeButton, Qt::LeftButton);
    EXPECT_FALSE(f.hasOutputWindow());
    EXPECT_EQ(f.outputWindow()->windowTitle(), "Output");
    EXPECT_TRUE(f.outputWindow()->textBox->toPlainText().isEmpty());
    EXPECT_TRUE(dialogs_->questions().empty());

    // So does closing it by its title bar.
    f.viewSummaryAction->trigger();
    // The pointer is taken anew, because the window it named before was discarded by Close.
    out = f.outputWindow();
    // A title of its own makes sure that "Output" further down can come only from a new window.
    out->setWindowTitle(QStringLiteral("modelout.005"));
    EXPECT_TRUE(out->close());
    EXPECT_FALSE(f.hasOutputWindow());
    EXPECT_EQ(f.outputWindow()->windowTitle(), "Output");
    EXPECT_TRUE(f.outputWindow()->textBox->toPlainText().isEmpty());
}

TEST_F(ModelCommandsTest, MissingListingIsReportedBySummaryAndFullListing) {
    MainWindow& f = openThreeModels();
    ASSERT_TRUE(QFile::remove(file("modelout.003")));
    selectRow(3);
    f.viewSummaryAction->trigger();
    // The letter X stands for the keys that show the summary. With the menu's summary and the full
    // listing that makes three ways to the listing, and each must give the same message.
    QTest::keyClick(f.resultsGrid, Qt::Key_X);
    f.viewFullListingAction->trigger();
    const QString missing = "The listing modelout.003 of model phi(c) is not in the project folder.";
    EXPECT_EQ(dialogs_->messages(), QStringList({missing, missing, missing}));
    EXPECT_FALSE(f.hasOutputWindow());
    EXPECT_TRUE(viewed_.isEmpty());
}

TEST_F(ModelCommandsTest, FullListingOpensInTheTextViewer) {
    MainWindow& f = openThreeModels();
    selectRow(2);
    f.viewFullListingAction->trigger();
    EXPECT_EQ(viewed_, QStringList({file("modelout.002")}));
    EXPECT_TRUE(dialogs_->questions().empty());

    // The fixture's viewer now reports failure; the command must turn that into a message naming
    // the full path.
    viewerWorks_ = false;
    f.viewFullListingAction->trigger();
    EXPECT_EQ(dialogs_->messages(), QStringList({"No text viewer could be started for " + file("modelout.002")}));
}

// A name from the project file is quoted in a message as a short stretch, not as a whole
// megabyte-long line.
TEST_F(ModelCommandsTest, AMessageQuotesOnlyTheStartOfALongModelName) {
    // The name has 100003 bytes, all ASCII, so cutting at kQuoteBytes cannot split a character.
    // The grid still holds it whole; only the message shortens it. No listing is written, which is
    // what brings the message up.
    const std::string longName = "phi" + std::string(100000, 'x');
    dir_ = projectFolder(QStringLiteral("long"), {{longName, "-1.0000", "4.0000", "1", "2.0000", "1", "3.0000", "1"}});
    MainWindow& f = start();
    openThroughPanel(dir_);
    ASSERT_EQ(column(0), std::vector<std::string>({longName}));
    selectRow(1);
    f.viewFullListingAction->trigger();
    const QString shown = QString::fromStdString(longName.substr(0, kv::kQuoteBytes)) + QStringLiteral("...");
    EXPECT_EQ(dialogs_->messages(),
              QStringList({"The listing modelout.001 of model " + shown + " is not in the project folder."}));
}

// The desktop's own opener (xdg-open) may start and then find no viewer: it ends with a failure
// status, and the user is told, as when no opener could be started at all.
TEST_F(ModelCommandsTest, FullListingSaysSoWhenTheDesktopFindsNoViewer) {
    struct Case {
        const char* name;
        QString opener;
        bool fails;
    };
    const Case cases[] = {
        {"opener ends with a failure", QStandardPaths::findExecutable(QStringLiteral("false")), true},
        {"opener cannot be started", path(QStringLiteral("no-such-opener")), true},
        {"opener hands the file on", QStandardPaths::findExecutable(QStringLiteral("true")), false},
    };
    MainWindow& f = openThreeModels();
    selectRow(2);
    // Takes away the viewer handler, so that the opener set for each case is really started.
    kv::gui::setTextViewerHandler(nullptr);
    struct RestoreOpener {
        // The opener is set through a free function and not on the window, so it is put back by a
        // destructor, which also runs when an ASSERT leaves the test early.
        ~RestoreOpener() { kv::gui::setTextViewerOpener(std::nullopt); }
    } restore;
    const QStringList noViewer({"No text viewer could be started for " + file("modelout.002")});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // findExecutable gives an empty string when the program is not on the PATH, and the case
        // would then not test what its name says.
        ASSERT_FALSE(c.opener.isEmpty());
        kv::gui::setTextViewerOpener(c.opener);
        // A message left from the case before would satisfy the comparison below at once.
        dialogs_->clearRecord();
        f.viewFullListingAction->trigger();
        if (c.fails) {
            // The opener's end status arrives after trigger() has returned, so the check repeats
            // for up to 10 seconds while events are handled.
            QTRY_COMPARE_WITH_TIMEOUT(dialogs_->messages(), noViewer, 10000);
        } else {
            // That no message comes cannot be waited for, so the events get a fixed 300 ms before
            // the check.
            QTest::qWait(300);
            EXPECT_TRUE(dialogs_->messages().isEmpty());
        }
    }
}

}  // namespace
}  // namespace kvtest
