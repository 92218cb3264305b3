#include "platform/ProgramExit.h"

#include <QApplication>

namespace kv::gui {

namespace {

std::function<void(int)>& handler() {
    static std::function<void(int)> h;
    return h;
}

}  // namespace

void exitProgram(int status) {
    if (handler()) {
        handler()(status);
        return;
    }
    // Leaving the event loop without closing the windows: no close handling runs, nothing is saved.
    QApplication::exit(status);
}

void setExitHandler(std::function<void(int)> h) { handler() = std::move(h); }

}  // namespace kv::gui
