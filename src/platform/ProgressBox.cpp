/*
 * Configures a QProgressDialog and returns it as a child of the window.
 */
#include "platform/ProgressBox.h"

#include <QProgressDialog>

namespace kv::gui {

QProgressDialog* runProgressBox(QWidget* window, const QString& objectName, const QString& title) {
    auto* box = new QProgressDialog(window);
    box->setObjectName(objectName);
    box->setWindowTitle(title);
    box->setWindowModality(Qt::ApplicationModal);
    // Both are on by default, and reaching the maximum would then reset and hide the box.
    box->setAutoClose(false);
    box->setAutoReset(false);
    box->setMinimumDuration(0);
    return box;
}

}  // namespace kv::gui
