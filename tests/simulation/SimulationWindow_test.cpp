// The simulation window: its boxes, "Simulate data" with known draws and with the program's own
// generator, a file that cannot be written, the hand-over to the data summary window and Close.
#include "DataWindowsFixture.h"

namespace kvtest {
namespace {

class SimulationWindowTest : public DataWindowsTest {
protected:
    SimulationWindow* openSimulation() {
        form_->simulationInputAction->trigger();
        return shownWindow<SimulationWindow>("Form_sim");
    }
};

TEST_F(SimulationWindowTest, ShowsTheElevenParametersWithTheirDefaults) {
    struct Box {
        const char* label;
        const char* toolTip;
        const char* text;
    };
    const Box boxes[11] = {
        {"# YEARS", "Number of years to simulate", "5"},
        {"N-C", "Starting number of females w/ calf", "1000"},
        {"N-N", "Starting number of females w/ no calf", "1000"},
        {"N-N'", "Starting number of females w/ no apparent calf", "0"},
        {"SURVIVAL", "survival rate (constant over time)", "0.8"},
        {"PHI-CC", "Prob. breeder remains breeder", "0.0"},
        {"PHI-NN", "Prob. non-breeder remaining non-breeder", ".3"},
        {"P-C", "Capture prob. of breeders", ".6"},
        {"P-N", "Capture prob. of non-breeders", ".7"},
        {"DELTA-C", "Prob. of being observed w/ calf | breeder", ".5"},
        {"PIE", "", "0.8"},
    };
    startInProject();
    SimulationWindow* w = openSimulation();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->windowTitle(), "Simulation window");
    EXPECT_EQ(w->simulateButton->text(), "Simulate data");
    EXPECT_EQ(w->convertButton->text(), "Convert to Varnholt input");
    EXPECT_EQ(w->closeButton->text(), "Close");
    EXPECT_EQ(w->parametersFrame->title(), "Simulation parameters");
    for (int i = 0; i < 11; ++i) {
        SCOPED_TRACE(i + 1);
        auto* box = w->findChild<QLineEdit*>(QStringLiteral("Text%1").arg(i + 1));
        auto* label = w->findChild<QLabel*>(QStringLiteral("Label%1").arg(i + 1));
        ASSERT_NE(box, nullptr);
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(box->text(), QString::fromUtf8(boxes[i].text));
        EXPECT_EQ(label->text(), QString::fromUtf8(boxes[i].label));
        EXPECT_EQ(label->toolTip(), QString::fromUtf8(boxes[i].toolTip));
        EXPECT_EQ(label->buddy(), box);
    }
    EXPECT_TRUE(w->previewText().isEmpty());
}

TEST_F(SimulationWindowTest, SimulateWritesTheFileAndPreparesTheConversion) {
    MainWindow& f = startInProject();
    DataSummaryWindow* summary = f.dataSummary();
    summary->weightsCheck->setChecked(true);
    SimulationWindow* w = openSimulation();
    ASSERT_NE(w, nullptr);
    // One breeder: caught and seen with her calf, caught without it, survives, turns non-breeder;
    // then missed, caught, dies; nothing more.
    CycleSource draws({0.1, 0.2, 0.1, 0.7, 0.5, 0.5, 0.9, 0.1, 0.9, 0.1});
    w->setRandomSource(&draws);
    w->breedersBox->setText(QStringLiteral("1"));
    w->nonBreedersBox->setText(QStringLiteral("0"));
    QTest::mouseClick(w->simulateButton, Qt::LeftButton);

    EXPECT_EQ(readBytes(inProject(QStringLiteral("simdata.txt"))), "CN 0N 00 00 00 \r\n");
    EXPECT_EQ(w->previewText(), "1)CN 0N 00 00 00 \r\n");
    EXPECT_EQ(summary->previewText(), "1)CN 0N 00 00 00 \r\n");
    EXPECT_FALSE(summary->weightsCheck->isChecked());
    EXPECT_EQ(shownWindow("Form_smrz"), nullptr);
    EXPECT_EQ(w->windowTitle(), "Simulation window - simdata.txt");
    EXPECT_TRUE(f.session().simulatedData);
    EXPECT_EQ(f.session().yearCount, 5);
    EXPECT_EQ(f.session().dataFile, "simdata.txt");
    EXPECT_EQ(f.session().modelInputFile, "simdata.txt");
    EXPECT_TRUE(dialogs_->questions().empty());
}

TEST_F(SimulationWindowTest, TheProgramsGeneratorGoesOnFromOneSimulationToTheNext) {
    startInProject();
    SimulationWindow* w = openSimulation();
    ASSERT_NE(w, nullptr);
    QTest::mouseClick(w->simulateButton, Qt::LeftButton);
    const std::string first = readBytes(inProject(QStringLiteral("simdata.txt")));
    QTest::mouseClick(w->simulateButton, Qt::LeftButton);
    const std::string second = readBytes(inProject(QStringLiteral("simdata.txt")));
    EXPECT_EQ(first.size(), 2000u * 17);
    EXPECT_EQ(second.size(), first.size());
    EXPECT_NE(first, second);
}

TEST_F(SimulationWindowTest, AFileThatCannotBeWrittenChangesNothing) {
    MainWindow& f = startInProject();
    QDir(project_).mkdir(QStringLiteral("simdata.txt"));  // a folder where the file would go
    SimulationWindow* w = openSimulation();
    ASSERT_NE(w, nullptr);
    QTest::mouseClick(w->simulateButton, Qt::LeftButton);
    ASSERT_EQ(dialogs_->messages().size(), 1);
    EXPECT_EQ(dialogs_->messages()[0], "Nothing was simulated: simdata.txt: cannot replace the file: Is a directory");
    EXPECT_FALSE(f.session().simulatedData);
    EXPECT_EQ(f.session().dataFile, "");
    EXPECT_EQ(w->windowTitle(), "Simulation window");
    EXPECT_TRUE(w->previewText().isEmpty());
    EXPECT_TRUE(QFileInfo(inProject(QStringLiteral("simdata.txt"))).isDir());
    EXPECT_EQ(QDir(project_).entryList(QDir::Files), QStringList({"varnholt.prj"})) << "no temporary file left";
}

// The data summary window shows the number of years simulated, and the conversion uses the
// number that box shows: not the simulation window's box typed over since.
TEST_F(SimulationWindowTest, SimulatedYearsAreShownAndUsedByTheConversion) {
    MainWindow& f = startInProject();
    SimulationWindow* w = openSimulation();
    ASSERT_NE(w, nullptr);
    w->yearsBox->setText(QStringLiteral("3"));
    w->breedersBox->setText(QStringLiteral("60"));
    w->nonBreedersBox->setText(QStringLiteral("0"));
    QTest::mouseClick(w->simulateButton, Qt::LeftButton);
    EXPECT_EQ(w->previewText().count(QLatin1Char('\n')), 49) << "the preview shows 49 animals";

    w->yearsBox->setText(QStringLiteral("7"));  // typed after the data were simulated
    QTest::mouseClick(w->convertButton, Qt::LeftButton);
    auto* summary = shownWindow<DataSummaryWindow>("Form_smrz");
    ASSERT_NE(summary, nullptr);
    EXPECT_EQ(summary->previewText(), w->previewText());
    EXPECT_EQ(summary->yearCountBox->text(), "3");
    EXPECT_EQ(summary->windowTitle(), "simdata.txt");
    QTest::mouseClick(summary->summarizeButton, Qt::LeftButton);
    EXPECT_NE(readBytes(inProject(QStringLiteral("modelinp.001"))).find("nyrs=3 npar=8;"), std::string::npos);
    EXPECT_EQ(f.session().modelInputFile, "modelinp.001");
    EXPECT_EQ(f.session().yearCount, 3);

    // A fresh window for the same simulated data is told their years again.
    f.session().modelInputFile = "again.inp";
    QTest::mouseClick(w->convertButton, Qt::LeftButton);
    summary = shownWindow<DataSummaryWindow>("Form_smrz");
    ASSERT_NE(summary, nullptr);
    EXPECT_EQ(summary->yearCountBox->text(), "3");
    QTest::mouseClick(summary->summarizeButton, Qt::LeftButton);
    EXPECT_NE(readBytes(inProject(QStringLiteral("again.inp"))).find("nyrs=3 npar=8;"), std::string::npos);

    // After an input file is opened the box is what the user types.
    dialogs_->answerOpenFile(inProject(QStringLiteral("modelinp.001")));
    f.openInputFileAction->trigger();
    EXPECT_FALSE(f.session().simulatedData);
    f.session().dataFile = "simdata.txt";
    f.session().modelInputFile = "other.inp";
    QTest::mouseClick(w->convertButton, Qt::LeftButton);
    summary = shownWindow<DataSummaryWindow>("Form_smrz");
    ASSERT_NE(summary, nullptr);
    summary->yearCountBox->setText(QStringLiteral("2"));
    QTest::mouseClick(summary->summarizeButton, Qt::LeftButton);
    EXPECT_NE(readBytes(inProject(QStringLiteral("other.inp"))).find("nyrs=2 npar=7;"), std::string::npos);
}

// A rates file chosen with "Rates file...": shown with the rows it gives, the boxes it replaces
// disabled; read again by each simulation; a bad file refused with its line and column; Clear
// goes back to the boxes.
TEST_F(SimulationWindowTest, ARatesFileGivesRatesThatChangeFromYearToYear) {
    MainWindow& f = startInProject();
    SimulationWindow* w = openSimulation();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->ratesLabel->text(), "Rates: the boxes, the same every year.");
    EXPECT_FALSE(w->clearRatesButton->isEnabled());
    const QString rates = inProject(QStringLiteral("rates.csv"));
    writeBytes(rates, "year,P1-C,P2-C,DLT1-C,DLT2-C,PSI-CC\n2001,1,0,1,1,1\n2002,0,1,1,0,\n");

