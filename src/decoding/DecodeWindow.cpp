/*
 * Runs a decoding request, shows its outcome and exports it. A decode() that succeeds hands the
 * outcome to showOutcome(), which stores it, writes the note and the plot and ends in
 * applyFilter(). That rebuilds the list together with shown_, and showFemale() goes from a list
 * row through shown_ to an entry of outcome_.females. The labels, the table and the exports read
 * outcome_, so it has to be replaced before they are refreshed.
 */
#include "decoding/DecodeWindow.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QSplitter>
#include <QVBoxLayout>

#include "common/textfile.h"
#include "platform/Dialogs.h"
#include "platform/Text.h"
#include "results/SelectionPlots.h"
#include "results/model_results.h"
#include "results/number_format.h"
#include "summary/capture_history.h"

namespace kv::gui {

namespace {

// An absent value gives an empty cell, which keeps "no probability" apart from a probability of
// zero.
QString probability(const std::optional<double>& v) { return v ? fromBytes(kv::formatFixed(*v, 3)) : QString(); }

// The path holds '.' for a year without a state; it falls to the default and leaves the cell
// blank.
QString stateName(char s) {
    switch (s) {
        case 'B': return QStringLiteral("breeder");
        case 'N': return QStringLiteral("non-breeder");
        case 'D': return QStringLiteral("dead");
        default: return QString();
    }
}

}  // namespace

// Each widget gets a Qt parent or goes into a layout that gives it one, so Qt deletes them with
// the window and no destructor is needed. The table and the plot start empty until showOutcome()
// runs.
DecodeWindow::DecodeWindow(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("Form_decode"));
    setWindowTitle(QStringLiteral("Decode females"));
    auto* layout = new QVBoxLayout(this);
    sourceNote = new QLabel(this);
    sourceNote->setObjectName(QStringLiteral("decode_source"));
    sourceNote->setWordWrap(true);
    layout->addWidget(sourceNote);

    auto* splitter = new QSplitter(Qt::Horizontal, this);
    auto* left = new QWidget(splitter);
    auto* leftLayout = new QVBoxLayout(left);
    filterBox = new QLineEdit(left);
    filterBox->setObjectName(QStringLiteral("decode_filter"));
    filterBox->setPlaceholderText(QStringLiteral("Find an ID"));
    femaleList = new QListWidget(left);
    femaleList->setObjectName(QStringLiteral("decode_females"));
    leftLayout->addWidget(filterBox);
    leftLayout->addWidget(femaleList);

    auto* right = new QWidget(splitter);
    auto* rightLayout = new QVBoxLayout(right);
    femaleSummary = new QLabel(right);
    femaleSummary->setObjectName(QStringLiteral("decode_female_summary"));
    femaleSummary->setWordWrap(true);
    // The six columns are filled by position from the cells array in showFemale(), so the labels
    // here and that array must change together.
    femaleTable = new QTableWidget(0, 6, right);
    femaleTable->setObjectName(QStringLiteral("decode_female_table"));
    femaleTable->setHorizontalHeaderLabels({QStringLiteral("Year"), QStringLiteral("Seen"), QStringLiteral("P(breeder)"),
                                            QStringLiteral("P(non-breeder)"), QStringLiteral("P(dead)"),
                                            QStringLiteral("Most likely")});
    femaleTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    femaleTable->verticalHeader()->setVisible(false);
    // Columns as wide as their contents, so that the most likely state is not behind a scroll bar.
    femaleTable->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    femaleTable->horizontalHeader()->setStretchLastSection(true);
    breedersPlot = new EstimatesPlot(right);
    breedersPlot->setObjectName(QStringLiteral("decode_breeders_plot"));
    breedersPlot->setMinimumHeight(200);
    rightLayout->addWidget(femaleSummary);
    rightLayout->addWidget(femaleTable, 1);
    rightLayout->addWidget(breedersPlot, 1);
    splitter->addWidget(left);
    splitter->addWidget(right);
    // Index 1 is the right-hand pane. The left one keeps the default factor of 0, so extra width
    // goes to the table and the plot.
    splitter->setStretchFactor(1, 3);
    layout->addWidget(splitter, 1);

    auto* buttons = new QHBoxLayout;
    exportFemalesButton = new QPushButton(QStringLiteral("Export females CSV..."), this);
    exportFemalesButton->setObjectName(QStringLiteral("decode_export_females"));
    exportYearsButton = new QPushButton(QStringLiteral("Export breeders per year CSV..."), this);
    exportYearsButton->setObjectName(QStringLiteral("decode_export_years"));
    buttons->addStretch(1);
    buttons->addWidget(exportFemalesButton);
    buttons->addWidget(exportYearsButton);
    layout->addLayout(buttons);
    resize(900, 640);

