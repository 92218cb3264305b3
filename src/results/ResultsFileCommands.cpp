/*
 * Passes a delete or rename in the results table on to the model's file in the session's project
 * folder. Each call turns the number cell into a model number and, on failure, appends the error's
 * description to the caller's list, so one list can gather the failures of several calls.
 */
#include "results/ResultsFileCommands.h"

#include "project/session.h"
#include "platform/Text.h"
#include "results/results_files.h"
#include "results/results_table.h"

namespace kv::gui {

void deleteResultsFile(const kv::Session& session, const QString& numberCell, QStringList& failed) {
    const long long n = kv::modelNumberOfCell(toBytes(numberCell));
    auto done = kv::deleteModelResults(toPath(fromBytes(session.projectFolder())), n);
    if (!done) failed << fromBytes(done.error().describe());
}

void renameResultsFile(const kv::Session& session, const QString& numberCell, const QString& newName,
                       QStringList& failed) {
    const long long n = kv::modelNumberOfCell(toBytes(numberCell));
    auto done = kv::renameModelResults(toPath(fromBytes(session.projectFolder())), n, toBytes(newName));
    if (!done) failed << fromBytes(done.error().describe());
}

}  // namespace kv::gui
