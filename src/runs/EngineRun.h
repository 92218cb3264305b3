#pragma once
// Runs the Engine on one input file: the program itself is started (no command interpreter),
// the line "i=INPUT l=LISTING" goes to its standard input, and a progress box with Cancel shows
// while it works.
#include <QProcess>
#include <QString>

class QWidget;

namespace kv::gui {

struct EngineOutcome {
    enum class Kind {
        Finished,       // the Engine ended by itself (exitCode and crashed tell how)
        Cancelled,      // the user cancelled; the Engine was ended and waited for
        FailedToStart,  // the program could not be started (errorText tells why)
    };
    Kind kind = Kind::FailedToStart;
    int exitCode = 0;
    bool crashed = false;
    QString program;      // the Engine's full path
    QString errorOutput;  // what the Engine wrote to its standard error
    QString errorText;    // the system's reason when it could not be started
};

// The Engine program in the (unquoted) program directory.
QString engineProgram(const QString& programDirectory);

// The line the Engine reads from its standard input, without the line end.
QString engineInputLine(const QString& inputFile, const QString& listingFile);

// Starts the Engine in `workingDirectory`, feeds it the input line and waits for it behind the
// progress box (Dialogs::waitForProcess) showing `progressText`.
EngineOutcome runEngine(QWidget* parent, const QString& programDirectory, const QString& workingDirectory,
                        const QString& inputFile, const QString& listingFile, const QString& progressText);

}  // namespace kv::gui
