// kelvandrost: the desktop program.
#include <QApplication>
#include <QStringList>
#include <clocale>

#include "app/MainWindow.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // QApplication adopts the desktop's locale for the C library too. The core reads and writes
    // numbers with "." whatever that is; LC_NUMERIC is set back to "C" as well, so no library
    // call the program makes can write a decimal comma into a file. Window texts that only
    // display follow QLocale, which this leaves alone.
    std::setlocale(LC_NUMERIC, "C");
    QApplication::setApplicationName(QStringLiteral("kelvandrost"));
    // Closing the main window ends the program through its own close handling.
    QApplication::setQuitOnLastWindowClosed(false);

    // The arguments after the program name, joined with blanks: the one text the command line
    // preset reads.
    QStringList args = QApplication::arguments();
    if (!args.isEmpty()) args.removeFirst();

    kv::gui::MainWindow window;
    if (!window.load(args.join(QLatin1Char(' ')))) return 2;
    window.show();
    return QApplication::exec();
}
