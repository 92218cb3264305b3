#pragma once
// The fixed-pitch font of the data and listing windows.
#include <QFont>

namespace kv::gui {

// "Lucida Console" at the given size, or the system's fixed-pitch font where it is missing, so
// that columns of data line up.
QFont fixedPitchFont(double points);

}  // namespace kv::gui
