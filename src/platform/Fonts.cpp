#include "platform/Fonts.h"

#include <QFontDatabase>
#include <QFontInfo>

namespace kv::gui {

QFont fixedPitchFont(double points) {
    QFont font(QStringLiteral("Lucida Console"));
    font.setPointSizeF(points);
    font.setStyleHint(QFont::Monospace);
    font.setFixedPitch(true);
    if (!QFontInfo(font).fixedPitch()) {
        font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        font.setPointSizeF(points);
    }
    return font;
}

}  // namespace kv::gui
