// The data summary window: opening a capture-history file, and the conversion button with its
// messages (no data file, a bad year count, an unreadable file, calves two years in a row) and
// its question before a model's input file is replaced.
#include <fstream>
#include <functional>
#include <iterator>

#include <QSignalSpy>

#include "DataWindowsFixture.h"
#include "summary/input_writer.h"
#include "summary/capture_history.h"

namespace kvtest {
namespace {

using kv::gui::Buttons;
using kv::gui::Icon;

// The preview's first line, 60 characters in groups of ten, under which character positions can be
// read off. Expected previews start with it, even for an empty data file.
const std::string kRuler = "123456789 123456789 123456789 123456789 123456789 123456789 ";

// The five records of the worked example (stride 2, three years) and the file they convert to.
const std::string kExampleData = crlf({"CC0N00", "CN00C0", "0NCC00", "000000", "NN00NN"});
// Read in binary mode so that the CR LF line ends stay as they are for byte comparisons. If the
// file cannot be opened the string is empty, and the tests that compare against it fail.
const std::string kExampleInput = [] {
    std::ifstream in(std::string(KV_TEST_DATA_DIR) + "/caphist/example5.inp", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}();

class SummaryWindowTest : public DataWindowsTest {
protected:
    // Opens a data file through "open Cap-his data file" and gives the shown window.
    DataSummaryWindow* openData(const QString& file) {
        // The answer has to be queued before the action is triggered, because the action asks for
        // the file while it runs.
        dialogs_->answerOpenFile(file);
        form_->openCaptureHistoryAction->trigger();
        return shownWindow<DataSummaryWindow>("Form_smrz");
    }

    // Called again with the same name it replaces the file, so a test that loops over cases reuses
    // one path unless it changes the folder or the name.
    QString dataFile(const std::string& bytes, const QString& name = QStringLiteral("data.txt")) {
        const QString p = path(name);
        writeBytes(p, bytes);
        return p;
    }
};

TEST_F(SummaryWindowTest, OpenShowsTheFirstLinesEstimatesTheYearsAndFindsWeights) {
    struct Case {
        std::vector<std::string> lines;
        const char* years;
        bool weights;
    };
    std::vector<std::string> many;
    for (int i = 0; i < 25; ++i) many.push_back(i == 20 ? "CN 00 C0 0N 2.5" : "CN 00 C0 0N");
    // The estimates agree with two letters a year up to the first blank: the eight letters of
    // CN000CN0 give 4, while "CN 00 C0 0N" has a blank after two letters and gives 1. An empty
    // file gives -1, which is shown as it is and not corrected.
    const Case cases[] = {
        {{"CN000CN0 1.5", "CN00C0N0 2"}, "4", true},
        {many, "1", false},  // only the first 19 lines are shown and looked at
        {{}, "-1", false},
    };
    MainWindow& f = startInProject();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.years);
        // The record must be emptied in each pass, or the count of one question below would
        // include the questions of earlier cases.
        dialogs_->clearRecord();
        const QString file = dataFile(crlf(c.lines));
        DataSummaryWindow* w = openData(file);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->windowTitle(), file);
        std::vector<std::string> shown{kRuler};
        // The ruler comes on top of the 19 lines, so a long file shows 20 lines in all.
        for (std::size_t i = 0; i < c.lines.size() && i < 19; ++i) shown.push_back(c.lines[i]);
        EXPECT_EQ(w->previewText().toStdString(), crlf(shown));
        EXPECT_EQ(w->yearCountBox->text(), QLatin1String(c.years));
        EXPECT_EQ(w->weightsCheck->isChecked(), c.weights);
        EXPECT_EQ(f.session().dataFile, file.toStdString());
        ASSERT_EQ(dialogs_->questions().size(), 1u);
        EXPECT_EQ(dialogs_->questions()[0].directory, project_);
        w->weightsCheck->setChecked(false);
        QTest::mouseClick(w->closeButton, Qt::LeftButton);
        EXPECT_EQ(shownWindow("Form_smrz"), nullptr);
    }
}

