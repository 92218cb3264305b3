/*
 * Lays out the page of icon, heading, explanation and three choices. The constructor only builds
 * widgets; the buttons do nothing until MainWindow::buildStartPage connects their clicked signals,
 * which is why their pointers are public. Qt's parent chain owns all the widgets, so the pointers
 * are good only as long as the page lives.
 */
#include "app/StartPage.h"

#include <QGridLayout>
#include <QVBoxLayout>

#include "app/ProgramIcon.h"

namespace kv::gui {

namespace {

// A button with its line of explanation beside it. The buttons' Alt keys (x, p, c) are none of
// the menu bar's, which the main window shows above the page.
QPushButton* addChoice(QGridLayout* grid, int row, const char* name, const QString& caption, const QString& text,
                       QWidget* parent) {
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(QLatin1String(name));
    button->setMinimumWidth(220);
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    // Keeps the button level with the first line of a text that wraps over several lines.
    grid->addWidget(button, row, 0, Qt::AlignTop);
    grid->addWidget(label, row, 1);
    return button;
}

}  // namespace

StartPage::StartPage(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("StartPage"));
    auto* icon = new QLabel(this);
    icon->setPixmap(programIcon().pixmap(64, 64));

    heading = new QLabel(QStringLiteral("No project is open"), this);
    QFont big = heading->font();
    // Scales the font the label already has, so a 10 point font gives a 15 point heading.
    big.setPointSizeF(big.pointSizeF() * 1.5);
    big.setBold(true);
    heading->setFont(big);
    explanation = new QLabel(
        QStringLiteral("A project is a folder that holds your data, the models you fit and the table of their "
                       "results (varnholt.prj). Start with one of these:"),
        this);
    explanation->setWordWrap(true);

    auto* choices = new QGridLayout;
    choices->setHorizontalSpacing(16);
    choices->setVerticalSpacing(12);
    openExampleButton = addChoice(
        choices, 0, "cmd_open_example", QStringLiteral("Open the e&xample project"),
        QStringLiteral("Simulated data of five years and two fitted models. It is copied to a folder of your own "
                       "first, since the program writes into the project folder."),
        this);
    openProjectButton =
        addChoice(choices, 1, "cmd_open_project", QStringLiteral("O&pen a project..."),
                  QStringLiteral("Choose a folder that holds a varnholt.prj, or rebuild its table from the "
                                 "listings in it. Recent projects are at the bottom of the File menu."),
                  this);
    createProjectButton = addChoice(
        choices, 2, "cmd_create_project", QStringLiteral("&Create a project..."),
        QStringLiteral("Make a new project folder, then open or simulate capture-history data from the File "
                       "and Simulate menus."),
        this);
    // Spare width goes to the explanations, and the button column keeps its own width.
    choices->setColumnStretch(1, 1);

    auto* top = new QHBoxLayout;
    top->addWidget(icon, 0, Qt::AlignTop);
    auto* words = new QVBoxLayout;
    words->addWidget(heading);
    words->addWidget(explanation);
    top->addLayout(words, 1);

    auto* column = new QVBoxLayout;
    column->addLayout(top);
    column->addSpacing(16);
    column->addLayout(choices);
    // Takes up the spare height, so the content stays at the top.
    column->addStretch(1);

    // The text keeps a readable width in the middle of a wide window.
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(24, 24, 24, 24);
    outer->addStretch(1);
    // A layout has no maximum width of its own, so a widget has to carry it. Setting the layout
    // also makes the widgets in it children of holder.
    auto* holder = new QWidget(this);
    holder->setLayout(column);
    holder->setMaximumWidth(720);
    // The stretches share the width 1:4:1. In a window 1200 wide, 1152 remain inside the margins
    // and holder's share would be about 768, which the maximum cuts to 720.
    outer->addWidget(holder, 4);
    outer->addStretch(1);
}

}  // namespace kv::gui
