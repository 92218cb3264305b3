// The desktop program's command line: --help and --version answered without a window or a
// display, the preset kept, and a project named on the command line opened.
#include <QProcess>
#include <QProcessEnvironment>

#include "MainWindowFixture.h"
#include "app/StartCommandLine.h"
#include "common/version.h"

namespace kvtest {
namespace {

using kv::gui::StartCommand;

TEST(StartCommandLine, ReadsOptionsAndKeepsTheArgumentText) {
    struct Case {
        QStringList arguments;  // after the program's name
        StartCommand::Kind kind;
        // Empty for the Help, Version and Invalid rows: words typed before such an option are
        // dropped, so "a,b,c" followed by -? leaves no text.
        QString argumentText;
    };
    // The "--" row shows the way to pass text that begins with a dash: the marker itself is
    // dropped and "-x,y,3" is taken as text, not as an option.
    const Case cases[] = {
        {{}, StartCommand::Kind::Start, ""},
        {{"data.txt,modelinp.001,5"}, StartCommand::Kind::Start, "data.txt,modelinp.001,5"},
        // Arguments split by the shell are joined again, as the preset has always read them.
        {{"a,", "b,", "c"}, StartCommand::Kind::Start, "a, b, c"},
        {{"/home/u/My Project"}, StartCommand::Kind::Start, "/home/u/My Project"},
        {{"--", "-x,y,3"}, StartCommand::Kind::Start, "-x,y,3"},
        {{"--help"}, StartCommand::Kind::Help, ""},
        {{"-h"}, StartCommand::Kind::Help, ""},
        {{"a,b,c", "-?"}, StartCommand::Kind::Help, ""},
        {{"--version"}, StartCommand::Kind::Version, ""},
        {{"-v"}, StartCommand::Kind::Version, ""},
        {{"--bogus"}, StartCommand::Kind::Invalid, ""},
        {{"-platform", "offscreen"}, StartCommand::Kind::Invalid, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        // readStartCommand takes the whole list with the program's name in front, and that name
        // must not turn up in argumentText.
        const StartCommand got = kv::gui::readStartCommand(QStringList{"kelvandrost"} + c.arguments);
        EXPECT_EQ(got.kind, c.kind);
        EXPECT_EQ(got.argumentText, c.argumentText);
    }
    // The answers end with a line break of their own, while the reason for a refused option,
    // checked further down, has none.
    EXPECT_EQ(kv::gui::readStartCommand({"kelvandrost", "--version"}).text,
              QStringLiteral("kelvandrost %1\n").arg(kv::kVersion));
    const QString help = kv::gui::readStartCommand({"kelvandrost", "--help"}).text;
    EXPECT_TRUE(help.startsWith("Usage: kelvandrost [options] [project | infile,outfile,nyrs]\n")) << help.toStdString();
    EXPECT_NE(help.indexOf("--version"), -1);
    // The option is named without its dashes, so --bogus is reported as 'bogus'.
    EXPECT_EQ(kv::gui::readStartCommand({"kelvandrost", "--bogus"}).text, "Unknown option 'bogus'.");
    // Qt's own options are left to the application object; the program's are kept.
    EXPECT_EQ(kv::gui::withoutQtOptions({"kelvandrost", "-platform", "offscreen", "--style=fusion", "-reverse", "-v",
                                         "a,b,3", "--", "-platform"}),
              QStringList({"kelvandrost", "-v", "a,b,3", "--", "-platform"}));
}

#ifdef KV_KELVANDROST_EXE
// The real program, with no display and no platform named: it must answer and end by itself.
TEST(StartCommandLine, ProgramAnswersHelpAndVersionWithoutADisplay) {
    struct Case {
        const char* option;
        QString startOfOutput;
    };
    // Only the start of the output is compared. The version rows give the complete line with its
    // line break, so nothing may follow the number on that line; the help row gives just the first
    // words.
    const Case cases[] = {{"--version", QStringLiteral("kelvandrost %1\n").arg(kv::kVersion)},
                          {"-v", QStringLiteral("kelvandrost %1\n").arg(kv::kVersion)},
                          {"--help", "Usage: kelvandrost [options]"}};
    // A child process inherits the environment of the test, which may itself run with a display or
    // with QT_QPA_PLATFORM set. Without removing these names the program could find a platform and
    // the test would prove nothing.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) env.remove(QLatin1String(name));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(KV_KELVANDROST_EXE), {QLatin1String(c.option)});
        // ASSERT leaves the test here, because the exit status and the output mean nothing until
        // the process has ended. A process still running then is killed when p is destroyed.
        ASSERT_TRUE(p.waitForFinished(20000)) << "still running";
        // Checked beside the exit code, which is only meaningful when the process did not crash.
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), 0);
        const QString out = QString::fromUtf8(p.readAllStandardOutput());
        EXPECT_TRUE(out.startsWith(c.startOfOutput)) << out.toStdString();
        // A complaint about a missing display would land here even when the answer on standard
        // output is right.
        EXPECT_EQ(QString::fromUtf8(p.readAllStandardError()), "");
    }
}

