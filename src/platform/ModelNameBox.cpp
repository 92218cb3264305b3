/*
 * Repeats an input box until the name passes checkModelName or the box comes back empty.
 */
#include "platform/ModelNameBox.h"

#include "platform/Dialogs.h"
#include "platform/Text.h"
#include "enginefiles/model_name.h"

namespace kv::gui {

std::optional<QString> askModelName(QWidget* parent, const QString& prompt, const QString& title, const QString& defaultText) {
    QString offered = defaultText;
    for (;;) {
        const QString name = dialogs().input(parent, prompt, title, offered);
        if (name.isEmpty()) return std::nullopt;
        const std::string bytes = toBytes(name);
        const kv::Status checked = kv::checkModelName(bytes);
        if (checked) return name;
        dialogs().message(parent, fromBytes(checked.error().message), title, Buttons::Ok, Icon::Warning);
        // The next round offers the refused entry, not defaultText, so the user corrects what was
        // typed instead of starting over.
        offered = fromBytes(kv::controlCharactersAsBlanks(bytes));
    }
}

}  // namespace kv::gui
