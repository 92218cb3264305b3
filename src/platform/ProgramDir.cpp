#include "platform/ProgramDir.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace kv::gui {

namespace {

const QString kSettingsName = QStringLiteral("varnholt.ini");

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

bool isWritableDir(const QString& dir) {
    QFileInfo info(dir);
    return !dir.isEmpty() && info.isDir() && info.isWritable();
}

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
    if (forcedSettingsDir()) {
        QString file = QDir(*forcedSettingsDir()).filePath(kSettingsName);
        return QFileInfo(file).isFile() ? file : QString();
    }
    if (!programDir.isEmpty()) {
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
    if (isWritableDir(programDir)) return QDir(programDir).filePath(kSettingsName);
    QString fallback = fallbackSettingsDir();
    if (fallback.isEmpty()) return {};
    QDir().mkpath(fallback);
    return QDir(fallback).filePath(kSettingsName);
}

QString programSettingsFile() {
    const QString dir = forcedSettingsDir() ? *forcedSettingsDir() : fallbackSettingsDir();
    return QDir(dir).filePath(QStringLiteral("kelvandrost.conf"));
}

QString exampleProjectDir() {
    if (exampleDirOverride()) return *exampleDirOverride();
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../share/kelvandrost/examples"));
}

void setExampleProjectDir(std::optional<QString> dir) { exampleDirOverride() = std::move(dir); }

}  // namespace kv::gui
