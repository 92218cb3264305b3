/*
 * Builds a fixed-pitch font and a text box that uses it, so that both follow one rule when the
 * preferred family is missing.
 */
#include "platform/Fonts.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QPlainTextEdit>

namespace kv::gui {

QFont fixedPitchFont(double points) {
    QFont font(QStringLiteral("Lucida Console"));
    font.setPointSizeF(points);
    font.setStyleHint(QFont::Monospace);
    font.setFixedPitch(true);
    // QFontInfo describes the font actually matched, so a substitute for a missing family is
    // caught here. The system font brings its own size, hence the second setPointSizeF.
    if (!QFontInfo(font).fixedPitch()) {
        font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        font.setPointSizeF(points);
    }
    return font;
}

QPlainTextEdit* dataTextBox(QWidget* parent) {
    auto* box = new QPlainTextEdit(parent);
    box->setObjectName(QStringLiteral("Text12"));
    box->setLineWrapMode(QPlainTextEdit::NoWrap);
    box->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    box->setFont(fixedPitchFont(8.5));
    return box;
}

}  // namespace kv::gui
