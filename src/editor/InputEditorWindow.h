#pragma once
// The editor window: one Engine input text, the parameter-structure commands on it, and the
// Run command that turns it into a numbered model.
#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QPlainTextEdit>
#include <QString>

#include "editor/param_structure.h"
#include "engine/RunCommand.h"

namespace kv {
class Session;
}

namespace kv::gui {

class InputEditorWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit InputEditorWindow(kv::Session& session, QWidget* parent = nullptr);

    // The editor text in the core's form (lines separated by CR LF), and back.
    QString text() const;
    void setText(const QString& crlfText);

    QPlainTextEdit* textBox;  // "Text1"
    QMenu* editMenu;
    QAction* constantAction;
    QAction* timeAction;
    QAction* incrementAction;
    QMenu* runMenu;
    QAction* runAction;
    QMenu* closeMenu;
    QAction* closeAction;

signals:
    // The Run command read a model's listing: its summary and its row for the results table.
    void modelRun(const kv::gui::ModelRun& run);
    // The Run command is over (run, skipped or cancelled): the project is saved and the
    // editor closed.
    void runEnded();
    // The Close command hid the window; its owner may discard it.
    void closed();

public slots:
    void onConstantClicked();
    void onTimeClicked();
    void onIncrementClicked();
    void onRunClicked();
    void onCloseClicked();

private:
    void applyCommand(kv::ParamCommand command);

    kv::Session& session_;
};

}  // namespace kv::gui
