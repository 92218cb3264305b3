#pragma once
// The editor window: one Engine input text, the parameter-structure commands on it, and the
// Run command that turns it into a numbered model.
#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QPlainTextEdit>
#include <QString>

#include "editor/param_structure.h"

namespace kv::gui {

class MainForm;

class Form_edit : public QMainWindow {
    Q_OBJECT
public:
    explicit Form_edit(MainForm* main, QWidget* parent = nullptr);

    // The editor text in the core's form (lines separated by CR LF), and back.
    QString text() const;
    void setText(const QString& crlfText);

    QPlainTextEdit* Text1;
    QMenu* menu_edit;
    QAction* menu_constant;
    QAction* menu_time;
    QAction* menu_inc;
    QMenu* menu_run;
    QAction* menu_run_varnholt;
    QMenu* menu_close;
    QAction* menu_close_edit;

public slots:
    void menu_constant_Click();
    void menu_time_Click();
    void menu_inc_Click();
    void menu_run_varnholt_Click();
    void menu_close_edit_Click();

private:
    void applyCommand(kv::ParamCommand command);

    MainForm* main_;
};

}  // namespace kv::gui
