#include "platform/TextViewer.h"

#include <QDesktopServices>
#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

namespace kv::gui {

namespace {

std::function<bool(const QString&)>& handler() {
    static std::function<bool(const QString&)> h;
    return h;
}

std::optional<QString>& openerOverride() {
    static std::optional<QString> program;
    return program;
}

#if !defined(Q_OS_WIN) && !defined(Q_OS_MACOS)
constexpr int kStartTimeoutMs = 10000;

// xdg-open hands the file to the desktop's viewer and ends with a non-zero status when it finds
// none or cannot start it. Started detached, that status would be lost and the user would see
// nothing happen, so the opener is watched until it ends. It is not a child of any window: a
// window closed meanwhile must not end a viewer that xdg-open still waits for.
bool startOpener(const QString& program, const QString& filePath, QObject* context, std::function<void()> onFailure) {
    auto* process = new QProcess;
    QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
    if (context && onFailure) {
        QObject::connect(process, &QProcess::finished, context,
                         [onFailure](int exitCode, QProcess::ExitStatus status) {
                             if (status != QProcess::NormalExit || exitCode != 0) onFailure();
                         });
    }
    process->setProgram(program);
    process->setArguments({filePath});
    // Nothing is read from the opener: its output goes nowhere, its complaints to our own stderr.
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->start();
    if (!process->waitForStarted(kStartTimeoutMs)) {
        delete process;
        return false;
    }
    return true;
}
#endif

}  // namespace

bool openInTextViewer(const QString& filePath) { return openInTextViewer(filePath, nullptr, {}); }

bool openInTextViewer(const QString& filePath, QObject* context, std::function<void()> onFailure) {
    if (handler()) return handler()(filePath);
#if defined(Q_OS_WIN)
    (void)context;
    (void)onFailure;
    return QProcess::startDetached(QStringLiteral("notepad.exe"), {QDir::toNativeSeparators(filePath)});
#elif defined(Q_OS_MACOS)
    (void)context;
    (void)onFailure;
    return QDesktopServices::openUrl(QUrl::fromLocalFile(filePath));
#else
    const QString opener = openerOverride() ? *openerOverride() : QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (opener.isEmpty()) return QDesktopServices::openUrl(QUrl::fromLocalFile(filePath));
    return startOpener(opener, filePath, context, std::move(onFailure));
#endif
}

void setTextViewerHandler(std::function<bool(const QString&)> h) { handler() = std::move(h); }

void setTextViewerOpener(std::optional<QString> program) { openerOverride() = std::move(program); }

}  // namespace kv::gui