// A command line it cannot read: the reason and the usage on standard error, exit status 2, and
// no window (there is no display to show one on).
TEST(StartCommandLine, ProgramRefusesABadCommandLineOnStandardErrorWithoutADisplay) {
    // Three reasons to refuse: an option the program does not know, two items where a preset takes
    // three, and a year item that is not a number as a whole. The last row also carries an option
    // of Qt's, which must not keep the program from refusing the text after it.
    const QStringList cases[] = {{"--bogus"}, {"a,b"}, {"-platform", "offscreen", "in.txt,out.inp,12x"}};
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) env.remove(QLatin1String(name));
    for (const QStringList& arguments : cases) {
        SCOPED_TRACE(arguments.join(' ').toStdString());
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(KV_KELVANDROST_EXE), arguments);
        ASSERT_TRUE(p.waitForFinished(20000)) << "still running";
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), 2);
        // Usage asked for with --help goes to standard output; usage shown because of an error
        // must not, so a caller that reads the output gets nothing.
        EXPECT_EQ(p.readAllStandardOutput(), "");
        const QString err = QString::fromUtf8(p.readAllStandardError());
        EXPECT_TRUE(err.startsWith("kelvandrost: ")) << err.toStdString();
        // Searched for anywhere in the text, since the reason stands before the usage.
        EXPECT_NE(err.indexOf("Usage: kelvandrost [options] [project | infile,outfile,nyrs]"), -1) << err.toStdString();
    }
}
#endif

TEST_F(MainWindowTest, ProjectNamedOnTheCommandLineOpens) {
    // The folder's name is chosen to look like a preset: cut at its commas the path gives three
    // items, the last of them the number 3. It opens as a project only if the program recognises a
    // folder before it tries to read a preset.
    const QString dir = projectFolder(QStringLiteral("with, commas,3"), threeModels());
    struct Case {
        QString argument;
        bool opens;
    };
    const Case cases[] = {
        {dir, true},
        {QDir(dir).filePath("varnholt.prj"), true},
        // Any other file is not a project; one argument without commas is the usage message.
        {path("notes.txt"), false},
        {path("no such folder"), false},
    };
    // path() only gives a name, so the file is written before the loop starts. "no such folder" is
    // deliberately never created: one row is refused although its file exists, the other because
    // nothing is there.
    writeBytes(path("notes.txt"), "notes\r\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argument.toStdString());
        // The fixture's records outlast a window, so they are cleared for each row; otherwise the
        // messages and exit codes of an earlier start would be compared too.
        dialogs_->clearRecord();
        exits_.clear();
        MainWindow& f = start(c.argument);
        EXPECT_EQ(loaded_, c.opens);
        // A refused argument ends with one message and exit code 2 before the window has loaded,
        // so the checks on the project further down do not apply.
        if (!c.opens) {
            EXPECT_EQ(dialogs_->messages(), QStringList({"usage: kelvandrost infile,outfile,nyrs"}));
            EXPECT_EQ(exits_, std::vector<int>({2}));
            continue;
        }
        EXPECT_TRUE(dialogs_->questions().empty());
        // Both opening rows must give the same title: naming the project file amounts to naming
        // its folder.
        EXPECT_EQ(f.windowTitle(), "Varnholt control program - " + dir);
        EXPECT_EQ(f.session().projectFile(), QDir(dir).filePath("varnholt.prj").toStdString());
        // Zero although the name holds commas: the argument was not taken as a preset.
        EXPECT_EQ(f.session().batchMode(), 0);
        EXPECT_EQ(gridRows(), threeModels());
        EXPECT_TRUE(f.resultsGrid->isVisible());
        EXPECT_EQ(f.recentProjectAction->text(), dir);
    }
}

TEST_F(MainWindowTest, FolderWithoutAProjectFileOnTheCommandLineSaysSo) {
    const QString empty = folder(QStringLiteral("empty"));
    MainWindow& f = start(empty);
    // Unlike a name that does not exist, an existing folder without a project file lets the window
    // load. The user gets the message and then the start page, from which a project can be
    // created.
    EXPECT_TRUE(loaded_);
    EXPECT_EQ(dialogs_->messages(), QStringList({"There is no project file varnholt.prj in " + empty +
                                                 ".\nCreate makes a new project; Rebuild recovers one from its listings."}));
    EXPECT_TRUE(f.session().projectFile().empty());
    EXPECT_TRUE(f.startPage->isVisible());
}

}  // namespace
}  // namespace kvtest
