/*
 * Puts the program's questions to the user through Qt's own dialogs, behind an interface that can
 * be replaced. Callers go through dialogs(), which returns the object set by setDialogs() or, when
 * none is set, one shared SystemDialogs. The toQt() functions translate the program's own icons
 * and answers into Qt's values, and message() translates the clicked button back.
 */
#include "platform/Dialogs.h"

#include <QApplication>
#include <QEventLoop>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QProcess>
#include <QProgressDialog>

namespace kv::gui {

namespace {

QMessageBox::Icon toQt(Icon icon) {
    switch (icon) {
        case Icon::Information: return QMessageBox::Information;
        case Icon::Question: return QMessageBox::Question;
        case Icon::Warning: return QMessageBox::Warning;
        case Icon::Critical: return QMessageBox::Critical;
        case Icon::None: break;
    }
    return QMessageBox::NoIcon;
}

QMessageBox::StandardButton toQt(Answer answer) {
    switch (answer) {
        case Answer::Ok: return QMessageBox::Ok;
        case Answer::Cancel: return QMessageBox::Cancel;
        case Answer::Yes: return QMessageBox::Yes;
        case Answer::No: return QMessageBox::No;
    }
    return QMessageBox::NoButton;
}

class SystemDialogs final : public Dialogs {
public:
    Answer message(QWidget* parent, const QString& text, const QString& title, Buttons buttons,
                   Icon icon, std::optional<Answer> defaultButton) override {
        // A long text (a list of records, an Engine's error output) would make a box taller than
        // the screen: the box shows its first lines and the whole text in its scrollable details.
        constexpr int kShownLines = 25;
        const QStringList lines = text.split(QLatin1Char('\n'));
        // Only line breaks count: 25 lines are shown whole, while 26 are cut to the first 25 plus
        // "...". A single very long line is not shortened.
        const bool longText = lines.size() > kShownLines;
        const QString shown =
            longText ? lines.mid(0, kShownLines).join(QLatin1Char('\n')) + QStringLiteral("\n...") : text;
        QMessageBox box(toQt(icon), title.isEmpty() ? applicationTitle() : title, shown,
                        QMessageBox::NoButton, parent);
        if (longText) box.setDetailedText(text);
        switch (buttons) {
            case Buttons::Ok: box.setStandardButtons(QMessageBox::Ok); break;
            case Buttons::OkCancel: box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel); break;
            case Buttons::YesNo: box.setStandardButtons(QMessageBox::Yes | QMessageBox::No); break;
            case Buttons::YesNoCancel:
                box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
                break;
        }
        // Without a given default the choice is left to Qt.
        if (defaultButton) box.setDefaultButton(toQt(*defaultButton));
        switch (box.exec()) {
            case QMessageBox::Ok: return Answer::Ok;
            case QMessageBox::Yes: return Answer::Yes;
            case QMessageBox::No: return Answer::No;
            case QMessageBox::Cancel: return Answer::Cancel;
            default: break;
        }
        // Closing the box with Esc or its title bar button counts as the negative answer.
        return buttons == Buttons::YesNo ? Answer::No : buttons == Buttons::Ok ? Answer::Ok : Answer::Cancel;
    }

    // Cancel gives a null string, which is also empty, so isEmpty() alone does not tell it from an
    // OK on an empty field.
    QString input(QWidget* parent, const QString& prompt, const QString& title,
                  const QString& defaultText) override {
        bool ok = false;
        QString text = QInputDialog::getText(parent, title, prompt, QLineEdit::Normal, defaultText, &ok);
        return ok ? text : QString();
    }

    QString openFile(QWidget* parent, const QString& directory, const QString& filter,
                     const QString& fileName) override {
        QString start = directory;
        // "data" and "a.inp" give "data/a.inp". With no directory the name stands alone, since a
        // leading '/' would point at the root of the file system.
        if (!fileName.isEmpty()) start = directory.isEmpty() ? fileName : directory + QLatin1Char('/') + fileName;
        return QFileDialog::getOpenFileName(parent, QString(), start, filter);
    }

    QString saveFile(QWidget* parent, const QString& directory, const QString& filter,
                     const QString& fileName) override {
        QString start = directory;
        if (!fileName.isEmpty()) start = directory.isEmpty() ? fileName : directory + QLatin1Char('/') + fileName;
        // Nothing is written here; the result is only the chosen path, empty after Cancel.
        return QFileDialog::getSaveFileName(parent, QString(), start, filter);
    }

    // Blocks the caller but keeps events running until the process ends, reports an error or the
    // user cancels. True means only that the user did not cancel; whether the process succeeded is
    // for the caller to check.
    bool waitForProcess(QWidget* parent, const QString& text, QProcess& process) override {
        if (process.state() == QProcess::NotRunning) return true;
        // A range of 0 to 0 shows a busy bar, as the progress of the process is unknown.
        QProgressDialog progress(text, QObject::tr("Cancel"), 0, 0, parent);
        progress.setWindowTitle(applicationTitle());
        progress.setWindowModality(Qt::WindowModal);
        progress.setMinimumDuration(0);
        bool cancelled = false;
        QEventLoop loop;
        QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
        // A process that fails to start never emits finished, so without this connection the loop
        // would go on waiting.
        QObject::connect(&process, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
        // The lambda refers to locals. With loop as its context, and loop declared last and so
        // destroyed first, the connection is gone before the progress dialog is.
        QObject::connect(&progress, &QProgressDialog::canceled, &loop, [&] {
            cancelled = true;
            loop.quit();
        });
        progress.show();
        // Asked again because quit() has no effect on a loop that is not yet running: had the
        // process ended before exec(), no later signal would end the wait.
        if (process.state() != QProcess::NotRunning) loop.exec();
        // A cancelled process is not stopped here; that stays with the caller.
        return !cancelled;
    }
};

// Created at the first call and shared from then on.
SystemDialogs& systemDialogs() {
    static SystemDialogs instance;
    return instance;
}

// Not owned: the object set here must live as long as it is in use, and setting another does not
// delete it.
Dialogs* current = nullptr;

}  // namespace

Dialogs& dialogs() { return current ? *current : systemDialogs(); }

// A null pointer brings the system dialogs back.
void setDialogs(Dialogs* d) { current = d; }

QString applicationTitle() {
    QString name = QApplication::applicationName();
    return name.isEmpty() ? QStringLiteral("kelvandrost") : name;
}

}  // namespace kv::gui
