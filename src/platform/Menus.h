#pragma once
// Menus and items carry their control names as objectNames, so commands and tests find them.
#include <QAction>
#include <QMenu>
#include <QMenuBar>

namespace kv::gui {

inline QMenu* addMenu(QMenuBar* bar, const char* name, const QString& caption) {
    QMenu* m = bar->addMenu(caption);
    m->setObjectName(QLatin1String(name));
    return m;
}

inline QAction* addMenuItem(QMenu* menu, const char* name, const QString& caption) {
    QAction* a = menu->addAction(caption);
    a->setObjectName(QLatin1String(name));
    return a;
}

}  // namespace kv::gui
