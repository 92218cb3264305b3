#pragma once
// The main window with a project open, the real Engine in the program directory, and helpers
// that find and drive the data windows (editor, data summary, simulation) by their names.
#include <QApplication>
#include <QProcess>
#include <QTest>
#include <functional>

#include "MainWindowFixture.h"
#include "common/random_source.h"
#include "common/textfile.h"
#include "editor/InputEditorWindow.h"
#include "platform/Text.h"
#include "results/OutputWindow.h"
#include "simulation/SimulationWindow.h"
#include "summary/DataSummaryWindow.h"

namespace kvtest {

using kv::gui::InputEditorWindow;
using kv::gui::OutputWindow;
using kv::gui::SimulationWindow;
using kv::gui::DataSummaryWindow;

// The shown top-level window of that name, or nullptr.
template <typename W = QWidget>
W* shownWindow(const char* name) {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String(name) && w->isVisible()) return qobject_cast<W*>(w);
    return nullptr;
}

// Draws the same sequence again and again, so a test knows every letter it gets.
class CycleSource final : public kv::UniformSource {
public:
    explicit CycleSource(std::vector<double> draws) : draws_(std::move(draws)) {}
    double next() override { return draws_[i_++ % draws_.size()]; }

private:
    std::vector<double> draws_;
    std::size_t i_ = 0;
};

// Passes every question on to the scripted dialogs, first calling a hook on each message or
// progress box, so a test can look at the windows while the question is open.
class PeekingDialogs final : public kv::gui::Dialogs {
public:
    PeekingDialogs(kv::gui::Dialogs& inner, std::function<void()> onQuestion)
        : inner_(inner), onQuestion_(std::move(onQuestion)) {
        kv::gui::setDialogs(this);
    }
    ~PeekingDialogs() override { kv::gui::setDialogs(&inner_); }
    PeekingDialogs(const PeekingDialogs&) = delete;
    PeekingDialogs& operator=(const PeekingDialogs&) = delete;

    kv::gui::Answer message(QWidget* p, const QString& text, const QString& title, kv::gui::Buttons b,
                            kv::gui::Icon i, std::optional<kv::gui::Answer> d = std::nullopt) override {
        onQuestion_();
        return inner_.message(p, text, title, b, i, d);
    }
    QString input(QWidget* p, const QString& prompt, const QString& title, const QString& def) override {
        return inner_.input(p, prompt, title, def);
    }
    QString openFile(QWidget* p, const QString& dir, const QString& filter, const QString& name) override {
        return inner_.openFile(p, dir, filter, name);
    }
    QString saveFile(QWidget* p, const QString& dir, const QString& filter, const QString& name) override {
        return inner_.saveFile(p, dir, filter, name);
    }
    bool waitForProcess(QWidget* p, const QString& text, QProcess& process) override {
        onQuestion_();
        return inner_.waitForProcess(p, text, process);
    }
    std::optional<QList<int>> checklist(QWidget* p, const QString& text, const QString& title,
                                        const QList<kv::gui::ChecklistItem>& items,
                                        const std::function<QString(int)>& countText) override {
        return inner_.checklist(p, text, title, items, countText);
    }

private:
    kv::gui::Dialogs& inner_;
    std::function<void()> onQuestion_;
};

class DataWindowsTest : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        // The built Engine's folder stands for the program directory.
        kv::gui::setRegisteredProgramPath(QDir(QStringLiteral(KV_VARNHOLT_DIR)).filePath(QStringLiteral("kelvandrost")));
    }

    // Starts the program and opens a project folder (made with an empty project file, or the
    // given rows) through the panel.
    MainWindow& startInProject(const QString& name = QStringLiteral("project"),
                             const std::vector<std::vector<std::string>>& rows = {}) {
        project_ = projectFolder(name, rows);
        MainWindow& f = start();
        openThroughPanel(project_);
        EXPECT_EQ(kv::gui::projectFolder(f.session()), project_);
        return f;
    }

    QString inProject(const QString& file) const { return QDir(project_).filePath(file); }

    // Runs the editor's text as a model named `name`, confirming the Engine command.
    void runAs(const QString& name) {
        dialogs_->answerInput(name).answer(Answer::Ok);
        InputEditorWindow* editor = shownWindow<InputEditorWindow>("Form_edit");
        ASSERT_NE(editor, nullptr) << "no editor shown";
        editor->runAction->trigger();
    }

    // The editor window's text in the core's form.
    std::string editorText() {
        InputEditorWindow* editor = shownWindow<InputEditorWindow>("Form_edit");
        return editor ? editor->text().toStdString() : std::string("<no editor>");
    }

    QString project_;
};

}  // namespace kvtest
