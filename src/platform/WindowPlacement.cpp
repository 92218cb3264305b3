/*
 * Moves and shrinks windows to fit a screen's available area. The fit is computed on the outer
 * frame, then converted back to the inner area that setGeometry expects.
 */
#include "platform/WindowPlacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <algorithm>

namespace kv::gui {

QRect fitInside(const QRect& wanted, const QRect& available) {
    if (available.isEmpty()) return wanted;
    // Shrinking comes first: std::clamp needs its upper bound not below its lower one.
    QRect r(wanted.topLeft(), wanted.size().boundedTo(available.size()));
    // QRect::right() is left + width - 1, hence the + 1: in 0..999 a width of 300 may start at 700
    // at most.
    r.moveLeft(std::clamp(r.left(), available.left(), available.right() - r.width() + 1));
    r.moveTop(std::clamp(r.top(), available.top(), available.bottom() - r.height() + 1));
    return r;
}

void keepOnScreen(QWidget* window) {
    if (!window) return;
    const QRect frame = window->frameGeometry();
    const QRect inner = window->geometry();
    QScreen* screen = QGuiApplication::screenAt(frame.center());
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect fitted = fitInside(frame, screen->availableGeometry());
    if (fitted == frame) return;
    // The frame's borders stay as they are around the window's own area.
    const QMargins borders(inner.left() - frame.left(), inner.top() - frame.top(),
                           frame.right() - inner.right(), frame.bottom() - inner.bottom());
    window->setGeometry(fitted.marginsRemoved(borders));
}

}  // namespace kv::gui