TEST_F(SummaryWindowTest, OpenCancelledOrUnreadableShowsNoWindow) {
    MainWindow& f = startInProject();
    // A count other than 0, so that the reset made by the open command is visible even when the
    // dialog is cancelled.
    f.session().yearCount = 5;
    // A null name stands for a cancelled dialog. The session then goes back to the pattern "*.*"
    // and no message appears.
    dialogs_->answerOpenFile(QString());
    f.openCaptureHistoryAction->trigger();
    EXPECT_EQ(f.session().dataFile, "*.*");
    EXPECT_EQ(f.session().yearCount, 0);
    EXPECT_EQ(shownWindow("Form_smrz"), nullptr);
    EXPECT_TRUE(dialogs_->messages().isEmpty());

    const QString data = dataFile(kExampleData);
    ASSERT_NE(openData(data), nullptr);
    // Hidden first, so that finding no window after the failed open shows that the open did not
    // bring it back.
    form_->dataSummary()->hide();
    const QString missing = path(QStringLiteral("gone.txt"));
    dialogs_->clearRecord();
    // The returned pointer is not needed; the checks below look at the messages, the window and
    // the session.
    openData(missing);
    EXPECT_EQ(dialogs_->messages(),
              QStringList({QStringLiteral("Can't read the data file: %1: cannot open the file: No such file or directory")
                               .arg(missing)}));
    EXPECT_EQ(shownWindow("Form_smrz"), nullptr);
    EXPECT_EQ(f.session().dataFile, data.toStdString()) << "the file read last stays the data file";
    EXPECT_EQ(f.session().yearCount, -0.5);  // its estimate: its lines hold no blank
}

TEST_F(SummaryWindowTest, ConversionWritesTheInputFileAndHandsTheTextToTheEditor) {
    MainWindow& f = startInProject();
    DataSummaryWindow* w = openData(dataFile(kExampleData));
    ASSERT_NE(w, nullptr);
    // Has to be set by hand: the example's lines hold no blank, so the estimate is -0.5, which is
    // no whole number of years and would be refused.
    w->yearCountBox->setText(QStringLiteral("3"));
    QTest::mouseClick(w->summarizeButton, Qt::LeftButton);

    const std::string file = readBytes(inProject(QStringLiteral("modelinp.001")));
    EXPECT_EQ(file, kExampleInput);
    // The editor's text lacks the file's last CR LF, so it is added before comparing.
    EXPECT_EQ(editorText() + "\r\n", file);
    EXPECT_EQ(shownWindow<InputEditorWindow>("Form_edit")->windowTitle(), "Edit window");
    EXPECT_EQ(shownWindow("Form_smrz"), nullptr);
    // The session keeps the plain file name, not the full path; the file itself lies in the
    // project folder.
    EXPECT_EQ(f.session().modelInputFile, "modelinp.001");
    EXPECT_EQ(f.session().yearCount, 3);
    EXPECT_TRUE(dialogs_->messages().isEmpty());

    // The window starts afresh on its next use.
    DataSummaryWindow* again = f.dataSummary();
    EXPECT_NE(again, w);
    EXPECT_EQ(again->yearCountBox->text(), "5");
    EXPECT_TRUE(again->previewText().isEmpty());
}

// The window needs only the session: a plain data file name is read in the project folder, not
// in the process's current directory, the input is written there, and the converted text goes
// out through `converted`.
TEST_F(SummaryWindowTest, WorksFromTheSessionAloneInTheProjectFolder) {
    const QString project = folder(QStringLiteral("alone"));
    // Two files share the name data.txt. Reading the wrong one could not give the example's input,
    // so the result shows which folder a plain name is resolved against.
    writeBytes(QDir(project).filePath(QStringLiteral("data.txt")), kExampleData);
    writeBytes(path(QStringLiteral("data.txt")), "not capture histories\r\n");  // the current directory's
    kv::Session session;
    session.enterProject(project.toStdString(), 0);
    session.dataFile = "data.txt";
    // Built directly on a session, with no main window to pass the text on to the editor; the
    // signal is the only way to get at it.
    DataSummaryWindow w(session);
    w.yearCountBox->setText(QStringLiteral("3"));
    // The spy has to be attached before the click, as it records only signals sent after that.
    QSignalSpy converted(&w, &DataSummaryWindow::converted);
    w.summarizeButton->click();

    ASSERT_EQ(converted.count(), 1);
    // The signal carries the editor's form of the text; engineInputFileBytes turns it into the
    // bytes written to the file.
    EXPECT_EQ(kv::engineInputFileBytes(converted[0][0].toString().toStdString()), kExampleInput);
    EXPECT_EQ(readBytes(QDir(project).filePath(QStringLiteral("modelinp.001"))), kExampleInput);
    // "<missing>" is what readBytes gives for a file that does not exist, so nothing was written
    // to the current directory.
    EXPECT_EQ(readBytes(path(QStringLiteral("modelinp.001"))), "<missing>");
    EXPECT_EQ(session.modelInputFile, "modelinp.001");
    EXPECT_TRUE(dialogs_->messages().isEmpty());
}

