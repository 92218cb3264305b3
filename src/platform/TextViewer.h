#pragma once
// Shows a text file in the desktop's own text viewer, started without a shell. Tests install a
// handler that records the file instead.
#include <QString>
#include <functional>
#include <optional>

class QObject;

namespace kv::gui {

// True when the viewer could be started.
bool openInTextViewer(const QString& filePath);
// The same; when the desktop's opener starts but then reports that it found no viewer, or
// failed to start it, onFailure is called later (not after `context` is gone).
bool openInTextViewer(const QString& filePath, QObject* context, std::function<void()> onFailure);
// nullptr restores the desktop's viewer.
void setTextViewerHandler(std::function<bool(const QString& filePath)> handler);
// Off Windows and macOS: the opener program given the file (xdg-open found on the PATH when
// unset), so tests can put a program in its place that fails.
void setTextViewerOpener(std::optional<QString> program);

}  // namespace kv::gui
