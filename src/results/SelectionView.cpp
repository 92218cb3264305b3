/*
 * Lets the user compare a project's models, choose a c-hat and an averaging set, see the plots and
 * export the results. Data runs one way: setProject loads the models, recompute builds the
 * selection table from them and the c-hat, reaverage averages over that table, and updatePlots
 * draws from both. An edit enters this chain at the step it changes, and the later steps follow.
 * The exports read the same shared results and compute no selection of their own. Boxes filled by
 * the code run the same handlers as typing does, so flags and signal blockers keep such changes
 * from counting as the user's.
 */
#include "results/SelectionView.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QKeySequence>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSaveFile>
#include <QSplitter>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "common/normal_quantile.h"
#include "common/numbers.h"
#include "common/results_schema.h"
#include "platform/Dialogs.h"
#include "platform/Text.h"
#include "project/project_settings.h"
#include "results/AveragedEstimatesModel.h"
#include "results/SelectionModel.h"
#include "results/SelectionPlots.h"
#include "results/bootstrap_summary.h"
#include "results/number_format.h"
#include "results/results_cache.h"
#include "results/results_csv.h"

namespace kv::gui {

namespace {

// The number a box holds: "." as decimal point whatever the locale, blanks around allowed.
std::optional<double> boxNumber(const QString& text) { return kv::exactNumber(toBytes(text.trimmed())); }

// One note a line; no notes give an empty text, by which the callers hide the label.
QString notesText(const std::vector<std::string>& notes) {
    QStringList lines;
    for (const auto& n : notes) lines << fromBytes(n);
    return lines.join(QLatin1Char('\n'));
}

QTableView* makeTable(QWidget* parent, const char* name) {
    auto* t = new QTableView(parent);
    t->setObjectName(QString::fromLatin1(name));
    t->setSelectionBehavior(QAbstractItemView::SelectRows);
    t->setSelectionMode(QAbstractItemView::SingleSelection);
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);
    t->setAlternatingRowColors(true);
    // Long model names built from formulas differ at either end: the cut goes in the middle.
    t->setTextElideMode(Qt::ElideMiddle);
    t->verticalHeader()->setVisible(false);
    t->verticalHeader()->setDefaultSectionSize(t->fontMetrics().height() + 6);
    t->horizontalHeader()->setHighlightSections(false);
    // Columns fit their contents as measured on the rows in view and a few more, not on every
    // one of a thousand models at each c-hat typed.
    t->horizontalHeader()->setResizeContentsPrecision(40);
    return t;
}

QLabel* makeNotes(QWidget* parent, const char* name) {
    auto* l = new QLabel(parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setWordWrap(true);
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return l;
}

// The 95% interval on the logit scale for an estimate with a standard error, as the averaged
// estimates get theirs, for a results file that gives no interval of its own.
std::pair<std::optional<double>, std::optional<double>> logitInterval(double estimate, std::optional<double> se) {
    // The logit exists only strictly between 0 and 1, so an estimate at either end has no interval
    // here, nor has one without a standard error.
    if (!se || !(estimate > 0 && estimate < 1)) return {};
    const double l = std::log(estimate / (1 - estimate));
    // The standard error is carried to the logit scale by the slope 1 / (p(1 - p)). An estimate of
    // 0.8 with SE 0.05 has logit 1.386 and half width 1.96 x 0.05 / 0.16 = 0.61, so the limits are
    // about 0.68 and 0.88: not symmetric, and always between 0 and 1.
    const double half = kNormal975 * *se / (estimate * (1 - estimate));
    auto inv = [](double x) { return 1 / (1 + std::exp(-x)); };
    return {inv(l - half), inv(l + half)};
}

constexpr int kMostBars = 40;

std::size_t rankedCount(const kv::SelectionTable& t) {
    return static_cast<std::size_t>(std::count_if(t.rows.begin(), t.rows.end(), [](const auto& r) { return r.ranked(); }));
}

}  // namespace

SelectionView::SelectionView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("selectionView"));
    // Both table models must exist before buildParts, which hands them to the tables and connects
    // to the selection model that comes with them.
    selectionModel_ = new SelectionModel(this);
    averageModel_ = new AveragedEstimatesModel(this);
    buildParts();
    // Without a folder this puts each box, label and plot in its state for no open project. It
    // needs the parts built.
    setProject(QString(), {});
}

SelectionView::~SelectionView() = default;

// The view, top to bottom: the c-hat row, the selection table above the averaged estimates
// beside the plots (in splitters), and the export row. The parts are made in this order, which
// is also the order the Tab key visits them in.
void SelectionView::buildParts() {
    auto* layout = new QVBoxLayout(this);
    buildChatArea(layout);

    auto* vertical = new QSplitter(Qt::Vertical, this);
    auto* horizontal = new QSplitter(Qt::Horizontal, vertical);
    // A splitter takes in widgets created as its children, so the lower half is already in it;
    // inserting at 0 puts the table above. The averages get their place left of the plots in the
    // same way.
    vertical->insertWidget(0, buildTableArea(vertical));
    buildPlotArea(horizontal);
    horizontal->insertWidget(0, buildAverageArea(horizontal));
    // The averaged table's columns need more room than the plot, which keeps its legend and
    // axes in a narrower pane.
    horizontal->setStretchFactor(0, 3);
    horizontal->setStretchFactor(1, 2);
    vertical->setStretchFactor(0, 2);
    vertical->setStretchFactor(1, 3);
    layout->addWidget(vertical, 1);

    buildExportRow(layout);
}

// The c-hat box with the offered c-hat, what the box reads, and the project's bootstraps.
void SelectionView::buildChatArea(QVBoxLayout* layout) {
    auto* chatRow = new QHBoxLayout;
    auto* chatLabel = new QLabel(QStringLiteral("c-hat:"), this);
    chatBox = new QLineEdit(this);
    chatBox->setObjectName(QStringLiteral("chatBox"));
    chatBox->setMaximumWidth(90);
    chatBox->setToolTip(QStringLiteral("Over-dispersion: above 1 the table ranks by QAICc. Write it with \".\" as decimal point."));
    chatLabel->setBuddy(chatBox);
    chatOfferLabel = new QLabel(this);
    chatOfferLabel->setObjectName(QStringLiteral("chatOffer"));
    chatStatusLabel = new QLabel(this);
    chatStatusLabel->setObjectName(QStringLiteral("chatStatus"));
    chatStatusLabel->setStyleSheet(QStringLiteral("color: #b00020;"));
    chatStatusLabel->setWordWrap(true);
    chatOfferLabel->setWordWrap(true);
    useOfferButton = new QPushButton(QStringLiteral("Use offered"), this);
    useOfferButton->setObjectName(QStringLiteral("useOfferedChat"));
    useOfferButton->setToolTip(QStringLiteral("Forget the c-hat typed for this project and follow the offered one."));
    bootstrapLabel = new QLabel(this);
    bootstrapLabel->setObjectName(QStringLiteral("bootstrapResults"));
    bootstrapLabel->setWordWrap(true);
    bootstrapLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    chatRow->addWidget(chatLabel);
    chatRow->addWidget(chatBox);
    chatRow->addWidget(useOfferButton);
    chatRow->addWidget(chatOfferLabel, 1);
    layout->addLayout(chatRow);
    layout->addWidget(chatStatusLabel);
    layout->addWidget(bootstrapLabel);
    // textChanged also comes when the code sets the text, not only when the user types.
    // setChatText marks those changes, so that the handler neither saves them nor recomputes.
    connect(chatBox, &QLineEdit::textChanged, this, &SelectionView::onChatEdited);
    connect(useOfferButton, &QPushButton::clicked, this, &SelectionView::useOfferedChat);
}

