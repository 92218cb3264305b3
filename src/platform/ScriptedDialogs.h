#pragma once
// Dialogs for tests: every question is recorded, and answered from a queue the test fills.
//
// A message with only an OK button needs no scripted answer (it is answered OK and recorded);
// it takes a queued answer only when the next one is Answer::Ok.
// Every other question takes the next queued answer, which must be of its kind; a question
// without one is "unexpected": it is recorded in unexpected(), reported through the handler
// (tests make it a test failure) and answered Cancel / empty, so the program goes on.
// waitForProcess waits for the process (up to processTimeoutMs) unless the queue's next answer
// is a scripted cancel.
#include <QString>
#include <QStringList>
#include <deque>
#include <functional>
#include <vector>

#include "platform/Dialogs.h"

namespace kv::gui {

struct Question {
    enum class Kind { Message, Input, OpenFile, SaveFile, Process, Checklist };
    Kind kind = Kind::Message;
    QString text;   // message text, input prompt, or progress text
    QString title;  // message or input title
    Buttons buttons = Buttons::Ok;
    Icon icon = Icon::None;
    std::optional<Answer> defaultButton;  // message: the button Enter presses, when one is set
    QString defaultText;  // input
    QString directory, filter, fileName;  // open-file and save-file dialogs
    QStringList items;          // checklist: every box's text
    QStringList disabledItems;  // checklist: the boxes that cannot be ticked
    QString countText;          // checklist: the line under the boxes for the answer given
    bool unexpected = false;

    QString describe() const;
};

class ScriptedDialogs final : public Dialogs {
public:
    // Installs itself as the dialogs in use; the destructor restores the system's.
    ScriptedDialogs();
    ~ScriptedDialogs() override;
    ScriptedDialogs(const ScriptedDialogs&) = delete;
    ScriptedDialogs& operator=(const ScriptedDialogs&) = delete;

    // Queue answers, in the order the questions will come.
    ScriptedDialogs& answer(Answer a);             // a message box with buttons
    ScriptedDialogs& answerInput(const QString& text);   // an input box ("" is Cancel)
    ScriptedDialogs& answerOpenFile(const QString& path);  // an open-file dialog ("" is Cancel)
    ScriptedDialogs& answerSaveFile(const QString& path);  // a save-file dialog ("" is Cancel)
    ScriptedDialogs& cancelProcess();                // the next progress box is cancelled at once
    ScriptedDialogs& answerChecklist(const QStringList& ticked);  // a checklist: the boxes ticked, by text
    ScriptedDialogs& cancelChecklist();

    void setProcessTimeoutMs(int ms) { processTimeoutMs_ = ms; }
    // Called with a description of every unexpected question or timeout.
    void setUnexpectedHandler(std::function<void(const QString&)> handler) { onUnexpected_ = std::move(handler); }

    const std::vector<Question>& questions() const { return questions_; }
    // The texts of all message boxes, in order.
    QStringList messages() const;
    QStringList unexpected() const { return unexpected_; }
    // Answers queued but not used yet.
    int pendingAnswers() const { return static_cast<int>(queue_.size()); }
    void clearRecord();

    Answer message(QWidget* parent, const QString& text, const QString& title, Buttons buttons,
                   Icon icon, std::optional<Answer> defaultButton = std::nullopt) override;
    QString input(QWidget* parent, const QString& prompt, const QString& title,
                  const QString& defaultText) override;
    QString openFile(QWidget* parent, const QString& directory, const QString& filter,
                     const QString& fileName) override;
    QString saveFile(QWidget* parent, const QString& directory, const QString& filter,
                     const QString& fileName) override;
    bool waitForProcess(QWidget* parent, const QString& text, QProcess& process) override;
    std::optional<QList<int>> checklist(QWidget* parent, const QString& text, const QString& title,
                                        const QList<ChecklistItem>& items,
                                        const std::function<QString(int)>& countText) override;

private:
    struct Scripted {
        Question::Kind kind;
        Answer answer = Answer::Ok;
        QString text;
        QStringList ticked = {};  // checklist
    };
    QString fileQuestion(Question::Kind kind, const QString& directory, const QString& filter,
                         const QString& fileName);
    bool take(Question::Kind kind, Scripted& out);
    void reportUnexpected(Question q, const QString& why);

    std::deque<Scripted> queue_;
    std::vector<Question> questions_;
    QStringList unexpected_;
    std::function<void(const QString&)> onUnexpected_;
    int processTimeoutMs_ = 60000;
};

}  // namespace kv::gui
