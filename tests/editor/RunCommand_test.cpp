// The roads of the program with the real Engine: data in (simulated or opened), conversion,
// editing, two runs, a saved project that reopens with both models. Then what the Run command
// does when the text cannot be named, when a listing is stale or missing, and when the user
// skips, cancels or stops a run.
#include <QFileInfo>
#include <QProcess>

#include "DataWindowsFixture.h"
#include "enginefiles/listing.h"
#include "enginefiles/run_text.h"
#include "simulation/simulator.h"
#include "summary/input_writer.h"

namespace kvtest {
namespace {

using kv::gui::Buttons;
using kv::gui::Question;

// The build supplies this directory as a macro. The tests start the real program found there, so
// its file must be named Varnholt.
const QString kEngineDir = QStringLiteral(KV_VARNHOLT_DIR);

// The confirmation before a run names the program started, its folder and its input line.
QString confirmText(const QString& input, const QString& listing, const QString& project,
                    const QString& engineDir = kEngineDir) {
    // The arg() overload with several strings replaces all markers in one pass, so a percent sign
    // inside a folder name is not taken for a marker. For model 1 the quoted line reads
    // "i=modelinp.001 l=modelout.001".
    return QStringLiteral("Varnholt fits the model in %1:\n\n  %2/Varnholt\n\nreading \"i=%3 l=%4\" on its standard input.")
        .arg(project, engineDir, input, listing);
}

// Writes simulated capture histories (the simulation window's defaults, fixed seed).
void writeSimulatedData(const QString& path, std::uint64_t seed) {
    // The same seed gives the same histories on every run, so a failure can be repeated.
    kv::Mt19937Source source(seed);
    auto out = kv::simulate(kv::SimulationParameters{}, source);
    ASSERT_TRUE(out.ok());
    writeBytes(path, out->data);
}

// A converted Engine input text for simulated data, as the editor shows it.
QString convertedText(const QString& folder) {
    // The histories pass through a temporary file in the given folder, which has to exist already.
    // It is removed after the conversion, so the project folder holds nothing but what the run
    // makes.
    const QString data = QDir(folder).filePath(QStringLiteral("sim.txt"));
    writeSimulatedData(data, 11);
    kv::ConversionSettings settings;
    settings.years = 5;
    auto text = kv::convertFile(kv::gui::toPath(data), settings);
    // ASSERT cannot be used in a function that returns a value. A failed conversion is therefore
    // recorded here and yields an empty text.
    EXPECT_TRUE(text.ok());
    QFile::remove(data);
    return text.ok() ? QString::fromStdString(*text) : QString();
}

// Puts the caret among the indices of the parameter row that starts with `name`.
void caretIntoRow(InputEditorWindow* editor, const QString& name) {
    const QString text = editor->textBox->toPlainText();
    // The line break in front and the "; " behind pin the search to a whole row name, so "PI" does
    // not stop at "PIM;". A row on the very first line would not be found.
    const qsizetype row = text.indexOf(QLatin1Char('\n') + name + QStringLiteral("; "));
    ASSERT_GE(row, 0) << name.toStdString();
    QTextCursor c = editor->textBox->textCursor();
    // Skips the line break (1), the name, the "; " (2) and one character of the first index. For
    // "PI; 4" the caret ends up just behind the 4.
    c.setPosition(static_cast<int>(row + 1 + name.size() + 3));
    editor->textBox->setTextCursor(c);
}

// The row the Run command should have added for model n: the name and the listing's figures.
std::vector<std::string> expectedRow(const QString& listing, const std::string& name, const std::string& number) {
    // The figures are read back from the listing that the run wrote and not fixed in the test, so
    // the check holds whatever values the Engine computes.
    auto lines = kv::readLines(kv::gui::toPath(listing));
    EXPECT_TRUE(lines.ok()) << listing.toStdString();
    // EXPECT does not stop the function, so an unreadable listing has to end here before its lines
    // are used. The empty row then fails the caller's comparison as well.
    if (!lines) return {};
    const kv::FitStatistics s = kv::ReadFitStatistics(*lines, false);
    return {name, s.LogLikelihood, s.AIC, s.Df, s.Gtotal, s.PooledDf, s.ChiSq, number};
}

// These tests follow whole working sessions with the real Engine, from data to a reopened project.
// Each run is checked by expectRunOf(), and reopen() shows that the project file alone brings the
// rows back.
class RunRoadTest : public DataWindowsTest {
protected:
    // Reopens the project in a fresh program and gives its rows.
    std::vector<std::vector<std::string>> reopen() {
        // The old main window goes first, so nothing held in memory can supply the rows.
        // References to it taken earlier are invalid from here on; use form_ afterwards.
        form_.reset();
        start();
        openThroughPanel(project_);
        return gridRows();
    }

