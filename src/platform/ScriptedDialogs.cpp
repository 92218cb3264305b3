/*
 * Answers the program's questions from a first-in, first-out queue and keeps a record of what was
 * asked. The scripting methods append entries tagged with the kind of question they suit; a dialog
 * call fills in a Question, tries the front entry, records the question and returns the answer.
 * The queue is not searched: an entry of another kind stays at the front and holds back those
 * behind it until its own question comes. Where a needed answer is missing or does not fit,
 * reportUnexpected does the recording instead.
 */
#include "platform/ScriptedDialogs.h"

#include <QDebug>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTimer>
#include <algorithm>

namespace kv::gui {

namespace {

const char* kindName(Question::Kind k) {
    switch (k) {
        case Question::Kind::Message: return "message";
        case Question::Kind::Input: return "input box";
        case Question::Kind::OpenFile: return "open-file dialog";
        case Question::Kind::SaveFile: return "save-file dialog";
        case Question::Kind::Process: return "progress box";
        case Question::Kind::Checklist: return "checklist";
    }
    // Reached only by a value outside the enumeration. The switch has no default, so compilers can
    // warn when a new kind is left out.
    return "?";
}

}  // namespace

QString Question::describe() const {
    // Only the fields that belong to the kind are added. An input with text Name, title Run and
    // default M1 reads: input box "Name" title "Run" default "M1".
    QString out = QString::fromLatin1(kindName(kind)) + QStringLiteral(" \"") + text + QStringLiteral("\"");
    if (!title.isEmpty()) out += QStringLiteral(" title \"") + title + QStringLiteral("\"");
    if (kind == Kind::Input) out += QStringLiteral(" default \"") + defaultText + QStringLiteral("\"");
    if (kind == Kind::Checklist) out += QStringLiteral(" items \"%1\"").arg(items.join(QStringLiteral(", ")));
    if (kind == Kind::OpenFile || kind == Kind::SaveFile)
        out += QStringLiteral(" directory \"%1\" filter \"%2\" file \"%3\"").arg(directory, filter, fileName);
    return out;
}

ScriptedDialogs::ScriptedDialogs() { setDialogs(this); }

ScriptedDialogs::~ScriptedDialogs() {
    // If another object has been installed since, that one stays in use.
    if (&dialogs() == this) setDialogs(nullptr);
}

// Returning the object lets a test chain its answers in one expression, in the order of the
// questions.
ScriptedDialogs& ScriptedDialogs::answer(Answer a) {
    queue_.push_back({Question::Kind::Message, a, {}});
    return *this;
}

ScriptedDialogs& ScriptedDialogs::answerInput(const QString& text) {
    queue_.push_back({Question::Kind::Input, Answer::Ok, text});
    return *this;
}

ScriptedDialogs& ScriptedDialogs::answerOpenFile(const QString& path) {
    queue_.push_back({Question::Kind::OpenFile, Answer::Ok, path});
    return *this;
}

ScriptedDialogs& ScriptedDialogs::answerSaveFile(const QString& path) {
    queue_.push_back({Question::Kind::SaveFile, Answer::Ok, path});
    return *this;
}

ScriptedDialogs& ScriptedDialogs::cancelProcess() {
    queue_.push_back({Question::Kind::Process, Answer::Cancel, {}});
    return *this;
}

ScriptedDialogs& ScriptedDialogs::answerChecklist(const QStringList& ticked) {
    queue_.push_back({Question::Kind::Checklist, Answer::Ok, {}, ticked});
    return *this;
}

ScriptedDialogs& ScriptedDialogs::cancelChecklist() {
    queue_.push_back({Question::Kind::Checklist, Answer::Cancel, {}, {}});
    return *this;
}

QStringList ScriptedDialogs::messages() const {
    QStringList out;
    // Unexpected messages are listed too, since reportUnexpected also adds to questions_.
    for (const auto& q : questions_)
        if (q.kind == Question::Kind::Message) out << q.text;
    return out;
}

// Clears only what has been asked. Queued answers, the handler and the timeout stay as they are.
void ScriptedDialogs::clearRecord() {
    questions_.clear();
    unexpected_.clear();
}

// Removes the front entry only when it is of the asked kind. Otherwise the queue and `out` are
// left untouched, and the entry goes on waiting for its question.
bool ScriptedDialogs::take(Question::Kind kind, Scripted& out) {
    if (queue_.empty() || queue_.front().kind != kind) return false;
    out = queue_.front();
    queue_.pop_front();
    return true;
}

// Adds the question to the record itself, so a caller must not push it as well. The text is built
// before q is moved from, and the handler runs last, when both lists are up to date.
void ScriptedDialogs::reportUnexpected(Question q, const QString& why) {
    q.unexpected = true;
    QString text = why + QStringLiteral(": ") + q.describe();
    questions_.push_back(std::move(q));
    unexpected_ << text;
    qWarning().noquote() << "ScriptedDialogs:" << text;
    if (onUnexpected_) onUnexpected_(text);
}

Answer ScriptedDialogs::message(QWidget*, const QString& text, const QString& title, Buttons buttons,
                                Icon icon, std::optional<Answer> defaultButton) {
    Question q;
    q.kind = Question::Kind::Message;
    q.text = text;
    q.title = title;
    q.buttons = buttons;
    q.icon = icon;
    q.defaultButton = defaultButton;
    Scripted s{};
    // A message with only OK is answered OK; it takes a queued answer only when that is an OK.
    if (buttons == Buttons::Ok && (queue_.empty() || queue_.front().kind != Question::Kind::Message ||
                                   queue_.front().answer != Answer::Ok)) {
        questions_.push_back(q);
        return Answer::Ok;
    }
    // The entry is used up even when it does not fit. With Yes and No queued, an OkCancel question
    // takes the Yes, is reported and returns Cancel; a YesNo question after it then gets the No.
    if (take(Question::Kind::Message, s)) {
        bool fits = buttons == Buttons::Ok      ? s.answer == Answer::Ok
                    : buttons == Buttons::OkCancel ? (s.answer == Answer::Ok || s.answer == Answer::Cancel)
                    : buttons == Buttons::YesNo    ? (s.answer == Answer::Yes || s.answer == Answer::No)
                                                   : s.answer != Answer::Ok;
        if (fits) {
            questions_.push_back(q);
            return s.answer;
        }
        reportUnexpected(q, QStringLiteral("scripted answer does not fit the buttons of"));
    } else {
        reportUnexpected(q, QStringLiteral("no scripted answer for"));
    }
    // The answer that declines, as far as the buttons allow: No for YesNo, which has no Cancel,
    // and Cancel for OkCancel and YesNoCancel.
    return buttons == Buttons::YesNo ? Answer::No : buttons == Buttons::Ok ? Answer::Ok : Answer::Cancel;
}

QString ScriptedDialogs::input(QWidget*, const QString& prompt, const QString& title,
                               const QString& defaultText) {
    Question q;
    q.kind = Question::Kind::Input;
    q.text = prompt;
    q.title = title;
    q.defaultText = defaultText;
    Scripted s{};
    if (!take(Question::Kind::Input, s)) {
        reportUnexpected(q, QStringLiteral("no scripted answer for"));
        // The program sees the same empty text as for a scripted Cancel; only the record tells the
        // two apart.
        return {};
    }
    questions_.push_back(q);
    return s.text;
}

QString ScriptedDialogs::openFile(QWidget*, const QString& directory, const QString& filter,
                                  const QString& fileName) {
    return fileQuestion(Question::Kind::OpenFile, directory, filter, fileName);
}

QString ScriptedDialogs::saveFile(QWidget*, const QString& directory, const QString& filter,
                                  const QString& fileName) {
    return fileQuestion(Question::Kind::SaveFile, directory, filter, fileName);
}

// An open-file or save-file dialog: recorded with what it showed, answered with the scripted name.
QString ScriptedDialogs::fileQuestion(Question::Kind kind, const QString& directory, const QString& filter,
                                      const QString& fileName) {
    Question q;
    q.kind = kind;
    q.directory = directory;
    q.filter = filter;
    q.fileName = fileName;
    Scripted s{};
    if (!take(kind, s)) {
        reportUnexpected(q, QStringLiteral("no scripted answer for"));
        return {};
    }
    questions_.push_back(q);
    return s.text;
}

bool ScriptedDialogs::waitForProcess(QWidget*, const QString& text, QProcess& process) {
    Question q;
    q.kind = Question::Kind::Process;
    q.text = text;
    Scripted s{};
    // cancelProcess is the only method that queues this kind, so an entry found here means cancel
    // and its answer need not be looked at. The process is left running for the caller to end.
    if (take(Question::Kind::Process, s)) {
        questions_.push_back(q);
        return false;  // scripted cancel
    }
    questions_.push_back(q);
    // A process that has already ended will not emit finished again, so waiting for it would last
    // the whole timeout.
    if (process.state() == QProcess::NotRunning) return true;
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    // A process that fails to start emits errorOccurred but not finished.
    QObject::connect(&process, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    timer.start(processTimeoutMs_);
    // The state is checked again because a quit sent before exec has no effect on the loop.
    if (process.state() != QProcess::NotRunning) loop.exec();
    if (process.state() != QProcess::NotRunning) {
        // The question is already in the record, so it is taken out before reportUnexpected adds
        // it again, marked as unexpected.
        questions_.pop_back();
        reportUnexpected(q, QStringLiteral("process still running after %1 ms in").arg(processTimeoutMs_));
        return false;
    }
    return true;
}

std::optional<QList<int>> ScriptedDialogs::checklist(QWidget*, const QString& text, const QString& title,
                                                     const QList<ChecklistItem>& items,
                                                     const std::function<QString(int)>& countText) {
    Question q;
    q.kind = Question::Kind::Checklist;
    q.text = text;
    q.title = title;
    for (const ChecklistItem& item : items) {
        q.items << item.text;
        if (!item.enabled) q.disabledItems << item.text;
    }
    Scripted s{};
    if (!take(Question::Kind::Checklist, s)) {
        reportUnexpected(q, QStringLiteral("no scripted answer for"));
        return std::nullopt;
    }
    // Returns before countText is called, so a cancelled checklist is recorded without a count
    // line.
    if (s.answer == Answer::Cancel) {
        questions_.push_back(q);
        return std::nullopt;
    }
    // A user can tick only boxes that are there and enabled.
    QList<int> ticked;
    // Boxes are found by their text, the first one where two are alike. A single name that is
    // unknown or disabled drops the whole answer, though its entry has already left the queue.
    for (const QString& name : s.ticked) {
        const auto i = q.items.indexOf(name);
        if (i < 0 || q.disabledItems.contains(name)) {
            reportUnexpected(q, QStringLiteral("scripted box \"%1\" cannot be ticked in").arg(name));
            return std::nullopt;
        }
        ticked << static_cast<int>(i);
    }
    // The result follows the order of the boxes, not of the script: with boxes A, B and C, ticking
    // C then A collects 2, 0 and returns 0, 2.
    std::sort(ticked.begin(), ticked.end());
    // Calling an empty std::function would throw, so a caller may pass none and the count line
    // stays empty.
    if (countText) q.countText = countText(static_cast<int>(ticked.size()));
    questions_.push_back(q);
    return ticked;
}

}  // namespace kv::gui
