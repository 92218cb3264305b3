#pragma once
// Shows a text file in the desktop's own text viewer, started detached and without a shell.
// Tests install a handler that records the file instead.
#include <QString>
#include <functional>

namespace kv::gui {

// True when the viewer could be started.
bool openInTextViewer(const QString& filePath);
// nullptr restores the desktop's viewer.
void setTextViewerHandler(std::function<bool(const QString& filePath)> handler);

}  // namespace kv::gui
