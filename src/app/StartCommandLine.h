#pragma once
// The desktop program's command line: --help and --version, which answer on standard output
// and end the program, and one argument text: a project to open (a project folder or its
// varnholt.prj) or the conversion preset "infile,outfile,nyrs".
#include <QString>
#include <QStringList>

namespace kv::gui {

struct StartCommand {
    enum class Kind {
        Start,    // open the main window with argumentText
        Help,     // print text, exit status 0
        Version,  // print text, exit status 0
        Invalid,  // an option the program does not know: the usage message, exit status 2
    };
    Kind kind = Kind::Start;
    QString text;          // what Help and Version print; the parser's reason for Invalid
    QString argumentText;  // the arguments after the options, joined by single blanks
};

// Reads the arguments (the program's name first). Needs no application object, so --help,
// --version and a command line it cannot read are answered before any window system is touched.
StartCommand readStartCommand(const QStringList& arguments);

// The arguments without the options Qt's application object takes for itself (-platform NAME,
// -style=NAME, -reverse, ...), so that the command line can be read before that object exists.
QStringList withoutQtOptions(const QStringList& arguments);

// The usage text: what --help prints.
QString usageText();

// The project a command line names: `argumentText` as an existing folder, or as an existing
// file named varnholt.prj (then its folder); empty when it names neither.
QString projectOfArgument(const QString& argumentText);

// "kelvandrost VERSION"
QString programVersionText();

}  // namespace kv::gui