    dialogs_->answerOpenFile(QString());  // Cancel
    QTest::mouseClick(w->ratesButton, Qt::LeftButton);
    EXPECT_TRUE(w->ratesFile().isEmpty());
    dialogs_->answerOpenFile(rates);
    QTest::mouseClick(w->ratesButton, Qt::LeftButton);
    EXPECT_EQ(w->ratesFile(), rates);
    EXPECT_EQ(w->ratesLabel->text(),
              "Rates from rates.csv (2 years from 2001): PSI-CC, P1-C, P2-C, DLT1-C, DLT2-C; "
              "the other rows from the boxes.");
    EXPECT_EQ(w->yearsBox->text(), "2");
    EXPECT_FALSE(w->yearsBox->isEnabled());
    for (QLineEdit* box : {w->breederStaysBox, w->breederCaptureBox, w->calfSeenBox}) {
        EXPECT_FALSE(box->isEnabled()) << box->objectName().toStdString();
    }
    for (QLineEdit* box : {w->survivalBox, w->nonBreederStaysBox, w->nonBreederCaptureBox, w->breedersBox}) {
        EXPECT_TRUE(box->isEnabled()) << box->objectName().toStdString();
    }

    // One breeder, every draw .5: caught on occasion 1 with her calf in 2001, on occasion 2
    // without it in 2002; survival .8 from the box, stays a breeder by the file's PSI-CC.
    CycleSource draws({0.5});
    w->setRandomSource(&draws);
    w->breedersBox->setText(QStringLiteral("1"));
    w->nonBreedersBox->setText(QStringLiteral("0"));
    QTest::mouseClick(w->simulateButton, Qt::LeftButton);
    EXPECT_EQ(readBytes(inProject(QStringLiteral("simdata.txt"))), "C0 0N \r\n");
    EXPECT_EQ(f.session().yearCount, 2);

