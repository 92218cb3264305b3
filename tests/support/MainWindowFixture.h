#pragma once
// A main window in a temporary folder of its own, with every platform seam replaced: scripted
// dialogs, a recorded exit and text viewer, the program directory and the settings file in the
// temporary folder.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

#include "app/MainWindow.h"
#include "project/ProjectFolder.h"
#include "app/StartPage.h"
#include "platform/ProgramDir.h"
#include "platform/ProgramExit.h"
#include "platform/ScriptedDialogs.h"
#include "platform/TextViewer.h"
#include "results/ResultsGrid.h"

namespace kvtest {

using kv::gui::Answer;
using kv::gui::MainWindow;
using kv::gui::ScriptedDialogs;

// A file's bytes, or "<missing>".
inline std::string readBytes(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return "<missing>";
    return f.readAll().toStdString();
}

inline void writeBytes(const QString& path, const std::string& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    f.write(bytes.data(), static_cast<qint64>(bytes.size()));
}

// Lines joined with CR LF after each.
inline std::string crlf(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& l : lines) out += l + "\r\n";
    return out;
}

// A project file of 8-line records.
inline std::string projectText(const std::vector<std::vector<std::string>>& rows) {
    std::vector<std::string> lines;
    for (const auto& r : rows) lines.insert(lines.end(), r.begin(), r.end());
    return crlf(lines);
}

inline std::string padLeft(const std::string& s, std::size_t width) {
    return s.size() >= width ? s : std::string(width - s.size(), ' ') + s;
}

// The marked lines of a listing as the Engine writes them.
inline std::string logLikelihoodLine(const std::string& logLik, const std::string& aic) {
    return "Log-likelihood =" + padLeft(logLik, 12) + "      AIC =" + padLeft(aic, 14);
}

inline std::string totalsLine(const std::string& df, const std::string& g, const std::string& pooled,
                              const std::string& chi) {
    return "@@ Totals" + std::string(8, ' ') + padLeft(df, 4) + padLeft(g, 10) + padLeft(pooled, 8) + padLeft(chi, 10);
}

// A small listing: the name statement echoed, a fit block and a goodness-of-fit block.
inline std::vector<std::string> listingLines(const std::string& name, const std::string& logLik,
                                             const std::string& aic, const std::string& df,
                                             const std::string& g, const std::string& pooled,
                                             const std::string& chi) {
    return {"Varnholt 2.0",
            "          1 PROC ESTIMATE NOVAR MAXFN=64000 NSIG=9 NAME=" + name + ";",
            "          9 PROC STOP /* MODELNAME='" + name + "' */;",
            "Final function value  " + logLik,
            logLikelihoodLine(logLik, aic),
            "Akaike information criterion",
            "between blocks",
            "GOODNESS-OF-FIT TEST",
            totalsLine(df, g, pooled, chi),
            "end of listing"};
}

class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tmp_.isValid());
        oldCwd_ = QDir::currentPath();
        root_ = QDir(tmp_.path()).canonicalPath();
        ASSERT_TRUE(QDir::setCurrent(root_));
        programDir_ = QDir(root_).filePath(QStringLiteral("prog"));
        settingsDir_ = QDir(root_).filePath(QStringLiteral("settings"));
        QDir().mkpath(programDir_);
        QDir().mkpath(settingsDir_);
        kv::gui::setRegisteredProgramPath(QDir(programDir_).filePath(QStringLiteral("kelvandrost")));
        kv::gui::setSettingsDir(settingsDir_);
        // The user's configuration folder too, for tests that leave the settings folder.
        kv::gui::setFallbackSettingsDir(QDir(root_).filePath(QStringLiteral("config")));
        kv::gui::setExitHandler([this](int status) { exits_.push_back(status); });
        kv::gui::setTextViewerHandler([this](const QString& file) {
            viewed_ << file;
            return viewerWorks_;
        });
        dialogs_ = std::make_unique<ScriptedDialogs>();
        dialogs_->setUnexpectedHandler([](const QString& what) { ADD_FAILURE() << what.toStdString(); });
    }

    void TearDown() override {
        form_.reset();
        if (dialogs_) {
            EXPECT_EQ(dialogs_->pendingAnswers(), 0) << "scripted answers left unused";
        }
        dialogs_.reset();
        kv::gui::setRegisteredProgramPath(std::nullopt);
        kv::gui::setSettingsDir(std::nullopt);
        kv::gui::setFallbackSettingsDir(std::nullopt);
        kv::gui::setExitHandler(nullptr);
        kv::gui::setTextViewerHandler(nullptr);
        QDir::setCurrent(oldCwd_);
    }

    // Creates the main window and runs its start-up with the argument text.
    MainWindow& start(const QString& arguments = {}) {
        form_ = std::make_unique<MainWindow>();
        loaded_ = form_->load(arguments);
        if (loaded_) form_->show();
        return *form_;
    }

    QString path(const QString& relative) const { return QDir(root_).filePath(relative); }

    // A folder under the temporary root, made when missing.
    QString folder(const QString& name) const {
        QString p = path(name);
        QDir().mkpath(p);
        return p;
    }

    // Writes a project folder with these rows in its varnholt.prj.
    QString projectFolder(const QString& name, const std::vector<std::vector<std::string>>& rows) {
        QString dir = folder(name);
        writeBytes(QDir(dir).filePath(QStringLiteral("varnholt.prj")), projectText(rows));
        return dir;
    }

    // Highlights a folder in Dir1 as a user's click does, waiting for the list to load it.
    void selectInDir1(const QString& dir) {
        QTRY_VERIFY_WITH_TIMEOUT(form_->dirModel()->index(dir).isValid(), 10000);
        form_->selectFolder(dir);
        QTRY_COMPARE_WITH_TIMEOUT(form_->selectedFolder(), dir, 10000);
    }

    // Opens a project through the panel: File menu item, Dir1, Open button.
    void openThroughPanel(const QString& dir) {
        form_->openCreateProjectAction->trigger();
        selectInDir1(dir);
        QTest::mouseClick(form_->openButton, Qt::LeftButton);
    }

    // The cells of every model row, row by row.
    std::vector<std::vector<std::string>> gridRows() const { return form_->resultsGrid->modelRows(); }

    std::vector<std::string> column(int c) const {
        std::vector<std::string> out;
        for (const auto& r : gridRows()) out.push_back(r[static_cast<std::size_t>(c)]);
        return out;
    }

    QTemporaryDir tmp_;
    QString oldCwd_, root_, programDir_, settingsDir_;
    std::unique_ptr<ScriptedDialogs> dialogs_;
    std::unique_ptr<MainWindow> form_;
    bool loaded_ = false;
    std::vector<int> exits_;
    QStringList viewed_;
    bool viewerWorks_ = true;
};

// Rows of a typical project: name, ln L, AIC, df, G, pooled df, chi-square, #.
inline std::vector<std::vector<std::string>> threeModels() {
    return {{"phi(t)", "-120.5000", "260.1000", "  12", "14.2000", "   9", "11.0000", "1"},
            {"phi(.)", "-130.2500", "270.5000", "  14", "20.1000", "  10", "19.5000", "2"},
            {"phi(c)", "-125.0000", "255.0000", "  13", "16.0000", "   9", "13.2500", "3"}};
}

}  // namespace kvtest
