/*
 * Edits one model input in a window and guards edits that are in no file yet. The text enters by
 * setText, with the encoding of its file, and leaves by text(); inside the box lines end in LF,
 * outside in CR LF. The Edit commands send the text to the core as bytes and bring the result back
 * through replaceText, so each can be undone. Run works on the session and this window. Both ways
 * of closing ask mayClose first and then emit closed().
 */
#include "editor/InputEditorWindow.h"

#include <QCloseEvent>
#include <QFontDatabase>
#include <QMenuBar>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>

#include "editor/RunCommand.h"
#include "platform/Dialogs.h"
#include "platform/Menus.h"
#include "platform/Text.h"

namespace kv::gui {

// The session is held by reference and must outlive the window.
InputEditorWindow::InputEditorWindow(kv::Session& session, QWidget* parent)
    : QMainWindow(parent), session_(session) {
    // The object names differ from the member names: a lookup by object name has to use these
    // strings.
    setObjectName(QStringLiteral("Form_edit"));
    setWindowTitle(QStringLiteral("Edit window"));
    resize(760, 560);

    textBox = new QPlainTextEdit(this);
    textBox->setObjectName(QStringLiteral("Text1"));
    textBox->setLineWrapMode(QPlainTextEdit::NoWrap);
    textBox->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    textBox->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    textBox->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    setCentralWidget(textBox);

    QMenuBar* bar = menuBar();
    editMenu = addMenu(bar, "menu_edit", QStringLiteral("Edit"));
    constantAction = addMenuItem(editMenu, "menu_constant", QStringLiteral("Constant"));
    timeAction = addMenuItem(editMenu, "menu_time", QStringLiteral("Time"));
    incrementAction = addMenuItem(editMenu, "menu_inc", QStringLiteral("Increment"));
    editMenu->addSeparator();
    renumberAction = addMenuItem(editMenu, "menu_renumber", QStringLiteral("Renumber parameters"));
    renumberAction->setStatusTip(QStringLiteral("Gives every PIM row indices of its own, numbered from 1 without gaps"));
    runMenu = addMenu(bar, "menu_run", QStringLiteral("Run"));
    runAction = addMenuItem(runMenu, "menu_run_varnholt", QStringLiteral("Varnholt"));
    closeMenu = addMenu(bar, "menu_close", QStringLiteral("Close"));
    closeAction = addMenuItem(closeMenu, "menu_close_edit", QStringLiteral("this window"));

    // The actions must exist by now, so the connections follow the menus.
    connect(constantAction, &QAction::triggered, this, &InputEditorWindow::onConstantClicked);
    connect(timeAction, &QAction::triggered, this, &InputEditorWindow::onTimeClicked);
    connect(incrementAction, &QAction::triggered, this, &InputEditorWindow::onIncrementClicked);
    connect(renumberAction, &QAction::triggered, this, &InputEditorWindow::onRenumberClicked);
    connect(runAction, &QAction::triggered, this, &InputEditorWindow::onRunClicked);
    connect(closeAction, &QAction::triggered, this, &InputEditorWindow::onCloseClicked);
}

// The text box's text as it holds it. toPlainText would turn no-break spaces into blanks; the
// raw text keeps them and separates lines by U+2029, which become LF again.
QString InputEditorWindow::boxText() const {
    QString raw = textBox->document()->toRawText();
    // One character replaces one character, so offsets in this text are also cursor positions in
    // the document. applyCommand and replaceText rely on that.
    raw.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    return raw;
}

QString InputEditorWindow::text() const { return lfToCrlf(boxText()); }

void InputEditorWindow::setText(const QString& crlfText, Encoding encoding) {
    encoding_ = encoding;
    // Setting the whole text also clears the undo history and the edited mark, so a newly loaded
    // text closes without a question.
    textBox->setPlainText(crlfToLf(crlfText));
}

// The mark is the document's own, so typing and the menu commands both set it.
bool InputEditorWindow::hasUnsavedEdits() const { return textBox->document()->isModified(); }

void InputEditorWindow::setUnsavedEdits(bool edited) { textBox->document()->setModified(edited); }

void InputEditorWindow::onConstantClicked() { applyCommand(kv::ParamCommand::Constant); }

void InputEditorWindow::onTimeClicked() { applyCommand(kv::ParamCommand::Time); }

void InputEditorWindow::onIncrementClicked() { applyCommand(kv::ParamCommand::Increment); }

void InputEditorWindow::onRunClicked() { runModel(session_, *this); }

void InputEditorWindow::onRenumberClicked() {
    const QString old = boxText();
    auto renumbered = kv::renumberParameters(toBytes(lfToCrlf(old)));
    if (!renumbered) {
        // On failure the box is left as it was and the core's own message is shown.
        dialogs().message(this, fromBytes(renumbered.error().message), QStringLiteral("Renumber parameters"), Buttons::Ok,
                          Icon::Warning);
        return;
    }
    const QString now = crlfToLf(fromBytes(*renumbered));
    // The caret keeps its character position, not its place in the row. New indices can have fewer
    // digits, so it is held to the new length: caret 120 in a text now 110 long goes to 110.
    replaceText(now, std::min(textBox->textCursor().position(), static_cast<int>(now.size())));
}

// Any answer but Yes keeps the window open.
bool InputEditorWindow::mayClose() {
    if (!hasUnsavedEdits()) return true;
    return dialogs().message(this,
                             QStringLiteral("The input text was edited and the edits are in no file yet. Close the "
                                            "editor and lose them?\n\nRun > Varnholt keeps them: it writes the "
                                            "text as a new model's input file."),
                             QStringLiteral("Close the editor?"), Buttons::YesNo, Icon::Question,
                             Answer::No) == Answer::Yes;
}

void InputEditorWindow::onCloseClicked() {
    if (!mayClose()) return;
    // Hiding sends no close event, so closeEvent does not ask the same question again.
    hide();
    emit closed();
}

void InputEditorWindow::closeEvent(QCloseEvent* event) {
    if (!mayClose()) {
        // An ignored close event leaves the window open with its text.
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
    // Emitted last, as the owner may discard the window in answer; no member is used after it.
    emit closed();
}

// The core counts the caret in bytes of the CR LF text; the text box in characters of its LF
// text. Only the changed stretch is replaced, so the view keeps its place and Undo takes the
// command back.
void InputEditorWindow::applyCommand(kv::ParamCommand command) {
    const QString old = boxText();
    const int caret = textBox->textCursor().selectionStart();
    // Kept in the core's form because the check for shared rows below compares the text before and
    // after the command.
    const std::string oldBytes = toBytes(lfToCrlf(old));
    const std::string before = toBytes(lfToCrlf(old.left(caret)));
    const kv::ParamEdit edit = kv::applyParamCommand(oldBytes, before.size(), command);
    if (!edit.changed) return;

    const QString now = crlfToLf(fromBytes(edit.text));
    // The edit goes in before any warning, so the user sees the result behind the message and can
    // still undo it.
    replaceText(now, static_cast<int>(crlfToLf(fromBytes(std::string_view(edit.text).substr(0, edit.caret))).size()));
    // Indices a row takes from another row join the two rows' parameters: say so, as that is
    // rarely what a command on one row means.
    const std::vector<kv::SharedRows> shared = kv::newlySharedRows(oldBytes, edit.text);
    // Only sharing that this command brought about is reported; the message does not take the edit
    // back.
    if (!shared.empty())
        dialogs().message(this, fromBytes(kv::sharingWarning(shared)), QStringLiteral("Rows share parameters"),
                          Buttons::Ok, Icon::Warning);
}

void InputEditorWindow::replaceText(const QString& now, int newCaret) {
    const QString old = boxText();
    // If the texts are equal, the head covers everything, nothing is replaced and just the caret
    // is set.
    qsizetype head = 0;
    while (head < old.size() && head < now.size() && old[head] == now[head]) ++head;
    // The tail counts only what the head has not claimed. From "1 1" to "1 1 1" the head is 3, so
    // the tail must stay 0 and " 1" is inserted at 3; without the limit the same characters would
    // be counted twice.
    qsizetype tail = 0;
    while (tail < old.size() - head && tail < now.size() - head &&
           old[old.size() - 1 - tail] == now[now.size() - 1 - tail])
        ++tail;

    QTextCursor cursor(textBox->document());
    cursor.setPosition(static_cast<int>(head));
    // Moving with the anchor kept selects the differing stretch, and insertText then replaces the
    // selection as one undo step.
    cursor.setPosition(static_cast<int>(old.size() - tail), QTextCursor::KeepAnchor);
    cursor.insertText(now.mid(head, now.size() - head - tail));
    cursor.setPosition(newCaret);
    // The cursor worked on here is separate from the visible one, so the box has to be given it
    // for the caret to move.
    textBox->setTextCursor(cursor);
}

}  // namespace kv::gui
