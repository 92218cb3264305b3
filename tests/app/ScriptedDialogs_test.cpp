// The scripted dialogs the window tests rely on: answers in order, unexpected questions reported
// and answered negatively, and the progress box waiting for or cancelling a process.
#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>

#include "platform/ScriptedDialogs.h"

namespace {

using kv::gui::Answer;
using kv::gui::Buttons;
using kv::gui::Dialogs;
using kv::gui::dialogs;
using kv::gui::Icon;
using kv::gui::Question;
using kv::gui::ScriptedDialogs;

// Constructing the object makes it the one that dialogs() returns, so code that asks through
// dialogs() gets the scripted answers without being handed the object.
TEST(ScriptedDialogsTest, AnswersInOrderAndRecordsEveryQuestion) {
    ScriptedDialogs d;
    EXPECT_EQ(&dialogs(), &d);
    d.answer(Answer::Yes).answerInput(QStringLiteral("m2")).answerOpenFile(QStringLiteral("/data/x.txt"));
    // A message with only an OK button leaves the queue alone. If it used up an answer, the Yes
    // meant for "Delete m1" would be gone.
    EXPECT_EQ(dialogs().message(nullptr, "info", "", Buttons::Ok, Icon::Information), Answer::Ok);  // needs no script
    EXPECT_EQ(dialogs().message(nullptr, "Delete m1", "", Buttons::YesNo, Icon::None), Answer::Yes);
    EXPECT_EQ(dialogs().input(nullptr, "Enter new model name: ", "Rename", "m1"), "m2");
    EXPECT_EQ(dialogs().openFile(nullptr, "/data", "Text (*.txt)", "x.txt"), "/data/x.txt");
    // messages() holds only the message texts, while questions() also counts the input and the
    // file dialog, hence two here and four below.
    EXPECT_EQ(d.messages(), QStringList({"info", "Delete m1"}));
    ASSERT_EQ(d.questions().size(), 4u);
    EXPECT_EQ(d.questions()[2].defaultText, "m1");
    EXPECT_EQ(d.questions()[3].filter, "Text (*.txt)");
    EXPECT_TRUE(d.unexpected().isEmpty());
    EXPECT_EQ(d.pendingAnswers(), 0);
}

TEST(ScriptedDialogsTest, RecordsTheDefaultButtonAndTakesCancelForYesNoCancel) {
    ScriptedDialogs d;
    d.answer(Answer::No).answer(Answer::Cancel);
    EXPECT_EQ(dialogs().message(nullptr, "Delete m1", "", Buttons::YesNo, Icon::None, Answer::No), Answer::No);
    // The default button is recorded but does not decide the result: the default is Yes, yet the
    // scripted Cancel is returned.
    EXPECT_EQ(dialogs().message(nullptr, "Save?", "", Buttons::YesNoCancel, Icon::Question, Answer::Yes), Answer::Cancel);
    ASSERT_EQ(d.questions().size(), 2u);
    EXPECT_EQ(d.questions()[0].defaultButton, Answer::No);
    EXPECT_EQ(d.questions()[1].defaultButton, Answer::Yes);
    EXPECT_EQ(d.questions()[1].buttons, Buttons::YesNoCancel);
    EXPECT_TRUE(d.unexpected().isEmpty());
}

// The negative answer follows the buttons: No for Yes/No, Cancel for OK/Cancel, and an empty text
// for an input, even when it offers a default.
TEST(ScriptedDialogsTest, UnexpectedQuestionsAreReportedAndAnsweredNegatively) {
    ScriptedDialogs d;
    QStringList reported;
    d.setUnexpectedHandler([&](const QString& what) { reported << what; });
    EXPECT_EQ(dialogs().message(nullptr, "Quit?", "", Buttons::YesNo, Icon::None), Answer::No);
    EXPECT_EQ(dialogs().message(nullptr, "Run?", "", Buttons::OkCancel, Icon::None), Answer::Cancel);
    EXPECT_EQ(dialogs().input(nullptr, "Model name", "Model name", "model001"), "");
    d.answer(Answer::Yes);  // does not fit OK and Cancel
    EXPECT_EQ(dialogs().message(nullptr, "Run?", "", Buttons::OkCancel, Icon::None), Answer::Cancel);
    // Three questions had no answer and one had an answer that did not fit. The input was the
    // third, so its report is at index 2.
    EXPECT_EQ(reported.size(), 4);
    EXPECT_EQ(d.unexpected(), reported);
    EXPECT_TRUE(reported[2].contains("\"Model name\""));
    EXPECT_TRUE(d.questions()[0].unexpected);
}

TEST(ScriptedDialogsTest, RestoresTheSystemDialogsWhenGone) {
    Dialogs* before = &dialogs();
    {
        // The inner block ends the object's life before the last check, since its destructor puts
        // the previous dialogs back.
        ScriptedDialogs d;
        EXPECT_NE(&dialogs(), before);
    }
    EXPECT_EQ(&dialogs(), before);
}

TEST(ScriptedDialogsTest, ProgressBoxWaitsForTheProcessOrCancelsAsScripted) {
    const QString sleeper = QStandardPaths::findExecutable(QStringLiteral("sleep"));
    ASSERT_FALSE(sleeper.isEmpty());
    ScriptedDialogs d;
    QStringList reported;
    d.setUnexpectedHandler([&](const QString& what) { reported << what; });

    QProcess quick;
    quick.start(sleeper, {QStringLiteral("0.1")});
    ASSERT_TRUE(quick.waitForStarted());
    // The result is true when the process ends by itself and false when it is cancelled or runs
    // out of time.
    EXPECT_TRUE(dialogs().waitForProcess(nullptr, "Varnholt is running", quick));
    EXPECT_EQ(quick.state(), QProcess::NotRunning);

    QProcess slow;
    slow.start(sleeper, {QStringLiteral("30")});
    ASSERT_TRUE(slow.waitForStarted());
    // This holds for one wait only. A scripted cancel is not reported as unexpected, and the
    // process is still running for the timeout below.
    d.cancelProcess();
    EXPECT_FALSE(dialogs().waitForProcess(nullptr, "Varnholt is running", slow));
    EXPECT_TRUE(reported.isEmpty());

    // A process that outlasts the timeout is a failure of the test, not a hang.
    d.setProcessTimeoutMs(100);
    EXPECT_FALSE(dialogs().waitForProcess(nullptr, "Varnholt is running", slow));
    EXPECT_EQ(reported.size(), 1);
    // The 30 second process is ended here because QProcess warns when it is destroyed while its
    // process is still running.
    slow.kill();
    slow.waitForFinished();
}

}  // namespace