    // Connected last, when the widgets that the handlers use exist. applyFilter() reads the box
    // itself, so the new text is not passed on; the list sends row -1 when nothing is current,
    // which showFemale() accepts.
    connect(filterBox, &QLineEdit::textChanged, this, [this] { applyFilter(); });
    connect(femaleList, &QListWidget::currentRowChanged, this, [this](int row) { showFemale(row); });
    connect(exportFemalesButton, &QPushButton::clicked, this, [this] { exportCsv(true); });
    connect(exportYearsButton, &QPushButton::clicked, this, [this] { exportCsv(false); });
}

// Works within the call, so the window does not respond until the Engine has answered. A refused
// request never reaches showOutcome(), and the outcome shown before stays in place.
bool DecodeWindow::decode(const kv::DecodeRequest& request) {
    request_ = request;
    // The override cursor applies to the whole application and is stacked, so it is restored right
    // after the call, before a message box can open under it.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    auto outcome = kv::decodeModel(request);
    QApplication::restoreOverrideCursor();
    // The test below looks for words of the message that covariateFilesNeeded() in decode_run.cpp
    // builds. Rewording that message without changing this search would drop the hint about the
    // command line.
    if (!outcome) {
        // The window does not ask for per-female covariate files: the command line takes them.
        const bool covariates = request.femaleCovariates.empty() &&
                                outcome.error().message.find("uses per-female covariates (") != std::string::npos;
        dialogs().message(this, QStringLiteral("Model %1 was not decoded.\n%2%3")
                                    .arg(request.model)
                                    .arg(fromBytes(outcome.error().describe()))
                                    .arg(covariates ? QStringLiteral("\nThis window does not ask for them: decode the "
                                                                     "model with kelvandrost-cli decode ... "
                                                                     "--female-covariates CSV.")
                                                    : QString()),
                          windowTitle(), Buttons::Ok, Icon::Warning);
        return false;
    }
    showOutcome(std::move(*outcome));
    return true;
}

// Takes the outcome by value and moves it in, so a caller done with its copy can hand it over
// cheaply. outcome_ is set first because everything after it reads the member.
void DecodeWindow::showOutcome(kv::DecodeOutcome outcome) {
    outcome_ = std::move(outcome);
    QString note = QStringLiteral("Model %1%2 at its estimate; rates from the %3 likelihood's fit. ")
                       .arg(outcome_.model)
                       .arg(outcome_.modelName.empty() ? QString() : QStringLiteral(" (%1)").arg(fromBytes(outcome_.modelName)))
                       .arg(fromBytes(outcome_.likelihood));
    note += QStringLiteral("Each female's history is conditioned on her first sighting; dead is a state after her last.");
    if (outcome_.neverSeen > 0) note += QStringLiteral(" %1 records never seen are not listed.").arg(outcome_.neverSeen);
    // The first sentence says already which likelihood the rates come from.
    for (const std::string& n : outcome_.notes)
        if (n.rfind("standard errors", 0) != 0 && n.rfind("the model was fitted by", 0) != 0)
            note += QStringLiteral("\n") + fromBytes(n);
    sourceNote->setText(note);

    // The bars use countLcl and countUcl, not lcl and ucl: they cover the number of breeders
    // itself, as the caption says, and not only its expected value. A year without a standard
    // error passes on absent limits.
    std::vector<PlotPoint> points;
    for (const kv::YearDecoding& y : outcome_.byYear) {
        PlotPoint p;
        p.x = static_cast<double>(y.calendar);
        p.estimate = y.expected;
        p.lcl = y.countLcl;
        p.ucl = y.countUcl;
        points.push_back(p);
    }
    breedersPlot->setValueAxis(QStringLiteral("Breeders"), false);
    breedersPlot->setPlot(QStringLiteral("Expected breeders among the marked females"), QStringLiteral("Year"),
                          {PlotSeries{QStringLiteral("model %1").arg(outcome_.model), QColor(31, 119, 180), points}},
                          QStringLiteral("95% intervals of the number of breeders: the estimate's uncertainty (delta "
                                         "method) and the spread of the count at the fitted rates"));
    // Text still in the filter box from an earlier outcome applies to the new one as well.
    applyFilter();
}

