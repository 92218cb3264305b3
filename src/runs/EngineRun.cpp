#include "runs/EngineRun.h"

#include <QApplication>
#include <QDir>
#include <QPointer>
#include <QWidget>
#include <vector>

#include "platform/Dialogs.h"

namespace kv::gui {

namespace {

// How long a start, and the end of a cancelled run, may take before we give up waiting.
constexpr int kStartTimeoutMs = 30000;
constexpr int kEndTimeoutMs = 30000;

// While the Engine runs, the progress box keeps the editor from being used; the program's other
// windows are disabled too, so nothing can quit, convert into or reload the input being run.
class OtherWindowsDisabled {
public:
    explicit OtherWindowsDisabled(QWidget* keep) {
        const QWidget* kept = keep ? keep->window() : nullptr;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w == kept || !w->isVisible() || !w->isEnabled()) continue;
            w->setEnabled(false);
            disabled_.emplace_back(w);
        }
    }
    ~OtherWindowsDisabled() {
        for (const QPointer<QWidget>& w : disabled_)
            if (w) w->setEnabled(true);
    }
    OtherWindowsDisabled(const OtherWindowsDisabled&) = delete;
    OtherWindowsDisabled& operator=(const OtherWindowsDisabled&) = delete;

private:
    std::vector<QPointer<QWidget>> disabled_;
};

}  // namespace

QString engineProgram(const QString& programDirectory) {
#ifdef Q_OS_WIN
    return QDir(programDirectory).filePath(QStringLiteral("Varnholt.exe"));
#else
    return QDir(programDirectory).filePath(QStringLiteral("Varnholt"));
#endif
}

QString engineInputLine(const QString& inputFile, const QString& listingFile) {
    return QStringLiteral("i=") + inputFile + QStringLiteral(" l=") + listingFile;
}

EngineOutcome runEngine(QWidget* parent, const QString& programDirectory, const QString& workingDirectory,
                        const QString& inputFile, const QString& listingFile, const QString& progressText) {
    EngineOutcome out;
    out.program = engineProgram(programDirectory);

    QProcess process;
    process.setWorkingDirectory(workingDirectory);
    // The listing is the Engine's result; what it prints meanwhile is not kept.
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(out.program, QStringList{});
    if (!process.waitForStarted(kStartTimeoutMs)) {
        out.kind = EngineOutcome::Kind::FailedToStart;
        out.errorText = process.errorString();
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(kEndTimeoutMs);
        }
        return out;
    }
    process.write((engineInputLine(inputFile, listingFile) + QLatin1Char('\n')).toLocal8Bit());
    process.closeWriteChannel();

    const OtherWindowsDisabled blocked(parent);

    // The progress box returns when the process ends, or early on a stray process error (the
    // Engine closing its input, say): then it is shown again until the process is gone.
    do {
        if (!dialogs().waitForProcess(parent, progressText, process)) {
            process.kill();
            process.waitForFinished(kEndTimeoutMs);
            out.kind = EngineOutcome::Kind::Cancelled;
            out.errorOutput = QString::fromLocal8Bit(process.readAllStandardError());
            return out;
        }
    } while (process.state() != QProcess::NotRunning);
    out.kind = EngineOutcome::Kind::Finished;
    out.exitCode = process.exitCode();
    out.crashed = process.exitStatus() == QProcess::CrashExit;
    out.errorOutput = QString::fromLocal8Bit(process.readAllStandardError());
    return out;
}

}  // namespace kv::gui
