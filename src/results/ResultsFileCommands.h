#pragma once
// The model's results file (modelout.NNN.json) goes with its listing when the main window deletes
// or renames a model. A model without one (fitted by an older Engine) is not reported.
#include <QString>
#include <QStringList>

namespace kv {
class Session;
}

namespace kv::gui {

// Removes the results file of the model numbered `numberCell` (the table's # cell); a file that
// could not be removed is added to `failed` with its reason.
void deleteResultsFile(const kv::Session& session, const QString& numberCell, QStringList& failed);

// Writes `newName` into the model's results file; a file left as it was is added to `failed`.
void renameResultsFile(const kv::Session& session, const QString& numberCell, const QString& newName,
                       QStringList& failed);

}  // namespace kv::gui
