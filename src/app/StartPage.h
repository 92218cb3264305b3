#pragma once
// What the main window shows while no project is open: what to do first, and a button for each
// way to start.
#include <QLabel>
#include <QPushButton>
#include <QWidget>

namespace kv::gui {

class StartPage : public QWidget {
    Q_OBJECT
public:
    explicit StartPage(QWidget* parent = nullptr);

    QLabel* heading;
    QLabel* explanation;
    QPushButton* openExampleButton;  // "cmd_open_example"
    QPushButton* openProjectButton;  // "cmd_open_project"
    QPushButton* createProjectButton;  // "cmd_create_project"
};

}  // namespace kv::gui