    // After a run: the editor is gone, the output window shows the listing's summary under the
    // model's name and the listing's, and the last row is the model's.
    void expectRunOf(const QString& listing, const std::string& name, const std::string& number) {
        EXPECT_EQ(shownWindow("Form_edit"), nullptr);
        // The ASSERTs in here end only this helper, so a test continues after a failed one.
        ASSERT_TRUE(QFileInfo::exists(inProject(listing))) << listing.toStdString();
        auto* out = shownWindow<OutputWindow>("Form_output");
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(out->windowTitle(), QString::fromStdString(name) + " (" + listing + ") - model summary");
        auto lines = kv::readLines(kv::gui::toPath(inProject(listing)));
        ASSERT_TRUE(lines.ok());
        // The text box gives LF line ends while the extracted summary has CRLF, hence the
        // conversion before comparing.
        EXPECT_EQ(kv::gui::lfToCrlf(out->textBox->toPlainText()).toStdString(), kv::ExtractSummary(*lines));
        EXPECT_NE(out->textBox->toPlainText().indexOf(QStringLiteral("Final function value")), -1);
        ASSERT_FALSE(gridRows().empty());
        EXPECT_EQ(gridRows().back(), expectedRow(inProject(listing), name, number));
        // The expected row comes from the same listing, so a fit without a result would agree with
        // itself above. This check catches that case.
        EXPECT_NE(gridRows().back()[1], ".0000") << "the fit gave no log-likelihood";
    }
};

// The order of the steps matters: simulating writes simdata.txt, Convert opens the data summary on
// it, and Summarize writes modelinp.001 and opens the editor, from which the first model is run.
TEST_F(RunRoadTest, SimulateConvertEditRunTwiceAndReopen) {
    MainWindow& f = start();
    // A new project from an empty folder, through the panel.
    f.openCreateProjectAction->trigger();
    selectInDir1(root_);
    f.folderNameBox->setText(QStringLiteral("road"));
    QTest::mouseClick(f.createButton, Qt::LeftButton);
    project_ = path(QStringLiteral("road"));
    ASSERT_EQ(kv::gui::projectFolder(f.session()), project_);

    f.simulationInputAction->trigger();
    auto* sim = shownWindow<SimulationWindow>("Form_sim");
    ASSERT_NE(sim, nullptr);
    kv::Mt19937Source source(20240611);
    // The window gets the address of a local object, so the source has to outlive the simulation
    // started on the next line.
    sim->setRandomSource(&source);
    QTest::mouseClick(sim->simulateButton, Qt::LeftButton);
    auto data = kv::readLines(kv::gui::toPath(inProject(QStringLiteral("simdata.txt"))));
    ASSERT_TRUE(data.ok());
    EXPECT_EQ(data->size(), 2000u);

    QTest::mouseClick(sim->convertButton, Qt::LeftButton);
    auto* summary = shownWindow<DataSummaryWindow>("Form_smrz");
    ASSERT_NE(summary, nullptr);
    QTest::mouseClick(summary->summarizeButton, Qt::LeftButton);
    // Summarizing hides the data summary again; the text goes on in the editor.
    EXPECT_EQ(shownWindow("Form_smrz"), nullptr);
    const std::string written = readBytes(inProject(QStringLiteral("modelinp.001")));
    // The file on disk ends with one line end more than the text in the editor.
    EXPECT_EQ(editorText() + "\r\n", written);
    EXPECT_NE(written.find("nyrs=5 npar=10;"), std::string::npos);

    // Model 1: the converted text as it stands.
    runAs(QStringLiteral("full"));
    expectRunOf(QStringLiteral("modelout.001"), "full", "1");
    const std::string input1 = readBytes(inProject(QStringLiteral("modelinp.001")));
    // The model name goes into the input twice: after NAME= in the estimate statement and in the
    // comment marker behind PROC STOP.
    EXPECT_NE(input1.find("NAME=full;"), std::string::npos);
    EXPECT_TRUE(input1.ends_with("PROC STOP /* MODELNAME='full' */;\r\n\r\n"));

    // Model 2: model 1's input loaded from the table, one PI for all years.
    f.resultsGrid->setRow(1);
    f.editInputAction->trigger();
    auto* editor = shownWindow<InputEditorWindow>("Form_edit");
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->windowTitle(), "Edit 'modelinp.001'");
    caretIntoRow(editor, QStringLiteral("PI"));
    editor->constantAction->trigger();
    // The first PI index of the converted model is 4, so Constant writes 4 for all four entries.
    EXPECT_NE(editorText().find("\r\nPI; 4 4 4 4;\r\n"), std::string::npos);
    runAs(QStringLiteral("pi constant"));
    expectRunOf(QStringLiteral("modelout.002"), "pi constant", "2");
    EXPECT_NE(readBytes(inProject(QStringLiteral("modelinp.002"))).find("PI; 4 4 4 4;"), std::string::npos);