// The selection table and its notes.
QWidget* SelectionView::buildTableArea(QWidget* vertical) {
    auto* tablePane = new QWidget(vertical);
    auto* tableLayout = new QVBoxLayout(tablePane);
    tableLayout->setContentsMargins(0, 0, 0, 0);
    selectionTable = makeTable(tablePane, "selectionTable");
    selectionTable->setModel(selectionModel_);
    // Rows to copy may be picked with Shift and Ctrl; the plot follows the current row.
    selectionTable->setSelectionMode(QAbstractItemView::ExtendedSelection);
    auto* copyAction = new QAction(QStringLiteral("Copy selected rows"), selectionTable);
    copyAction->setObjectName(QStringLiteral("copySelectionRows"));
    copyAction->setShortcut(QKeySequence::Copy);
    // Ctrl+C copies rows only while the table has the focus; the text boxes and labels keep their
    // own copying.
    copyAction->setShortcutContext(Qt::WidgetShortcut);
    selectionTable->addAction(copyAction);
    selectionTable->setContextMenuPolicy(Qt::ActionsContextMenu);
    connect(copyAction, &QAction::triggered, this, &SelectionView::copySelectedRows);
    // Switching sorting on sorts at once by the column the header shows, so the indicator has to
    // be set first for the table to start with the best model on top.
    selectionTable->horizontalHeader()->setSortIndicator(static_cast<int>(kv::SelectionColumn::Criterion), Qt::AscendingOrder);
    selectionTable->setSortingEnabled(true);
    selectionTable->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    selectionTable->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    selectionNotes = makeNotes(tablePane, "selectionNotes");
    refitButton = new QPushButton(QStringLiteral("Refit with standard errors..."), tablePane);
    refitButton->setObjectName(QStringLiteral("refitWithSe"));
    refitButton->setVisible(false);
    auto* refitRow = new QHBoxLayout;
    refitRow->addWidget(refitButton);
    refitRow->addStretch(1);
    tableLayout->addWidget(selectionTable, 1);
    tableLayout->addWidget(selectionNotes);
    tableLayout->addLayout(refitRow);
    // The row and its flag are looked up again at the click, and nothing happens without a current
    // row. The signal carries the model's number, since the row changes with each sort; the refit
    // itself is left to whoever receives it.
    connect(refitButton, &QPushButton::clicked, this, [this] {
        const kv::SelectionRow* r = selectionModel_->rowAt(selectionTable->currentIndex().row());
        if (r && (r->flags & kv::kNoStandardErrors)) emit refitWithStandardErrorsRequested(r->number);
    });
    // The table gets its selection model from setModel, so this connection has to come after it;
    // another setModel would bring a new selection model without the connection.
    connect(selectionTable->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            &SelectionView::onSelectionRowChanged);
    // A click on the row already shown (the best model) also keeps it in the plot.
    connect(selectionTable, &QTableView::clicked, this, &SelectionView::onSelectionRowChanged);
    return tablePane;
}

// The plots: estimates by year and the models' weights, with the PNG and SVG buttons.
void SelectionView::buildPlotArea(QWidget* horizontal) {
    auto* plotPane = new QWidget(horizontal);
    auto* plotLayout = new QVBoxLayout(plotPane);
    plotLayout->setContentsMargins(0, 0, 0, 0);
    plotTabs = new QTabWidget(plotPane);
    plotTabs->setObjectName(QStringLiteral("plotTabs"));
    auto* estimatesPage = new QWidget(plotTabs);
    auto* estimatesLayout = new QVBoxLayout(estimatesPage);
    auto* parameterRow = new QHBoxLayout;
    parameterChooser = new QComboBox(estimatesPage);
    parameterChooser->setObjectName(QStringLiteral("parameterChooser"));
    // Wide enough for the longest name it offers ("Breeding proportion", "Calving interval").
    parameterChooser->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    parameterChooser->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);  // the words beside it wrap first
    auto* parameterLabel = new QLabel(QStringLiteral("Parameter:"), estimatesPage);
    parameterLabel->setBuddy(parameterChooser);
    parameterRow->addWidget(parameterLabel);
    parameterRow->addWidget(parameterChooser);
    auto* besideLabel = new QLabel(QStringLiteral("the selected model beside the model average"), estimatesPage);
    besideLabel->setWordWrap(true);  // wraps on a small screen instead of widening the view
    parameterRow->addWidget(besideLabel, 1);
    estimatesLayout->addLayout(parameterRow);
    estimatesPlot = new EstimatesPlot(estimatesPage);
    estimatesLayout->addWidget(estimatesPlot, 1);
    // The order of the tabs matters: currentPlot and plotFileName tell the plots apart by index, 0
    // for the estimates and 1 for the weights.
    plotTabs->addTab(estimatesPage, QStringLiteral("Estimates by year"));
    auto* weightsPage = new QWidget(plotTabs);
    auto* weightsLayout = new QVBoxLayout(weightsPage);
    auto* weightsRow = new QHBoxLayout;
    weightsChooser = new QComboBox(weightsPage);
    weightsChooser->setObjectName(QStringLiteral("weightsChooser"));
    // updateWeightsPlot reads the choice by position: the first item shows weights, the other
    // shows differences.
    weightsChooser->addItems({QStringLiteral("Weights"), QStringLiteral("Differences")});
    auto* showLabel = new QLabel(QStringLiteral("Show:"), weightsPage);
    showLabel->setBuddy(weightsChooser);
    weightsRow->addWidget(showLabel);
    weightsRow->addWidget(weightsChooser);
    weightsRow->addStretch(1);
    weightsLayout->addLayout(weightsRow);
    weightsPlot = new WeightsPlot(weightsPage);
    weightsLayout->addWidget(weightsPlot, 1);
    plotTabs->addTab(weightsPage, QStringLiteral("Model weights"));
    plotLayout->addWidget(plotTabs, 1);
    auto* plotButtons = new QHBoxLayout;
    savePngButton = new QPushButton(QStringLiteral("Save plot as PNG..."), plotPane);
    savePngButton->setObjectName(QStringLiteral("savePng"));
    saveSvgButton = new QPushButton(QStringLiteral("Save plot as SVG..."), plotPane);
    saveSvgButton->setObjectName(QStringLiteral("saveSvg"));
    plotButtons->addStretch(1);
    plotButtons->addWidget(savePngButton);
    plotButtons->addWidget(saveSvgButton);
    plotLayout->addLayout(plotButtons);
    // updatePlots refills this box with its signals blocked and then draws once itself, so this
    // runs only for a choice made in between.
    connect(parameterChooser, &QComboBox::currentTextChanged, this, [this] { updateEstimatesPlot(); });
    connect(weightsChooser, &QComboBox::currentIndexChanged, this, [this] { updateWeightsPlot(); });
    connect(savePngButton, &QPushButton::clicked, this, &SelectionView::exportPlotPng);
    connect(saveSvgButton, &QPushButton::clicked, this, &SelectionView::exportPlotSvg);
}

