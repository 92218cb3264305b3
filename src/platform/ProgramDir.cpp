/*
 * Works out where the settings, the program file and the examples are. Function-local statics hold
 * optional overrides that the setters fill and the getters look at first; with none set, paths
 * come from Qt's standard locations and the running executable. Reading and writing choose
 * separately: a read moves on to the next folder when a file is absent, while a write asks only
 * whether the program folder can be used.
 */
#include "platform/ProgramDir.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringList>

#include <unistd.h>

namespace kv::gui {

namespace {

const QString kSettingsName = QStringLiteral("varnholt.ini");

// Built at the first call, so it is ready whatever the order of static initialisation. The
// returned reference lets the setter assign and the getter read the same object.
std::optional<QString>& programPathOverride() {
    static std::optional<QString> p;
    return p;
}

std::optional<QString>& settingsDirOverride() {
    static std::optional<QString> d;
    return d;
}

std::optional<QString>& forcedSettingsDir() {
    static std::optional<QString> d;
    return d;
}

std::optional<QString>& exampleDirOverride() {
    static std::optional<QString> d;
    return d;
}

// The folders of the installed system, where the package manager puts programs: a program
// there is installed, whoever owns the folder (root owns /usr/bin).
bool isSystemFolder(const QString& canonical) {
    static const QStringList roots = {
        QStringLiteral("/usr"),   QStringLiteral("/bin"),   QStringLiteral("/sbin"),
        QStringLiteral("/lib"),   QStringLiteral("/lib32"), QStringLiteral("/lib64"),
        QStringLiteral("/libx32"), QStringLiteral("/opt"),  QStringLiteral("/snap"),
        QStringLiteral("/app"),
    };
    if (canonical == QStringLiteral("/")) return true;
    // The added slash keeps the match to whole folder names: /usr/bin falls under /usr, but
    // /usrdata does not.
    for (const QString& root : roots)
        if (canonical == root || canonical.startsWith(root + QLatin1Char('/'))) return true;
    return false;
}

}  // namespace

bool isOwnProgramFolder(const QString& programDir) {
    if (programDir.isEmpty()) return false;
    const QFileInfo info(programDir);
    const QString canonical = info.canonicalFilePath();  // links followed: /bin is /usr/bin
    // canonicalFilePath is empty for a path that does not exist. Under root, /usr/bin passes the
    // owner test, so only the system-folder test turns it down.
    return info.isDir() && !canonical.isEmpty() && !isSystemFolder(canonical) && info.ownerId() == ::geteuid();
}

namespace {

bool isWritableOwnFolder(const QString& dir) { return isOwnProgramFolder(dir) && QFileInfo(dir).isWritable(); }

}  // namespace

QString registeredProgramPath() {
    if (programPathOverride()) return *programPathOverride();
    return QCoreApplication::applicationFilePath();
}

void setRegisteredProgramPath(std::optional<QString> path) { programPathOverride() = std::move(path); }

void setFallbackSettingsDir(std::optional<QString> dir) { settingsDirOverride() = std::move(dir); }

QString fallbackSettingsDir() {
    if (settingsDirOverride()) return *settingsDirOverride();
    // Named here rather than taken from the application's names, so the folder stays the same
    // whatever the organization name.
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return config.isEmpty() ? QString() : QDir(config).filePath(QStringLiteral("kelvandrost"));
}

void setSettingsDir(std::optional<QString> dir) { forcedSettingsDir() = std::move(dir); }

QString settingsFileToRead(const QString& programDir) {
    // A forced folder ends the search: a missing file gives an empty path, not a look in the
    // folders below.
    if (forcedSettingsDir()) {
        QString file = QDir(*forcedSettingsDir()).filePath(kSettingsName);
        return QFileInfo(file).isFile() ? file : QString();
    }
    if (isOwnProgramFolder(programDir)) {
        QString inProgramDir = QDir(programDir).filePath(kSettingsName);
        if (QFileInfo(inProgramDir).isFile()) return inProgramDir;
    }
    QString fallback = fallbackSettingsDir();
    if (!fallback.isEmpty()) {
        QString inFallback = QDir(fallback).filePath(kSettingsName);
        if (QFileInfo(inFallback).isFile()) return inFallback;
    }
    return {};
}

QString settingsFileToWrite(const QString& programDir) {
    if (forcedSettingsDir()) return QDir(*forcedSettingsDir()).filePath(kSettingsName);
    if (isWritableOwnFolder(programDir)) return QDir(programDir).filePath(kSettingsName);
    QString fallback = fallbackSettingsDir();
    // An empty path tells the caller that there is nowhere to write.
    if (fallback.isEmpty()) return {};
    // mkpath creates missing parents too, and succeeds when the folder is already there. The file
    // itself is not created here.
    QDir().mkpath(fallback);
    return QDir(fallback).filePath(kSettingsName);
}

QString programSettingsFile() {
    const QString dir = forcedSettingsDir() ? *forcedSettingsDir() : fallbackSettingsDir();
    return QDir(dir).filePath(QStringLiteral("kelvandrost.conf"));
}

QString exampleProjectDir() {
    if (exampleDirOverride()) return *exampleDirOverride();
    // cleanPath resolves the ".." in the text alone, without looking at the disk: a program in
    // /usr/bin gives /usr/share/kelvandrost/examples.
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../share/kelvandrost/examples"));
}

void setExampleProjectDir(std::optional<QString> dir) { exampleDirOverride() = std::move(dir); }

}  // namespace kv::gui
