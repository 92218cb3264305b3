#pragma once
// Ending the program on purpose (Quit, quitting without saving, a bad command line). The real
// handler leaves the event loop with the status; tests install one that records the request,
// so a test can assert it and go on.
#include <functional>

namespace kv::gui {

void exitProgram(int status);
// nullptr restores the real handler.
void setExitHandler(std::function<void(int status)> handler);

}  // namespace kv::gui