// The averaged estimates: the averaging set, the SE form, the first study year, the table.
QWidget* SelectionView::buildAverageArea(QWidget* horizontal) {
    auto* averagePane = new QGroupBox(QStringLiteral("Model-averaged real parameters"), horizontal);
    auto* averageLayout = new QVBoxLayout(averagePane);
    auto* setRow = new QHBoxLayout;
    allModelsButton = new QRadioButton(QStringLiteral("All ranked models"), averagePane);
    allModelsButton->setObjectName(QStringLiteral("averageAll"));
    deltaButton = new QRadioButton(QStringLiteral("Models with difference at most"), averagePane);
    deltaButton->setObjectName(QStringLiteral("averageDelta"));
    deltaBox = new QLineEdit(QStringLiteral("2"), averagePane);
    deltaBox->setObjectName(QStringLiteral("deltaBox"));
    deltaBox->setMaximumWidth(60);
    confidenceButton = new QRadioButton(QStringLiteral("Confidence set of weight"), averagePane);
    confidenceButton->setObjectName(QStringLiteral("averageConfidence"));
    confidenceBox = new QLineEdit(QStringLiteral("0.95"), averagePane);
    confidenceBox->setObjectName(QStringLiteral("confidenceBox"));
    confidenceBox->setMaximumWidth(60);
    // Checked before the group's signal is connected below, so building the pane starts no
    // averaging.
    allModelsButton->setChecked(true);
    auto* group = new QButtonGroup(averagePane);
    for (QRadioButton* b : {allModelsButton, deltaButton, confidenceButton}) group->addButton(b);
    // The three choices one under the other, so the pane fits beside the plots on a small screen.
    auto* setGrid = new QGridLayout;
    setGrid->addWidget(allModelsButton, 0, 0);
    setGrid->addWidget(deltaButton, 1, 0);
    setGrid->addWidget(deltaBox, 1, 1);
    setGrid->addWidget(confidenceButton, 2, 0);
    setGrid->addWidget(confidenceBox, 2, 1);
    setGrid->setColumnStretch(2, 1);
    setGrid->setVerticalSpacing(2);
    setRow->addLayout(setGrid);
    averageLayout->addLayout(setRow);
    // How the average is formed, and the years it is shown in.
    auto* formRow = new QHBoxLayout;
    seFormChooser = new QComboBox(averagePane);
    seFormChooser->setObjectName(QStringLiteral("seFormChooser"));
    // reaverage goes by position, the second item being the sum of roots. With weights of 0.5 and
    // terms var + (difference)² of 1 and 9, the first form gives the root of 5, about 2.24, and
    // the second 0.5 x 1 + 0.5 x 3 = 2.
    seFormChooser->addItem(QStringLiteral("SE: root of sum, \u221a\u03a3 w(var + (\u03b8 \u2212 \u03b8\u0304)\u00b2)"));
    seFormChooser->addItem(QStringLiteral("SE: sum of roots, \u03a3 w\u221a(var + (\u03b8 \u2212 \u03b8\u0304)\u00b2)"));
    seFormChooser->setToolTip(QStringLiteral("The unconditional SE. The root of the sum is the usual form; the "
                                             "sum of roots is never larger."));
    includeNotConvergedBox = new QCheckBox(QStringLiteral("Include fits that did not converge"), averagePane);
    includeNotConvergedBox->setObjectName(QStringLiteral("includeNotConverged"));
    firstYearBox = new QLineEdit(averagePane);
    firstYearBox->setObjectName(QStringLiteral("firstYearBox"));
    firstYearBox->setMaximumWidth(60);
    firstYearBox->setPlaceholderText(QStringLiteral("none"));
    firstYearBox->setToolTip(QStringLiteral("The calendar year of study year 1, kept with the project; tables, "
                                            "plots and CSV files then show calendar years. Empty: study years."));
    // Two rows, so the pane stays narrow enough for a 1024-pixel screen.
    formRow->addWidget(seFormChooser);
    formRow->addStretch(1);
    averageLayout->addLayout(formRow);
    auto* optionsRow = new QHBoxLayout;
    optionsRow->addWidget(includeNotConvergedBox);
    optionsRow->addSpacing(12);
    optionsRow->addWidget(new QLabel(QStringLiteral("First study year"), averagePane));
    optionsRow->addWidget(firstYearBox);
    optionsRow->addStretch(1);
    averageLayout->addLayout(optionsRow);
    averageStatus = makeNotes(averagePane, "averageStatus");
    averageStatus->setStyleSheet(QStringLiteral("color: #b00020;"));
    averageLayout->addWidget(averageStatus);
    averageTable = makeTable(averagePane, "averageTable");
    averageTable->setModel(averageModel_);
    averageTable->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // A long note wraps within the pane (each row as tall as its note) instead of widening the
    // table beyond it; the whole note is also the row's tooltip.
    averageTable->horizontalHeader()->setSectionResizeMode(AveragedEstimatesModel::Note, QHeaderView::Stretch);
    // The years say what the entry number says (the CSV keeps both), so on a 1024-pixel screen
    // the models and the note stay in sight.
    averageTable->setColumnHidden(AveragedEstimatesModel::Entry, true);
    averageTable->horizontalHeader()->setMinimumSectionSize(24);
    averageTable->setWordWrap(true);
    averageTable->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    averageLayout->addWidget(averageTable, 1);
    averageNotes = makeNotes(averagePane, "averageNotes");
    averageLayout->addWidget(averageNotes);
    // Connected at the end, once the labels and the table that reaverage fills exist. A change of
    // choice toggles two buttons, one off and one on; reacting only to the one switched on
    // averages once.
    connect(group, &QButtonGroup::buttonToggled, this, [this](QAbstractButton*, bool on) {
        if (on) reaverage();
    });
    // Typing in a box whose choice is not selected changes nothing, so no new average is made; the
    // same holds for the confidence box below.
    connect(deltaBox, &QLineEdit::textChanged, this, [this] {
        if (deltaButton->isChecked()) reaverage();
    });
    connect(confidenceBox, &QLineEdit::textChanged, this, [this] {
        if (confidenceButton->isChecked()) reaverage();
    });
    connect(seFormChooser, &QComboBox::currentIndexChanged, this, [this] { reaverage(); });
    connect(includeNotConvergedBox, &QCheckBox::toggled, this, [this] { reaverage(); });
    // Waits for Enter or for the focus to leave the box, unlike the number boxes above: a year is
    // written to the project, and a half-typed one must not be.
    connect(firstYearBox, &QLineEdit::editingFinished, this, &SelectionView::onFirstYearEdited);
    return averagePane;
}

// The CSV exports.
void SelectionView::buildExportRow(QVBoxLayout* layout) {
    auto* exportRow = new QHBoxLayout;
    exportRow->addWidget(new QLabel(QStringLiteral("Export to CSV:"), this));
    exportSelectionButton = new QPushButton(QStringLiteral("Selection table..."), this);
    exportSelectionButton->setObjectName(QStringLiteral("exportSelection"));
    exportEstimatesButton = new QPushButton(QStringLiteral("Estimates of every model..."), this);
    exportEstimatesButton->setObjectName(QStringLiteral("exportEstimates"));
    exportAveragedButton = new QPushButton(QStringLiteral("Averaged estimates..."), this);
    exportAveragedButton->setObjectName(QStringLiteral("exportAveraged"));
    exportDerivedButton = new QPushButton(QStringLiteral("Averaged derived quantities..."), this);
    exportDerivedButton->setObjectName(QStringLiteral("exportDerived"));
    exportDerivedButton->setToolTip(QStringLiteral("The averaged calving interval, breeding proportion and detection, "
                                                   "when the models' results files hold them."));
    exportRow->addWidget(exportSelectionButton);
    exportRow->addWidget(exportEstimatesButton);
    exportRow->addWidget(exportAveragedButton);
    exportRow->addWidget(exportDerivedButton);
    exportRow->addStretch(1);
    layout->addLayout(exportRow);
    connect(exportSelectionButton, &QPushButton::clicked, this, &SelectionView::exportSelectionCsv);
    connect(exportEstimatesButton, &QPushButton::clicked, this, &SelectionView::exportModelEstimatesCsv);
    connect(exportAveragedButton, &QPushButton::clicked, this, &SelectionView::exportAveragedCsv);
    connect(exportDerivedButton, &QPushButton::clicked, this, &SelectionView::exportDerivedCsv);
}

const kv::SelectionTable& SelectionView::table() const { return selectionModel_->table(); }
const kv::ModelAverage& SelectionView::average() const { return averageModel_->average(); }

