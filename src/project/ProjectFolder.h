#pragma once
// The session's project folder as the windows use it: names in it, and the check every command
// that works in the folder makes first.
#include <QString>

class QWidget;

#include "common/result.h"

namespace kv {
class Session;
}

namespace kv::gui {

// The project folder, empty while none is known.
QString projectFolder(const kv::Session& session);

// `name` in the project folder; a full path stays as it is.
QString inProjectFolder(const kv::Session& session, const QString& name);

// The error's text with the file named as the user named it (`name`, often a plain name in the
// project folder) where the error names the full `path` it was read from or written to.
QString describeAs(kv::Error error, const QString& path, const QString& name);

// True when the project folder is known and there. Otherwise false, after a message.
bool projectFolderReady(QWidget* parent, const kv::Session& session);

}  // namespace kv::gui
