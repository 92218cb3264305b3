// Model > Fit model set through the real windows and the real Engine: the rows asked for with
// check boxes, the count, the rows added as the models finish while the window takes events,
// the project saved, and Cancel part-way keeping the finished models.
#include <QAbstractItemModel>
#include <QProgressDialog>
#include <QPushButton>
#include <QThread>
#include <algorithm>
#include <set>

#include "DataWindowsFixture.h"
#include "common/random_source.h"
#include "enginefiles/model_set.h"
#include "simulation/simulator.h"
#include "summary/input_writer.h"
#include "converted_input.h"

namespace kvtest {
namespace {

using kv::gui::Question;

// Two rows, each constant (.) or by time (t), give 2 x 2 = 4 names. They are kept as a set because
// Engines running side by side may finish in any order.
const std::set<std::string> kFourModels = {"SRV-C(.) PI(.)", "SRV-C(.) PI(t)", "SRV-C(t) PI(.)", "SRV-C(t) PI(t)"};

class ModelSetCommandTest : public DataWindowsTest {
protected:
    // The shown progress box (one of an earlier run may wait to be deleted, hidden).
    QProgressDialog* progressBox() const {
        if (!form_) return nullptr;
        // Boxes of ended runs can still be children of the window under the same name, so only a
        // visible one counts as running.
        for (QProgressDialog* box : form_->findChildren<QProgressDialog*>(QStringLiteral("ModelSetProgress")))
            if (box->isVisible()) return box;
        return nullptr;
    }

    // Column 0 holds the model names. A set drops their order but also hides duplicates, so the
    // tests check the number of rows or the model numbers separately.
    std::set<std::string> names() const {
        std::vector<std::string> c = column(0);
        return {c.begin(), c.end()};
    }

    // Waits for the progress box to go.
    void waitForEnd() {
        // Events are handled during the wait, and the rows come in through them. The limit is two
        // minutes.
        QTRY_VERIFY_WITH_TIMEOUT(!progressBox(), 120000);
    }

