/*
 * Builds the window icon from eight PNG sizes held in the Qt resources.
 */
#include "app/ProgramIcon.h"

namespace kv::gui {

QIcon programIcon() {
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/icons/kelvandrost-%1.png").arg(size), QSize(size, size));
    return icon;
}

}  // namespace kv::gui