    // Each run asked for the name, confirmed the command and showed the progress box; no message.
    QStringList asked;
    for (const Question& q : dialogs_->questions()) asked << q.describe();
    // Comparing the complete list also proves that no other box came up. Each run adds three
    // entries in this order: the name box, whose default carries the next number, then the
    // confirmation, then the progress box.
    EXPECT_EQ(asked, QStringList({
                         R"(input box "Model name" title "Model name" default "model001")",
                         QStringLiteral(R"(message "%1" title "Current directory=%2")")
                             .arg(confirmText("modelinp.001", "modelout.001", project_), project_),
                         R"(progress box "Varnholt is fitting model 1 (modelinp.001 to modelout.001) ...")",
                         R"(input box "Model name" title "Model name" default "model002")",
                         QStringLiteral(R"(message "%1" title "Current directory=%2")")
                             .arg(confirmText("modelinp.002", "modelout.002", project_), project_),
                         R"(progress box "Varnholt is fitting model 2 (modelinp.002 to modelout.002) ...")",
                     }));
    // Entry 1 is the confirmation of the first run, which has to offer a way out.
    EXPECT_EQ(dialogs_->questions().at(1).buttons, Buttons::OkCancel);

    const auto rows = gridRows();
    EXPECT_EQ(f.session().modelCounter(), 2);
    EXPECT_EQ(readBytes(inProject(QStringLiteral("varnholt.prj"))), projectText(rows));
    EXPECT_NE(rows[0][2], rows[1][2]) << "two different models, two AICs";

    // This destroys the window that f refers to, which is why the next line goes through form_.
    EXPECT_EQ(reopen(), rows);
    EXPECT_EQ(form_->session().modelCounter(), 2);
}

// The same road with data from a file instead of the simulation window. The blanks in the data
// folder and in the project name check that paths reach the program whole.
TEST_F(RunRoadTest, OpenDataConvertRunTwiceAndReopen) {
    // Field data outside the project, in a folder whose name holds a blank.
    const QString data = QDir(folder(QStringLiteral("field data"))).filePath(QStringLiteral("histories.txt"));
    writeSimulatedData(data, 5);
    MainWindow& f = startInProject(QStringLiteral("field project"));

    dialogs_->answerOpenFile(data);
    f.openCaptureHistoryAction->trigger();
    auto* summary = shownWindow<DataSummaryWindow>("Form_smrz");
    ASSERT_NE(summary, nullptr);
    EXPECT_EQ(summary->windowTitle(), data);
    EXPECT_EQ(summary->yearCountBox->text(), "1");  // years separated by blanks: the user corrects it
    summary->yearCountBox->setText(QStringLiteral("5"));
    QTest::mouseClick(summary->summarizeButton, Qt::LeftButton);
    ASSERT_NE(shownWindow("Form_edit"), nullptr);

    runAs(QStringLiteral("m1"));
    expectRunOf(QStringLiteral("modelout.001"), "m1", "1");

    // The second model from the input file, through the file command.
    dialogs_->answerOpenFile(inProject(QStringLiteral("modelinp.001")));
    f.openInputFileAction->trigger();
    auto* editor = shownWindow<InputEditorWindow>("Form_edit");
    ASSERT_NE(editor, nullptr);
    // A file opened through the dialog is titled with its full path, even when it is one of the
    // project's own model inputs.
    EXPECT_EQ(editor->windowTitle(), inProject(QStringLiteral("modelinp.001")));
    caretIntoRow(editor, QStringLiteral("PI"));
    editor->constantAction->trigger();
    runAs(QStringLiteral("m2"));
    // The text came from modelinp.001, but the run takes the next free number and so leaves the
    // first model's files alone.
    expectRunOf(QStringLiteral("modelout.002"), "m2", "2");
    EXPECT_TRUE(dialogs_->messages().filter(QStringLiteral("Current directory")).isEmpty());

    const auto rows = gridRows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(reopen(), rows);
}

TEST_F(RunRoadTest, ExampleProjectHoldsWhatTheRunCommandMakes) {
    // The shipped example, copied to a working folder.
    const QDir examples(QStringLiteral(KV_TEST_DATA_DIR "/../../examples"));
    ASSERT_TRUE(examples.exists(QStringLiteral("varnholt.prj")));
    project_ = folder(QStringLiteral("example"));
    // Working on a copy keeps the run below from writing into the shipped folder.
    for (const QString& f : examples.entryList(QDir::Files))
        ASSERT_TRUE(QFile::copy(examples.filePath(f), QDir(project_).filePath(f)));
    MainWindow& f = start();
    openThroughPanel(project_);
    const auto rows = gridRows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], expectedRow(inProject(QStringLiteral("modelout.001")), "PI(t)", "1"));
    EXPECT_EQ(rows[1], expectedRow(inProject(QStringLiteral("modelout.002")), "PI(.)", "2"));

    // Running model 1's input again gives model 1's figures.
    f.resultsGrid->setRow(1);
    f.editInputAction->trigger();
    runAs(QStringLiteral("PI(t)"));
    ASSERT_EQ(gridRows().size(), 3u);
    std::vector<std::string> again = gridRows()[2];
    // The last column is the model number, 3 for the repeated run. Setting it to 1 leaves the name
    // and the figures to be compared.
    again.back() = "1";
    EXPECT_EQ(again, rows[0]);
    // The loaded text already carries the name PI(t) in both places. Writing the same name again
    // must change no byte, so a repeated name marker or an added line end would show here.
    EXPECT_EQ(readBytes(inProject(QStringLiteral("modelinp.003"))), readBytes(examples.filePath(QStringLiteral("modelinp.001"))));
}

