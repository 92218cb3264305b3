#include "platform/TextViewer.h"

#include <QDesktopServices>
#include <QUrl>

namespace kv::gui {

namespace {

std::function<bool(const QString&)>& handler() {
    static std::function<bool(const QString&)> h;
    return h;
}

}  // namespace

bool openInTextViewer(const QString& filePath) {
    if (handler()) return handler()(filePath);
    return QDesktopServices::openUrl(QUrl::fromLocalFile(filePath));
}

void setTextViewerHandler(std::function<bool(const QString&)> h) { handler() = std::move(h); }

}  // namespace kv::gui