// Keeps the IDs that contain the trimmed text, in either letter case: "a1" keeps both "A10" and
// "BA1". An empty box keeps them all. List and shown_ grow in step, so row k of the list is always
// entry k of shown_.
void DecodeWindow::applyFilter() {
    const QString text = filterBox->text().trimmed();
    // Clearing the list would otherwise emit currentRowChanged while shown_ still describes the
    // old rows, and showFemale() would look up the wrong female.
    femaleList->blockSignals(true);
    femaleList->clear();
    shown_.clear();
    for (size_t i = 0; i < outcome_.females.size(); ++i) {
        const QString id = fromBytes(outcome_.females[i].id);
        if (!text.isEmpty() && !id.contains(text, Qt::CaseInsensitive)) continue;
        femaleList->addItem(id);
        shown_.push_back(static_cast<int>(i));
    }
    femaleList->blockSignals(false);
    // setCurrentRow() emits only when the current row changes, so showFemale() is also called
    // directly. Showing the same female twice is harmless, since the table and the summary are
    // rebuilt from nothing each time.
    if (!shown_.empty()) {
        femaleList->setCurrentRow(0);
        showFemale(0);
    } else {
        // No row is left: -1 empties the table and puts the "no ID" text in the summary.
        showFemale(-1);
    }
}

// The index is a row of the filtered list, not a position among all females: with shown_ holding 2
// and 5, row 1 shows outcome_.females[5].
void DecodeWindow::showFemale(int index) {
    // Rows go first, so that the early return below leaves an empty table and not the previous
    // female's years.
    femaleTable->setRowCount(0);
    if (index < 0 || index >= static_cast<int>(shown_.size())) {
        femaleSummary->setText(outcome_.females.empty() ? QString() : QStringLiteral("No ID holds \"%1\".").arg(filterBox->text()));
        return;
    }
    const kv::FemaleDecoding& f = outcome_.females[static_cast<size_t>(shown_[static_cast<size_t>(index)])];
    QString summary = QStringLiteral("Female %1 (line %2 of the data file), first seen in %3.")
                          .arg(fromBytes(f.id))
                          .arg(f.line)
                          .arg(kv::calendarYear(f.first, outcome_.firstYear));
    // Only the summary depends on this. A female who was not decoded still gets her table of
    // sightings below, with the reason given here in place of calves and intervals.
    if (f.decoded) {
        summary += QStringLiteral(" Expected calves: %1.").arg(fromBytes(kv::formatFixed(f.expectedCalves.value_or(0), 2)));
        QStringList intervals;
        for (int i : f.calvingIntervals) intervals << QString::number(i);
        summary += intervals.isEmpty() ? QStringLiteral(" No calving interval on the most likely path.")
                                       : QStringLiteral(" Calving intervals on the most likely path: %1.").arg(intervals.join(QStringLiteral(", ")));
    } else {
        summary += QStringLiteral(" Not decoded: %1.").arg(fromBytes(f.reason));
    }
    femaleSummary->setText(summary);
    femaleTable->setRowCount(outcome_.years);
    // t counts from 0 while calendarYear() is given years from 1. The sightings and the three
    // probability lists are indexed without a check, so each must hold outcome_.years entries; the
    // path may be shorter, and the years beyond it read '.'. A sighting code outside the table of
    // names is shown under name 0.
    for (int t = 0; t < outcome_.years; ++t) {
        const size_t e = static_cast<size_t>(t);
        const QString cells[6] = {QString::number(kv::calendarYear(t + 1, outcome_.firstYear)),
                                  QString::fromLatin1(kv::kPairCodeNames[f.seen[e] < kv::kPairCodeCount ? f.seen[e] : 0]),
                                  probability(f.breeder[e]),
                                  probability(f.nonBreeder[e]),
                                  probability(f.dead[e]),
                                  stateName(e < f.path.size() ? f.path[e] : '.')};
        // The table takes ownership of each item and deletes it when its row is removed.
        for (int c = 0; c < 6; ++c) femaleTable->setItem(t, c, new QTableWidgetItem(cells[c]));
    }
}

// Writes the whole outcome; the filter does not narrow what is exported.
void DecodeWindow::exportCsv(bool females) {
    if (outcome_.females.empty()) return;
    // The suggested name carries the model and the kind of table: the females of model 12 give
    // "decode.12.females.csv".
    const QString name = QStringLiteral("decode.%1.%2.csv").arg(outcome_.model).arg(females ? "females" : "years");
    const QString path = dialogs().saveFile(this, fromBytes(request_.project.string()),
                                            QStringLiteral("CSV files (*.csv)"), name);
    if (path.isEmpty()) return;
    // The write replaces the target only once complete, so after a failure an existing file of
    // that name still has its old contents.
    const kv::Status written =
        kv::writeFileAtomic(toPath(path), females ? kv::femalesCsv(outcome_) : kv::yearsCsv(outcome_));
    if (!written)
        dialogs().message(this, QStringLiteral("The file was not written.\n%1").arg(fromBytes(written.error().describe())),
                          windowTitle(), Buttons::Ok, Icon::Warning);
}

}  // namespace kv::gui