// These tests begin with a text already in the editor and look at what one press of Run leaves
// behind: rows, model counter, files, messages and the editor itself.
class RunCommandTest : public DataWindowsTest {
protected:
    // Shows the editor with a text, as if the user had typed it.
    InputEditorWindow* editorWith(const QString& crlfText) {
        InputEditorWindow* editor = form_->inputEditor();
        editor->setText(crlfText);
        editor->show();
        return editor;
    }
};

// The text is checked before the name is asked for, so a refusal leaves no trace: the counter
// stays at 0, no input file appears and the project file is still empty.
TEST_F(RunCommandTest, TextWithoutNameOrProcStopIsRefusedBeforeANumberIsTaken) {
    struct Case {
        const char* text;
        const char* message;
    };
    // In the last text the only NAME= stands behind PROC STOP and inside a comment; it is reported
    // for its position and not as missing.
    const Case cases[] = {
        {"PROC ESTIMATE NOVAR\r\nPROC STOP;",
         "The input text holds no NAME= in its PROC ESTIMATE statement (outside comments and the title), so the "
         "model name cannot be written into it. Nothing was run."},
        {"PROC ESTIMATE NOVAR NAME=MOD1;\r\ninitial; .5;",
         "The input text holds no PROC STOP (outside comments and the title), so the name marker cannot be "
         "written after it. Nothing was run."},
        {"PROC STOP;\r\n/* PROC ESTIMATE NAME=x; */",
         "The input text holds its \" NAME=\" after \"PROC STOP\", where the Engine does not read it. Nothing "
         "was run."},
    };
    MainWindow& f = startInProject();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        dialogs_->clearRecord();
        InputEditorWindow* editor = editorWith(QString::fromUtf8(c.text));
        editor->runAction->trigger();
        EXPECT_EQ(dialogs_->messages(), QStringList({QString::fromUtf8(c.message)}));
        // The one recorded question is the refusal itself; a name box would have made it two.
        EXPECT_EQ(dialogs_->questions().size(), 1u) << "no name asked, nothing run";
        EXPECT_EQ(f.session().modelCounter(), 0);
        EXPECT_EQ(shownWindow<InputEditorWindow>("Form_edit"), editor) << "the text stays in the editor";
        EXPECT_EQ(editor->text(), QString::fromUtf8(c.text));
        // "<missing>" is what readBytes() gives for a file that does not exist. The project file
        // below gives an empty string instead, as it exists without content.
        EXPECT_EQ(readBytes(inProject(QStringLiteral("modelinp.001"))), "<missing>");
        EXPECT_EQ(readBytes(inProject(QStringLiteral("varnholt.prj"))), "");
    }
}