    // Gives the number the question is expected to name after "at a time"; it is at least 1 even
    // if the thread count is unknown.
    static int jobs() { return std::max(1, QThread::idealThreadCount()); }
};

TEST_F(ModelSetCommandTest, FitsEveryCombinationIntoTheTableAsTheModelsFinish) {
    MainWindow& f = startInProject();
    writeBytes(inProject("converted.inp"), kv::test::convertedInput());
    dialogs_->answerOpenFile(inProject("converted.inp"))
        .answerChecklist({"SRV-C", "PI"})
        .answer(Answer::Ok);
    // Whether the progress box was up as each row came.
    std::vector<bool> boxUpAtRow;
    // The signal comes at the moment a row is inserted, so each flag records whether the run was
    // still going then. Looking at the table after the end could not show that.
    QObject::connect(f.resultsGrid->model(), &QAbstractItemModel::rowsInserted,
                     [&] { boxUpAtRow.push_back(progressBox() && progressBox()->isVisible()); });

    f.fitModelSetAction->trigger();
    // The command returns at once: the Engines run while the window takes events.
    ASSERT_NE(progressBox(), nullptr);
    EXPECT_TRUE(progressBox()->isVisible());
    // No events have been handled since the trigger, so no Engine's end can have been noticed and
    // the table is still empty.
    EXPECT_TRUE(gridRows().empty());
    EXPECT_TRUE(progressBox()->labelText().startsWith("0/4 models")) << progressBox()->labelText().toStdString();
    waitForEnd();

    EXPECT_EQ(names(), kFourModels);
    // This checks two things at once: there were exactly four insertions, and the box was up at
    // each.
    EXPECT_EQ(boxUpAtRow, std::vector<bool>(4, true));
    // Column 7 holds the model numbers as text. They are sorted because rows stand in no fixed
    // order; with single digits, text order equals number order.
    std::vector<std::string> numbers = column(7);
    std::sort(numbers.begin(), numbers.end());
    EXPECT_EQ(numbers, std::vector<std::string>({"1", "2", "3", "4"}));
    EXPECT_EQ(f.session().modelCounter(), 4);
    for (const char* n : {"001", "002", "003", "004"}) {
        EXPECT_TRUE(QFile::exists(inProject(QStringLiteral("modelout.") + n))) << n;
        // Which combination gets which number is left open; the check asks only that each input is
        // named after one.
        EXPECT_NE(readBytes(inProject(QStringLiteral("modelinp.") + n)).find("NAME=SRV-C("), std::string::npos) << n;
    }
    // The window saved the project after each model, so the table and the file agree.
    EXPECT_EQ(readBytes(inProject("varnholt.prj")), projectText(gridRows()));

    const auto& q = dialogs_->questions();
    // The record holds four entries in order: the file, the checklist, the question before the run
    // and the closing message.
    ASSERT_EQ(q.size(), 4u);
    EXPECT_EQ(q[1].kind, Question::Kind::Checklist);
    EXPECT_EQ(q[1].title, "Fit model set");
    // All 11 PIM rows are offered, not just the two ticked. The count text follows the ticks: two
    // rows with two choices each make "4 models".
    EXPECT_EQ(q[1].items.size(), 11);
    EXPECT_TRUE(q[1].items.contains("SRV-C") && q[1].items.contains("PI"));
    EXPECT_EQ(q[1].countText, "4 models");
    // The converted input says NOVAR; the models' inputs leave it out and the question says so.
    EXPECT_EQ(q[2].text, QStringLiteral("Fit 4 models, %1 at a time?"
                                        "\n\nFitted by the cohort likelihood: no capture-history file is open, so "
                                        "the input's cohort lines are kept; open the file it was made from to fit "
                                        "the females' histories."
                                        "\n\nThe input says NOVAR (no standard errors); the "
                                        "models are fitted without it, so they have standard errors and intervals.")
                             .arg(jobs()));
    EXPECT_EQ(q[3].text, "4 of 4 models were fitted and added to the table.");
    EXPECT_EQ(q[3].icon, kv::gui::Icon::Information);
    for (const char* n : {"001", "002", "003", "004"}) {
        const std::string input = readBytes(inProject(QStringLiteral("modelinp.") + n));
        EXPECT_EQ(input.find("PROC ESTIMATE NOVAR"), std::string::npos) << n;
        EXPECT_NE(input.find("/* NOVAR left out: this model is fitted with standard errors and intervals */"),
                  std::string::npos)
            << n;
    }
}

// With the data file the input was made from open, every model of the set carries the females'
// histories in place of the cohort lines, and the question says which likelihood and why.
TEST_F(ModelSetCommandTest, TheOpenDataFileGivesEveryModelTheHistories) {
    MainWindow& f = startInProject();
    // The seed must stay the one behind convertedInput. Another seed would give other females, and
    // the data file would no longer be the one the input was made from.
    kv::Mt19937Source source(20240611);  // convertedInput's records
    auto sim = kv::simulate(kv::SimulationParameters{}, source);
    ASSERT_TRUE(sim.ok());
    writeBytes(inProject("data.txt"), sim->data);
    writeBytes(inProject("converted.inp"), kv::test::convertedInput());
    // The session names the data file relative to the project's folder, where it was written just
    // above.
    f.session().dataFile = "data.txt";
    // Only PI is ticked, so the set has two models, PI(.) and PI(t).
    dialogs_->answerOpenFile(inProject("converted.inp")).answerChecklist({"PI"}).answer(Answer::Ok);
    f.fitModelSetAction->trigger();
    waitForEnd();
    ASSERT_EQ(gridRows().size(), 2u) << dialogs_->messages().join('|').toStdString();
    const auto& q = dialogs_->questions();
    ASSERT_GE(q.size(), 3u);
    EXPECT_TRUE(q[2].text.startsWith(QStringLiteral("Fit 2 models, %1 at a time?\n\nFitted by the full-history "
                                                    "likelihood: the females' histories of ")
                                         .arg(jobs())))
        << q[2].text.toStdString();
    for (const char* n : {"001", "002"}) {
        const std::string input = readBytes(inProject(QStringLiteral("modelinp.") + n));
        EXPECT_EQ(input.find("COHORT"), std::string::npos) << n;
        // The leading line break makes sure that HISTORY= begins a line and is not found inside
        // other text.
        EXPECT_NE(input.find("\r\nHISTORY="), std::string::npos) << n;
        // The results file is written by the Engine, so this shows that the fit itself used the
        // histories, beyond the input merely holding them.
        EXPECT_NE(readBytes(inProject(QStringLiteral("modelout.%1.json").arg(n))).find("\"likelihood\": \"full-history\""),
                  std::string::npos)
            << n;
    }
}

TEST_F(ModelSetCommandTest, CancelPartWayKeepsTheFinishedModelsAndARerunFitsTheRest) {
    // An Engine that fits models 1 and 2 and hangs on 3 and 4, so Cancel comes part-way.
    const QString slowDir = folder(QStringLiteral("slow"));
    const QString script = QDir(slowDir).filePath(QStringLiteral("Varnholt"));
    // The first argument is i= with the input's name, which decides the branch: 003 and 004 sleep,
    // and the others go to the real Engine with all arguments unchanged. Both branches use exec,
    // so the window's child process is the sleep or the Engine itself, and stopping it leaves
    // nothing behind.
    writeBytes(script, "#!/bin/sh\ncase \"$1\" in i=modelinp.003|i=modelinp.004) exec sleep 60;; esac\nexec '" +
                           QDir(QStringLiteral(KV_VARNHOLT_DIR)).filePath(QStringLiteral("Varnholt")).toStdString() +
                           "' \"$@\"\n");
    QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // This comes before the window is started, so that its session takes the Engine from the
    // script's directory.
    kv::gui::setRegisteredProgramPath(QDir(slowDir).filePath(QStringLiteral("kelvandrost")));
    MainWindow& f = startInProject();

    // The editor is open, so the set is made from its text.
    InputEditorWindow* editor = f.inputEditor();
    // With text in an open editor no file is asked for, so no file answer is queued and the
    // checklist is the first entry of the record.
    editor->setText(QString::fromStdString(kv::test::convertedInput()));
    editor->show();
    // The ticks are given here as PI, SRV-C, yet the names expected below still begin with SRV-C,
    // so the order of the ticks must not matter.
    dialogs_->answerChecklist({"PI", "SRV-C"}).answer(Answer::Ok);
    f.fitModelSetAction->trigger();
    ASSERT_NE(progressBox(), nullptr);
    QTRY_COMPARE_WITH_TIMEOUT(gridRows().size(), std::size_t{2}, 60000);
    // The row and the label are waited for separately, as the label may change a little later than
    // the table. At 2/4 only the sleeping models are left, so Cancel surely comes part-way.
    QTRY_VERIFY_WITH_TIMEOUT(progressBox() && progressBox()->labelText().startsWith("2/4 models"), 10000);

    QPushButton* cancel = progressBox()->findChild<QPushButton*>();
    ASSERT_NE(cancel, nullptr);
    QTest::mouseClick(cancel, Qt::LeftButton);
    waitForEnd();

    EXPECT_EQ(gridRows().size(), 2u);
    EXPECT_EQ(readBytes(inProject("varnholt.prj")), projectText(gridRows()));
    // Models stopped or never started must leave neither input nor listing behind, whichever of
    // the two they were on this machine.
    for (const char* n : {"003", "004"}) {
        EXPECT_FALSE(QFile::exists(inProject(QStringLiteral("modelinp.") + n))) << n;
        EXPECT_FALSE(QFile::exists(inProject(QStringLiteral("modelout.") + n))) << n;
    }
    ASSERT_FALSE(dialogs_->messages().isEmpty());
    EXPECT_EQ(dialogs_->messages().last(),
              "Cancelled: 2 of 4 models were fitted and added to the table; the others were not run. Fitting the "
              "same set again fits only those.");
    EXPECT_EQ(dialogs_->questions()[0].countText, "4 models");

    // Again with the Engine itself: only the two models not in the table are fitted.
    f.session().setProgramDirectory(KV_VARNHOLT_DIR);
    // Clearing the record lets the messages of the second run be counted from 0.
    dialogs_->clearRecord();
    dialogs_->answerChecklist({"PI", "SRV-C"}).answer(Answer::Ok);
    f.fitModelSetAction->trigger();
    waitForEnd();
    EXPECT_EQ(names(), kFourModels);
    EXPECT_EQ(readBytes(inProject("varnholt.prj")), projectText(gridRows()));
    // The question before the run counts as a message and the checklist does not, so a full run
    // gives two.
    ASSERT_EQ(dialogs_->messages().size(), 2) << dialogs_->messages().join("|").toStdString();
    // The question lists the fitted models with their numbers and offers only the rest: 4 - 2 = 2.
    // The closing message then counts against those two and not the whole set.
    EXPECT_EQ(dialogs_->messages()[0],
              QStringLiteral("2 of 4 models are fitted already (the project holds a model of the same data and the "
                             "same space of real parameters): SRV-C(.) PI(.) is #1; SRV-C(.) PI(t) is #2\n\nFit the "
                             "other 2, %1 at a time?"
                             "\n\nFitted by the cohort likelihood: no capture-history file is open, so the input's "
                             "cohort lines are kept; open the file it was made from to fit the females' histories."
                             "\n\nThe input says NOVAR (no standard errors); the models are fitted without it, so they "
                             "have standard errors and intervals.")
                  .arg(jobs()));
    EXPECT_EQ(dialogs_->messages()[1], "2 of 2 models were fitted and added to the table.");
}

TEST_F(ModelSetCommandTest, RowsThatCannotVaryAreGreyedAndNothingRunsWithoutAnAnswer) {
    MainWindow& f = startInProject();
    InputEditorWindow* editor = f.inputEditor();
    editor->setText(QString::fromStdString(kv::test::convertedInput()));
    editor->show();
    // The checklist is dismissed, but the record still keeps what it offered, so the greyed rows
    // can be checked without fitting anything.
    dialogs_->cancelChecklist();
    f.fitModelSetAction->trigger();
    ASSERT_EQ(dialogs_->questions().size(), 1u);
    const Question& q = dialogs_->questions()[0];
    // Every row the core says cannot vary is greyed, and only those.
    auto rows = kv::readPimRows(editor->text().toStdString(), "editor text");
    ASSERT_TRUE(rows.ok());
    QStringList greyed;
    for (const kv::PimRow& r : *rows)
        if (!r.varies()) greyed << QString::fromStdString(r.name);
    EXPECT_EQ(q.disabledItems, greyed);
    EXPECT_EQ(progressBox(), nullptr);
    EXPECT_TRUE(gridRows().empty());
    EXPECT_FALSE(QFile::exists(inProject("modelinp.001")));
}

TEST_F(ModelSetCommandTest, RefusalsSayWhy) {
    struct Case {
        const char* what;
        bool openProject;
        std::string editorText;
        // Only the start of the message is compared. For the input without a PIM block that is the
        // name of the source, "editor text", and the reason after it is left open.
        QString message;
    };
    const Case cases[] = {
        {"no project", false, "", "Open or create a project first: the models of a set go into its table."},
        {"no PIM block", true, "PROC TITLE 'x';\r\nPROC STOP;\r\n", "editor text"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts a window of its own, with or without a project, so no state is carried
        // over from the case before.
        MainWindow& f = c.openProject ? startInProject() : start();
        // Empty text means that the editor stays closed, so the missing project is the only thing
        // to refuse.
        if (!c.editorText.empty()) {
            f.inputEditor()->setText(QString::fromStdString(c.editorText));
            f.inputEditor()->show();
        }
        // Cleared after the window has started, so that only messages of the command itself are
        // counted.
        dialogs_->clearRecord();
        f.fitModelSetAction->trigger();
        ASSERT_EQ(dialogs_->messages().size(), 1);
        EXPECT_TRUE(dialogs_->messages()[0].startsWith(c.message)) << dialogs_->messages()[0].toStdString();
        EXPECT_EQ(progressBox(), nullptr);
        f.closeInputEditor();
    }
}

}  // namespace
}  // namespace kvtest
