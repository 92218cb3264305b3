// The main window's Model > Fit model set: every constant/time combination of the PIM rows the
// user ticks, fitted several Engines at a time, each model's row added to the table (and the
// project saved) as it comes.
#include <QFileInfo>
#include <QThread>
#include <algorithm>

#include "app/MainWindow.h"
#include "app/MainWindowHelpers.h"
#include "project/ProjectFolder.h"
#include "common/file_limits.h"
#include "common/textfile.h"
#include "editor/InputEditorWindow.h"
#include "runs/EngineRun.h"
#include "runs/ModelSetRunner.h"
#include "enginefiles/model_set.h"
#include "runs/model_set_run.h"
#include "platform/Menus.h"
#include "platform/Text.h"
#include "results/ResultsGrid.h"
#include "summary/analysis_data.h"

namespace kv::gui {

namespace mainwindow {

// An editor that exists but is hidden is passed over, and the user is asked for a file instead.
std::optional<ModelInput> modelCommandInput(QWidget* parent, const kv::Session& session, InputEditorWindow* editor) {
    if (editor && editor->isVisible()) return ModelInput{editor->text(), QStringLiteral("editor text")};
    const QString chosen = dialogs().openFile(parent, projectFolder(session),
                                              kInputFileFilter, QString());
    if (chosen.isEmpty()) return std::nullopt;
    // The path is for reading; the name as chosen is kept for messages and for ModelInput::name.
    const QString path = inProjectFolder(session, chosen);
    // The size limit keeps a huge file picked by mistake from being loaded whole.
    auto read = kv::readRegularFile(toPath(path), kv::kMaxEngineInputFileBytes);
    if (!read) {
        message(parent, QStringLiteral("Can't read the input file: %1").arg(describeAs(read.error(), path, chosen)),
                Icon::Warning);
        return std::nullopt;
    }
    // Splitting and joining again gives CR LF line ends whatever the file had, as ModelInput::text
    // promises.
    return ModelInput{fromBytes(kv::joinLinesCrlf(kv::splitLines(*read))), chosen};
}

}  // namespace mainwindow

using namespace mainwindow;

namespace {

const QString kSetTitle = QStringLiteral("Fit model set");

// Serves both as the checklist's count of the ticked rows and as the count in the later question.
// Each row is either constant or by time, so three rows make 2 x 2 x 2 = 8 models. Zero is caught
// first and gives a prompt instead of a number.
QString modelCountText(int rows) {
    if (rows == 0) return QStringLiteral("Tick at least one row.");
    const std::size_t n = kv::modelSetSize(static_cast<std::size_t>(rows));
    return n == 1 ? QStringLiteral("1 model") : QStringLiteral("%1 models").arg(n);
}

}  // namespace

void MainWindow::buildModelSetMenuItem() {
    fitModelSetAction = addMenuItem(modelMenu, "menu_model_set", QStringLiteral("&Fit model set..."));
    connect(fitModelSetAction, &QAction::triggered, this, &MainWindow::onFitModelSetClicked);
}

void MainWindow::onFitModelSetClicked() {
    // modelSet_ is set from the start of a run until its finished signal, so a second click during
    // a run does nothing.
    if (modelSet_) return;
    if (!session_.isProjectOpen()) {
        message(this, QStringLiteral("Open or create a project first: the models of a set go into its table."));
        return;
    }
    if (!projectFolderReady(this, session_)) return;
    const auto input = modelCommandInput(this, session_, inputEditor_);
    if (!input) return;
    const std::string text = toBytes(input->text);
    const std::string sourceName = toBytes(input->name);

    auto rows = kv::readPimRows(text, sourceName);
    if (!rows) {
        message(this, fromBytes(rows.error().describe()), Icon::Warning);
        return;
    }
    // Items are added in the order of rows, one for each, because the checklist's answer is
    // indices that are used on rows again below. Rows that cannot vary stay in the list with the
    // reason, which also keeps the indices in step.
    QList<ChecklistItem> items;
    for (const kv::PimRow& row : *rows)
        items << ChecklistItem{fromBytes(row.name), row.varies(),
                               row.varies() ? QString() : QStringLiteral("fewer than two entries to estimate")};
    if (std::none_of(rows->begin(), rows->end(), [](const kv::PimRow& r) { return r.varies(); })) {
        message(this, QStringLiteral("No PIM row of %1 has two entries to estimate, so there is nothing to vary.")
                          .arg(input->name));
        return;
    }
    const auto ticked = dialogs().checklist(
        this,
        QStringLiteral("Rows to vary: each ticked row is fitted constant (one parameter) and by time (one per "
                       "entry), in every combination; the other rows stay as the input has them."),
        kSetTitle, items, modelCountText);
    // Cancel and an empty choice both end here without a message.
    if (!ticked || ticked->isEmpty()) return;
    std::vector<std::string> vary;
    for (int i : *ticked) vary.push_back((*rows)[static_cast<std::size_t>(i)].name);

    auto models = kv::generateModelSet(text, vary, sourceName);
    if (!models) {
        message(this, fromBytes(models.error().describe()), Icon::Warning);
        return;
    }
    // The females' histories in place of the cohort lines where the session's data file gives them.
    const kv::AnalysisData data = kv::sessionAnalysisData(text, sourceName, session_.dataFilePath());
    // The data lines are replaced after the set is generated, so the combinations come from the
    // input as read, and each model gets the same data.
    for (kv::SetModel& m : *models) m.text = kv::withDataLines(m.text, data);
    fitSetModels(std::move(*models), modelCountText(static_cast<int>(vary.size())), fromBytes(data.note));
}

void MainWindow::fitSetModels(std::vector<kv::SetModel> models, const QString& count, const QString& likelihood) {
    const QString engine = engineProgram(fromBytes(session_.programDirectory()));
    // Tested before the run is built and before any question, so the user does not confirm a set
    // that could not start.
    if (!QFileInfo(engine).isExecutable()) {
        message(this, QStringLiteral("Varnholt is not in the program folder: %1").arg(engine), Icon::Warning);
        return;
    }
    // One Engine for each processor thread, and at least one.
    const int jobs = std::max(1, QThread::idealThreadCount());
    // Read before models is moved into the run below. The first model can speak for the set, as
    // all of them are generated from one input.
    const bool novarLeftOut = !models.empty() && models.front().novarLeftOut;
    // A copy of the rows and the counter as they stand now; the run compares and numbers its
    // models against this, not against the live table.
    kv::ProjectRows project{resultsGrid->modelRows(), session_.modelCounter()};
    auto run = std::make_unique<kv::ModelSetRun>(
        kv::ModelSetRun::Options{toPath(projectFolder(session_)), toPath(engine), jobs, /*writeProject=*/false},
        std::move(models), std::move(project));
    // Models the project holds are recognised by their structure, whatever their names, so
    // overlapping sets never fit a model twice.
    const QString fitted = fromBytes(kv::alreadyFittedText(run->models(), run->places()));
    // Nothing is left when the project already holds every combination; the text names what was
    // found.
    if (run->total() == 0) {
        message(this, QStringLiteral("Nothing to fit: %1").arg(fitted));
        return;
    }
    QString question = QStringLiteral("Fit %1, %2 at a time?").arg(count).arg(jobs);
    if (!fitted.isEmpty())
        question = QStringLiteral("%1\n\nFit the other %2, %3 at a time?").arg(fitted).arg(run->total()).arg(jobs);
    if (!likelihood.isEmpty()) question += QStringLiteral("\n\n%1").arg(likelihood);
    if (novarLeftOut)
        question += QStringLiteral("\n\nThe input says NOVAR (no standard errors); the models are fitted without it, "
                                   "so they have standard errors and intervals.");
    // Models whose listings were found are taken off first, so the notice is about the fits still
    // to be done: 40 in all with 10 found counts as 30.
    const std::string notice = kv::largeModelSetNotice(run->total() - run->foundListed(), jobs);
    if (!notice.empty()) question += QStringLiteral("\n\n%1: %2.").arg(QStringLiteral("A large set"), fromBytes(notice));
    if (dialogs().message(this, question, kSetTitle, Buttons::OkCancel, Icon::Question) != Answer::Ok) return;

    // The signals are connected before start is called, so no fitted model can be missed.
    modelSet_ = new ModelSetRunner(this, std::move(run));
    // Models can finish out of order, so the counter only ever goes up: if number 12 arrives
    // before 11, it stays at 12. Row, counter and formulas are all updated before saveProject, so
    // the saved project includes this model.
    connect(modelSet_, &ModelSetRunner::modelFitted, this, [this](const kv::TableRow& row, long long number) {
        resultsGrid->AddItem(fromBytes(kv::joinCells(row)));
        session_.setModelCounter(std::max(session_.modelCounter(), static_cast<int>(number)));
        if (auto built = setFormulas_.find(row.empty() ? std::string() : row.front()); built != setFormulas_.end())
            keepFormulas(number, built->second);
        // The table and the file agree after every model; a set that cannot be saved stops,
        // and fitting it again takes up its listings.
        if (!saveProject() && modelSet_) modelSet_->stop();
    });
    // deleteLater is used because the runner is still sending this signal. Clearing modelSet_ lets
    // the next set start, and clearing setFormulas_ keeps these formulas from being matched to a
    // later set's models of the same name.
    connect(modelSet_, &ModelSetRunner::finished, this, [this] {
        if (modelSet_) modelSet_->deleteLater();
        modelSet_ = nullptr;
        setFormulas_.clear();
    });
    modelSet_->start();
}

}  // namespace kv::gui
