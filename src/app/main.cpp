// kelvandrost: the desktop program.
#include <QApplication>
#include <QStringList>

#include "app/MainWindow.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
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