TEST_F(RunCommandTest, NameWithAControlCharacterIsAskedForAgain) {
    startInProject();
    editorWith(convertedText(project_));
    // Answers are queued in the order in which the boxes will ask: the name with the TAB, the
    // corrected name, then OK for the confirmation.
    dialogs_->answerInput(QStringLiteral("phi\tp")).answerInput(QStringLiteral("phi p")).answer(Answer::Ok);
    shownWindow<InputEditorWindow>("Form_edit")->runAction->trigger();

    const auto& q = dialogs_->questions();
    ASSERT_GE(q.size(), 3u);
    EXPECT_TRUE(q[1].text.startsWith("The model name holds a TAB.")) << q[1].text.toStdString();
    EXPECT_EQ(q[2].kind, Question::Kind::Input);
    // The second name box offers the first answer with its TAB turned into a blank, so the user
    // need not type the name again.
    EXPECT_EQ(q[2].defaultText, "phi p");
    ASSERT_EQ(gridRows().size(), 1u);
    EXPECT_EQ(gridRows()[0], expectedRow(inProject(QStringLiteral("modelout.001")), "phi p", "1"));
    const std::string input = readBytes(inProject(QStringLiteral("modelinp.001")));
    EXPECT_NE(input.find("NAME=phi p;"), std::string::npos);
    EXPECT_EQ(input.find('\t'), std::string::npos);
}

TEST_F(RunCommandTest, StaleListingsAreSkippedAndNeverRead) {
    MainWindow& f = startInProject(QStringLiteral("project"), threeModels());  // models 1 to 3
    // The figures are easy to recognise: if the old listing were read by mistake, the new row
    // would show -1.0000 as its log-likelihood.
    const std::string stale = crlf(listingLines("old", "-1.0", "4.0", "1", "2.0", "1", "3.0"));
    writeBytes(inProject(QStringLiteral("modelout.004")), stale);
    writeBytes(inProject(QStringLiteral("modelout.005")), stale);

    editorWith(convertedText(project_));
    dialogs_->answerInput(QStringLiteral("fresh")).answer(Answer::Ok);
    shownWindow<InputEditorWindow>("Form_edit")->runAction->trigger();

    ASSERT_FALSE(dialogs_->questions().empty());
    // The project holds models 1 to 3, and listings 004 and 005 already exist, so 6 is the first
    // number without a listing.
    EXPECT_EQ(dialogs_->questions().front().defaultText, "model006");
    EXPECT_EQ(readBytes(inProject(QStringLiteral("modelout.004"))), stale);
    EXPECT_EQ(readBytes(inProject(QStringLiteral("modelout.005"))), stale);
    ASSERT_EQ(gridRows().size(), 4u);
    EXPECT_EQ(gridRows().back(), expectedRow(inProject(QStringLiteral("modelout.006")), "fresh", "6"));
    EXPECT_NE(gridRows().back()[1], "-1.0000");
    // The counter jumps from 3 to 6, so the numbers passed over are not offered later.
    EXPECT_EQ(f.session().modelCounter(), 6);
}

TEST_F(RunCommandTest, RunWithoutListingSaysWhy) {
    MainWindow& f = startInProject();
    // Well formed for the Run command, rejected by the Engine.
    editorWith(QStringLiteral("proc model addcell strata=2 nyrs=0 npar=5;\r\nPROC ESTIMATE NAME=MOD1;\r\nPROC STOP;"));
    dialogs_->answerInput(QStringLiteral("bad")).answer(Answer::Ok);
    shownWindow<InputEditorWindow>("Form_edit")->runAction->trigger();

    // What the Engine says about the same input, started the same way.
    QProcess engine;
    // The input line names its files without a folder, so the Engine finds them only when started
    // inside the project.
    engine.setWorkingDirectory(project_);
    engine.start(QDir(kEngineDir).filePath(QStringLiteral("Varnholt")), {});
    ASSERT_TRUE(engine.waitForStarted());
    engine.write("i=modelinp.001 l=modelout.001\n");
    // Closing the channel tells the Engine that no more input follows; without that, a program
    // reading to the end of its input would keep waiting.
    engine.closeWriteChannel();
    ASSERT_TRUE(engine.waitForFinished());
    const QString errors = QString::fromLocal8Bit(engine.readAllStandardError()).trimmed();
    ASSERT_FALSE(errors.isEmpty());

    const QStringList messages = dialogs_->messages();
    ASSERT_EQ(messages.size(), 2);
    // Exit status and error text are taken from the direct start above, so the expected message
    // follows the Engine's own wording.
    EXPECT_EQ(messages[1], QStringLiteral("Varnholt ended with exit status %1 and wrote no listing modelout.001.\n\n%2")
                               .arg(engine.exitCode())
                               .arg(errors));
    EXPECT_EQ(engine.exitCode(), 2);
    EXPECT_TRUE(gridRows().empty());
    // Unlike a cancelled run, a failed one keeps its number and its input file, and the editor
    // closes, though no row is added.
    EXPECT_EQ(f.session().modelCounter(), 1) << "the number is used";
    EXPECT_EQ(shownWindow("Form_edit"), nullptr);
    EXPECT_NE(readBytes(inProject(QStringLiteral("modelinp.001"))).find("NAME=bad;"), std::string::npos);
}

