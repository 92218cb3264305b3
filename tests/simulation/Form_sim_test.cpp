// The simulation window: its boxes, "Simulate data" with known draws and with the program's own
// generator, a file that cannot be written, the hand-over to the data summary window and Close.
#include "../engine/DataWindowsFixture.h"

namespace kvtest {
namespace {

class SimulationWindowTest : public DataWindowsTest {
protected:
    // Gives null when the window is not on screen, so callers check the pointer before using it.
    // Each test calls startInProject first.
    Form_sim* openSimulation() {
        form_->menu_sim_input->trigger();
        return shownWindow<Form_sim>("Form_sim");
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
    Form_sim* w = openSimulation();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->windowTitle(), "Simulation window");
    EXPECT_EQ(w->Command1->text(), "Simulate data");
    EXPECT_EQ(w->cmd_convert->text(), "Convert to Varnholt input");
    EXPECT_EQ(w->Command2->text(), "Close");
    EXPECT_EQ(w->Frame1->title(), "Simulation parameters");
    for (int i = 0; i < 11; ++i) {
        // Object names count from 1 and the array from 0, so boxes[0] describes Text1 and Label1;
        // the trace shows the object's number when a check fails.
        SCOPED_TRACE(i + 1);
        auto* box = w->findChild<QLineEdit*>(QStringLiteral("Text%1").arg(i + 1));
        auto* label = w->findChild<QLabel*>(QStringLiteral("Label%1").arg(i + 1));
        ASSERT_NE(box, nullptr);
        ASSERT_NE(label, nullptr);
        // The text is compared as typed, not as a number: ".3" and "0.3" would differ.
        EXPECT_EQ(box->text(), QString::fromUtf8(boxes[i].text));
        EXPECT_EQ(label->text(), QString::fromUtf8(boxes[i].label));
        EXPECT_EQ(label->toolTip(), QString::fromUtf8(boxes[i].toolTip));
        EXPECT_EQ(label->buddy(), box);
    }
    EXPECT_TRUE(w->previewText().isEmpty());
}

TEST_F(SimulationWindowTest, SimulateWritesTheFileAndPreparesTheConversion) {
    MainForm& f = startInProject();
    Form_smrz* summary = f.formSmrz();
    // Ticked beforehand so that the check after the click can show that simulating clears it.
    summary->chk_wgts->setChecked(true);
    Form_sim* w = openSimulation();
    ASSERT_NE(w, nullptr);
    // One breeder: caught and seen with her calf, caught without it, survives, turns non-breeder;
    // then missed, caught, dies; nothing more.
    CycleSource draws({0.1, 0.2, 0.1, 0.7, 0.5, 0.5, 0.9, 0.1, 0.9, 0.1});
    // With the default boxes, .1 is under P-C .6 (caught), .2 under DELTA-C .5 (calf seen), .1
    // caught again and .7 over .5 (no calf seen), which gives "CN". Then .5 is under SURVIVAL .8,
    // and .5 is over PHI-CC 0, so she becomes a non-breeder. Next .9 is over P-N .7 (missed), .1
    // is under it (caught), which gives "0N", and .9 is over .8, so she dies.
    w->setRandomSource(&draws);
    w->Text2->setText(QStringLiteral("1"));
    w->Text3->setText(QStringLiteral("0"));
    // The N-N' box has no say in the run: text that is not a number raises no message, and the
    // file still holds just the one breeder.
    w->Text4->setText(QStringLiteral("anything"));
    QTest::mouseClick(w->Command1, Qt::LeftButton);

    EXPECT_EQ(readBytes(inProject(QStringLiteral("simdata.txt"))), "CN 0N 00 00 00 \r\n");
    // The preview puts a running number and a bracket before each line; the file itself has none.
    EXPECT_EQ(w->previewText(), "1)CN 0N 00 00 00 \r\n");
    EXPECT_EQ(summary->previewText(), "1)CN 0N 00 00 00 \r\n");
    EXPECT_FALSE(summary->chk_wgts->isChecked());
    // The summary window has already been given the new data but stays hidden until the user asks
    // for the conversion.
    EXPECT_EQ(shownWindow("Form_smrz"), nullptr);
    EXPECT_EQ(w->windowTitle(), "Simulation window - simdata.txt");
    EXPECT_EQ(f.module1().SimulatedData, 1);
    EXPECT_EQ(f.module1().YearCount, 5);
    EXPECT_EQ(f.module1().DataFile, "simdata.txt");
    EXPECT_EQ(f.module1().ModelInputFile, "simdata.txt");
    EXPECT_TRUE(dialogs_->questions().empty());
}

TEST_F(SimulationWindowTest, TheProgramsGeneratorGoesOnFromOneSimulationToTheNext) {
    startInProject();
    Form_sim* w = openSimulation();
    ASSERT_NE(w, nullptr);
    QTest::mouseClick(w->Command1, Qt::LeftButton);
    const std::string first = readBytes(inProject(QStringLiteral("simdata.txt")));
    QTest::mouseClick(w->Command1, Qt::LeftButton);
    const std::string second = readBytes(inProject(QStringLiteral("simdata.txt")));
    // 1000 breeders and 1000 non-breeders give 2000 lines. Each has five years of three characters
    // (two codes and a space) plus CR LF: 5 * 3 + 2 = 17 bytes.
    EXPECT_EQ(first.size(), 2000u * 17);
    EXPECT_EQ(second.size(), first.size());
    // A generator seeded afresh at each click would write the same bytes twice.
    EXPECT_NE(first, second);
}

TEST_F(SimulationWindowTest, AFileThatCannotBeWrittenChangesNothing) {
    MainForm& f = startInProject();
    QDir(project_).mkdir(QStringLiteral("simdata.txt"));  // a folder where the file would go
    Form_sim* w = openSimulation();
    ASSERT_NE(w, nullptr);
    QTest::mouseClick(w->Command1, Qt::LeftButton);
    // This has to stop the test on failure, because the next line indexes the first message.
    ASSERT_EQ(dialogs_->messages().size(), 1);
    EXPECT_EQ(dialogs_->messages()[0], "Nothing was simulated: simdata.txt: cannot replace the file: Is a directory");
    // The session values must still be those from before the click: they may change only once the
    // file has been written.
    EXPECT_EQ(f.module1().SimulatedData, 0);
    EXPECT_EQ(f.module1().DataFile, "");
    EXPECT_EQ(w->windowTitle(), "Simulation window");
    EXPECT_TRUE(w->previewText().isEmpty());
    EXPECT_TRUE(QFileInfo(inProject(QStringLiteral("simdata.txt"))).isDir());
    // QDir::Files leaves out the folder named simdata.txt, so the project file is the only entry
    // expected.
    EXPECT_EQ(QDir(project_).entryList(QDir::Files), QStringList({"varnholt.prj"})) << "no temporary file left";
}

TEST_F(SimulationWindowTest, SimulatedYearsDecideTheConversionUntilAnInputFileIsOpened) {
    MainForm& f = startInProject();
    Form_sim* w = openSimulation();
    ASSERT_NE(w, nullptr);
    w->Text1->setText(QStringLiteral("3"));
    w->Text2->setText(QStringLiteral("60"));
    w->Text3->setText(QStringLiteral("0"));
    QTest::mouseClick(w->Command1, Qt::LeftButton);
    // All 60 breeders go to the file, but the preview stops early; each animal shown ends in one
    // newline.
    EXPECT_EQ(w->previewText().count(QLatin1Char('\n')), 49) << "the preview shows 49 animals";

    QTest::mouseClick(w->cmd_convert, Qt::LeftButton);
    auto* summary = shownWindow<Form_smrz>("Form_smrz");
    ASSERT_NE(summary, nullptr);
    EXPECT_EQ(summary->previewText(), w->previewText());
    EXPECT_EQ(summary->Text13->text(), "5");  // not used while the simulated data are current
    QTest::mouseClick(summary->cmd_summarize, Qt::LeftButton);
    // The 3 comes from Text1 at the time of the simulation, although Text13 still shows 5.
    EXPECT_NE(readBytes(inProject(QStringLiteral("modelinp.001"))).find("nyrs=3 npar=8;"), std::string::npos);
    EXPECT_EQ(f.module1().ModelInputFile, "modelinp.001");

    // Opening an input file makes the data summary window's own box count again.
    dialogs_->answerOpenFile(inProject(QStringLiteral("modelinp.001")));
    // The answer is queued before the trigger because the file dialog asks for it while the action
    // runs.
    f.menu_open_mis->trigger();
    EXPECT_EQ(f.module1().SimulatedData, 0);
    // Set by hand so that the conversion reads the simulated animals again with the simulated flag
    // off, and writes to a file apart from modelinp.001.
    f.module1().DataFile = "simdata.txt";
    f.module1().ModelInputFile = "other.inp";
    QTest::mouseClick(w->cmd_convert, Qt::LeftButton);
    // Looked up again after the second click, so that the test works on the window now shown and
    // not on the earlier pointer.
    summary = shownWindow<Form_smrz>("Form_smrz");
    ASSERT_NE(summary, nullptr);
    summary->Text13->setText(QStringLiteral("2"));
    QTest::mouseClick(summary->cmd_summarize, Qt::LeftButton);
    // Now the 2 typed into Text13 decides, although the simulation window's own box still says 3.
    EXPECT_NE(readBytes(inProject(QStringLiteral("other.inp"))).find("nyrs=2 npar=7;"), std::string::npos);
}

TEST_F(SimulationWindowTest, CloseHidesAndKeepsWhatWasTyped) {
    startInProject();
    Form_sim* w = openSimulation();
    ASSERT_NE(w, nullptr);
    w->Text5->setText(QStringLiteral("0.95"));
    QTest::mouseClick(w->Command2, Qt::LeftButton);
    EXPECT_EQ(shownWindow("Form_sim"), nullptr);
    // Getting the same pointer back shows that the window was hidden and not rebuilt, which is why
    // the typed text survives.
    EXPECT_EQ(openSimulation(), w);
    EXPECT_EQ(w->Text5->text(), "0.95");
}

}  // namespace
}  // namespace kvtest
