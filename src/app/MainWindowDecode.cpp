// The main window's Model > Decode females...: the selected model's females decoded at its
// estimate over the project's data file, shown in the Decode window.
#include <QFileInfo>

#include "app/MainWindow.h"
#include "app/MainWindowHelpers.h"
#include "decoding/DecodeWindow.h"
#include "platform/Dialogs.h"
#include "platform/Menus.h"
#include "platform/Text.h"
#include "project/ProjectFolder.h"
#include "project/table_row.h"
#include "runs/EngineRun.h"

namespace kv::gui {

using namespace mainwindow;

// modelMenu has to be built before this runs, because the new item goes into it.
void MainWindow::buildDecodeMenuItem() {
    decodeAction = addMenuItem(modelMenu, "menu_decode", QStringLiteral("&Decode females..."));
    decodeAction->setStatusTip(QStringLiteral(
        "Each female's yearly breeder and non-breeder probabilities and most likely states at the selected model's estimate"));
    connect(decodeAction, &QAction::triggered, this, &MainWindow::onDecodeClicked);
}

void MainWindow::onDecodeClicked() {
    const auto sel = selectedModel();
    if (!sel) {
        message(this, QStringLiteral("Select the model to decode in the table first."));
        return;
    }
    if (!projectFolderReady(this, session_)) return;
    // The recorded data file is used only while it still exists; otherwise the user picks one. The
    // pick serves this request alone: the session's dataFile is not changed here, so the next
    // Decode asks again.
    QString data = fromBytes(session_.dataFile);
    if (data.isEmpty() || !QFileInfo(inProjectFolder(session_, data)).isFile()) {
        data = dialogs().openFile(this, projectFolder(session_), QStringLiteral("Capture histories (*.txt *.dat);;All files (*)"),
                                  QString());
        if (data.isEmpty()) return;
    }
    kv::DecodeRequest request;
    request.project = toPath(projectFolder(session_));
    request.model = kv::modelNumberOfCell(toBytes(sel->number));
    request.data = toPath(inProjectFolder(session_, data));
    request.engine = toPath(engineProgram(fromBytes(session_.programDirectory())));
    // An open window is reused for the next model. WA_DeleteOnClose makes Qt delete the window
    // when it is closed, so decodeWindow_ must read as null after that for this test to make a new
    // one.
    if (!decodeWindow_) {
        decodeWindow_ = new DecodeWindow(this);
        decodeWindow_->setWindowFlag(Qt::Window);
        decodeWindow_->setAttribute(Qt::WA_DeleteOnClose);
    }
    // The window comes up only when decode accepts the request; raise brings forward one that is
    // already open behind the main window.
    if (decodeWindow_->decode(request)) {
        decodeWindow_->show();
        decodeWindow_->raise();
    }
}

}  // namespace kv::gui
