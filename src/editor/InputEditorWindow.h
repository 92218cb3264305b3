#pragma once
// The editor window: one Engine input text, the parameter-structure commands on it, and the
// Run command that turns it into a numbered model.
#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QPlainTextEdit>
#include <QString>

#include "editor/param_structure.h"
#include "editor/RunCommand.h"
#include "platform/Text.h"

namespace kv {
class Session;
}

namespace kv::gui {

class InputEditorWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit InputEditorWindow(kv::Session& session, QWidget* parent = nullptr);

    // The editor text in the core's form (lines separated by CR LF), and back. `encoding` is the
    // one the text's file was in, so the Run command writes the text back the same way.
    QString text() const;
    void setText(const QString& crlfText, Encoding encoding = Encoding::Utf8);
    Encoding encoding() const { return encoding_; }
    // Whether the text was edited since it was last set: closing the window then asks first.
    bool hasUnsavedEdits() const;
    void setUnsavedEdits(bool edited);

    QPlainTextEdit* textBox;  // "Text1"
    QMenu* editMenu;
    QAction* constantAction;
    QAction* timeAction;
    QAction* incrementAction;
    QAction* renumberAction;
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
    void onRenumberClicked();
    void onRunClicked();
    void onCloseClicked();

protected:
    // The title bar's close does what Close does: the window is discarded.
    void closeEvent(QCloseEvent* event) override;

private:
    void applyCommand(kv::ParamCommand command);
    // Puts `now` (LF line ends) in the text box, replacing only the stretch that differs, and the
    // caret at `caret`: the view keeps its place and Undo takes the change back.
    void replaceText(const QString& now, int caret);
    // True when the window may close: no unsaved edits, or the user lets them go.
    bool mayClose();
    QString boxText() const;

    kv::Session& session_;
    Encoding encoding_ = Encoding::Utf8;
};

}  // namespace kv::gui
