#pragma once
// The program's icon for its windows, from the sizes linked into the program.
#include <QIcon>

namespace kv::gui {

QIcon programIcon();

}  // namespace kv::gui