TEST_F(RunCommandTest, EngineThatCannotBeStartedIsReported) {
    // A program directory without the Engine.
    kv::gui::setRegisteredProgramPath(QDir(programDir_).filePath(QStringLiteral("kelvandrost")));
    startInProject();
    editorWith(convertedText(project_));
    dialogs_->answerInput(QStringLiteral("m")).answer(Answer::Ok);
    shownWindow<InputEditorWindow>("Form_edit")->runAction->trigger();

    // The registered path names a program file, and the Engine is looked for in the same directory
    // as that file.
    const QString program = QDir(programDir_).filePath(QStringLiteral("Varnholt"));
    QProcess probe;
    // The same failing start is made here to obtain Qt's error text for this platform instead of
    // fixing it in the test. The result of waitForStarted() is not needed, as the start is
    // expected to fail.
    probe.start(program, {});
    probe.waitForStarted();
    const QStringList messages = dialogs_->messages();
    ASSERT_EQ(messages.size(), 2);
    EXPECT_EQ(messages[0], confirmText("modelinp.001", "modelout.001", project_, programDir_));
    EXPECT_EQ(messages[1], QStringLiteral("Varnholt could not be started (%1): %2").arg(program, probe.errorString()));
    EXPECT_TRUE(gridRows().empty());
}

TEST_F(RunCommandTest, ProgramDirectoryWithABlankIsShownAndRunAsItIs) {
    const QString engineDir = folder(QStringLiteral("engine dir"));
    // A link is enough to reach the Engine under a path with a blank, without copying the program.
    ASSERT_TRUE(QFile::link(QDir(kEngineDir).filePath(QStringLiteral("Varnholt")),
                            QDir(engineDir).filePath(QStringLiteral("Varnholt"))));
    kv::gui::setRegisteredProgramPath(QDir(engineDir).filePath(QStringLiteral("kelvandrost")));
    startInProject();
    editorWith(convertedText(project_));
    runAs(QStringLiteral("m"));
    // The confirmation is the only message, so the start raised no error; the path appears in it
    // without added quotes.
    EXPECT_EQ(dialogs_->messages(),
              QStringList({confirmText("modelinp.001", "modelout.001", project_, engineDir)}));
    EXPECT_EQ(gridRows().size(), 1u) << "the Engine ran from the folder with the blank";
}

TEST_F(RunCommandTest, InputFileThatCannotBeWrittenRunsNothingAndKeepsTheText) {
    MainWindow& f = startInProject();
    // Only an existing listing makes a number count as taken. The folder named modelinp.001
    // therefore does not push the run on to number 2, and replacing it with a file fails.
    QDir(project_).mkdir(QStringLiteral("modelinp.001"));  // a folder where the input file would go
    editorWith(convertedText(project_));
    dialogs_->answerInput(QStringLiteral("m")).answer(Answer::Ok);
    shownWindow<InputEditorWindow>("Form_edit")->runAction->trigger();

    const QStringList messages = dialogs_->messages();
    ASSERT_EQ(messages.size(), 2);
    EXPECT_EQ(messages[1], "The input file was not written, so nothing was run: modelinp.001: cannot replace the file: "
                           "Is a directory");
    EXPECT_EQ(f.session().modelCounter(), 0) << "the number is given back";
    ASSERT_NE(shownWindow("Form_edit"), nullptr);
    // The text stays in the editor with the new name already written into it, unlike after a
    // cancelled run, which restores the text as it was.
    EXPECT_NE(editorText().find("NAME=m;"), std::string::npos);
    EXPECT_FALSE(QFileInfo::exists(inProject(QStringLiteral("modelout.001"))));
    EXPECT_TRUE(gridRows().empty());
}

