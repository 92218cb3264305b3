/*
 * Turns the program's arguments into a StartCommand without needing an application object.
 * withoutQtOptions runs first when Qt has not yet taken its own options out, because the parser
 * would refuse them as unknown. readStartCommand then sorts what is left into help, version,
 * invalid or start, and projectOfArgument tells whether the joined text of a start names a project
 * on disk.
 */
#include "app/StartCommandLine.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>

#include "common/version.h"

namespace kv::gui {

QString programVersionText() { return QStringLiteral("kelvandrost ") + QLatin1String(kv::kVersion); }

namespace {

// Qt's own options: those followed by a value, and those standing alone.
const QStringList kQtValueOptions = {
    QStringLiteral("platform"), QStringLiteral("platformpluginpath"), QStringLiteral("platformtheme"),
    QStringLiteral("plugin"), QStringLiteral("qwindowgeometry"), QStringLiteral("qwindowicon"),
    QStringLiteral("qwindowtitle"), QStringLiteral("style"), QStringLiteral("stylesheet"),
    QStringLiteral("session"), QStringLiteral("display"), QStringLiteral("geometry"),
    QStringLiteral("title"), QStringLiteral("name"), QStringLiteral("visual"), QStringLiteral("qmljsdebugger")};
const QStringList kQtFlagOptions = {QStringLiteral("reverse"), QStringLiteral("widgetcount"), QStringLiteral("nograb"),
                                    QStringLiteral("dograb"), QStringLiteral("sync")};

}  // namespace

QStringList withoutQtOptions(const QStringList& arguments) {
    QStringList out;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        if (i == 0 || !a.startsWith(QLatin1Char('-'))) {
            out << a;
            continue;
        }
        if (a == QLatin1String("--")) {  // what follows is the program's own
            // The "--" itself is kept, so the parser also stops looking for options at this point.
            out << arguments.mid(i);
            break;
        }
        // One or two dashes are accepted, and the lists hold bare names. "--style=fusion" becomes
        // "style=fusion", the "=" is found at 5, and the name is cut to "style".
        QString name = a.mid(a.startsWith(QLatin1String("--")) ? 2 : 1);
        const qsizetype eq = name.indexOf(QLatin1Char('='));
        const bool hasValue = eq >= 0;
        if (hasValue) name.truncate(eq);
        if (kQtValueOptions.contains(name)) {
            // "-platform offscreen" drops both arguments. If the option is the last argument, i
            // just passes the end and the loop stops.
            if (!hasValue) ++i;  // the value is the next argument
            continue;
        }
        // A flag written with "=" is not taken as Qt's and stays for the parser to judge.
        if (kQtFlagOptions.contains(name) && !hasValue) continue;
        out << a;
    }
    return out;
}

namespace {

StartCommand readWith(QCommandLineParser& parser, const QStringList& arguments);

}  // namespace

StartCommand readStartCommand(const QStringList& arguments) {
    QCommandLineParser parser;
    return readWith(parser, arguments);
}

// Takes the text from the same path as --help, so the two cannot drift apart.
QString usageText() { return readStartCommand({QStringLiteral("kelvandrost"), QStringLiteral("--help")}).text; }

namespace {

StartCommand readWith(QCommandLineParser& parser, const QStringList& arguments) {
    parser.setApplicationDescription(
        QStringLiteral("Fits multi-state capture-recapture models with misclassified states.\n"
                       "With a project folder, or the varnholt.prj in one, the program starts with that project open.\n"
                       "With infile,outfile,nyrs it presets a conversion: the capture-history file, the Engine\n"
                       "input file to write and the number of years."));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help"), QStringLiteral("?")},
                                  QStringLiteral("Shows this text and ends."));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Shows the program's version and ends."));
    parser.addOption(help);
    parser.addOption(version);
    parser.addPositionalArgument(QStringLiteral("argument"),
                                 QStringLiteral("A project folder or its varnholt.prj, or infile,outfile,nyrs."),
                                 QStringLiteral("[project | infile,outfile,nyrs]"));

    StartCommand out;
    // An unknown option wins over --help and --version on the same line, since parsing fails
    // before either is looked at.
    if (!parser.parse(arguments)) {
        out.kind = StartCommand::Kind::Invalid;
        out.text = parser.errorText();
        return out;
    }
    if (parser.isSet(help)) {
        out.kind = StartCommand::Kind::Help;
        // The usage line names the program as it is installed, not the path it was started by
        // (nor "<executable_name>", the parser's word when there is no application object).
        out.text = parser.helpText();
        const qsizetype from = out.text.indexOf(QLatin1Char(' '));
        const qsizetype to = out.text.indexOf(QStringLiteral(" [options]"));
        // In "Usage: /tmp/kd [options]" from is 6 and to is 14, so the 7 characters between them
        // are replaced. A path with blanks is replaced whole, because the first blank is the one
        // after "Usage:". If either mark is not found, the text stays as it is.
        if (from >= 0 && to > from) out.text.replace(from + 1, to - from - 1, QStringLiteral("kelvandrost"));
        out.text += QStringLiteral("\nExit status: 0, or 2 after a command line that cannot be read.\n");
        return out;
    }
    if (parser.isSet(version)) {
        out.kind = StartCommand::Kind::Version;
        out.text = programVersionText() + QLatin1Char('\n');
        return out;
    }
    // The preset is one text, as the arguments reach the program joined by blanks.
    out.argumentText = parser.positionalArguments().join(QLatin1Char(' '));
    return out;
}

}  // namespace

// A relative name is resolved against the current folder. The comparison with varnholt.prj minds
// upper and lower case. An empty result is no error: main then tries the text as a conversion
// preset.
QString projectOfArgument(const QString& argumentText) {
    if (argumentText.isEmpty()) return {};
    const QFileInfo info(argumentText);
    if (info.isDir()) return QDir::cleanPath(info.absoluteFilePath());
    if (info.isFile() && info.fileName() == QLatin1String("varnholt.prj")) return QDir::cleanPath(info.absolutePath());
    return {};
}

}  // namespace kv::gui
