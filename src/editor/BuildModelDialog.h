#pragma once
// Model > Build model...: a formula box per PIM row, compiled as the user types into the Engine
// input the model will get. Beside each row the error of its formula; below, the number of
// parameters and a preview of the PIM and design matrix. Run hands the compiled input to the
// Run command; Add alternatives hands every combination of the "|" alternatives to the model
// set. The covariate file chosen here is the project's (kept in its settings).
//
// A box holds the right-hand side of its row's formula: "1", "time + prey", "same(SRV-C)", or
// "0" (fixed at 0); "A | B" gives alternatives. A box whose text has "~" or "=" is a whole line
// ("SRV-C, SRV-N ~ state + time"), for rows that share terms; leave the other rows' boxes empty.
// An empty box keeps the input's structure.
//
// The models are inputs for analysis: a NOVAR of the input is left out, so their fits have
// standard errors, and a line above the preview says so. Where the session's data file is known
// and gives the input's cohort lines, the models carry the females' histories in their place
// (HISTORY lines, the full-history likelihood); a line above the preview says which likelihood
// the models are fitted by and why.
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QString>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "enginefiles/model_set.h"
#include "formula/model_compiler.h"
#include "summary/analysis_data.h"

class QCompleter;
class QGridLayout;
class QLayout;
class QStringListModel;

namespace kv {
class Session;
}

namespace kv::gui {

// The project setting naming the project's covariate file (a plain name in the project folder,
// or a full path).
inline constexpr const char* kCovariatesSetting = "covariates";

// The description of a model built in the dialog is kept beside its input: modelinp.NNN.formulas.
QString formulasFileName(long long number);

class BuildModelDialog : public QDialog {
    Q_OBJECT
public:
    // `inputText` (CR LF) is the model the rows not named keep; `inputName` names it in messages.
    BuildModelDialog(kv::Session& session, const QString& inputText, const QString& inputName,
                     QWidget* parent = nullptr);
    ~BuildModelDialog() override;

    // The boxes as a description, one line per row (an empty line for an empty box).
    QString descriptionText() const;
    // The covariate file in use (full path), empty when none.
    QString covariatesFile() const { return covariatesPath_; }
    // The models of the alternatives, compiled; empty after a message when there are none.
    std::vector<kv::SetModel> alternativeModels();
    // The description lines of a model of the alternatives, by its name.
    QString alternativeDescription(const QString& name) const;
    // Which likelihood the models are fitted by, and why (the text of lbl_likelihood).
    QString likelihoodNote() const;

    std::array<QLabel*, 11> rowLabels{};       // "row_N"
    std::array<QLineEdit*, 11> formulaBoxes{};  // "formula_N", N = 1 to 11
    std::array<QLabel*, 11> errorLabels{};     // "error_N"
    QPushButton* covariatesButton;             // "cmd_covariates"
    QLabel* covariatesLabel;                   // "lbl_covariates"
    QLabel* parametersLabel;                   // "lbl_parameters"
    QLabel* problemLabel;                      // "lbl_problem": errors of no one row
    QLabel* novarLabel;                        // "lbl_novar": the input's NOVAR is left out
    QLabel* likelihoodLabel;                   // "lbl_likelihood": the likelihood and why
    QPlainTextEdit* previewBox;                // "txt_preview"
    QPushButton* runButton;                    // "cmd_run"
    QPushButton* alternativesButton;           // "cmd_alternatives"
    QPushButton* closeButton;                  // "cmd_close"

signals:
    // Run: fit this input (CR LF), suggesting `name`; `description` is what the model was built from.
    void runRequested(const QString& inputText, const QString& name, const QString& description);
    // Add alternatives: the caller takes alternativeModels().
    void alternativesRequested();

private slots:
    void recompile();
    void onCovariatesClicked();
    void onRunClicked();
    void onAlternativesClicked();

private:
    // The groups of controls.
    QGridLayout* formulaGrid();
    QLayout* covariateRow();
    void addMessageLabels();
    QWidget* previewControl();
    QLayout* buttonRow();
    void loadProjectCovariates();

    void loadCovariates(const QString& path, bool remember);
    void updateCompleters();
    void showErrors(const std::vector<kv::FormulaError>& errors);
    QString rowMessage(const kv::FormulaError& e) const;

    kv::Session& session_;
    std::string inputText_;
    std::string inputName_;
    kv::AnalysisData data_;  // the data lines the models carry
    QString covariatesPath_;
    std::optional<kv::CovariateTable> covariates_;
    kv::CovariateOptions options_;
    std::optional<kv::CompiledModel> model_;
    std::vector<kv::AlternativeModel> alternatives_;
    // The size of a set of more than kModelSetAskAbove models, made only once the user agrees;
    // 0 when alternatives_ holds the set.
    std::size_t largeSet_ = 0;
    std::array<QCompleter*, 11> completers_{};
    std::array<QStringListModel*, 11> words_{};
};

}  // namespace kv::gui
