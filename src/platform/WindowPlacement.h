#pragma once
// Windows open fully on the screen: a remembered place from a larger or a missing screen, or a
// window wider than a small screen, is moved and shrunk to fit.
#include <QRect>

class QWidget;

namespace kv::gui {

// `wanted` moved, and shrunk where it must be, so that it lies inside `available`.
QRect fitInside(const QRect& wanted, const QRect& available);

// Fits a top-level window, with its frame, into the available area of the screen that holds
// its centre (the primary screen when none does).
void keepOnScreen(QWidget* window);

}  // namespace kv::gui
