#pragma once
// The input box that asks for a model name (the Run command's and Rename's).
#include <QString>
#include <optional>

class QWidget;

namespace kv::gui {

// Asks for a model name. A name with a control character (a TAB or line break pasted from a
// spreadsheet, say) is refused with a message and asked for again, the box then offering it
// with blanks in their place. Nothing on Cancel, or on OK with the box emptied (the input box
// gives the same empty text for both): no model is named "".
std::optional<QString> askModelName(QWidget* parent, const QString& prompt, const QString& title, const QString& defaultText);

}  // namespace kv::gui
