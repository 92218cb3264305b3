#include "editor/RunCommand.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <optional>

#include "project/ProjectFolder.h"
#include "project/session.h"
#include "common/numbers.h"
#include "common/textfile.h"
#include "editor/InputEditorWindow.h"
#include "runs/EngineRun.h"
#include "enginefiles/listing.h"
#include "runs/project_run.h"
#include "enginefiles/run_text.h"
#include "platform/Dialogs.h"
#include "platform/Text.h"
#include "project/rebuild.h"
#include "platform/ModelNameBox.h"
#include "project/table_row.h"

namespace kv::gui {

namespace {

void message(QWidget* parent, const QString& text, Icon icon = Icon::None) {
    dialogs().message(parent, text, QString(), Buttons::Ok, icon);
}

// What the confirmation box shows: the program started, the folder and its standard-input line.
QString commandText(const kv::Session& s) {
    return fromBytes(kv::runConfirmationText(
        toBytes(QDir::toNativeSeparators(engineProgram(fromBytes(s.programDirectory())))),
        toBytes(QDir::toNativeSeparators(projectFolder(s))), s.modelInputFile, s.modelListingFile));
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

// Reads the listing: its summary and the model's new table row. Nothing, after a message, when
// the listing cannot be read. `nameBytes` is the name as the input file holds it.
std::optional<ModelRun> takeListing(QWidget* parent, const kv::Session& session, long long n,
                                    const std::string& nameBytes, const QString& listing) {
    const QString path = inProjectFolder(session, listing);
    auto contents = kv::readListingFile(toPath(path), false);
    if (!contents) {
        message(parent, QStringLiteral("The listing could not be read: %1").arg(describeAs(contents.error(), path, listing)),
                Icon::Warning);
        return std::nullopt;
    }
    const kv::FitStatistics& s = contents->statistics;
    kv::TableRow row{nameBytes, s.LogLikelihood, s.AIC, s.Df, s.Gtotal, s.PooledDf, s.ChiSq, kv::formatInteger(n)};
    // The results file gets the number and the name the table shows; a failure costs only that.
    (void)kv::recordRunInResults(toPath(projectFolder(session)), kv::projectRun(n, nameBytes));
    return ModelRun{listing, fromBytes(contents->summary), std::move(row)};
}

// The model number and file names the command took, to give back when nothing is run.
struct TakenNumber {
    int counter;
    std::string inputFile;
    std::string listingFile;

    void giveBack(kv::Session& session) const {
        session.setModelCounter(counter);
        session.modelInputFile = inputFile;
        session.modelListingFile = listingFile;
    }
};

}  // namespace

void runModel(kv::Session& session, InputEditorWindow& editor, const QString& suggestedName) {
    QPointer<InputEditorWindow> window(&editor);

    // The text goes back to its file in the encoding it was loaded in (Latin-1 from older
    // projects), so its non-ASCII bytes stay as they were.
    const QString userText = editor.text();
    const Encoding loadedEncoding = editor.encoding();
    const bool wasEdited = editor.hasUnsavedEdits();
    Encoding encoding = loadedEncoding;
    std::string text = toBytes(userText, encoding);
    // A text the Run command cannot name is refused before a number is taken.
    if (kv::Status ok = kv::checkRunText(text); !ok) {
        message(&editor, fromBytes(ok.error().message), Icon::Warning);
        return;
    }
    if (!projectFolderReady(&editor, session)) return;

    // A number whose listing is not there yet: no other model's listing is overwritten.
    const TakenNumber before{session.modelCounter(), session.modelInputFile, session.modelListingFile};
    const int n = session.takeNextModelNumber();

    const std::optional<QString> asked = askModelName(&editor, QStringLiteral("Model name"), QStringLiteral("Model name"),
                                                      suggestedName.isEmpty() ? fromBytes(kv::defaultModelName(n))
                                                                              : suggestedName);
    if (!asked) {
        // Cancel runs nothing: the number is given back and the editor stays with the user's text.
        before.giveBack(session);
        return;
    }
    const QString name = *asked;
    if (toBytes(name) != kv::kSkipRunAnswer) {
        const QString title = fromBytes(kv::confirmationTitle(toBytes(QDir::toNativeSeparators(projectFolder(session)))));
        if (dialogs().message(&editor, commandText(session), title, Buttons::OkCancel, Icon::None) == Answer::Cancel) {
            // Nothing is run: the number is given back and the editor stays with the user's text.
            before.giveBack(session);
            return;
        }
        // A name beyond Latin-1 in a Latin-1 text: the whole file goes as UTF-8, so nothing is lost.
        if (encoding == Encoding::Latin1 && !fitsLatin1(userText + name)) encoding = Encoding::Utf8;
        text = toBytes(userText, encoding);
        const std::string nameBytes = toBytes(name, encoding);
        auto prepared = kv::prepareRunText(text, nameBytes);
        if (!prepared) {  // checked above; kept for a name that moves PROC STOP out of reach
            before.giveBack(session);
            message(&editor, fromBytes(prepared.error().message), Icon::Warning);
            return;
        }
        editor.setText(fromBytes(*prepared, encoding), encoding);

        const QString input = fromBytes(session.modelInputFile);
        const QString listing = fromBytes(session.modelListingFile);
        const QString inputPath = inProjectFolder(session, input);
        const bool inputWasThere = QFileInfo::exists(inputPath);
        if (kv::Status written = kv::writeFileAtomic(toPath(inputPath), kv::runInputFileText(*prepared)); !written) {
            // Nothing was run: the number is given back and the text stays in the editor.
            before.giveBack(session);
            editor.setUnsavedEdits(true);  // the named text is in no file
            message(&editor, QStringLiteral("The input file was not written, so nothing was run: %1")
                                 .arg(describeAs(written.error(), inputPath, input)),
                    Icon::Warning);
            return;
        }

        const EngineOutcome run =
            runEngine(&editor, fromBytes(session.programDirectory()), projectFolder(session), input, listing,
                      QStringLiteral("Varnholt is fitting model %1 (%2 to %3) ...").arg(n).arg(input, listing));
        if (run.kind == EngineOutcome::Kind::Cancelled) {
            // The run is taken back: the files it left go (the listing's number was free, so a
            // listing there is this run's, cut short), the number is given back and the editor
            // keeps the text as the user had it.
            if (!inputWasThere) QFile::remove(inputPath);
            QFile::remove(inProjectFolder(session, listing));
            before.giveBack(session);
            if (window) {
                window->setText(userText, loadedEncoding);
                window->setUnsavedEdits(wasEdited);
            }
            return;
        }
        if (!QFileInfo(inProjectFolder(session, listing)).isFile()) {
            message(window, noListingMessage(run, listing), Icon::Warning);
        } else if (auto taken = takeListing(window, session, n, nameBytes, listing); taken && window) {
            emit window->modelRun(*taken);
        }
    }

    if (window) emit window->runEnded();
}

}  // namespace kv::gui
