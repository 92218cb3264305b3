#pragma once
// The questions the program asks the user. Windows ask through dialogs(), never through
// QMessageBox and friends directly, so that tests can answer them from a script.
#include <QList>
#include <QString>
#include <functional>
#include <optional>

class QProcess;
class QWidget;

namespace kv::gui {

enum class Buttons { Ok, OkCancel, YesNo, YesNoCancel };
enum class Icon { None, Information, Question, Warning, Critical };
enum class Answer { Ok, Cancel, Yes, No };

// One check box of a checklist question. A box that cannot be ticked is shown greyed, with
// `note` saying why.
struct ChecklistItem {
    QString text;
    bool enabled = true;
    QString note;
};

class Dialogs {
public:
    virtual ~Dialogs() = default;
    // `defaultButton` is the button Enter presses; without one the box's first button (OK, Yes).
    // A question whose Yes destroys something defaults to No.
    virtual Answer message(QWidget* parent, const QString& text, const QString& title, Buttons buttons,
                           Icon icon, std::optional<Answer> defaultButton = std::nullopt) = 0;
    // Input box; Cancel gives an empty text, as the system's input box does.
    virtual QString input(QWidget* parent, const QString& prompt, const QString& title,
                          const QString& defaultText) = 0;
    // Open-file dialog; the chosen full path, or an empty text on Cancel.
    virtual QString openFile(QWidget* parent, const QString& directory, const QString& filter,
                             const QString& fileName) = 0;
    // Save-file dialog, starting at `directory` with `fileName`; the chosen full path, or an
    // empty text on Cancel. The dialog asks before a file is replaced.
    virtual QString saveFile(QWidget* parent, const QString& directory, const QString& filter,
                             const QString& fileName) = 0;
    // Modal progress box with `text` and a Cancel button while `process` runs. Returns true when
    // the process finished, false when the user cancelled (the caller then ends the process).
    virtual bool waitForProcess(QWidget* parent, const QString& text, QProcess& process) = 0;
    // Check boxes with OK and Cancel. The indices of the ticked items, or nothing on Cancel. Under
    // the boxes, `countText` of the number ticked (OK is enabled while it is at least one).
    virtual std::optional<QList<int>> checklist(QWidget* parent, const QString& text, const QString& title,
                                                const QList<ChecklistItem>& items,
                                                const std::function<QString(int)>& countText);
};

Dialogs& dialogs();           // the one in use
void setDialogs(Dialogs* d);  // tests install a scripted one; nullptr restores the real one

// The program's title for message boxes that have no title of their own.
QString applicationTitle();

}  // namespace kv::gui
