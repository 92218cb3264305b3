/*
 * Shows one text in an editor window and runs menu commands on it. The text comes in through
 * setText and goes out through text(), with CR LF line ends outside and LF inside the box. The
 * three Edit items all pass through applyCommand, which hands the core the whole text and the
 * caret and writes back only what changed. Run and Close are handed on with the main window, which
 * the form keeps as a pointer.
 */
#include "editor/Form_edit.h"

#include <QFontDatabase>
#include <QMenuBar>
#include <QTextCursor>

#include "app/MainForm.h"
#include "engine/RunCommand.h"
#include "platform/Menus.h"
#include "platform/Text.h"

namespace kv::gui {

// Run and Close dereference `main` without a check, so it must not be null and must outlive the
// form.
Form_edit::Form_edit(MainForm* main, QWidget* parent) : QMainWindow(parent), main_(main) {
    setObjectName(QStringLiteral("Form_edit"));
    setWindowTitle(QStringLiteral("Edit window"));
    resize(760, 560);

    Text1 = new QPlainTextEdit(this);
    Text1->setObjectName(QStringLiteral("Text1"));
    Text1->setLineWrapMode(QPlainTextEdit::NoWrap);
    Text1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Text1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Text1->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    setCentralWidget(Text1);

    QMenuBar* bar = menuBar();
    menu_edit = addMenu(bar, "menu_edit", QStringLiteral("Edit"));
    menu_constant = addMenuItem(menu_edit, "menu_constant", QStringLiteral("Constant"));
    menu_time = addMenuItem(menu_edit, "menu_time", QStringLiteral("Time"));
    menu_inc = addMenuItem(menu_edit, "menu_inc", QStringLiteral("Increment"));
    menu_run = addMenu(bar, "menu_run", QStringLiteral("Run"));
    menu_run_varnholt = addMenuItem(menu_run, "menu_run_varnholt", QStringLiteral("Varnholt"));
    menu_close = addMenu(bar, "menu_close", QStringLiteral("Close"));
    menu_close_edit = addMenuItem(menu_close, "menu_close_edit", QStringLiteral("this window"));

    connect(menu_constant, &QAction::triggered, this, &Form_edit::menu_constant_Click);
    connect(menu_time, &QAction::triggered, this, &Form_edit::menu_time_Click);
    connect(menu_inc, &QAction::triggered, this, &Form_edit::menu_inc_Click);
    connect(menu_run_varnholt, &QAction::triggered, this, &Form_edit::menu_run_varnholt_Click);
    connect(menu_close_edit, &QAction::triggered, this, &Form_edit::menu_close_edit_Click);
}

QString Form_edit::text() const { return lfToCrlf(Text1->toPlainText()); }

void Form_edit::setText(const QString& crlfText) { Text1->setPlainText(crlfToLf(crlfText)); }

void Form_edit::menu_constant_Click() { applyCommand(kv::ParamCommand::Constant); }

void Form_edit::menu_time_Click() { applyCommand(kv::ParamCommand::Time); }

void Form_edit::menu_inc_Click() { applyCommand(kv::ParamCommand::Increment); }

void Form_edit::menu_run_varnholt_Click() { runModel(*main_, *this); }

void Form_edit::menu_close_edit_Click() { main_->unloadFormEdit(); }

// The core counts the caret in bytes of the CR LF text; the text box in characters of its LF
// text. Only the changed stretch is replaced, so the view keeps its place and Undo takes the
// command back.
void Form_edit::applyCommand(kv::ParamCommand command) {
    const QString old = Text1->toPlainText();
    const int caret = Text1->textCursor().selectionStart();
    // Converting just the part before the caret gives its byte offset: in "ab", LF, "cd" the caret
    // at 4 becomes 5, as the line end grows to two bytes.
    const std::string before = toBytes(lfToCrlf(old.left(caret)));
    const kv::ParamEdit edit = kv::applyParamCommand(toBytes(lfToCrlf(old)), before.size(), command);
    if (!edit.changed) return;

    const QString now = crlfToLf(fromBytes(edit.text));
    // The way back: cut the new bytes at the caret, convert, and count characters. The core's
    // caret may not lie past the end of its text, or substr throws.
    const int newCaret =
        static_cast<int>(crlfToLf(fromBytes(std::string_view(edit.text).substr(0, edit.caret))).size());

    qsizetype head = 0;
    while (head < old.size() && head < now.size() && old[head] == now[head]) ++head;
    // The common tail may not reach into the common head. From "1 2 3 4" to "1 5 6 4" both are 2,
    // so positions 2 to 5 are replaced by "5 6".
    qsizetype tail = 0;
    while (tail < old.size() - head && tail < now.size() - head &&
           old[old.size() - 1 - tail] == now[now.size() - 1 - tail])
        ++tail;

    QTextCursor cursor(Text1->document());
    cursor.setPosition(static_cast<int>(head));
    cursor.setPosition(static_cast<int>(old.size() - tail), QTextCursor::KeepAnchor);
    cursor.insertText(now.mid(head, now.size() - head - tail));
    // The caret counts in the new text, so it is set after the insertion.
    cursor.setPosition(newCaret);
    Text1->setTextCursor(cursor);
}

}  // namespace kv::gui