// The plotted model is remembered by its number and looked up each time, because setProject
// rebuilds the list and an index could then mean another model. Nothing is returned once the model
// has left the project.
std::optional<std::size_t> SelectionView::plottedModel() const {
    if (!plottedNumber_) return std::nullopt;
    for (std::size_t i = 0; i < project_.models.size(); ++i)
        if (project_.models[i].number == *plottedNumber_) return i;
    return std::nullopt;
}

// ---- following the project ----------------------------------------------------------------------

void SelectionView::setProject(const QString& folder, const std::vector<kv::TableRow>& rows) {
    // An empty folder always counts as new, so the constructor's call goes through the full reset
    // though folder_ is already empty. For the same folder, the cache, the typed c-hat and the
    // user's row outlast the update.
    const bool fresh = folder != folder_ || folder.isEmpty();
    if (fresh) {
        cache_.clear();
        folder_ = folder;
        plottedNumber_.reset();
        userPicked_ = false;
    }
    // Without a folder no update follows, so the old project's models have to go here.
    project_.models.clear();
    if (!folder.isEmpty()) project_ = cache_.update(toPath(folder), rows);
    if (fresh) {
        // The kept c-hat is read only when a project is opened. Later updates leave what stands in
        // the box, which the user may be changing just then.
        chatTyped_ = folder_.isEmpty() ? std::nullopt : kv::projectChat(toPath(folder_));
        if (chatTyped_) setChatText(fromBytes(kv::formatShortest(*chatTyped_)));
    }
    // The offer follows the models (a bootstrap or a more general model changes it); a c-hat the
    // user typed stays.
    offerChat();
    // Read before recompute, whose last step draws the plots and needs the first year to place the
    // points.
    readFirstYear();
    recompute();
}

void SelectionView::readFirstYear() {
    firstYear_.reset();
    QString problem;
    if (!folder_.isEmpty()) {
        auto settings = kv::readProjectSettings(toPath(folder_));
        if (settings)
            firstYear_ = settings->firstYear;
        else
            problem = QStringLiteral("The project's settings were not read, so study years are shown: %1")
                          .arg(fromBytes(settings.error().describe()));
    }
    // Text being typed is not replaced when a project update comes in while the box has the focus.
    if (!firstYearBox->hasFocus()) firstYearBox->setText(firstYear_ ? QString::number(*firstYear_) : QString());
    averageModel_->setFirstYear(firstYear_);
    if (!problem.isEmpty()) {
        averageStatus->setText(problem);
        averageStatus->setVisible(true);
    }
}

void SelectionView::onFirstYearEdited() {
    const QString text = firstYearBox->text().trimmed();
    // An empty box leaves this without a value, which is a valid entry: it goes back to study
    // years.
    std::optional<long> year;
    if (!text.isEmpty()) {
        auto parsed = kv::parseFirstYear(toBytes(text));
        if (!parsed) {
            averageStatus->setText(QStringLiteral("The first-year box reads \"%1\": %2.")
                                       .arg(text, fromBytes(parsed.error().message)));
            averageStatus->setVisible(true);
            // A text that is not a year leaves the year in use and the project's settings as they
            // were.
            return;
        }
        year = *parsed;
    }
    // The signal also comes when the focus just leaves the box, so an unchanged year must not
    // write the settings again.
    if (year == firstYear_) return;
    if (folder_.isEmpty()) {
        dialogs().message(this, QStringLiteral("No project is open."), QString(), Buttons::Ok, Icon::None);
        return;
    }
    // Saved first and taken over only if that worked, so the view does not show calendar years the
    // project has not kept. After a failure the old year stays in use.
    if (kv::Status saved = kv::writeProjectSettings(toPath(folder_), kv::ProjectSettings{year}); !saved) {
        dialogs().message(this, QStringLiteral("The first year was not saved: %1").arg(fromBytes(saved.error().describe())),
                          QString(), Buttons::Ok, Icon::Warning);
        return;
    }
    firstYear_ = year;
    averageModel_->setFirstYear(firstYear_);
    // The averages do not depend on the year. This runs for the plots at its end, whose points
    // move along the axis, and to replace an earlier message about the box.
    reaverage();
}

void SelectionView::offerChat() {
    offer_ = folder_.isEmpty() ? std::nullopt : kv::offerChat(project_);
    // The box's text by priority: a typed c-hat leaves the box as it stands, even half edited;
    // next comes the offer rounded to three decimals, so 1.23456 is shown and used as 1.235;
    // without either it is 1.
    QString text = QStringLiteral("1");
    if (chatTyped_) text = chatBox->text();
    else if (offer_) text = fromBytes(kv::formatShortest(std::round(offer_->value * 1000) / 1000));
    // An unchanged box is left alone, which also keeps the cursor in place. An empty one is passed
    // on all the same, so the handler runs for it.
    if (text != chatBox->text() || text.isEmpty()) setChatText(text);
    showChatSource();
}

// Puts a text in the box and takes over its value without counting it as typed: while the flag is
// set, onChatEdited neither saves nor recomputes. The caller has to call recompute afterwards, as
// setProject and useOfferedChat do.
void SelectionView::setChatText(const QString& text) {
    settingChat_ = true;
    // A line edit sends no textChanged when the text stays the same, so the handler is called
    // directly; cHat_ and the status would otherwise keep their old state.
    if (chatBox->text() == text) onChatEdited();
    else chatBox->setText(text);
    settingChat_ = false;
}

void SelectionView::showChatSource() {
    QString offered;
    if (offer_)
        offered = QStringLiteral("%1, the %2").arg(fromBytes(kv::formatShortest(std::round(offer_->value * 1000) / 1000)),
                                                    fromBytes(offer_->description));
    QString text;
    if (folder_.isEmpty()) text = QStringLiteral("No project is open.");
    else if (chatTyped_ && offer_) text = QStringLiteral("typed for this project and kept with it; offered: %1").arg(offered);
    else if (chatTyped_) text = QStringLiteral("typed for this project and kept with it; no fit with results offers one");
    else if (offer_) text = QStringLiteral("offered: %1").arg(offered);
    else text = QStringLiteral("No fit with results gives a c-hat; 1 means no adjustment.");
    chatOfferLabel->setText(text);
    // Going back to the offer makes sense only while a typed c-hat stands in its way, so the
    // button is hidden otherwise.
    useOfferButton->setVisible(chatTyped_.has_value());
}

void SelectionView::useOfferedChat() {
    if (!folder_.isEmpty()) {
        if (kv::Status kept = kv::writeProjectSetting(toPath(folder_), kv::kChatSetting, std::nullopt); !kept)
            chatStatusLabel->setText(fromBytes(kept.error().describe()));
    }
    // Has to come before offerChat, which keeps the box's text as long as a typed c-hat is set.
    // With it gone the box takes the offer, or 1, and recompute then brings the table in line.
    chatTyped_.reset();
    offerChat();
    recompute();
}