TEST_F(SummaryWindowTest, BadInputGivesAMessageAndLeavesEverythingAsItWas) {
    struct Case {
        const char* name;
        const char* years;
        // Shows that the conversion reads the file again and does not rely on what the window
        // loaded when it was opened.
        bool removeData;    // the data file goes away after it was opened
        bool noData;        // the window was made without data and no data file is named
        QString message;
    };
    // The same path that dataFile() writes by default, so the removal below and the "unreadable"
    // message both refer to the opened file.
    const QString data = path(QStringLiteral("data.txt"));
    const Case cases[] = {
        {"no data file", "3", false, true,
         QStringLiteral("There is no data file to convert. Open one with \"open Cap-his data file\" or simulate data first.")},
        {"fraction", "4.5", false, false,
         QStringLiteral("Can't convert: the number of years must be a whole number of 0 or more, not 4.5.")},
        {"negative", "-1", false, false,
         QStringLiteral("Can't convert: the number of years must be a whole number of 0 or more, not -1.")},
        {"not a number", "abc", false, false,
         QStringLiteral("Can't convert: the number of years: \"abc\" is not a number.")},
        {"number and more", "3x", false, false,
         QStringLiteral("Can't convert: the number of years: \"3x\" is not a number.")},
        {"unreadable", "3", true, false,
         QStringLiteral("Can't convert: %1: cannot open the file: No such file or directory").arg(data)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a project folder of its own, named after the case, so an input file
        // written by one cannot hide a failure in the next.
        MainWindow& f = startInProject(QString::fromUtf8(c.name));
        DataSummaryWindow* w = nullptr;
        if (c.noData) {
            // Takes the window straight from the main window instead of the open command, so that
            // no data file has been named.
            w = f.dataSummary();
            w->show();
        } else {
            w = openData(dataFile(kExampleData));
        }
        ASSERT_NE(w, nullptr);
        if (c.removeData) QFile::remove(data);
        w->yearCountBox->setText(QString::fromUtf8(c.years));
        const QString before = w->previewText();
        dialogs_->clearRecord();
        QTest::mouseClick(w->summarizeButton, Qt::LeftButton);
        EXPECT_EQ(dialogs_->messages(), QStringList({c.message}));
        EXPECT_EQ(readBytes(inProject(QStringLiteral("modelinp.001"))), "<missing>");
        // The window stays open with the rejected text still in its box, ready to be corrected.
        EXPECT_EQ(shownWindow<DataSummaryWindow>("Form_smrz"), w);
        EXPECT_EQ(w->previewText(), before);
        EXPECT_EQ(w->yearCountBox->text(), QString::fromUtf8(c.years));
        EXPECT_EQ(shownWindow("Form_edit"), nullptr);
        EXPECT_EQ(f.session().modelInputFile, "");
    }
}

TEST_F(SummaryWindowTest, CalfTwoYearsInARowOneMessagePerRecordThenOptionallyOneList) {
    // Records 2, 3, 5, 6 and 8 have a calf in successive years; record 3 twice.
    const std::string data =
        crlf({"CN0000", "CCCC00", "CCCCCC", "CC00CC", "0CNC00", "NCC000", "000000", "00CNCN"});
    // Each record is listed with its number, counted from 1. CC00CC is absent because its calves
    // are in years 1 and 3, with a year between them; 0CNC00 counts, since one sighting with a
    // calf in each of years 1 and 2 is enough. CCCCCC has two such pairs but appears once.
    const std::vector<std::string> offending = {"2)CCCC00", "3)CCCCCC", "5)0CNC00", "6)NCC000", "8)00CNCN"};
    const QString calf = QStringLiteral("error: female w/ calf 2 years in a row!");
    const QString offer = QStringLiteral(
        "More records have a female with a calf 2 years in a row. Show them as one list at the end instead of one "
        "message each?");
    for (Answer answer : {Answer::Yes, Answer::No}) {
        SCOPED_TRACE(answer == Answer::Yes ? "list" : "one by one");
        startInProject(answer == Answer::Yes ? QStringLiteral("list") : QStringLiteral("each"));
        DataSummaryWindow* w = openData(dataFile(data));
        ASSERT_NE(w, nullptr);
        w->yearCountBox->setText(QStringLiteral("3"));
        dialogs_->clearRecord();
        dialogs_->answer(answer);
        std::vector<std::string> shownDuringMessages;
        {
            // Notes the preview at each message, while the conversion is still under way;
            // afterwards the window is closed and its text at those moments could not be checked.
            // The block ends the peeking before the checks start.
            PeekingDialogs peek(*dialogs_, [&] { shownDuringMessages.push_back(w->previewText().toStdString()); });
            QTest::mouseClick(w->summarizeButton, Qt::LeftButton);
        }
        // The first three records get a message each, and the offer comes only after the third,
        // when records 6 and 8 are still to be reported.
        QStringList expected{calf, calf, calf, offer};
        // The offer is made while record 3 is still shown, so that entry occurs twice.
        std::vector<std::string> expectedShown{offending[0], offending[1], offending[2], offending[2]};
        if (answer == Answer::Yes) {
            // With Yes, the two remaining records share one message at the end and the preview
            // stays at record 3. With No, each gets its own message with its record in the
            // preview, which makes six messages in all against five.
            expected << calf + QStringLiteral("\n\n6)NCC000\n8)00CNCN");
            expectedShown.push_back(offending[2]);
        } else {
            expected << calf << calf;
            expectedShown.push_back(offending[3]);
            expectedShown.push_back(offending[4]);
        }
        EXPECT_EQ(dialogs_->messages(), expected);
        // Messages and questions are recorded in one sequence, so index 3 is the offer after the
        // three messages.
        EXPECT_EQ(dialogs_->questions().at(3).buttons, Buttons::YesNo);
        EXPECT_EQ(shownDuringMessages, expectedShown);
        // The data are converted all the same.
        EXPECT_NE(readBytes(inProject(QStringLiteral("modelinp.001"))).find("nyrs=3"), std::string::npos);
        EXPECT_NE(shownWindow("Form_edit"), nullptr);
    }
}

TEST_F(SummaryWindowTest, AsksBeforeReplacingTheInputFileOfAModelInTheTable) {
    // The model table holds one row, the model "first"; the question has to name it as the owner
    // of modelinp.001.
    const std::vector<std::vector<std::string>> rows = {
        {"first", "-1.0000", "4.0000", "  1", "2.0000", "   1", "3.0000", "1"}};
    const std::string old = "the input of model 1\r\n";
    for (Answer answer : {Answer::No, Answer::Yes}) {
        SCOPED_TRACE(answer == Answer::Yes ? "Yes" : "No");
        MainWindow& f = startInProject(answer == Answer::Yes ? QStringLiteral("yes") : QStringLiteral("no"), rows);
        // The file has to exist with known contents, so that the end of the test can tell a kept
        // file from a replaced one.
        writeBytes(inProject(QStringLiteral("modelinp.001")), old);
        DataSummaryWindow* w = openData(dataFile(kExampleData));
        ASSERT_NE(w, nullptr);
        w->yearCountBox->setText(QStringLiteral("3"));
        dialogs_->clearRecord();
        dialogs_->answer(answer);
        QTest::mouseClick(w->summarizeButton, Qt::LeftButton);

        EXPECT_EQ(dialogs_->messages(),
                  QStringList({QStringLiteral("modelinp.001 is the input file of model \"first\" (#1). Replace it with "
                                              "the converted data?\n\nNo keeps the file as it is; the converted text "
                                              "still goes to the editor.")}));
        EXPECT_EQ(dialogs_->questions().at(0).buttons, Buttons::YesNo);
        EXPECT_EQ(dialogs_->questions().at(0).defaultButton, Answer::No) << "Enter keeps the model's file";
        // Holds for both answers: No protects only the file, and the converted text still reaches
        // the editor.
        EXPECT_EQ(editorText() + "\r\n", kExampleInput);
        EXPECT_EQ(shownWindow("Form_smrz"), nullptr);
        EXPECT_EQ(readBytes(inProject(QStringLiteral("modelinp.001"))), answer == Answer::Yes ? kExampleInput : old);
        // After No the session names no input file, since modelinp.001 holds the model's old input
        // and not the text in the editor.
        EXPECT_EQ(f.session().modelInputFile, answer == Answer::Yes ? "modelinp.001" : "");
    }
}

// The command line's year count is the one shown and used: the open command's estimate (1 for
// histories with blanks between the years) does not replace it.
TEST_F(SummaryWindowTest, BatchStartOpensWithoutDialogAndConvertsWithThePresetYears) {
    // The folder and the data file are made before the start, and the project is opened later
    // through the panel. The names on the command line are plain ones and are found in that
    // folder.
    project_ = projectFolder(QStringLiteral("batch"), {});
    writeBytes(QDir(project_).filePath(QStringLiteral("field.txt")), crlf({"CN 00 0C 0N 1.5", "0C 00 CN 00 2"}));
    MainWindow& f = start(QStringLiteral("field.txt,out.inp,4"));
    // The window exists already after the start, with the weights box ticked, but is not shown
    // until the open command runs.
    EXPECT_TRUE(f.dataSummary()->weightsCheck->isChecked());
    EXPECT_EQ(shownWindow("Form_smrz"), nullptr);
    openThroughPanel(project_);

    f.openCaptureHistoryAction->trigger();  // no dialog in batch mode
    DataSummaryWindow* w = shownWindow<DataSummaryWindow>("Form_smrz");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(f.session().yearCount, 4);
    EXPECT_EQ(w->yearCountBox->text(), "4");
    QTest::mouseClick(w->summarizeButton, Qt::LeftButton);

    const std::string written = readBytes(inProject(QStringLiteral("out.inp")));
    // Both records show a calf in year 1 and next in year 3, so they fall into the same cohort and
    // the same cell. Their weights 1.5 and 2 add up to the 3.50 found in both places.
    EXPECT_NE(written.find("nyrs=4 npar=9;\r\nCOHORT=3.50:0.00 0.00 3.50 0.00 0.00 0.00 ;\r\n"), std::string::npos)
        << written;
    EXPECT_EQ(f.session().modelInputFile, "out.inp");
    EXPECT_EQ(f.session().yearCount, 4);
    EXPECT_TRUE(dialogs_->questions().empty());
}

TEST_F(SummaryWindowTest, BatchYearCountThatIsNotANumberEndsTheStartWithAMessage) {
    MainWindow& f = start(QStringLiteral("field.txt,out.inp,abc"));
    (void)f;
    // The count is checked at the start, before a project or data file is needed; this test
    // creates neither. The program ends with exit code 2 and the usage text.
    EXPECT_FALSE(loaded_);
    EXPECT_EQ(exits_, std::vector<int>({2}));
    EXPECT_EQ(dialogs_->messages(),
              QStringList({"usage: kelvandrost infile,outfile,nyrs\nnyrs: \"abc\" is not a number"}));
}

// The command line names the data file as the output file, here under another spelling: the
// conversion refuses and the data stay as they were.
TEST_F(SummaryWindowTest, BatchOutputFileThatIsTheDataFileIsRefused) {
    project_ = projectFolder(QStringLiteral("batch"), {});
    const QString data = QDir(project_).filePath(QStringLiteral("field.txt"));
    writeBytes(data, kExampleData);
    // "./field.txt" and "field.txt" differ as text but name one file, so comparing the names alone
    // would not notice that the output would overwrite the data.
    MainWindow& f = start(QStringLiteral("field.txt,./field.txt,3"));
    openThroughPanel(project_);
    f.openCaptureHistoryAction->trigger();
    DataSummaryWindow* w = shownWindow<DataSummaryWindow>("Form_smrz");
    ASSERT_NE(w, nullptr);
    QTest::mouseClick(w->summarizeButton, Qt::LeftButton);

    EXPECT_EQ(dialogs_->messages(),
              QStringList({"Can't convert: ./field.txt: the output file is the data file; choose another name"}));
    // Compared byte for byte, as the refusal has to come before the output file is opened for
    // writing.
    EXPECT_EQ(readBytes(data), kExampleData);
    EXPECT_EQ(shownWindow<DataSummaryWindow>("Form_smrz"), w);
    EXPECT_EQ(shownWindow("Form_edit"), nullptr);
}

// Opening an input file afterwards makes it the current file, but the window still shows the
// data it was opened with: the conversion reads those.
TEST_F(SummaryWindowTest, ConversionReadsTheDataFileOfTheCaption) {
    MainWindow& f = startInProject();
    const QString data = dataFile(kExampleData);
    DataSummaryWindow* w = openData(data);
    ASSERT_NE(w, nullptr);
    writeBytes(inProject(QStringLiteral("other.mis")), "proc title other;\r\n");
    dialogs_->answerOpenFile(inProject(QStringLiteral("other.mis")));
    f.openInputFileAction->trigger();
    // An ASSERT, because the test means nothing unless the session's current file really differs
    // from the one in the window's caption.
    ASSERT_EQ(f.session().dataFile, inProject(QStringLiteral("other.mis")).toStdString());

    EXPECT_EQ(w->windowTitle(), data);
    w->yearCountBox->setText(QStringLiteral("3"));
    dialogs_->clearRecord();
    QTest::mouseClick(w->summarizeButton, Qt::LeftButton);
    EXPECT_TRUE(dialogs_->questions().empty());
    // The example's input can come only from the file in the caption; other.mis holds no capture
    // histories.
    EXPECT_EQ(readBytes(inProject(QStringLiteral("modelinp.001"))), kExampleInput);
}

TEST_F(SummaryWindowTest, BadWeightsNameTheRecordAndNothingIsWritten) {
    struct Case {
        const char* weight;
        const char* fault;
    };
    const Case cases[] = {
        {"1.5e999", "is not a finite number"},
        {"-2", "is negative"},
        {"1e300", "is larger than the largest weight, 1000000000"},
    };
    MainWindow& f = startInProject();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.weight);
        // The first record is valid and the fault sits in the second, so the message has to count
        // lines and records correctly. Eight letters before the blank give an estimate of 4 years,
        // so the year box needs no change.
        const QString data = dataFile(crlf({"CN000CN0 1.5", std::string("0C00CN00 ") + c.weight}));
        DataSummaryWindow* w = openData(data);
        ASSERT_NE(w, nullptr);
        ASSERT_TRUE(w->weightsCheck->isChecked());
        const QString before = w->previewText();
        dialogs_->clearRecord();
        QTest::mouseClick(w->summarizeButton, Qt::LeftButton);
        // The three texts go into a single arg() call, which fills the places in one pass; a
        // percent sign in the path is not taken for another place.
        EXPECT_EQ(dialogs_->messages(),
                  QStringList({QStringLiteral("Can't convert: %1:2: the weight \"%2\" of record 2 %3")
                                   .arg(data, QString::fromUtf8(c.weight), QString::fromUtf8(c.fault))}));
        // All cases share one project folder, so this also shows that no earlier case has left an
        // input file there.
        EXPECT_EQ(readBytes(inProject(QStringLiteral("modelinp.001"))), "<missing>");
        EXPECT_EQ(w->previewText(), before);
        EXPECT_EQ(shownWindow("Form_edit"), nullptr);
        EXPECT_EQ(f.session().modelInputFile, "");
        w->hide();
    }
}

}  // namespace
}  // namespace kvtest