TEST_F(RunCommandTest, OtherWindowsAreDisabledOnlyWhileTheEngineRuns) {
    MainWindow& f = startInProject();
    f.simulationInputAction->trigger();
    InputEditorWindow* editor = editorWith(convertedText(project_));
    dialogs_->answerInput(QStringLiteral("m")).answer(Answer::Ok);
    std::vector<std::vector<bool>> enabled;  // main window, simulation window, editor
    {
        // The callback notes the state of the three windows whenever a watched box comes up. It
        // holds references to local variables, so the block ends the wrapper before they go.
        PeekingDialogs peek(*dialogs_, [&] {
            enabled.push_back({f.isEnabled(), shownWindow("Form_sim")->isEnabled(), editor->isEnabled()});
        });
        editor->runAction->trigger();
    }
    // At the confirmation box, then at the progress box.
    EXPECT_EQ(enabled, (std::vector<std::vector<bool>>{{true, true, true}, {false, false, true}}));
    EXPECT_TRUE(f.isEnabled());
    EXPECT_TRUE(shownWindow("Form_sim")->isEnabled());
    EXPECT_EQ(gridRows().size(), 1u);
}

// The answer "model000" skips the model: the number is spent and the editor closes, but there is
// neither a confirmation nor a run.
TEST_F(RunCommandTest, SkipAnswerUsesUpTheNumberAndWritesNoRow) {
    MainWindow& f = startInProject();
    const QString text = convertedText(project_);
    editorWith(text);
    dialogs_->answerInput(QStringLiteral("model000"));
    shownWindow<InputEditorWindow>("Form_edit")->runAction->trigger();

    EXPECT_TRUE(gridRows().empty());
    EXPECT_EQ(f.session().modelCounter(), 1);
    // The session names the listing of the skipped number even though no such file is written.
    EXPECT_EQ(f.session().modelListingFile, "modelout.001");
    EXPECT_FALSE(QFileInfo::exists(inProject(QStringLiteral("modelinp.001"))));
    EXPECT_EQ(shownWindow("Form_edit"), nullptr);
    EXPECT_EQ(readBytes(inProject(QStringLiteral("varnholt.prj"))), "") << "saved, with no rows";

    // The next run offers the next number.
    editorWith(text);
    dialogs_->answerInput(QStringLiteral("model000"));
    shownWindow<InputEditorWindow>("Form_edit")->runAction->trigger();
    // The last question is the name box itself, as nothing else is asked after a skip. Its default
    // shows that number 1 was not given back.
    EXPECT_EQ(dialogs_->questions().back().defaultText, "model002");
}