void SelectionView::updateBootstrapLabel() {
    // The bootstraps run in the project, best documented first: each model's test in one line.
    QStringList lines;
    // At most three bootstraps get a line, but the loop goes on counting the others: with five,
    // three are listed and the last line says that 2 more exist.
    constexpr int kMostShown = 3;
    int count = 0;
    for (const kv::ModelEntry& m : project_.models) {
        if (!m.results) continue;
        const std::vector<std::string> summary = kv::bootstrapSummaryLines(*m.results);
        if (summary.empty()) continue;
        if (++count > kMostShown) continue;
        QStringList parts;
        // The first summary line stands in the sentence itself; the others are joined behind it,
        // so each model stays on one line.
        for (std::size_t i = 1; i < summary.size(); ++i) parts << fromBytes(summary[i]).trimmed();
        // The number goes in first, then all the texts in one arg call, so a percent sign in a
        // model's name is not filled in as a place of its own.
        lines << QStringLiteral("Model %1 \"%2\": %3; %4")
                     .arg(m.number)
                     .arg(fromBytes(m.name), fromBytes(summary[0]), parts.join(QStringLiteral("; ")));
    }
    if (count > kMostShown) lines << QStringLiteral("... and %1 more bootstraps").arg(count - kMostShown);
    // Which c-hat the table uses, beside the bootstraps' own, so that the two are not confused.
    if (count > 0) {
        // Follows the priority offerChat uses: a typed c-hat before an offered one.
        QString source = QStringLiteral("no adjustment");
        if (chatTyped_) source = QStringLiteral("typed for this project");
        else if (offer_) source = QStringLiteral("offered: the %1").arg(fromBytes(offer_->description));
        lines << QStringLiteral("The table uses c-hat %1 (%2).").arg(fromBytes(kv::formatShortest(cHat_)), source);
        if (offer_)
            for (const std::string& other : offer_->otherBootstraps) lines << fromBytes(other) + QLatin1Char('.');
    }
    bootstrapLabel->setText(lines.join(QLatin1Char('\n')));
    bootstrapLabel->setVisible(!lines.isEmpty());
}

// Runs at each change of the box. Empty text means c-hat 1, a text that is no number keeps the
// last c-hat, and a number is taken at once. Only numbers the user typed are saved with the
// project.
void SelectionView::onChatEdited() {
    const QString text = chatBox->text().trimmed();
    const auto value = boxNumber(text);
    if (text.isEmpty()) {
        cHat_ = 1;
        chatStatusLabel->setText(QStringLiteral("The c-hat box is empty: the table uses c-hat 1 (no adjustment)."));
    } else if (!value) {
        chatStatusLabel->setText(QStringLiteral("The c-hat box reads \"%1\", which is not a number; write it with \".\" "
                                                "as decimal point, as in 1.25. The table keeps c-hat %2.")
                                     .arg(text, fromBytes(kv::formatShortest(cHat_))));
        chatStatusLabel->show();
        // Leaves before recompute: the c-hat has not changed, so the table, the averages and the
        // plots still hold. While \"1.\" grows into 1.25 the user sees at most a message.
        return;
    } else {
        cHat_ = *value;
        chatStatusLabel->clear();
        // A value the user typed is kept with the project, for the next start.
        if (!settingChat_ && !folder_.isEmpty() && *value > 0) {
            // From here on the typed value wins: offerChat leaves the box alone when models come
            // or go, until useOfferedChat takes the value back.
            chatTyped_ = *value;
            if (kv::Status kept = kv::writeProjectSetting(toPath(folder_), kv::kChatSetting, toBytes(text)); !kept)
                chatStatusLabel->setText(QStringLiteral("The c-hat could not be kept with the project: %1")
                                             .arg(fromBytes(kept.error().describe())));
            showChatSource();
        }
    }
    chatStatusLabel->setVisible(!chatStatusLabel->text().isEmpty());
    // When the code set the text, its caller recomputes once after all its other changes.
    if (!settingChat_) recompute();
}

