/*
 * Gives the windows the session's project folder as a QString, builds paths in it and words errors
 * about its files. A command calls projectFolderReady first, since inProjectFolder returns the
 * bare name when no folder is known.
 */
#include "project/ProjectFolder.h"

#include <QDir>
#include <QFileInfo>

#include "project/session.h"
#include "platform/Dialogs.h"
#include "platform/Text.h"

namespace kv::gui {

QString projectFolder(const kv::Session& session) { return fromBytes(session.projectFolder()); }

QString inProjectFolder(const kv::Session& session, const QString& name) {
    const QString folder = projectFolder(session);
    return folder.isEmpty() ? name : QDir(folder).filePath(name);
}

QString describeAs(kv::Error error, const QString& path, const QString& name) {
    // The path goes through toPath so that both sides are compared in the same byte form. An error
    // about another file keeps its own name.
    if (error.file == toPath(path).string()) error.file = toBytes(name);
    return fromBytes(error.describe());
}

bool projectFolderReady(QWidget* parent, const kv::Session& session) {
    const QString folder = projectFolder(session);
    if (folder.isEmpty()) {
        dialogs().message(parent, QStringLiteral("No project folder is open."), QString(), Buttons::Ok, Icon::None);
        return false;
    }
    // A known folder may have been deleted or unmounted since it was opened.
    if (!QFileInfo(folder).isDir()) {
        dialogs().message(parent, QStringLiteral("Can't change to the project folder %1").arg(folder), QString(),
                          Buttons::Ok, Icon::None);
        return false;
    }
    return true;
}

}  // namespace kv::gui
