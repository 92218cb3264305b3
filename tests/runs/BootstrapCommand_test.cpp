// Run > Bootstrap goodness of fit through the real windows: the questions, the Engine's
// arguments, Cancel leaving the model's files as they were, and with an Engine that knows the
// bootstrap, the refreshed row and the test's results shown.
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>

#include "DataWindowsFixture.h"
#include "common/random_source.h"
#include "runs/engine_process.h"
#include "runs/project_run.h"
#include "results/SelectionView.h"
#include "results/bootstrap_summary.h"
#include "results/results_reader.h"
#include "simulation/simulator.h"
#include "summary/input_writer.h"
#include "converted_input.h"

namespace kvtest {
namespace {

namespace fs = std::filesystem;

// Both the --help probe and the fits of startWithFittedModel run this program by its full path, so
// neither depends on the program directory set in a window's session.
const QString kEngine = QDir(QStringLiteral(KV_VARNHOLT_DIR)).filePath(QStringLiteral("Varnholt"));

// Asks the Engine itself by running it with --help and searching its standard output for "b=". An
// Engine that cannot be started, or has not ended after 30 seconds, counts as not knowing the
// bootstrap, so the test that asks is skipped instead of failing.
bool engineKnowsBootstrap() {
    QProcess p;
    p.start(kEngine, {QStringLiteral("--help")});
    if (!p.waitForFinished(30000)) return false;
    return p.readAllStandardOutput().contains("b=");
}

class BootstrapCommandTest : public DataWindowsTest {
protected:
    // A project holding model 1, "PI(t)", fitted by the Engine; its row selected.
    MainWindow& startWithFittedModel() {
        // The fit runs without the window, in a fixed order: the input is written, the Engine is
        // waited for, the row is read from the finished listing, and only then does the window
        // open on a project with that row. The checks are EXPECT because ASSERT returns without a
        // value, which a function returning a reference cannot do.
        const QString dir = folder(QStringLiteral("project"));
        const kv::ProjectRun run = kv::projectRun(1, "PI(t)");
        EXPECT_TRUE(kv::writeRunInput(kv::gui::toPath(dir), run, kv::test::convertedInput()).ok());
        auto engine = kv::EngineProcess::start(kv::gui::toPath(kEngine), kv::gui::toPath(dir), run.inputFile, run.listingFile);
        EXPECT_TRUE(engine.ok());
        // A failed start holds no process to wait for, so the wait is guarded; the failure is
        // already recorded above.
        if (engine.ok()) {
            EXPECT_TRUE(engine->wait().ok());
        }
        auto row = kv::runListingRow(kv::gui::toPath(dir), run);
        EXPECT_TRUE(row.ok());
        // The row is kept in the fixture so that a test can compare the table with it after a
        // command. A listing that could not be read gives an empty row.
        fittedRow_ = row.ok() ? *row : kv::TableRow{};
        MainWindow& f = startInProject(QStringLiteral("project"), {fittedRow_});
        f.resultsGrid->setRow(1);
        return f;
    }

    // The shown progress box (one of an earlier run may wait to be deleted, hidden).
    QProgressDialog* progressBox() const {
        if (!form_) return nullptr;
        // Looking up by name also finds hidden boxes, so visibility tells the running command's
        // box from one that has ended. The result is null when nothing runs, which the tests use
        // as the sign of the end.
        for (QProgressDialog* box : form_->findChildren<QProgressDialog*>(QStringLiteral("BootstrapProgress")))
            if (box->isVisible()) return box;
        return nullptr;
    }

    // The macro keeps processing events while it polls, which the window needs to notice the
    // Engine's end and close the box. The limit is 300000 ms, or five minutes.
    void waitForEnd() { QTRY_VERIFY_WITH_TIMEOUT(!progressBox(), 300000); }

    // Makes the program directory one whose "Varnholt" notes its arguments in args.txt and waits.
    void useWaitingEngine() {
        // Call this after startWithFittedModel, since it changes the session of an open window.
        // The first fit has then been made by the real Engine, and only the command under test
        // meets the script.
        const QString dir = folder(QStringLiteral("waiting"));
        const QString script = QDir(dir).filePath(QStringLiteral("Varnholt"));
        // The arguments go to the script's working directory, which the tests expect to be the
        // project's folder. With exec the shell becomes the sleep, so stopping the started process
        // stops the sleep too and leaves no child behind.
        writeBytes(script, "#!/bin/sh\necho \"$@\" > args.txt\nexec sleep 60\n");
        // A newly written file is not executable, and the system would refuse to start it as a
        // program.
        QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        form_->session().setProgramDirectory(dir.toStdString());
    }

