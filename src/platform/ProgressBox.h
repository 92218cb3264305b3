#pragma once
// The progress box of a long run (a model set, a bootstrap).
#include <QString>

class QProgressDialog;
class QWidget;

namespace kv::gui {

// A progress box over `window`, modal to the program so that no command changes the project
// while the run goes on, shown without delay and left open at the end for its runner to close.
QProgressDialog* runProgressBox(QWidget* window, const QString& objectName, const QString& title);

}  // namespace kv::gui
