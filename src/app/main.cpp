// kelvandrost: the desktop program.
#include <QApplication>
#include <QStringList>
#include <clocale>
#include <cstdio>

#include "app/MainWindow.h"
#include "app/ProgramIcon.h"
#include "app/StartCommandLine.h"
#include "app/command_line.h"
#include "common/version.h"
#include "platform/Text.h"

namespace {

using kv::gui::StartCommand;

// --help and --version answer on standard output; true when `command` was one of them.
bool answered(const StartCommand& command) {
    if (command.kind != StartCommand::Kind::Help && command.kind != StartCommand::Kind::Version) return false;
    const QByteArray text = command.text.toLocal8Bit();
    std::fwrite(text.constData(), 1, static_cast<std::size_t>(text.size()), stdout);
    std::fflush(stdout);
    return true;
}

// A command line the program cannot read: the reason and the usage on standard error, exit status 2.
int usageError(const QString& reason) {
    const QByteArray text = (QStringLiteral("kelvandrost: ") + reason + QStringLiteral("\n\n") + kv::gui::usageText()).toLocal8Bit();
    std::fwrite(text.constData(), 1, static_cast<std::size_t>(text.size()), stderr);
    std::fflush(stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    // The settings land in the user's configuration folder under kelvandrost/.
    QCoreApplication::setOrganizationName(QStringLiteral("kelvandrost"));
    QCoreApplication::setApplicationName(QStringLiteral("kelvandrost"));
    QCoreApplication::setApplicationVersion(QLatin1String(kv::kVersion));

    // --help, --version and a command line that cannot be read are answered before the window
    // system starts, so they work without a display. Qt's own options (-platform ...) are left to
    // the application object, which takes them out below.
    QStringList raw;
    for (int i = 0; i < argc; ++i) raw << QString::fromLocal8Bit(argv[i]);
    const StartCommand early = kv::gui::readStartCommand(kv::gui::withoutQtOptions(raw));
    if (answered(early)) return 0;
    if (early.kind == StartCommand::Kind::Invalid) return usageError(early.text);
    if (kv::gui::projectOfArgument(early.argumentText).isEmpty()) {
        auto preset = kv::readBatchPresetStrict(kv::gui::toBytes(early.argumentText));
        if (!preset) return usageError(kv::gui::fromBytes(preset.error().message));
    }

    QApplication app(argc, argv);
    // QApplication adopts the desktop's locale for the C library too. The core reads and writes
    // numbers with "." whatever that is; LC_NUMERIC is set back to "C" as well, so no library
    // call the program makes can write a decimal comma into a file. Window texts that only
    // display follow QLocale, which this leaves alone.
    std::setlocale(LC_NUMERIC, "C");
    // Closing the main window ends the program through its own close handling.
    QApplication::setQuitOnLastWindowClosed(false);
    QGuiApplication::setDesktopFileName(QStringLiteral("org.kelvandrost.Kelvandrost"));
    QApplication::setWindowIcon(kv::gui::programIcon());

    const StartCommand command = kv::gui::readStartCommand(QApplication::arguments());
    if (answered(command)) return 0;
    if (command.kind == StartCommand::Kind::Invalid) return usageError(command.text);

    kv::gui::MainWindow window;
    if (!window.load(command.argumentText)) return 2;
    window.show();
    return QApplication::exec();
}
