// A model set of more than a few hundred models says how many and roughly how long in the
// question before it starts.
#include <QThread>

#include "DataWindowsFixture.h"
#include "enginefiles/model_set.h"
#include "runs/model_set_run.h"

namespace kvtest {
namespace {

class LargeModelSetTest : public DataWindowsTest {};

// The last question is answered with Cancel, so the test reads the wording for a large set without
// fitting any of it.
TEST_F(LargeModelSetTest, TheQuestionSaysHowManyAndHowLong) {
    MainWindow& f = startInProject();
    // Nine rows with two entries each to estimate: 512 models.
    const std::string input = "proc title 't';\r\nproc model addcell strata=2 nyrs=3 npar=20;\r\n"
            "PROC ESTIMATE NOVAR MAXFN=64000 NSIG=9 NAME=MOD1;\r\nPIM;\r\n"
            "PSI-CC; 0 0;\r\nSRV-C; 1 2;\r\nPSI-NC; 0 0;\r\nSRV-N; 3 4;\r\nPI; 5 6;\r\n"
            "P1-C; 7 8 8;\r\nP2-C; 9 10 10;\r\nP1-N; 11 12 12;\r\nP2-N; 13 14 14;\r\n"
            "DLT1-C; 15 16 16;\r\nDLT2-C; 17 18 18;\r\n"
            "design matrix rows=18 cols=18 identity;\r\nPROC STOP;\r\n";
    writeBytes(inProject("big.inp"), input);
    // Each ticked row can be held constant or left to vary over time, so nine rows give 2 to the
    // power 9 = 512 models. The two PSI rows hold only zeros and are not ticked.
    dialogs_->answerOpenFile(inProject("big.inp"))
        .answerChecklist({"SRV-C", "SRV-N", "PI", "P1-C", "P2-C", "P1-N", "P2-N", "DLT1-C", "DLT2-C"})
        .answer(Answer::Cancel);
    f.fitModelSetAction->trigger();
    const auto& q = dialogs_->questions();
    ASSERT_EQ(q.size(), 3u);
    // The expected number of Engines at a time follows the machine's thread count and is at least
    // 1.
    const int jobs = std::max(1, QThread::idealThreadCount());
    // The notice comes from the core, called with the same 512 and job count. The test thus checks
    // that it ends the question and does not repeat its estimate of the time.
    EXPECT_EQ(q[2].text.toStdString(), QStringLiteral("Fit 512 models, %1 at a time?").arg(jobs).toStdString() +
                                           "\n\nFitted by the cohort likelihood: no capture-history file is open, "
                                           "so the input's cohort lines are kept; open the file it was made from to "
                                           "fit the females' histories."
                                           "\n\nThe input says NOVAR (no standard errors); the models are fitted "
                                           "without it, so they have standard errors and intervals."
                                           "\n\nA large set: " + kv::largeModelSetNotice(512, jobs) + ".");
    EXPECT_TRUE(gridRows().empty());
    // Cancel must come before any model's input is written.
    EXPECT_FALSE(QFile::exists(inProject(QStringLiteral("modelinp.001"))));
}

}  // namespace
}  // namespace kvtest
