#pragma once
// The fixed-pitch font of the data and listing windows, and their box of text.
#include <QFont>

class QPlainTextEdit;
class QWidget;

namespace kv::gui {

// "Lucida Console" at the given size, or the system's fixed-pitch font where it is missing, so
// that columns of data line up.
QFont fixedPitchFont(double points);

// The box ("Text12") that shows a window's data or listing: in the fixed-pitch font, lines not
// wrapped, both scroll bars always shown, so that columns line up.
QPlainTextEdit* dataTextBox(QWidget* parent);

}  // namespace kv::gui