    // Edited since it was chosen: the simulation reads it again. PHI-CC 0 and PHI-NN .3 from the
    // boxes turn her into a non-breeder in 2 and back in 3.
    writeBytes(rates, "year,P1-C,P2-C\n1,0,0\n2,0,0\n3,0,1\n");
    QTest::mouseClick(w->simulateButton, Qt::LeftButton);
    EXPECT_EQ(readBytes(inProject(QStringLiteral("simdata.txt"))), "00 NN 0N \r\n");
    EXPECT_EQ(w->yearsBox->text(), "3");
    EXPECT_TRUE(w->breederStaysBox->isEnabled());
    EXPECT_TRUE(dialogs_->messages().isEmpty()) << dialogs_->messages().join('\n').toStdString();

    writeBytes(rates, "year,P1-C\n1,0.5\n2,0,5\n");
    QTest::mouseClick(w->simulateButton, Qt::LeftButton);
    ASSERT_EQ(dialogs_->messages().size(), 1);
    EXPECT_TRUE(dialogs_->messages()[0].startsWith("Nothing was simulated: ")) << dialogs_->messages()[0].toStdString();
    EXPECT_TRUE(dialogs_->messages()[0].endsWith("rates.csv:3: the line has 3 values; the header names 2 columns"))
        << dialogs_->messages()[0].toStdString();
    EXPECT_EQ(readBytes(inProject(QStringLiteral("simdata.txt"))), "00 NN 0N \r\n");

    // A bad file is not taken: the one in use stays.
    const QString bad = inProject(QStringLiteral("bad.csv"));
    writeBytes(bad, "year,SRV-C\n1,1.5\n");
    dialogs_->clearRecord();
    dialogs_->answerOpenFile(bad);
    QTest::mouseClick(w->ratesButton, Qt::LeftButton);
    ASSERT_EQ(dialogs_->messages().size(), 1);
    EXPECT_TRUE(dialogs_->messages()[0].endsWith("bad.csv:2: column SRV-C (year 1): 1.5 is not a rate from 0 to 1"))
        << dialogs_->messages()[0].toStdString();
    EXPECT_EQ(w->ratesFile(), rates);

    QTest::mouseClick(w->clearRatesButton, Qt::LeftButton);
    EXPECT_TRUE(w->ratesFile().isEmpty());
    EXPECT_EQ(w->ratesLabel->text(), "Rates: the boxes, the same every year.");
    EXPECT_TRUE(w->yearsBox->isEnabled());
    EXPECT_TRUE(w->breederCaptureBox->isEnabled());
    w->yearsBox->setText(QStringLiteral("4"));
    QTest::mouseClick(w->simulateButton, Qt::LeftButton);
    EXPECT_EQ(readBytes(inProject(QStringLiteral("simdata.txt"))).size(), 4u * 3 + 2);
    EXPECT_EQ(f.session().yearCount, 4);
}

TEST_F(SimulationWindowTest, CloseHidesAndKeepsWhatWasTyped) {
    startInProject();
    SimulationWindow* w = openSimulation();
    ASSERT_NE(w, nullptr);
    w->survivalBox->setText(QStringLiteral("0.95"));
    QTest::mouseClick(w->closeButton, Qt::LeftButton);
    EXPECT_EQ(shownWindow("Form_sim"), nullptr);
    EXPECT_EQ(openSimulation(), w);
    EXPECT_EQ(w->survivalBox->text(), "0.95");
}

}  // namespace
}  // namespace kvtest
