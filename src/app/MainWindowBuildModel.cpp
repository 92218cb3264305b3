// The main window's Model > Build model: the dialog of formulas over the editor's input (or a
// file), its Run through the editor's Run command and its alternatives through the model set.
// The formulas of each model built this way are kept beside its input (modelinp.NNN.formulas),
// for the model-selection table to show.
#include "app/MainWindow.h"
#include "app/MainWindowHelpers.h"
#include "common/numbers.h"
#include "common/textfile.h"
#include "editor/BuildModelDialog.h"
#include "editor/InputEditorWindow.h"
#include "enginefiles/model_set.h"
#include "platform/Menus.h"
#include "platform/Text.h"
#include "project/ProjectFolder.h"
#include "project/table_row.h"
#include "runs/ModelSetRunner.h"

namespace kv::gui {

using namespace mainwindow;

void MainWindow::buildBuildModelMenuItem() {
    buildModelAction = addMenuItem(modelMenu, "menu_build_model", QStringLiteral("&Build model..."));
    connect(buildModelAction, &QAction::triggered, this, &MainWindow::onBuildModelClicked);
}

void MainWindow::onBuildModelClicked() {
    if (modelSet_) return;
    if (!session_.isProjectOpen()) {
        message(this, QStringLiteral("Open or create a project first: a built model goes into its table."));
        return;
    }
    if (!projectFolderReady(this, session_)) return;
    const auto input = modelCommandInput(this, session_, inputEditor_);
    if (!input) return;
    if (auto rows = kv::readPimRows(toBytes(input->text), toBytes(input->name)); !rows) {
        message(this, fromBytes(rows.error().describe()), Icon::Warning);
        return;
    }
    if (buildModel_) buildModel_->close();  // deleted on close
    buildModel_ = new BuildModelDialog(session_, input->text, input->name, this);
    buildModel_->setAttribute(Qt::WA_DeleteOnClose);
    connect(buildModel_, &BuildModelDialog::runRequested, this, &MainWindow::runBuiltModel);
    connect(buildModel_, &BuildModelDialog::alternativesRequested, this, &MainWindow::fitBuiltAlternatives);
    buildModel_->show();
}

void MainWindow::runBuiltModel(const QString& inputText, const QString& name, const QString& description) {
    InputEditorWindow* editor = inputEditor();
    editor->setText(inputText);
    // The Run command reports the model it fitted before it ends: its number is the row's last cell.
    auto kept = connect(editor, &InputEditorWindow::modelRun, this, [this, description](const ModelRun& run) {
        if (run.row.size() > kv::kColNumber) keepFormulas(static_cast<long long>(leadingNumber(run.row[kv::kColNumber])), description);
    });
    runModel(session_, *editor, name);
    disconnect(kept);
}

void MainWindow::fitBuiltAlternatives() {
    if (!buildModel_ || modelSet_) return;
    std::vector<kv::SetModel> models = buildModel_->alternativeModels();
    if (models.empty()) return;
    setFormulas_.clear();
    for (const kv::SetModel& m : models) setFormulas_[m.name] = buildModel_->alternativeDescription(fromBytes(m.name));
    const QString count = models.size() == 1 ? QStringLiteral("1 model") : QStringLiteral("%1 models").arg(models.size());
    fitSetModels(std::move(models), count, buildModel_->likelihoodNote());
    if (!modelSet_) setFormulas_.clear();
}

void MainWindow::keepFormulas(long long number, const QString& description) {
    if (number < 1 || description.isEmpty()) return;
    const QString path = inProjectFolder(session_, formulasFileName(number));
    QString text = description;
    text.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    // The model is fitted whatever happens here; a file that cannot be written costs only its
    // description in the selection table.
    (void)kv::writeFileAtomic(toPath(path), toBytes(text + QStringLiteral("\r\n")));
}

}  // namespace kv::gui
