/*
 * Lets the user type a formula for each row of the PIM and makes a new model input from them and
 * an existing input. The constructor builds the widgets, loads the covariate file the project
 * keeps and compiles once; after that a change in a box's text or a newly chosen covariate file
 * leads to recompile(). That joins the boxes into a description with one line per box, compiles it
 * and leaves the outcome in model_, alternatives_ and largeSet_, which the click handlers work
 * from. The line numbers of the description tie errors back to their boxes. Fitting is left to the
 * receivers of runRequested and alternativesRequested; alternativeModels() gives the models of a
 * set.
 */
#include "editor/BuildModelDialog.h"

#include <QCompleter>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QStringListModel>
#include <QVBoxLayout>

#include "common/numbers.h"
#include "common/textfile.h"
#include "platform/Dialogs.h"
#include "platform/Fonts.h"
#include "platform/Text.h"
#include "project/ProjectFolder.h"
#include "project/project_settings.h"
#include "project/session.h"
#include "results/selection.h"

namespace kv::gui {

namespace {

const QString kTitle = QStringLiteral("Build model");

// The part of an input from its PIM statement on: the PIM, the design matrix and what follows.
QString pimAndDesign(const std::string& text) {
    const QString all = fromBytes(text);
    // The split is at CR LF, and the lines kept are joined again with a plain newline for the
    // preview box. A text with no line starting with PIM comes back whole.
    const QStringList lines = all.split(QStringLiteral("\r\n"));
    for (int i = 0; i < lines.size(); ++i) {
        if (lines[i].trimmed().startsWith(QStringLiteral("PIM"), Qt::CaseInsensitive))
            return lines.mid(i).join(QLatin1Char('\n')).trimmed();
    }
    return all;
}

// Where a word being typed starts: after the last "+", "|", "(", "," or blank.
int wordStart(const QString& text) {
    // Scans back from the end, so the nearest separator wins; "~" counts as one too. For "time +
    // la" the blank at index 6 is met first and 7 is returned, which leaves "time + " before the
    // word. With no separator the word starts at 0.
    for (int i = static_cast<int>(text.size()) - 1; i >= 0; --i) {
        const QChar c = text[i];
        if (c == QLatin1Char('+') || c == QLatin1Char('|') || c == QLatin1Char('(') || c == QLatin1Char(',') ||
            c == QLatin1Char('~') || c.isSpace())
            return i + 1;
    }
    return 0;
}

// The covariate file the project's settings keep, as written there; empty for none.
QString keptCovariateFile(const std::filesystem::path& folder) {
    // A settings file that cannot be read counts as one without the setting. The key must stand at
    // the very start of a line, and the first line that has it decides.
    auto lines = kv::readLines(folder / std::string(kv::kProjectSettingsFileName));
    if (!lines) return QString();
    const std::string key = std::string(kCovariatesSetting) + "=";
    for (const std::string& l : *lines)
        if (l.rfind(key, 0) == 0) return fromBytes(l.substr(key.size()));
    return QString();
}

}  // namespace

QString formulasFileName(long long number) { return fromBytes(kv::modelFormulasFileName(number)); }

// Members are initialised in the order the class declares them, and data_ is made from inputText_
// and inputName_, so those two must stay declared before it.
BuildModelDialog::BuildModelDialog(kv::Session& session, const QString& inputText, const QString& inputName,
                                   QWidget* parent)
    : QDialog(parent),
      session_(session),
      inputText_(toBytes(inputText)),
      inputName_(toBytes(inputName)),
      data_(kv::sessionAnalysisData(inputText_, inputName_, session.dataFilePath())) {
    setObjectName(QStringLiteral("Form_build"));
    setWindowTitle(QStringLiteral("Build model - %1").arg(inputName));
    resize(900, 640);

    // Made in the order of the keyboard's tab: the formula boxes first.
    QLayout* formulas = formulaGrid();
    QLayout* covariates = covariateRow();
    addMessageLabels();
    QWidget* preview = previewControl();
    QLayout* buttons = buttonRow();
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(covariates);
    layout->addLayout(formulas);
    layout->addWidget(problemLabel);
    layout->addWidget(novarLabel);
    layout->addWidget(likelihoodLabel);
    layout->addWidget(preview, 1);
    layout->addLayout(buttons);

    // These three come last and in this order. Loading writes to the covariate label and may fill
    // covariates_, the completers offer the names found there and read every row label, and
    // recompile() uses the table, the preview and the buttons, so all widgets must exist by then.
    loadProjectCovariates();
    updateCompleters();
    recompile();
}

// A row for each row of the PIM: its name as the input gives it (PI or ALPHA), its formula box
// with the word completer, and its error.
QGridLayout* BuildModelDialog::formulaGrid() {
    // If the PIM cannot be read, rows stays empty and the dialog still opens: the boxes then take
    // their names from kFormulaRowNames and have no placeholder.
    std::vector<kv::PimRow> rows;
    if (auto read = kv::readPimRows(inputText_, inputName_)) rows = *read;
    // The fifth row's name tells which kind of data the input is for, and pimRowMeaning words the
    // tooltips by it.
    const bool alphaData =
        rows.size() > 4 && fromBytes(rows[4].name).compare(QStringLiteral("ALPHA"), Qt::CaseInsensitive) == 0;
    const QFont boxFont = fixedPitchFont(9.5);
    auto* grid = new QGridLayout;
    // The row number i is shared by the label, box, error label, word list and completer, and box
    // i gives line i + 1 of the description. Changing the order of one of them alone would put
    // errors and completions on the wrong row.
    for (std::size_t i = 0; i < formulaBoxes.size(); ++i) {
        const QString name = i < rows.size() ? fromBytes(rows[i].name) : fromBytes(kv::kFormulaRowNames[i]);
        auto* label = new QLabel(name, this);
        label->setObjectName(QStringLiteral("row_%1").arg(i + 1));
        auto* box = new QLineEdit(this);
        box->setObjectName(QStringLiteral("formula_%1").arg(i + 1));
        box->setFont(boxFont);
        if (i < rows.size()) {
            QStringList indices;
            for (long long k : rows[i].indices) indices << QString::number(k);
            box->setPlaceholderText(QStringLiteral("as in the input: %1").arg(indices.join(QLatin1Char(' '))));
        }
        label->setBuddy(box);
        // What the row's entries are, and what a box takes.
        const QString meaning = fromBytes(std::string(kv::pimRowMeaning(static_cast<int>(i), alphaData)));
        label->setToolTip(meaning);
        box->setToolTip(meaning + QStringLiteral(".\nA formula: 1, time, trend, a covariate, lag(covariate, K), "
                                                 "same(ROW) or 0; A | B offers alternatives; empty keeps the input's."));
        auto* error = new QLabel(this);
        error->setObjectName(QStringLiteral("error_%1").arg(i + 1));
        error->setWordWrap(true);
        error->setStyleSheet(QStringLiteral("color: #b00020"));
        grid->addWidget(label, static_cast<int>(i), 0);
        grid->addWidget(box, static_cast<int>(i), 1);
        grid->addWidget(error, static_cast<int>(i), 2);
        rowLabels[i] = label;
        formulaBoxes[i] = box;
        errorLabels[i] = error;

        words_[i] = new QStringListModel(this);
        completers_[i] = new QCompleter(words_[i], this);
        completers_[i]->setCaseSensitivity(Qt::CaseInsensitive);
        box->setCompleter(completers_[i]);
        // textEdited comes only from the user's own editing, while textChanged also comes when
        // code sets the text, such as a chosen completion. So the compiled model follows the box
        // however its text was changed.
        connect(box, &QLineEdit::textEdited, this, &BuildModelDialog::updateCompleters);
        connect(box, &QLineEdit::textChanged, this, &BuildModelDialog::recompile);
    }
    grid->setColumnStretch(1, 2);
    grid->setColumnStretch(2, 3);
    return grid;
}

// Covariates... and the file chosen.
QLayout* BuildModelDialog::covariateRow() {
    covariatesButton = new QPushButton(QStringLiteral("Covariates..."), this);
    covariatesButton->setObjectName(QStringLiteral("cmd_covariates"));
    covariatesLabel = new QLabel(this);
    covariatesLabel->setObjectName(QStringLiteral("lbl_covariates"));
    covariatesLabel->setWordWrap(true);
    connect(covariatesButton, &QPushButton::clicked, this, &BuildModelDialog::onCovariatesClicked);
    auto* row = new QHBoxLayout;
    row->addWidget(covariatesButton);
    row->addWidget(covariatesLabel, 1);
    return row;
}

// The problems of no one row, the note on the input's NOVAR (shown when it has one) and the
// note on the likelihood.
void BuildModelDialog::addMessageLabels() {
    problemLabel = new QLabel(this);
    problemLabel->setObjectName(QStringLiteral("lbl_problem"));
    problemLabel->setWordWrap(true);
    problemLabel->setStyleSheet(QStringLiteral("color: #b00020"));
    novarLabel = new QLabel(QStringLiteral("The input says NOVAR (no standard errors). The model is fitted without it, "
                                           "so it has standard errors and intervals; a comment in its input says so."),
                            this);
    novarLabel->setObjectName(QStringLiteral("lbl_novar"));
    novarLabel->setWordWrap(true);
    // Hidden until recompile() finds that the compiled model left a NOVAR out.
    novarLabel->setVisible(false);
    likelihoodLabel = new QLabel(fromBytes(data_.note), this);
    likelihoodLabel->setObjectName(QStringLiteral("lbl_likelihood"));
    likelihoodLabel->setWordWrap(true);
}

// The PIM and design matrix the formulas make.
QWidget* BuildModelDialog::previewControl() {
    previewBox = new QPlainTextEdit(this);
    previewBox->setObjectName(QStringLiteral("txt_preview"));
    previewBox->setReadOnly(true);
    // Wrapped lines would break up the rows of the matrix; with the fixed-pitch font its columns
    // stay under each other.
    previewBox->setLineWrapMode(QPlainTextEdit::NoWrap);
    previewBox->setFont(fixedPitchFont(8.5));
    return previewBox;
}

// The count of parameters, Run, Add alternatives and Close.
QLayout* BuildModelDialog::buttonRow() {
    parametersLabel = new QLabel(this);
    parametersLabel->setObjectName(QStringLiteral("lbl_parameters"));
    runButton = new QPushButton(QStringLiteral("Run"), this);
    runButton->setObjectName(QStringLiteral("cmd_run"));
    alternativesButton = new QPushButton(QStringLiteral("Add alternatives"), this);
    alternativesButton->setObjectName(QStringLiteral("cmd_alternatives"));
    alternativesButton->setToolTip(QStringLiteral("Fit every combination of the alternatives (A | B) as a model set"));
    closeButton = new QPushButton(QStringLiteral("Close"), this);
    closeButton->setObjectName(QStringLiteral("cmd_close"));
    connect(runButton, &QPushButton::clicked, this, &BuildModelDialog::onRunClicked);
    connect(alternativesButton, &QPushButton::clicked, this, &BuildModelDialog::onAlternativesClicked);
    connect(closeButton, &QPushButton::clicked, this, &QDialog::close);
    auto* row = new QHBoxLayout;
    row->addWidget(parametersLabel, 1);
    row->addWidget(runButton);
    row->addWidget(alternativesButton);
    row->addWidget(closeButton);
    return row;
}

// The project's first year, and the covariate file it keeps.
void BuildModelDialog::loadProjectCovariates() {
    const auto folder = toPath(projectFolder(session_));
    // The first year goes into the options handed to each compile, so it has to be set before the
    // constructor's recompile().
    if (auto settings = kv::readProjectSettings(folder); settings && settings->firstYear)
        options_.firstYear = *settings->firstYear;
    const QString kept = keptCovariateFile(folder);
    // The setting has just been read, so it is not written back (remember is false). If the file
    // cannot be used, the label says so and the dialog goes on without covariates.
    if (!kept.isEmpty()) loadCovariates(inProjectFolder(session_, kept), false);
    else covariatesLabel->setText(QStringLiteral("No covariate file."));
}

BuildModelDialog::~BuildModelDialog() = default;

QString BuildModelDialog::descriptionText() const {
    QStringList lines;
    for (std::size_t i = 0; i < formulaBoxes.size(); ++i) {
        const QString text = formulaBoxes[i]->text().trimmed();
        if (text.isEmpty()) {
            lines << QString();
        } else if (text.contains(QLatin1Char('~')) || text.contains(QLatin1Char('='))) {
            lines << text;
        } else if (text == QLatin1String("0")) {
            lines << rowLabels[i]->text() + QStringLiteral(" = 0");
        } else {
            lines << rowLabels[i]->text() + QStringLiteral(" ~ ") + text;
        }
    }
    return lines.join(QLatin1Char('\n'));
}

// Reads a covariate file and puts its names and years in the label. On failure it returns before
// touching covariatesPath_ and covariates_, so a table loaded earlier stays in use. It does not
// recompile; the caller does that.
void BuildModelDialog::loadCovariates(const QString& path, bool remember) {
    auto table = kv::readCovariateFile(toPath(path));
    if (!table) {
        covariatesLabel->setText(QStringLiteral("The covariate file cannot be used: %1")
                                     .arg(describeAs(table.error(), path, QFileInfo(path).fileName())));
        return;
    }
    covariatesPath_ = path;
    covariates_ = std::move(*table);
    QStringList names;
    for (const std::string& n : covariates_->names) names << fromBytes(n);
    // A table without years leaves this part out. With years 1990 to 2005 the label reads like
    // "Covariates from rain.csv, 1990 to 2005: rain".
    const QString years = covariates_->years.empty()
                              ? QString()
                              : QStringLiteral(", %1 to %2").arg(covariates_->years.front()).arg(covariates_->years.back());
    covariatesLabel->setText(QStringLiteral("Covariates from %1%2: %3")
                                 .arg(QFileInfo(path).fileName(), years, names.join(QStringLiteral(", "))));
    covariatesLabel->setToolTip(path);
    if (remember) {
        // Kept as a plain name when the file is in the project folder.
        const QString folder = projectFolder(session_);
        QString kept = path;
        // Only a file directly in the project folder is cut to its name; one in a subfolder or
        // elsewhere keeps the path it came with. loadProjectCovariates() turns either form back
        // into a path through inProjectFolder().
        if (QFileInfo(path).absolutePath() == QFileInfo(folder).absoluteFilePath()) kept = QFileInfo(path).fileName();
        // A setting that cannot be written brings a warning only: the table is already loaded and
        // serves this dialog.
        if (kv::Status ok = kv::writeProjectSetting(toPath(folder), kCovariatesSetting, toBytes(kept)); !ok)
            dialogs().message(this, QStringLiteral("The project could not keep its covariate file: %1")
                                        .arg(fromBytes(ok.error().describe())),
                              kTitle, Buttons::Ok, Icon::Warning);
    }
}

void BuildModelDialog::onCovariatesClicked() {
    const QString chosen = dialogs().openFile(this, projectFolder(session_),
                                              QStringLiteral("Covariates (*.csv);;All files (*)"), QString());
    // An empty path means the user cancelled, and everything stays as it was.
    if (chosen.isEmpty()) return;
    loadCovariates(inProjectFolder(session_, chosen), true);
    // A new table changes no box's text, so no signal would refresh the words or the model; both
    // are done here.
    updateCompleters();
    recompile();
}

// Remakes the word list of every box, since the words carry the text typed before them. It must
// run again whenever a box is edited or the covariates change.
void BuildModelDialog::updateCompleters() {
    QStringList base = {QStringLiteral("1"), QStringLiteral("time"), QStringLiteral("trend"), QStringLiteral("state")};
    if (covariates_) {
        for (const std::string& n : covariates_->names) base << fromBytes(n);
        for (const std::string& n : covariates_->names) base << QStringLiteral("lag(%1, 1)").arg(fromBytes(n));
    }
    // The input's per-female covariates (its "individual covariates" statement).
    for (const std::string& n : kv::individualCovariateNames(inputText_)) base << fromBytes(n);
    for (std::size_t i = 0; i < formulaBoxes.size(); ++i) {
        QStringList words = base;
        // Each row is offered same() of the other rows but not of itself.
        for (std::size_t j = 0; j < rowLabels.size(); ++j)
            if (j != i) words << QStringLiteral("same(%1)").arg(rowLabels[j]->text());
        // The completer completes the whole text: each word after what is typed before it.
        const QString text = formulaBoxes[i]->text();
        const QString before = text.left(wordStart(text));
        // With "time + la" typed, the candidate "lag(rain, 1)" is stored as "time + lag(rain, 1)",
        // so it matches the whole text and choosing it keeps the part already typed.
        for (QString& w : words) w = before + w;
        words_[i]->setStringList(words);
    }
}

// An error's message with the box it came from named by its PIM row ("PSI-NC: ...") in place
// of the description's line number, which the user never sees as such.
QString BuildModelDialog::rowMessage(const kv::FormulaError& e) const {
    QString text = fromBytes(e.message);
    // Lines count from 1 and rows from 0. An error on a line that belongs to no box keeps its
    // message unchanged.
    if (e.line < 1 || e.line > static_cast<long>(rowLabels.size())) return text;
    const QString row = rowLabels[static_cast<std::size_t>(e.line - 1)]->text();
    const QString own = QStringLiteral("line %1: ").arg(e.line);
    if (text.startsWith(own)) text = text.mid(own.size());
    return row + QStringLiteral(": ") + text;
}

// Sends each error to the label beside its box, and those with no box to problemLabel. A row's
// messages are added to what its label already shows, which is why recompile() clears the labels
// first.
void BuildModelDialog::showErrors(const std::vector<kv::FormulaError>& errors) {
    QStringList general;
    for (const kv::FormulaError& e : errors) {
        if (e.line >= 1 && e.line <= static_cast<long>(errorLabels.size())) {
            QLabel* label = errorLabels[static_cast<std::size_t>(e.line - 1)];
            const QString text = rowMessage(e);
            label->setText(label->text().isEmpty() ? text : label->text() + QLatin1Char('\n') + text);
        } else {
            general << fromBytes(e.message);
        }
    }
    problemLabel->setText(general.join(QLatin1Char('\n')));
}

// Rebuilds everything that depends on the formulas. Old results are dropped first, so after an
// error model_ is empty and both click handlers do nothing.
void BuildModelDialog::recompile() {
    for (QLabel* l : errorLabels) l->clear();
    problemLabel->clear();
    model_.reset();
    alternatives_.clear();
    const std::string description = toBytes(descriptionText());
    const kv::CovariateTable* table = covariates_ ? &*covariates_ : nullptr;

    // Without a "|" the whole description is the one model to compile. With alternatives it is
    // replaced by the first combination, which stands for the set in the preview and the parameter
    // count.
    std::string first = description;
    largeSet_ = 0;
    if (description.find('|') != std::string::npos) {
        // Counted first: a large set is made only when asked for (onAlternativesClicked), not on
        // every key the user types.
        kv::AlternativesParse set = kv::expandAlternatives(description, 100000, false);
        // Up to kModelSetAskAbove combinations the set is expanded again, this time to have its
        // models, which go to alternatives_ below.
        if (set.ok() && set.combinations <= kv::kModelSetAskAbove) set = kv::expandAlternatives(description);
        if (!set.ok() || set.combinations == 0) {
            showErrors(set.errors);
            parametersLabel->setText(QStringLiteral("Parameters: -"));
            previewBox->clear();
            runButton->setEnabled(false);
            alternativesButton->setEnabled(false);
            return;
        }
        // largeSet_ above 0 means the set is counted but not made, and alternatives_ stays empty.
        // Only its first combination is compiled here.
        if (set.combinations > kv::kModelSetAskAbove) {
            largeSet_ = set.combinations;
            first = set.first;
        } else {
            alternatives_ = std::move(set.models);
            first = alternatives_.front().description;
        }
    }
    kv::CompileOutcome outcome = kv::compileModelText(inputText_, inputName_, first, table, options_);
    if (!outcome.ok()) {
        showErrors(outcome.errors);
        // Alternatives expanded just above must not outlive a failed compile, or
        // alternativeModels() and alternativeDescription() would still find them.
        alternatives_.clear();
        parametersLabel->setText(QStringLiteral("Parameters: -"));
        previewBox->clear();
        runButton->setEnabled(false);
        alternativesButton->setEnabled(false);
        return;
    }
    model_ = std::move(*outcome.model);
    // Set only after a successful compile; during an error the note stays as the last good model
    // left it.
    novarLabel->setVisible(model_->novarLeftOut);
    const auto k = static_cast<long long>(model_->parameterCount());
    // The count is 0 when no "|" was typed, so "models > 1" picks out real sets. With 4
    // combinations and 7 parameters in the first, the label reads "4 models; the first has 7
    // parameters".
    const std::size_t models = largeSet_ > 0 ? largeSet_ : alternatives_.size();
    if (models > 1) {
        parametersLabel->setText(QStringLiteral("%1 models; the first has %2 parameters").arg(models).arg(k));
    } else {
        parametersLabel->setText(k == 1 ? QStringLiteral("Parameters: 1") : QStringLiteral("Parameters: %1").arg(k));
    }
    previewBox->setPlainText(pimAndDesign(model_->text));
    // Run takes a single model only. The other button also works for a single model, as
    // alternativeModels() then makes a set of one.
    runButton->setEnabled(models <= 1);
    alternativesButton->setEnabled(true);
}

void BuildModelDialog::onRunClicked() {
    // Repeats the rule behind the Run button's state, so a set cannot be run as if it were its
    // first model.
    if (!model_ || alternatives_.size() > 1 || largeSet_ > 0) return;
    QStringList lines;
    // The empty lines of unused boxes are dropped, so in this text a line's position no longer
    // tells its box.
    for (const QString& l : descriptionText().split(QLatin1Char('\n')))
        if (!l.trimmed().isEmpty()) lines << l.trimmed();
    emit runRequested(fromBytes(kv::withDataLines(model_->text, data_)), fromBytes(model_->name),
                      lines.join(QLatin1Char('\n')));
}

void BuildModelDialog::onAlternativesClicked() {
    if (!model_) return;
    if (largeSet_ > 0) {
        const QString text =
            QStringLiteral("The alternatives make %1 models, more than %2. Building them takes a while, and fitting "
                           "them may take many hours.\n\nBuild all %1 models?")
                .arg(largeSet_)
                .arg(kv::kModelSetAskAbove);
        // Any answer but Yes leaves largeSet_ as it is, and the next click asks again.
        if (dialogs().message(this, text, kTitle, Buttons::YesNo, Icon::Question) != Answer::Yes) return;
        kv::AlternativesParse set = kv::expandAlternatives(toBytes(descriptionText()));
        if (!set.ok()) {
            showErrors(set.errors);
            return;
        }
        // From here the set is like a small one: the models are in alternatives_, and clearing
        // largeSet_ avoids a second question until the formulas change. Run stays blocked by the
        // size of alternatives_.
        alternatives_ = std::move(set.models);
        largeSet_ = 0;
    }
    emit alternativesRequested();
}

// Compiles every model of the set in full, as recompile() did so for the first one only. It gives
// all of them or, after a message about the first that fails, none. A large set must have been
// made by onAlternativesClicked() before.
std::vector<kv::SetModel> BuildModelDialog::alternativeModels() {
    // Works on a copy, so the single unnamed model added when there are no alternatives does not
    // end up in alternatives_.
    std::vector<kv::AlternativeModel> set = alternatives_;
    if (set.empty()) set.push_back({std::string(), toBytes(descriptionText())});
    const kv::CovariateTable* table = covariates_ ? &*covariates_ : nullptr;
    std::vector<kv::SetModel> models;
    for (const kv::AlternativeModel& a : set) {
        kv::CompileOutcome outcome = kv::compileModelText(inputText_, inputName_, a.description, table, options_);
        if (!outcome.ok()) {
            dialogs().message(this, QStringLiteral("The model %1 cannot be built: %2")
                                        .arg(fromBytes(a.name), rowMessage(outcome.errors.front())),
                              kTitle, Buttons::Ok, Icon::Warning);
            return {};
        }
        kv::SetModel m;
        m.name = outcome.model->name;
        // The data lines are added as in onRunClicked(), so a model gets the same ones whether it
        // is run alone or in a set.
        m.text = kv::withDataLines(outcome.model->text, data_);
        for (const auto& row : outcome.model->pim) m.pim.push_back(row);
        m.parameters = static_cast<long long>(outcome.model->parameterCount());
        m.novarLeftOut = outcome.model->novarLeftOut;
        models.push_back(std::move(m));
    }
    return models;
}

QString BuildModelDialog::likelihoodNote() const { return fromBytes(data_.note); }

// Finds the formulas behind a model's name: first among the alternatives, then the model now
// compiled, whose formulas are read from the boxes. An unknown name gives an empty string. The
// lines have the form that onRunClicked() sends, trimmed and without empty ones.
QString BuildModelDialog::alternativeDescription(const QString& name) const {
    const std::string wanted = toBytes(name);
    auto linesOf = [](const std::string& text) {
        QStringList lines;
        for (const QString& l : fromBytes(text).split(QLatin1Char('\n')))
            if (!l.trimmed().isEmpty()) lines << l.trimmed();
        return lines.join(QLatin1Char('\n'));
    };
    for (const kv::AlternativeModel& a : alternatives_)
        if (a.name == wanted) return linesOf(a.description);
    if (model_ && model_->name == wanted) return linesOf(toBytes(descriptionText()));
    return QString();
}

}  // namespace kv::gui