// Builds the selection table anew, settles which model is plotted, and hands on to reaverage. It
// is run after each change of the models or of cHat_; the order matters, since the row lookups and
// the average read the new table.
void SelectionView::recompute() {
    selectionModel_->setTable(kv::computeSelection(project_, cHat_));
    updateBootstrapLabel();
    const kv::SelectionTable& t = selectionModel_->table();
    QString notes = notesText(t.notes);
    // Without a project or without models, a plain sentence takes the place of the table's own
    // notes.
    if (folder_.isEmpty()) notes = QStringLiteral("Open a project to compare its models.");
    else if (t.rows.empty()) notes = QStringLiteral("The project has no models yet.");
    selectionNotes->setText(notes);
    selectionNotes->setVisible(!notes.isEmpty());

    // The plot shows the best model until the user picks another, and then that one while it is
    // in the table.
    if (!userPicked_ || !plottedNumber_ || selectionModel_->rowOfModel(plottedModel().value_or(project_.models.size())) < 0) {
        // A plotted model that has left the project is looked up as models.size(), an index no
        // model has, so it counts as not in the table and the choice falls back to the best one.
        userPicked_ = false;
        plottedNumber_.reset();
        // If no row has rank 1, nothing is chosen and the estimates plot shows the average alone.
        for (const auto& r : t.rows)
            if (r.rank == 1) plottedNumber_ = r.number;
    }
    if (auto m = plottedModel()) {
        const int row = selectionModel_->rowOfModel(*m);
        // Setting the current row would otherwise run onSelectionRowChanged, which marks the row
        // as the user's pick; the plot would then stay on this model even after another became the
        // best.
        QSignalBlocker block(selectionTable->selectionModel());
        selectionTable->selectionModel()->setCurrentIndex(selectionModel_->index(row, 0),
                                                          QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    updateRefitButton();
    reaverage();
}

// The refit is offered while some model has no standard errors, for the selected one of them.
void SelectionView::updateRefitButton() {
    const kv::SelectionTable& t = selectionModel_->table();
    std::size_t without = 0;
    for (const auto& r : t.rows)
        if (r.flags & kv::kNoStandardErrors) ++without;
    // Without a current row the lookup gives nothing, and the button is then shown but disabled.
    const kv::SelectionRow* selected = selectionModel_->rowAt(selectionTable->currentIndex().row());
    const bool fits = selected && (selected->flags & kv::kNoStandardErrors);
    // Two separate conditions: one such model anywhere in the table shows the button, and its
    // tooltip explains what to select; only a selected model of that kind enables it.
    refitButton->setVisible(without > 0);
    refitButton->setEnabled(fits);
    refitButton->setText(fits ? QStringLiteral("Refit model %1 with standard errors...").arg(selected->number)
                              : QStringLiteral("Refit with standard errors..."));
    refitButton->setToolTip(
        QStringLiteral("%1 fitted with NOVAR, so without standard errors. Select one to refit it without NOVAR: "
                       "its input loses NOVAR and Varnholt replaces its listing and results file.")
            .arg(without == 1 ? QStringLiteral("1 model was") : QStringLiteral("%1 models were").arg(without)));
}

// Averages over the present selection table with the options on the pane, then updates the notes
// and the plots. It does not touch the ranking, so changes of the averaging options start here and
// leave the table and its sort alone.
void SelectionView::reaverage() {
    kv::AveragingOptions options;
    if (seFormChooser->currentIndex() == 1) options.seForm = kv::AveragingOptions::SeForm::SumOfRoots;
    options.includeNotConverged = includeNotConvergedBox->isChecked();
    // A box that cannot be read leaves options.set at its default, and the message names the
    // average shown instead, so the pane still has a result while the user types.
    QString problem;
    if (deltaButton->isChecked()) {
        auto d = boxNumber(deltaBox->text());
        // A difference of 0 is allowed: it keeps only models level with the best.
        if (d && *d >= 0) {
            options.set = kv::AveragingOptions::Set::DeltaCutoff;
            options.delta = *d;
        } else {
            problem = QStringLiteral("The difference box reads \"%1\", which is not a number of 0 or more (\".\" as "
                                     "decimal point); averaged over all ranked models instead.")
                          .arg(deltaBox->text());
        }
    } else if (confidenceButton->isChecked()) {
        auto w = boxNumber(confidenceBox->text());
        // A weight of 0 would ask for an empty set and one above 1 can never be reached, so both
        // are turned down; exactly 1 is allowed.
        if (w && *w > 0 && *w <= 1) {
            options.set = kv::AveragingOptions::Set::ConfidenceSet;
            options.confidence = *w;
        } else {
            problem = QStringLiteral("The confidence box reads \"%1\", which is not a number above 0 and at most 1 "
                                     "(\".\" as decimal point); averaged over all ranked models instead.")
                          .arg(confidenceBox->text());
        }
    }
    averageStatus->setText(problem);
    averageStatus->setVisible(!problem.isEmpty());
    averageModel_->setAverage(kv::averageModels(project_, selectionModel_->table(), options));
    const kv::ModelAverage& average = averageModel_->average();
    QString notes = notesText(average.notes);
    // The count of the models averaged, said as the weights plot counts: out of the ranked ones.
    const std::size_t ranked = rankedCount(selectionModel_->table());
    // Only for the full set, where fewer models than ranked ones needs an explanation. With 10
    // ranked and 9 averaged it reads \"Over 9 of the 10 ranked models (1 left out ...)\". An
    // average over no models gets no such line.
    if (options.set == kv::AveragingOptions::Set::All && !average.models.empty()) {
        const QString over =
            average.models.size() == ranked
                ? QStringLiteral("Over all %1 ranked models.").arg(ranked)
                : QStringLiteral("Over %1 of the %2 ranked models (%3 left out: not converged or maximum in doubt).")
                      .arg(average.models.size())
                      .arg(ranked)
                      .arg(average.notConvergedLeftOut.size());
        notes.prepend(over + (notes.isEmpty() ? QString() : QStringLiteral("\n")));
    }
    averageNotes->setText(notes);
    averageNotes->setVisible(!notes.isEmpty());
    // The CSV of derived quantities would have no rows, so its button follows the average.
    exportDerivedButton->setEnabled(!average.derived.empty());
    // Last, because the plots and the list of parameters are read from the average just set.
    updatePlots();
}

void SelectionView::onSelectionRowChanged() {
    const kv::SelectionRow* r = selectionModel_->rowAt(selectionTable->currentIndex().row());
    // There may be no current row, as when the table is empty; the plotted model then stays.
    if (!r) return;
    plottedNumber_ = r->number;
    // Makes recompute keep this model when the c-hat or the models change, instead of going back
    // to the best one.
    userPicked_ = true;
    updateRefitButton();
    updatePlots();
}

// ---- plots --------------------------------------------------------------------------------------

void SelectionView::updatePlots() {
    // The chooser lists the PIM rows of the average, then any others of the plotted model, then
    // the derived quantities that run by interval or year (the calving interval and the breeding
    // proportion first), each item's data being the quantity's name.
    QStringList parameters;
    // Names are listed in the order they are first met, each once, though a parameter has a row
    // for each entry.
    for (const auto& e : averageModel_->average().estimates)
        if (!parameters.contains(fromBytes(e.parameter))) parameters << fromBytes(e.parameter);
    // Points into project_, which setProject rebuilds, so it must not be kept beyond this call.
    const kv::ModelResults* plotted = nullptr;
    if (auto m = plottedModel(); m && project_.models[*m].results) plotted = &*project_.models[*m].results;
    if (plotted)
        for (const auto& real : plotted->reals)
            if (!parameters.contains(fromBytes(real.parameter))) parameters << fromBytes(real.parameter);
    std::vector<std::string> quantities;
    auto offer = [&](const std::string& q) {
        if (std::find(quantities.begin(), quantities.end(), q) == quantities.end()) quantities.push_back(q);
    };
    // A quantity given once for the whole model has no entry and so no place along the axis; it is
    // offered only if another row has one.
    for (const auto& d : averageModel_->average().derived)
        if (d.entry) offer(d.quantity);
    if (plotted)
        for (const auto& d : plotted->derived)
            if (d.entry && d.method == kv::results_schema::method::kDelta) offer(d.quantity);
    // Stable, so quantities of the same rank stay in the order in which they were met.
    std::stable_sort(quantities.begin(), quantities.end(), [](const std::string& a, const std::string& b) {
        return kv::derivedQuantityRank(a) < kv::derivedQuantityRank(b);
    });
    QStringList names = parameters;
    for (const auto& q : quantities) names << fromBytes(kv::derivedQuantityLabel(q));
    // The list is compared with what the box holds, and an equal one is not refilled, so changing
    // the c-hat or the row leaves the box and its choice untouched.
    QStringList shown;
    for (int i = 0; i < parameterChooser->count(); ++i) shown << parameterChooser->itemText(i);
    if (shown != names) {
        const QString current = parameterChooser->currentText();
        // Clearing and filling the box would each change its text and draw the plot from a
        // half-filled list. The plot is drawn once, after the block.
        QSignalBlocker block(parameterChooser);
        parameterChooser->clear();
        // These items carry no data. updateEstimatesPlot tells a derived quantity from a parameter
        // by whether the item has data, so none may be given here.
        parameterChooser->addItems(parameters);
        for (const auto& q : quantities)
            parameterChooser->addItem(fromBytes(kv::derivedQuantityLabel(q)), fromBytes(q));
        // The former choice is found again by its name. If it is gone, indexOf gives -1 and the
        // first item is taken.
        parameterChooser->setCurrentIndex(std::max(0, static_cast<int>(names.indexOf(current))));
    }
    updateEstimatesPlot();
    updateWeightsPlot();
}

QString SelectionView::modelSeriesLabel(std::size_t model) const {
    const kv::ModelEntry& entry = project_.models[model];
    // The row may be missing, so it is tested before its rank is read.
    const kv::SelectionRow* row = selectionModel_->rowAt(selectionModel_->rowOfModel(model));
    return QStringLiteral("Model %1: %2%3")
        .arg(entry.number)
        .arg(fromBytes(entry.name), row && row->rank == 1 ? QStringLiteral(" (best)") : QString());
}

// Draws one derived quantity for the plotted model and the average. It collects the average's rows
// first, because a model with constant rates gives a single value that has to be repeated at each
// of those rows.
void SelectionView::updateDerivedPlot(const std::string& quantity) {
    // Placed as the reals are: at the (first) calendar year with a first year, else at the study
    // year, or at the entry when the quantity runs by interval.
    auto plotX = [this](long entry, std::optional<long> year) {
        if (firstYear_) return static_cast<double>(kv::calendarYear(kv::entryYears(entry, year).first, firstYear_));
        return static_cast<double>(year.value_or(entry));
    };
    const kv::IntervalScale scale = kv::derivedQuantityScale(quantity);
    const double cHat = selectionModel_->table().cHat;
    const kv::ModelAverage& average = averageModel_->average();
    // Set by any row that has a year; it decides whether the axis is named for years or for
    // entries.
    bool byYear = false;
    // The average's rows; a model that gives the quantity once (constant rates) is drawn at each of them.
    std::vector<std::pair<long, std::optional<long>>> averageRows;
    PlotSeries avg{QStringLiteral("Model average (%1)")
                       .arg(average.models.size() == 1 ? QStringLiteral("1 model")
                                                        : QStringLiteral("%1 models").arg(average.models.size())),
                   QColor(230, 120, 20), {}};
    for (const auto& d : average.derived) {
        if (d.quantity != quantity || !d.entry) continue;
        // Noted before the estimate is tested, so a model's single value is also drawn where the
        // average itself has none.
        averageRows.emplace_back(*d.entry, d.year);
        byYear = byYear || d.year.has_value();
        if (d.estimate) avg.points.push_back({plotX(*d.entry, d.year), *d.estimate, d.lcl, d.ucl, false, false});
    }
    std::vector<PlotSeries> series;
    if (auto m = plottedModel()) {
        const kv::ModelEntry& model = project_.models[*m];
        PlotSeries s{modelSeriesLabel(*m), QColor(31, 119, 180), {}};
        auto point = [&](const kv::DerivedEstimate& d, long entry, std::optional<long> year) {
            // Reads the estimate unchecked; the loop below has already left out rows without one.
            PlotPoint pt{plotX(entry, year), *d.estimate, d.lcl, d.ucl, false, false};
            // Its interval made as the average's: on the quantity's scale, the SE times sqrt(c-hat).
            if (cHat > 1 || !pt.lcl || !pt.ucl) {
                // The file's limits were made without this c-hat, so they are dropped even when no
                // new ones can be made, rather than shown beside wider ones. With c-hat 2.25 an SE
                // of 0.1 counts as 0.15. Without an SE the point stands without an interval.
                pt.lcl.reset();
                pt.ucl.reset();
                if (d.se)
                    if (auto i = kv::waldInterval(*d.estimate, *d.se * std::sqrt(cHat), scale)) {
                        pt.lcl = i->lcl;
                        pt.ucl = i->ucl;
                    }
            }
            return pt;
        };
        if (model.results) {
            // The first row with neither entry nor year: the quantity given once for the whole
            // model.
            const kv::DerivedEstimate* once = nullptr;
            for (const auto& d : model.results->derived) {
                if (d.quantity != quantity || d.method != kv::results_schema::method::kDelta || !d.estimate) continue;
                if (!d.entry) {
                    if (!d.year && !once) once = &d;
                    continue;
                }
                byYear = byYear || d.year.has_value();
                s.points.push_back(point(d, *d.entry, d.year));
            }
            // The single value is used only if the model has no rows by entry, so the two kinds
            // are never mixed in one series. Its place comes from the average's rows, its estimate
            // and interval from the model.
            if (s.points.empty() && once)
                for (const auto& [entry, year] : averageRows) s.points.push_back(point(*once, entry, year));
        }
        // Added before the average, so the model has the circles on the left and the average the
        // squares on the right. It is added even without points, and the legend then still names
        // the model.
        series.push_back(std::move(s));
    }
    series.push_back(std::move(avg));
    const QString label = fromBytes(kv::derivedQuantityLabel(quantity));
    QString title = QStringLiteral("%1: estimates with 95% intervals").arg(label);
    title[0] = title[0].toUpper();
    const QString axis = byYear ? QStringLiteral("Year")
                         : firstYear_ ? QStringLiteral("Year (start of the interval)")
                                      : QStringLiteral("Entry");
    QString note = cHat > 1 ? QStringLiteral("intervals of both with SE x sqrt(c-hat), c-hat %1")
                                  .arg(fromBytes(kv::formatShortest(cHat)))
                            : QStringLiteral("intervals of both without c-hat (c-hat 1)");
    note += scale == kv::IntervalScale::LogAboveOne ? QStringLiteral("; on the scale of log(x - 1)")
            : scale == kv::IntervalScale::Logit ? QStringLiteral("; on the logit scale")
                                                : QString();
    // Only the scale of log(x - 1) belongs to values above 1; the others get the axis that ends at
    // 1 or lower.
    const bool probability = scale != kv::IntervalScale::LogAboveOne;
    estimatesPlot->setValueAxis(quantity == kv::kCalvingInterval ? QStringLiteral("Years between calves (95% interval)")
                                                                  : QStringLiteral("Estimate (95% interval)"),
                                probability);
    estimatesPlot->setPlot(title, axis, std::move(series), note);
}

void SelectionView::updateEstimatesPlot() {
    // Only the derived quantities carry data, namely the quantity's name, since the box shows a
    // label for it. Parameters have none and are found by their text.
    if (const QVariant q = parameterChooser->currentData(); q.isValid()) {
        updateDerivedPlot(toBytes(q.toString()));
        return;
    }
    // Set each time, because a derived quantity shown before may have left another title and an
    // axis not meant for probabilities.
    estimatesPlot->setValueAxis(QStringLiteral("Estimate (95% interval)"), true);
    const std::string parameter = toBytes(parameterChooser->currentText());
    std::vector<PlotSeries> series;
    bool byYear = false;
    // With a first year, every row is placed at its (first) calendar year; without, at its study
    // year, or at its entry when it runs by interval.
    auto plotX = [this](long entry, std::optional<long> year) {
        if (firstYear_) return static_cast<double>(kv::calendarYear(kv::entryYears(entry, year).first, firstYear_));
        return static_cast<double>(year.value_or(entry));
    };
    // The model's intervals are made as the average's are: with c-hat above 1 each variance is
    // multiplied by it, so the two series can be compared.
    const double cHat = selectionModel_->table().cHat;
    if (auto m = plottedModel()) {
        const kv::ModelEntry& model = project_.models[*m];
        PlotSeries s{modelSeriesLabel(*m), QColor(31, 119, 180), {}};
        if (model.results)
            for (const auto& real : model.results->reals) {
                // An entry without an estimate gives no point, so a gap shows at its year.
                if (real.parameter != parameter || !real.estimate) continue;
                PlotPoint pt{plotX(real.entry, real.year), *real.estimate, real.lcl, real.ucl, real.fixed,
                             real.atBoundary};
                if (cHat > 1 || !pt.lcl || !pt.ucl)
                    std::tie(pt.lcl, pt.ucl) =
                        logitInterval(*real.estimate, real.se ? std::optional<double>(*real.se * std::sqrt(cHat)) : std::nullopt);
                // The interval above was remade if c-hat exceeds 1 or the file gave no full
                // interval: c-hat 4 doubles an SE of 0.03 to 0.06. An estimate of exactly 0 or 1
                // gets none, as logitInterval has no value there.
                byYear = byYear || real.year.has_value();
                s.points.push_back(pt);
            }
        series.push_back(std::move(s));
    }
    const kv::ModelAverage& average = averageModel_->average();
    const QString averaged = average.models.size() == 1 ? QStringLiteral("1 model")
                                                        : QStringLiteral("%1 models").arg(average.models.size());
    PlotSeries avg{QStringLiteral("Model average (%1)").arg(averaged), QColor(230, 120, 20), {}};
    for (const auto& e : average.estimates) {
        if (e.parameter != parameter || !e.estimate) continue;
        // The two marks follow different rules: the point is drawn as fixed only if the parameter
        // is fixed everywhere, but as at a boundary as soon as any weight lies on estimates at
        // one.
        avg.points.push_back({plotX(e.entry, e.year), *e.estimate, e.lcl, e.ucl, e.fixedEverywhere,
                              e.boundaryWeight > 0});
        byYear = byYear || e.year.has_value();
    }
    series.push_back(std::move(avg));
    const QString title = parameter.empty() ? QStringLiteral("Estimates")
                                            : QStringLiteral("%1: estimates with 95% intervals").arg(fromBytes(parameter));
    const QString axis = byYear ? QStringLiteral("Year")
                         : firstYear_ ? QStringLiteral("Year (start of the interval)")
                                      : QStringLiteral("Entry");
    const QString note = cHat > 1 ? QStringLiteral("intervals of both with SE x sqrt(c-hat), c-hat %1")
                                        .arg(fromBytes(kv::formatShortest(cHat)))
                                  : QStringLiteral("intervals of both without c-hat (c-hat 1)");
    estimatesPlot->setPlot(title, axis, std::move(series), note);
}

void SelectionView::updateWeightsPlot() {
    const kv::SelectionTable& t = selectionModel_->table();
    std::vector<const kv::SelectionRow*> ranked;
    for (const auto& r : t.rows)
        if (r.ranked()) ranked.push_back(&r);
    // The table's rows follow the column the user sorted by, so the bars are put in order of rank
    // here. The pointers lead into the table and hold only while it is not replaced.
    std::sort(ranked.begin(), ranked.end(), [](auto* a, auto* b) { return a->rank < b->rank; });
    const bool weights = weightsChooser->currentIndex() == 0;
    const auto column = weights ? kv::SelectionColumn::Weight : kv::SelectionColumn::Delta;
    std::vector<PlotBar> bars;
    // At most the best forty are drawn, which the title then says. A missing value gives a bar of
    // length 0, so the model keeps its row.
    for (std::size_t i = 0; i < ranked.size() && i < static_cast<std::size_t>(kMostBars); ++i)
        bars.push_back({QStringLiteral("#%1 %2").arg(ranked[i]->number).arg(fromBytes(ranked[i]->name)),
                        fromBytes(ranked[i]->name), kv::selectionValue(*ranked[i], column).value_or(0)});
    const QString what = fromBytes(kv::selectionColumnTitle(column, t.quasi));
    QString title = ranked.size() > static_cast<std::size_t>(kMostBars)
                        ? QStringLiteral("%1 of the %2 best of %3 ranked models").arg(what).arg(kMostBars).arg(ranked.size())
                        : QStringLiteral("%1 of the %2 ranked models").arg(what).arg(ranked.size());
    // The average may take fewer of them: say how many, as its notes do.
    const std::size_t averaged = averageModel_->average().models.size();
    // With 12 ranked models of which 9 were averaged, the title ends in \"(9 averaged)\"; equal
    // counts add nothing.
    if (averaged != ranked.size()) title += QStringLiteral(" (%1 averaged)").arg(averaged);
    title[0] = title[0].toUpper();
    weightsPlot->setPlot(title, what, std::move(bars));
}

// ---- exports ------------------------------------------------------------------------------------

QString SelectionView::askSaveFile(const QString& fileName, const QString& filter) {
    // The empty name returned here tells each export to stop without another message.
    if (folder_.isEmpty()) {
        dialogs().message(this, QStringLiteral("No project is open."), QString(), Buttons::Ok, Icon::None);
        return {};
    }
    return dialogs().saveFile(this, folder_, filter, fileName);
}

bool SelectionView::writeFile(const QString& path, const QByteArray& bytes) {
    // QSaveFile writes to a temporary file and replaces the target only at commit, so a failed or
    // partial write leaves an existing file as it was. Writing fewer bytes than given counts as a
    // failure too.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        dialogs().message(this, QStringLiteral("%1 was not written: %2").arg(path, file.errorString()), QString(),
                          Buttons::Ok, Icon::Warning);
        return false;
    }
    return true;
}

