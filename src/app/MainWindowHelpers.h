#pragma once
// Small helpers shared by the main window's source files.
#include <QAction>
#include <QDir>
#include <QSize>
#include <QString>
#include <optional>

#include "platform/Dialogs.h"

namespace kv {
class Session;
}

namespace kv::gui {
class InputEditorWindow;
}

namespace kv::gui::mainwindow {

inline const QString kStartCaption = QStringLiteral("Varnholt control program, ver 2.0");
inline const QString kProjectCaption = QStringLiteral("Varnholt control program - ");
inline const QString kProjectFileName = QStringLiteral("varnholt.prj");
// The File menu's first recent-project entry while no project is known (shown disabled).
inline const QString kNoRecentProjects = QStringLiteral("No recent projects");
// The main window's size at a first start on a screen whose free area is `available`: nine tenths
// of it each way, so plots and tables have room, but never more than the area less a frame of
// ordinary size.
inline QSize openingSize(const QSize& available) {
    const QSize room = available - QSize(16, 48);
    return QSize(available.width() * 9 / 10, available.height() * 9 / 10).boundedTo(room).expandedTo(QSize(1, 1));
}

// The open-file dialogs for Engine input files: the usual endings and the project's own
// modelinp.NNN files.
inline const QString kInputFileFilter = QStringLiteral("Varnholt input (*.mis *.inp modelinp.*);;All files (*)");

// A folder as the program keeps it: "/" separators and no separator at the end (but "/").
inline QString cleanFolder(const QString& folder) {
    if (folder.isEmpty()) return folder;
    return QDir::cleanPath(folder);
}

// The output window's title: the model it shows and the listing it comes from.
inline QString outputTitle(const QString& modelName, const QString& listingFile) {
    return QStringLiteral("%1 (%2) - model summary").arg(modelName, listingFile);
}

inline void message(QWidget* parent, const QString& text, Icon icon = Icon::None) {
    dialogs().message(parent, text, QString(), Buttons::Ok, icon);
}

// An input a model command starts from: the editor's text when the editor is open, else a file
// the user picks (nothing after Cancel, or after a message when it cannot be read).
struct ModelInput {
    QString text;  // CR LF line ends
    QString name;  // how errors name it
};
std::optional<ModelInput> modelCommandInput(QWidget* parent, const kv::Session& session, InputEditorWindow* editor);

// A menu caption shows "&" as a mnemonic marker; a folder's "&" is doubled and read back single.
inline QString captionText(const QAction* a) {
    QString t = a->text();
    QString out;
    for (qsizetype i = 0; i < t.size(); ++i) {
        if (t[i] == QLatin1Char('&') && i + 1 < t.size() && t[i + 1] == QLatin1Char('&')) ++i;
        out += t[i];
    }
    return out;
}

inline void setCaptionText(QAction* a, const QString& text) {
    QString escaped = text;
    a->setText(escaped.replace(QLatin1Char('&'), QStringLiteral("&&")));
}

}  // namespace kv::gui::mainwindow