TEST_F(RunCommandTest, CancelKeepsTheUsersTextInTheEditorAndGivesTheNumberBack) {
    // Cancel in the name box cancels too: it used to run a model with an empty name.
    enum class Way { CancelName, CancelConfirmation, CancelProgress };
    // The run is stopped at each of its three boxes in turn, every time in a project of its own,
    // and the checks after it are the same for all three.
    for (Way way : {Way::CancelName, Way::CancelConfirmation, Way::CancelProgress}) {
        SCOPED_TRACE(static_cast<int>(way));
        MainWindow& f = startInProject(QStringLiteral("p%1").arg(static_cast<int>(way)), threeModels());
        dialogs_->clearRecord();
        // The user's own edit: a comment before PROC STOP.
        const QString text = convertedText(project_).replace(QStringLiteral("PROC STOP;"),
                                                             QStringLiteral("/* tried by hand */\r\nPROC STOP;"));
        InputEditorWindow* editor = editorWith(text);
        // Title and input file are set as if the text had been loaded from modelinp.002, so that
        // the checks below can tell whether a cancelled run puts both back.
        editor->setWindowTitle(QStringLiteral("Edit 'modelinp.002'"));
        f.session().modelInputFile = "modelinp.002";
        // A null string stands for Cancel in the name box.
        dialogs_->answerInput(way == Way::CancelName ? QString() : QStringLiteral("m"));
        if (way == Way::CancelConfirmation) dialogs_->answer(Answer::Cancel);
        if (way == Way::CancelProgress) dialogs_->answer(Answer::Ok).cancelProcess();
        editor->runAction->trigger();

        // No answer may be left over, which shows that the run got as far as the box meant to stop
        // it.
        EXPECT_EQ(dialogs_->pendingAnswers(), 0);
        EXPECT_EQ(dialogs_->messages().size(), way == Way::CancelName ? 0 : 1) << "at most the confirmation";
        EXPECT_EQ(gridRows(), threeModels());
        EXPECT_EQ(f.session().modelCounter(), 3) << "the number is given back";
        EXPECT_EQ(f.session().modelInputFile, "modelinp.002");
        EXPECT_EQ(f.session().modelListingFile, "");
        // This covers the cancel at the progress box too, so nothing of number 4 may remain on
        // disk. A listing left behind would make the next run skip the number.
        EXPECT_FALSE(QFileInfo::exists(inProject(QStringLiteral("modelinp.004"))));
        EXPECT_FALSE(QFileInfo::exists(inProject(QStringLiteral("modelout.004"))));
        ASSERT_EQ(shownWindow<InputEditorWindow>("Form_edit"), editor) << "the editor stays open";
        // The text must be the user's own again, without the model name or the marker that a run
        // writes into it.
        EXPECT_EQ(editor->text(), text);
        EXPECT_EQ(editor->windowTitle(), "Edit 'modelinp.002'");
        EXPECT_EQ(readBytes(inProject(QStringLiteral("varnholt.prj"))), projectText(threeModels()));

        // Run again: the same number, and the user's edit goes into the model.
        runAs(QStringLiteral("m"));
        // The completed run asked three things, the name, the confirmation and the progress box,
        // so its name box is third from the end.
        EXPECT_EQ(dialogs_->questions()[dialogs_->questions().size() - 3].defaultText, "model004");
        ASSERT_EQ(gridRows().size(), 4u);
        EXPECT_EQ(gridRows().back().back(), "4");
        // The new model is the selected one, so Edit > Varnholt input file opens its input.
        ASSERT_TRUE(f.selectedModel());
        EXPECT_EQ(f.selectedModel()->inputFile, "modelinp.004");
        EXPECT_NE(readBytes(inProject(QStringLiteral("modelinp.004"))).find("/* tried by hand */"), std::string::npos);
        // Closes this program before the next pass starts one on another project; f is not valid
        // after this.
        form_.reset();
    }
}

TEST_F(RunCommandTest, InputFileRunAgainKeepsItsBytes) {
    // An older project's input file in Latin-1, and a UTF-8 one, each with a no-break space.
    struct Case {
        const char* what;
        std::string title;
        std::string nameBytes;  // the name "Modèle" as the file's encoding writes it
    };
    // The è of the name is the byte E8 in Latin-1 and the bytes C3 A8 in UTF-8. The no-break space
    // in each title checks that this character survives the way through the editor.
    const Case cases[] = {
        {"Latin-1", "proc title '\xC9tude\xA0" "du fjord';", "Mod\xE8le"},
        {"UTF-8", "proc title '\xC3\x89tude\xC2\xA0" "du fjord';", "Mod\xC3\xA8le"},
    };
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MainWindow& f = startInProject(QStringLiteral("p%1").arg(i++));
        std::string original = convertedText(project_).toStdString();
        // Only the first line, up to its CRLF, is exchanged for the title, so the rest stays a
        // model that the Engine can fit.
        original.replace(0, original.find("\r\n"), c.title);
        writeBytes(inProject(QStringLiteral("old.mis")), original);
        dialogs_->answerOpenFile(inProject(QStringLiteral("old.mis")));
        f.openInputFileAction->trigger();
        // The same name is typed in both passes; the encoding of the opened file decides which
        // bytes are written for it.
        runAs(QString::fromUtf8("Mod\xC3\xA8le"));

        // The expected file is built from the original bytes without passing through the editor,
        // so any change made by decoding and encoding again would show.
        auto prepared = kv::prepareRunText(original, c.nameBytes);
        ASSERT_TRUE(prepared.ok());
        EXPECT_EQ(readBytes(inProject(QStringLiteral("modelinp.001"))), kv::runInputFileText(*prepared));
        ASSERT_EQ(gridRows().size(), 1u);
        EXPECT_EQ(gridRows()[0][0], c.nameBytes) << "the table holds the name as the files do";
        // The listing is written by the Engine, so this shows that the name also came through the
        // run with its bytes unchanged.
        EXPECT_NE(readBytes(inProject(QStringLiteral("modelout.001"))).find(c.nameBytes), std::string::npos);
        form_.reset();
    }
}

}  // namespace
}  // namespace kvtest