    kv::TableRow fittedRow_;
};

TEST_F(BootstrapCommandTest, CancelStopsTheEngineAndLeavesTheModelsFilesAsTheyWere) {
    MainWindow& f = startWithFittedModel();
    // Both files are read before the command starts, so the comparisons after Cancel are byte for
    // byte against the first fit.
    const std::string listing = readBytes(inProject("modelout.001"));
    const std::string results = readBytes(inProject("modelout.001.json"));
    useWaitingEngine();
    // The answers are used in the order of the questions: 250 replicates, then seed 7. They return
    // as b=250 s=7 in the Engine's arguments.
    dialogs_->answerInput(QStringLiteral("250")).answerInput(QStringLiteral("7"));
    f.bootstrapAction->trigger();
    ASSERT_NE(progressBox(), nullptr);
    EXPECT_TRUE(progressBox()->isVisible());
    // The Engine gets the model's input and listing, then the replicates and the seed.
    QTRY_COMPARE_WITH_TIMEOUT(QString::fromStdString(readBytes(inProject("args.txt"))),
                              QStringLiteral("i=modelinp.001 l=modelout.001 b=250 s=7\n"), 10000);
    // The search gives no name because the box's button is the one wanted. Clicking it takes the
    // same path as a user's Cancel.
    QTest::mouseClick(progressBox()->findChild<QPushButton*>(), Qt::LeftButton);
    waitForEnd();

    EXPECT_EQ(readBytes(inProject("modelout.001")), listing);
    EXPECT_EQ(readBytes(inProject("modelout.001.json")), results);
    EXPECT_EQ(gridRows(), std::vector<std::vector<std::string>>({fittedRow_}));
    const auto& q = dialogs_->questions();
    // The record holds the closing message as well as the two input questions, hence three
    // entries.
    ASSERT_EQ(q.size(), 3u);
    EXPECT_EQ(q[0].text, "Number of bootstrap replicates for model PI(t):");
    EXPECT_EQ(q[0].title, "Bootstrap goodness of fit");
    EXPECT_EQ(q[0].defaultText, "1000");
    EXPECT_EQ(q[1].text, "Random seed:");
    bool seedIsNumber = false;
    // The proposed seed is checked for being a positive number, not for a fixed value. Text that
    // is not a number would give 0 and clear the flag.
    EXPECT_GT(q[1].defaultText.toLongLong(&seedIsNumber), 0);
    EXPECT_TRUE(seedIsNumber);
    EXPECT_EQ(q[2].text, "Cancelled; the listing modelout.001 is left as it was.");
}

TEST_F(BootstrapCommandTest, AnswersThatAreNotNumbersAreRefused) {
    struct Case {
        // The seed is typed only in the case whose replicates are accepted; in the other cases it
        // stays unused.
        QString reps, seed;
        QString message;  // empty: no message
    };
    // 0 lies just under the lower limit of 1, and 1.5 is in range but not whole. 10 passes the
    // first question, so that -3 is refused at the second. Empty text stands for Cancel, which
    // ends the command without a message.
    const Case cases[] = {
        {"0", "", "\"0\" is not a number of replicates: type a whole number from 1 to 1000000."},
        {"1.5", "", "\"1.5\" is not a number of replicates: type a whole number from 1 to 1000000."},
        {"10", "-3", "\"-3\" is not a seed: type a whole number from 0 to 2147483647."},
        {"", "", ""},  // Cancel
    };
    // One window and one fit serve all the cases, because no case may get as far as starting the
    // Engine.
    MainWindow& f = startWithFittedModel();
    const std::string listing = readBytes(inProject("modelout.001"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reps.toStdString() + " / " + c.seed.toStdString());
        // Without this the messages of earlier cases would still be in the record, and the
        // comparison with a single message below would fail.
        dialogs_->clearRecord();
        dialogs_->answerInput(c.reps);
        if (c.reps == "10") dialogs_->answerInput(c.seed);
        f.bootstrapAction->trigger();
        EXPECT_EQ(progressBox(), nullptr);
        EXPECT_EQ(dialogs_->messages(), c.message.isEmpty() ? QStringList() : QStringList{c.message});
    }
    EXPECT_EQ(readBytes(inProject("modelout.001")), listing);
}

TEST_F(BootstrapCommandTest, RefreshesTheRowAndShowsThePValueAndCHat) {
    if (!engineKnowsBootstrap()) GTEST_SKIP() << "this Varnholt's --help names no b= option (bootstrap not built in yet)";
    MainWindow& f = startWithFittedModel();
    // With 50 replicates the p-value moves in steps of 1/50 = 0.02, which is the bound looked for
    // further down.
    dialogs_->answerInput(QStringLiteral("50")).answerInput(QStringLiteral("11"));
    f.bootstrapAction->trigger();
    waitForEnd();

    auto results = kv::readModelResults(kv::gui::toPath(inProject("modelout.001.json")));
    ASSERT_TRUE(results.ok()) << results.error().describe();
    // The bootstrap fields are optional, so their presence is asserted before they are
    // dereferenced.
    ASSERT_TRUE(results->bootstrapReps);
    EXPECT_EQ(*results->bootstrapReps, 50);
    // A missing seed becomes -1, which can never equal 11, so it fails the check without being
    // dereferenced.
    EXPECT_EQ(results->bootstrapSeed.value_or(-1), 11);
    ASSERT_TRUE(results->bootstrapPValue && results->bootstrapChatDeviance && results->bootstrapChatRatio);
    // The same fit: the row's statistics are those of the first listing, and the file agrees.
    EXPECT_EQ(gridRows(), std::vector<std::vector<std::string>>({fittedRow_}));
    EXPECT_EQ(readBytes(inProject("varnholt.prj")), projectText(gridRows()));
    ASSERT_EQ(dialogs_->messages().size(), 1);
    const QString shown = dialogs_->messages()[0];
    EXPECT_TRUE(shown.startsWith("Bootstrap goodness of fit of model PI(t) (50 replicates, seed 11):\n")) << shown.toStdString();
    // The expected wording is made from the results file by the core's own function, so the test
    // holds for whatever p-value this run gives.
    const auto p = kv::bootstrapPValueText(results->bootstrapPValue, results->bootstrapRefitted);
    ASSERT_TRUE(p);
    EXPECT_TRUE(shown.contains("P-value of the observed deviance: " + QString::fromStdString(*p))) << shown.toStdString();
    // A p-value of 0 is shown as a bound and not as zero: 1/50 gives "< 0.02". Comparing only the
    // start lets more digits or words follow.
    if (*results->bootstrapPValue == 0) {
        EXPECT_TRUE(p->starts_with("< 0.02"));
    }
    EXPECT_TRUE(shown.contains("c-hat to use: ")) << shown.toStdString();
    EXPECT_TRUE(shown.contains("(observed deviance / mean bootstrap deviance)")) << shown.toStdString();

    // The result stays where users look: in the model's output summary.
    f.viewSummaryAction->trigger();
    ASSERT_TRUE(f.hasOutputWindow());
    const QString summary = f.outputWindow()->textBox->toPlainText();
    EXPECT_TRUE(summary.contains("Bootstrap goodness of fit: 50 replicates")) << summary.toStdString();
    EXPECT_TRUE(summary.contains("P-value of the observed deviance: " + QString::fromStdString(*p)));
}

// A model fitted with NOVAR (the converted input as it is), refitted from the Model selection tab:
// its input loses NOVAR with a comment, the Engine replaces its listing and results file, and the
// view marks it no more.
TEST_F(BootstrapCommandTest, SelectionViewRefitsANovarModelWithStandardErrors) {
    MainWindow& f = startWithFittedModel();
    const std::string input = readBytes(inProject("modelinp.001"));
    // This must hold before the replacement further down, which uses the position found; a missing
    // text would give npos there and make replace throw.
    ASSERT_NE(input.find("PROC ESTIMATE NOVAR "), std::string::npos);
    // A widget on a tab page that is not current is not visible, so the tab is switched and the
    // events handled before the button is checked or clicked.
    f.resultsTabs->setCurrentWidget(f.selectionTab);
    QApplication::processEvents();
    kv::gui::SelectionView& v = *f.selectionView;
    ASSERT_EQ(v.table().rows.size(), 1u);
    EXPECT_EQ(v.table().rows[0].verdict.find("no SEs") != std::string::npos, true) << v.table().rows[0].verdict;
    ASSERT_TRUE(v.refitButton->isVisible());
    ASSERT_TRUE(v.refitButton->isEnabled());  // the best model is the selected one

    // Cancel in the question changes nothing.
    dialogs_->answer(Answer::Cancel);
    QTest::mouseClick(v.refitButton, Qt::LeftButton);
    EXPECT_EQ(progressBox(), nullptr);
    EXPECT_EQ(readBytes(inProject("modelinp.001")), input);

    dialogs_->answer(Answer::Ok);
    QTest::mouseClick(v.refitButton, Qt::LeftButton);
    waitForEnd();
    const std::string refitted = readBytes(inProject("modelinp.001"));
    std::string expected = input;
    // The 20 characters are "PROC ESTIMATE NOVAR " with its last space. What follows them, such as
    // the other options, must stay byte for byte as it was.
    expected.replace(expected.find("PROC ESTIMATE NOVAR "), 20,
                     "/* NOVAR left out: this model is fitted with standard errors and intervals */\r\nPROC ESTIMATE ");
    EXPECT_EQ(refitted, expected);
    auto results = kv::readModelResults(kv::gui::toPath(inProject("modelout.001.json")));
    ASSERT_TRUE(results.ok()) << results.error().describe();
    // Comparing with an optional holding false also fails when the file says nothing about NOVAR.
    EXPECT_EQ(results->novar, std::optional<bool>(false));
    ASSERT_FALSE(results->reals.empty());
    EXPECT_TRUE(std::any_of(results->reals.begin(), results->reals.end(), [](const kv::RealEstimate& r) { return r.se.has_value(); }));
    // The number is still 1, as the refit takes the place of the model and does not add another.
    EXPECT_EQ(results->modelNumber, std::optional<long>(1));
    // The same fit, now with SEs: the row keeps its statistics; the view follows.
    EXPECT_EQ(gridRows(), std::vector<std::vector<std::string>>({fittedRow_}));
    QApplication::processEvents();
    v.setProject(project_, f.resultsGrid->modelRows());
    EXPECT_EQ(v.table().rows[0].verdict.find("no SEs"), std::string::npos) << v.table().rows[0].verdict;
    EXPECT_FALSE(v.refitButton->isVisible());
    const auto& q = dialogs_->questions();
    // The first entry is the question answered with Cancel, the next the one answered with Ok, and
    // the last the closing message.
    ASSERT_GE(q.size(), 3u);
    EXPECT_TRUE(q[0].text.startsWith("Model 1 \"PI(t)\" was fitted with NOVAR")) << q[0].text.toStdString();
    EXPECT_EQ(q[0].title, "Refit with standard errors");
    EXPECT_TRUE(q.back().text.startsWith("Model PI(t) is refitted without NOVAR")) << q.back().text.toStdString();
}

TEST_F(BootstrapCommandTest, ACancelledRefitPutsTheInputBack) {
    MainWindow& f = startWithFittedModel();
    const std::string input = readBytes(inProject("modelinp.001"));
    const std::string listing = readBytes(inProject("modelout.001"));
    useWaitingEngine();
    f.resultsTabs->setCurrentWidget(f.selectionTab);
    QApplication::processEvents();
    dialogs_->answer(Answer::Ok);
    QTest::mouseClick(f.selectionView->refitButton, Qt::LeftButton);
    ASSERT_NE(progressBox(), nullptr);
    EXPECT_EQ(progressBox()->windowTitle(), "Refit with standard errors");
    // A refit passes neither b= nor s=. Waiting for this file also proves that the Engine has
    // started, so the input read next is the one it was given.
    QTRY_COMPARE_WITH_TIMEOUT(QString::fromStdString(readBytes(inProject("args.txt"))),
                              QStringLiteral("i=modelinp.001 l=modelout.001\n"), 10000);
    // While it runs, the input has no NOVAR.
    EXPECT_EQ(readBytes(inProject("modelinp.001")).find("PROC ESTIMATE NOVAR "), std::string::npos);
    QTest::mouseClick(progressBox()->findChild<QPushButton*>(), Qt::LeftButton);
    waitForEnd();
    EXPECT_EQ(readBytes(inProject("modelinp.001")), input);
    EXPECT_EQ(readBytes(inProject("modelout.001")), listing);
    EXPECT_EQ(dialogs_->messages().back(), "Cancelled; model PI(t)'s input and listing modelout.001 are left as they were.");
}

}  // namespace
}  // namespace kvtest