namespace {
// Takes the length along and converts nothing, so the file holds exactly the bytes the CSV writer
// made.
QByteArray bytesOf(const std::string& s) { return QByteArray(s.data(), static_cast<qsizetype>(s.size())); }
const QString kCsvFilter = QStringLiteral("CSV files (*.csv);;All files (*)");
}  // namespace

void SelectionView::exportSelectionCsv() {
    const QString path = askSaveFile(QStringLiteral("model_selection.csv"), kCsvFilter);
    // The table passed on has the order of the last sort, so the file's rows stand as they do on
    // the screen.
    if (!path.isEmpty()) writeFile(path, bytesOf(kv::selectionCsv(selectionModel_->table())));
}

void SelectionView::exportModelEstimatesCsv() {
    const QString path = askSaveFile(QStringLiteral("model_estimates.csv"), kCsvFilter);
    // Gets the first year along with the results, so the file can give the same calendar years as
    // the tables and plots; the two exports below do likewise.
    if (!path.isEmpty()) writeFile(path, bytesOf(kv::modelEstimatesCsv(project_, selectionModel_->table(), averageModel_->average(), firstYear_)));
}

void SelectionView::exportAveragedCsv() {
    const QString path = askSaveFile(QStringLiteral("averaged_estimates.csv"), kCsvFilter);
    if (!path.isEmpty()) writeFile(path, bytesOf(kv::averagedEstimatesCsv(averageModel_->average(), firstYear_)));
}

