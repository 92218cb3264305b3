#include "engine/RunCommand.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>

#include "app/MainForm.h"
#include "common/numbers.h"
#include "common/textfile.h"
#include "editor/Form_edit.h"
#include "engine/EngineRun.h"
#include "engine/listing.h"
#include "engine/run_text.h"
#include "platform/Dialogs.h"
#include "platform/Text.h"
#include "project/rebuild.h"
#include "results/Form_output.h"
#include "results/results_table.h"

namespace kv::gui {

namespace {

void message(QWidget* parent, const QString& text, Icon icon = Icon::None) {
    dialogs().message(parent, text, QString(), Buttons::Ok, icon);
}

// The command text the confirmation box shows: what the system would hand its command
// interpreter. The Engine itself is started directly (EngineRun).
QString commandText(const kv::Module1& m) {
#ifdef Q_OS_WIN
    const std::string shell = qEnvironmentVariable("comspec").toStdString();
    return fromBytes(kv::engineCommandText(shell, " /c ", m.ModelInputFile, m.ModelListingFile, m.ProgramDir, "\\"));
#else
    return fromBytes(kv::engineCommandText("/bin/sh", " -c ", m.ModelInputFile, m.ModelListingFile, m.ProgramDir, "/"));
#endif
}

// Why a run left no listing, for the user.
QString noListingMessage(const EngineOutcome& run, const QString& listing) {
    QString why;
    switch (run.kind) {
        case EngineOutcome::Kind::FailedToStart:
            why = QStringLiteral("Varnholt could not be started (%1): %2").arg(QDir::toNativeSeparators(run.program), run.errorText);
            break;
        case EngineOutcome::Kind::Finished:
            why = run.crashed ? QStringLiteral("Varnholt ended abnormally and wrote no listing %1.").arg(listing)
                              : QStringLiteral("Varnholt ended with exit status %1 and wrote no listing %2.")
                                    .arg(run.exitCode)
                                    .arg(listing);
            break;
        case EngineOutcome::Kind::Cancelled: break;
    }
    const QString errors = run.errorOutput.trimmed();
    if (!errors.isEmpty()) why += QStringLiteral("\n\n") + errors;
    return why;
}

// Reads the listing into the output window and a new table row. False after a message when
// the listing cannot be read.
bool takeListing(MainForm& main, QWidget* parent, long long n, const QString& name, const QString& listing) {
    auto contents = kv::readListingFile(toPath(listing), false);
    if (!contents) {
        message(parent, QStringLiteral("The listing could not be read: %1").arg(fromBytes(contents.error().describe())),
                Icon::Warning);
        return false;
    }
    Form_output* out = main.formOutput();
    out->setWindowTitle(listing);
    out->setText(fromBytes(contents->summary));
    out->show();
    out->raise();

    const kv::FitStatistics& s = contents->statistics;
    const kv::TableRow row{toBytes(name), s.LogLikelihood, s.AIC, s.Df, s.Gtotal, s.PooledDf, s.ChiSq,
                           kv::formatInteger(n)};
    main.addItem(fromBytes(kv::joinCells(row)));
    return true;
}

}  // namespace

void runModel(MainForm& main, Form_edit& editor) {
    kv::Module1& m = main.module1();
    QPointer<Form_edit> window(&editor);

    // A text the Run command cannot name is refused before a number is taken.
    const std::string text = toBytes(editor.text());
    if (kv::Status ok = kv::checkRunText(text); !ok) {
        message(&editor, fromBytes(ok.error().message), Icon::Warning);
        return;
    }
    if (!main.enterProjectFolder()) return;

    // The first number after ModelCounter whose listing is not there yet: a stale listing is
    // never read as this model's, and no other model's listing is overwritten.
    const double oldCounter = m.ModelCounter;
    const long long n = kv::nextFreeModelNumber(static_cast<long long>(m.ModelCounter),
                                                [](const std::string& f) { return QFileInfo::exists(fromBytes(f)); });
    m.ModelCounter = static_cast<double>(n);
    m.ModelInputFile = kv::modelInputFileName(n);
    m.ModelListingFile = kv::modelListingFileName(n);

    const QString name = dialogs().input(&editor, QStringLiteral("Model name"), QStringLiteral("Model name"),
                                         fromBytes(kv::defaultModelName(n)));
    if (toBytes(name) != kv::kSkipRunAnswer) {
        const QString title = fromBytes(kv::confirmationTitle(toBytes(QDir::toNativeSeparators(QDir::currentPath()))));
        if (dialogs().message(&editor, commandText(m), title, Buttons::OkCancel, Icon::None) == Answer::Cancel) {
            m.ModelListingFile.clear();
        } else {
            auto prepared = kv::prepareRunText(text, toBytes(name));
            if (!prepared) {  // checked above; kept for a name that moves PROC STOP out of reach
                m.ModelCounter = oldCounter;
                message(&editor, fromBytes(prepared.error().message), Icon::Warning);
                return;
            }
            editor.setText(fromBytes(*prepared));

            const QString input = fromBytes(m.ModelInputFile);
            const QString listing = fromBytes(m.ModelListingFile);
            if (kv::Status written = kv::writeFileAtomic(toPath(input), kv::runInputFileText(*prepared)); !written) {
                // Nothing was run: the number is given back and the text stays in the editor.
                m.ModelCounter = oldCounter;
                message(&editor, QStringLiteral("The input file was not written, so nothing was run: %1")
                                     .arg(fromBytes(written.error().describe())),
                        Icon::Warning);
                return;
            }

            const EngineOutcome run =
                runEngine(&editor, main.programDirectory(), QDir::currentPath(), input, listing,
                          QStringLiteral("Varnholt is fitting model %1 (%2 to %3) ...").arg(n).arg(input, listing));
            if (run.kind != EngineOutcome::Kind::Cancelled) {
                if (QFileInfo(listing).isFile()) takeListing(main, window, n, name, listing);
                else message(window, noListingMessage(run, listing), Icon::Warning);
            }
        }
    }

    main.saveProject();
    main.unloadFormEdit();
}

}  // namespace kv::gui
