#pragma once
// Where the program lives and where its settings file is.
//
// The registered program path stands for the path of the running executable (on this platform
// there is no registry entry); tests point it at the built Engine's folder. The settings file of
// earlier versions, "varnholt.ini", lives beside the program only where the program runs from a
// folder of its user's own (a build or portable folder): owned by the user running it and not
// a folder of the installed system (/usr, /opt, /bin, ...). An installed program never reads
// or writes a file beside itself, even when run as root; its file is in the user's
// configuration folder.
#include <QString>
#include <optional>

namespace kv::gui {

// The full path of the program file, as a registry entry would hold it.
QString registeredProgramPath();
// Tests replace the path; std::nullopt restores the running executable's path.
void setRegisteredProgramPath(std::optional<QString> path);

// The user's configuration folder for the program ($XDG_CONFIG_HOME/kelvandrost, by default
// ~/.config/kelvandrost): the program's settings, and the settings file when it cannot live in
// the program directory. Tests set a temporary folder; std::nullopt restores the user's.
void setFallbackSettingsDir(std::optional<QString> dir);
QString fallbackSettingsDir();

// Tests keep the settings in a folder of their own: when set, the settings file is read from
// and written to that folder only, and the program's settings live there too. std::nullopt
// restores the rules below.
void setSettingsDir(std::optional<QString> dir);

// Whether the program directory is the user's own: a folder that exists, is owned by the
// effective user, and (links followed) lies outside the installed system's folders.
bool isOwnProgramFolder(const QString& programDir);

// The settings file to read, given the bare program directory: the one in the program
// directory if that is the user's own and the file exists, else the one in the fallback folder
// if that exists, else empty.
QString settingsFileToRead(const QString& programDir);
// The settings file to write: in the program directory when it is the user's own and writable,
// else in the fallback folder (which is created when missing).
QString settingsFileToWrite(const QString& programDir);

// The program's own settings (recent projects, the main window's place), an INI file read and
// written through QSettings: kelvandrost.conf in the configuration folder above.
QString programSettingsFile();

// The example project as installed: share/kelvandrost/examples beside the program's bin/
// folder, in the build tree as where it is installed. Tests may name another folder;
// std::nullopt restores this one.
QString exampleProjectDir();
void setExampleProjectDir(std::optional<QString> dir);

}  // namespace kv::gui