void SelectionView::exportDerivedCsv() {
    const QString path = askSaveFile(QStringLiteral("averaged_derived.csv"), kCsvFilter);
    if (!path.isEmpty()) writeFile(path, bytesOf(kv::averagedDerivedCsv(averageModel_->average(), firstYear_)));
}

void SelectionView::copySelectedRows() {
    QList<int> rows;
    for (const QModelIndex& i : selectionTable->selectionModel()->selectedRows()) rows << i.row();
    // With nothing selected the whole table is copied.
    if (rows.isEmpty())
        for (int r = 0; r < selectionModel_->rowCount(); ++r) rows << r;
    // The selection lists rows in the order they were picked; sorting gives them as they stand in
    // the table.
    std::sort(rows.begin(), rows.end());
    const QHeaderView* header = selectionTable->horizontalHeader();
    // A cell's own TAB or line end would split it in a spreadsheet.
    auto clean = [](QString text) {
        for (QChar& c : text)
            if (c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r')) c = QLatin1Char(' ');
        return text;
    };
    auto line = [&](auto cellOf) {
        QStringList cells;
        // Goes through the columns as they stand on the screen, which may differ from the model's
        // order, and leaves out hidden ones. The heading and the rows share this code, so their
        // columns cannot drift apart.
        for (int v = 0; v < header->count(); ++v) {
            const int column = header->logicalIndex(v);
            if (!header->isSectionHidden(column)) cells << clean(cellOf(column));
        }
        return cells.join(QLatin1Char('\t')) + QStringLiteral("\r\n");
    };
    QString text = line([&](int c) { return selectionModel_->headerData(c, Qt::Horizontal).toString(); });
    for (int r : rows) text += line([&](int c) { return selectionModel_->index(r, c).data().toString(); });
    QApplication::clipboard()->setText(text);
    emit statusMessage(rows.size() == 1 ? QStringLiteral("1 row of the selection table copied to the clipboard.")
                                        : QStringLiteral("%1 rows of the selection table copied to the clipboard.")
                                              .arg(rows.size()));
}

// Both plots are PlotWidgets, which the PNG and SVG exports rely on when they cast the result. A
// new tab needs a case here and in plotFileName.
QWidget* SelectionView::currentPlot() const {
    return plotTabs->currentIndex() == 0 ? static_cast<QWidget*>(estimatesPlot) : static_cast<QWidget*>(weightsPlot);
}

namespace {
QString plotFileName(const SelectionView& view, const char* extension) {
    if (view.plotTabs->currentIndex() == 1) return QStringLiteral("model_weights.%1").arg(QLatin1String(extension));
    QString parameter = view.parameterChooser->currentText();
    // What is neither a letter, a digit nor a hyphen could be unfit for a file name and becomes an
    // underscore: \"Calving interval\" gives estimates_Calving_interval.png.
    for (QChar& c : parameter)
        if (!c.isLetterOrNumber() && c != QLatin1Char('-')) c = QLatin1Char('_');
    return QStringLiteral("estimates_%1.%2").arg(parameter, QLatin1String(extension));
}
}  // namespace

void SelectionView::exportPlotPng() {
    const QString path = askSaveFile(plotFileName(*this, "png"), QStringLiteral("PNG images (*.png)"));
    if (path.isEmpty()) return;
    // The image is encoded in memory first, so the file goes through writeFile like the other
    // exports, with the same message on failure.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    static_cast<PlotWidget*>(currentPlot())->image().save(&buffer, "PNG");
    writeFile(path, bytes);
}

void SelectionView::exportPlotSvg() {
    const QString path = askSaveFile(plotFileName(*this, "svg"), QStringLiteral("SVG images (*.svg)"));
    if (path.isEmpty()) return;
    // The name of the open tab becomes the title stored in the SVG; the heading drawn in the plot
    // is the plot's own.
    const QString title = plotTabs->tabText(plotTabs->currentIndex());
    writeFile(path, static_cast<PlotWidget*>(currentPlot())->svg(title));
}

}  // namespace kv::gui
