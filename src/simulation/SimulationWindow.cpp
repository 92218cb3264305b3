/*
 * Lets the user set simulation parameters in boxes, optionally replace some with a file of yearly
 * rates, and write the simulated data into the project folder. The rates path is the one lasting
 * record of the chosen file: the file is read when it is picked and again at each simulation, and
 * showRates brings the boxes and the label into line with it. A successful run updates the session
 * first and then emits dataSimulated; Convert only emits convertRequested. Other windows are thus
 * reached by signals, not by direct calls.
 */
#include "simulation/SimulationWindow.h"

#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "project/ProjectFolder.h"
#include "project/session.h"
#include "platform/Dialogs.h"
#include "platform/Fonts.h"
#include "platform/Text.h"
#include "simulation/simulator.h"

#include <vector>

namespace kv::gui {

namespace {

// One row of the parameter grid: the label, the tool tip put on that label, and the text the box
// starts with.
struct ParameterBox {
    const char* label;
    const char* toolTip;
    const char* defaultText;
};

// Labels, tool tips and defaults of Text1 to Text11.
constexpr ParameterBox kBoxes[11] = {
    {"# YEARS", "Number of years to simulate", "5"},
    {"N-C", "Starting number of females w/ calf", "1000"},
    {"N-N", "Starting number of females w/ no calf", "1000"},
    {"N-N'", "Starting number of females w/ no apparent calf", "0"},
    {"SURVIVAL", "survival rate (constant over time)", "0.8"},
    {"PHI-CC", "Prob. breeder remains breeder", "0.0"},
    {"PHI-NN", "Prob. non-breeder remaining non-breeder", ".3"},
    {"P-C", "Capture prob. of breeders", ".6"},
    {"P-N", "Capture prob. of non-breeders", ".7"},
    {"DELTA-C", "Prob. of being observed w/ calf | breeder", ".5"},
    {"PIE", "", "0.8"},
};

}  // namespace

// The session is held by reference and the random source by pointer; neither is owned, so both
// must live as long as the window uses them.
SimulationWindow::SimulationWindow(kv::Session& session, kv::UniformSource* source, QWidget* parent)
    : QWidget(parent, Qt::Window), session_(session), source_(source) {
    setObjectName(QStringLiteral("Form_sim"));
    setWindowTitle(QStringLiteral("Simulation window"));
    resize(820, 560);

    // Made in the order of the keyboard's tab: the buttons, the boxes, the preview, the rates.
    QLayout* buttons = buttonRow();
    // Must run before ratesRow(), which ends in showRates() and so already uses the parameter
    // boxes.
    QWidget* parameters = parametersGroup();
    previewBox = dataTextBox(this);  // the simulated data, as the file will hold them
    QLayout* rates = ratesRow();
    auto* left = new QVBoxLayout;
    left->addWidget(parameters);
    left->addLayout(rates);
    // ratesLabel is created inside ratesRow() but is not part of the row it returns, so it is
    // placed here, on its own line below the buttons.
    left->addWidget(ratesLabel);
    left->addStretch(1);
    auto* body = new QHBoxLayout;
    body->addLayout(left, 0);
    body->addWidget(previewBox, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(buttons);
    layout->addLayout(body, 1);
}

// Simulate data, Convert to Varnholt input, Close.
QLayout* SimulationWindow::buttonRow() {
    simulateButton = new QPushButton(QStringLiteral("Simulate data"), this);
    simulateButton->setObjectName(QStringLiteral("Command1"));
    convertButton = new QPushButton(QStringLiteral("Convert to Varnholt input"), this);
    convertButton->setObjectName(QStringLiteral("cmd_convert"));
    closeButton = new QPushButton(QStringLiteral("Close"), this);
    closeButton->setObjectName(QStringLiteral("Command2"));
    connect(simulateButton, &QPushButton::clicked, this, &SimulationWindow::onSimulateClicked);
    connect(convertButton, &QPushButton::clicked, this, &SimulationWindow::onConvertClicked);
    connect(closeButton, &QPushButton::clicked, this, &SimulationWindow::onCloseClicked);
    // The row is made without a parent; the constructor's addLayout() call takes ownership of it.
    auto* row = new QHBoxLayout;
    row->addWidget(simulateButton);
    row->addWidget(convertButton);
    row->addWidget(closeButton);
    row->addStretch(1);
    return row;
}

// A labelled box for each simulation parameter, with its default.
QWidget* SimulationWindow::parametersGroup() {
    parametersFrame = new QGroupBox(QStringLiteral("Simulation parameters"), this);
    parametersFrame->setObjectName(QStringLiteral("Frame1"));
    auto* frameLayout = new QGridLayout(parametersFrame);
    const QFont boxFont = fixedPitchFont(9.5);
    // The index joins the table, the widgets and the parser: i = 4 takes the SURVIVAL row, names
    // the widgets Label5 and Text5 and fills boxes[4], which is later read as the fifth text.
    for (int i = 0; i < 11; ++i) {
        const ParameterBox& setup = kBoxes[i];
        auto* label = new QLabel(QString::fromUtf8(setup.label), parametersFrame);
        label->setObjectName(QStringLiteral("Label%1").arg(i + 1));
        label->setToolTip(QString::fromUtf8(setup.toolTip));
        auto* box = new QLineEdit(QString::fromUtf8(setup.defaultText), parametersFrame);
        box->setObjectName(QStringLiteral("Text%1").arg(i + 1));
        box->setFont(boxFont);
        label->setBuddy(box);
        frameLayout->addWidget(label, i, 0);
        frameLayout->addWidget(box, i, 1);
        labels[static_cast<std::size_t>(i)] = label;
        boxes[static_cast<std::size_t>(i)] = box;
    }
    // Named pointers to the widgets already in boxes. They must keep the order of kBoxes, since
    // showRates() enables and disables boxes by these names.
    yearsBox = boxes[0];
    breedersBox = boxes[1];
    nonBreedersBox = boxes[2];
    hiddenNonBreedersBox = boxes[3];
    survivalBox = boxes[4];
    breederStaysBox = boxes[5];
    nonBreederStaysBox = boxes[6];
    breederCaptureBox = boxes[7];
    nonBreederCaptureBox = boxes[8];
    calfSeenBox = boxes[9];
    pieBox = boxes[10];
    return parametersFrame;
}

// Rates file... and Clear, with the label saying which rates the file gives (under the row).
QLayout* SimulationWindow::ratesRow() {
    ratesButton = new QPushButton(QStringLiteral("Rates file..."), this);
    ratesButton->setObjectName(QStringLiteral("cmd_rates"));
    ratesButton->setToolTip(QStringLiteral(
        "A CSV file of rates that change from year to year: a line per year, a column per PIM row "
        "(year,SRV-C,SRV-N,PSI-CC,PSI-NC,P1-C,P2-C,P1-N,P2-N,DLT1-C,DLT2-C)"));
    clearRatesButton = new QPushButton(QStringLiteral("Clear"), this);
    clearRatesButton->setObjectName(QStringLiteral("cmd_clear_rates"));
    ratesLabel = new QLabel(this);
    ratesLabel->setObjectName(QStringLiteral("lbl_rates"));
    ratesLabel->setWordWrap(true);
    connect(ratesButton, &QPushButton::clicked, this, &SimulationWindow::onRatesClicked);
    connect(clearRatesButton, &QPushButton::clicked, this, &SimulationWindow::onClearRatesClicked);
    // Sets the starting state, with no file in use. It needs the Clear button, the label and the
    // parameter boxes, so it cannot move further up.
    showRates(std::nullopt);
    auto* row = new QHBoxLayout;
    row->addWidget(ratesButton);
    row->addWidget(clearRatesButton);
    row->addStretch(1);
    return row;
}

// The text box holds LF line ends; they become CR LF again for the receivers of convertRequested.
QString SimulationWindow::previewText() const { return lfToCrlf(previewBox->toPlainText()); }

// Simulates into simdata.txt in the project folder. The file is written whole before anything
// else changes, so a failed write leaves the data, the preview and the shared variables as they
// were.
void SimulationWindow::onSimulateClicked() {
    // The rates file is read again: it may have been edited since it was chosen.
    std::optional<kv::YearlyRates> rates;
    // An empty path means that the boxes give every rate. With a path, a file that can no longer
    // be read ends the click here, before the session or the data file is touched.
    if (!ratesPath_.isEmpty()) {
        auto read = kv::readYearlyRates(toPath(ratesPath_));
        if (!read) {
            dialogs().message(this, QStringLiteral("Nothing was simulated: %1").arg(fromBytes(read.error().describe())),
                              QString(), Buttons::Ok, Icon::Warning);
            return;
        }
        rates = std::move(*read);
        // Comes before the boxes are read, because it writes the file's number of years into
        // yearsBox. If the file has grown from 5 to 8 years, texts[0] below is "8".
        showRates(rates);
    }
    std::array<std::string, 11> texts;
    for (std::size_t i = 0; i < boxes.size(); ++i) texts[i] = toBytes(boxes[i]->text());
    // Every box must hold one number with "." as its point: "0,6" or "5x" is named to the user,
    // who corrects it in the box; nothing is simulated meanwhile.
    auto read = kv::readSimulationParameters(texts);
    if (!read) {
        dialogs().message(this, QStringLiteral("Nothing was simulated: %1").arg(fromBytes(read.error().message)),
                          QString(), Buttons::Ok, Icon::Warning);
        // The error's line field carries the number of the faulty box, counted from 1; with a
        // number outside 1 to 11 only the message is shown. For example, 5 selects boxes[4], the
        // survival box, so that typing replaces its text.
        if (read.error().line >= 1 && read.error().line <= static_cast<long>(boxes.size())) {
            QLineEdit* box = boxes[static_cast<std::size_t>(read.error().line - 1)];
            box->setFocus();
            box->selectAll();
        }
        return;
    }
    const kv::SimulationParameters params = *read;
    // The reader above deals with single texts; this second check looks at the parsed parameters
    // together before a file is written.
    if (kv::Status ok = kv::checkSimulationParameters(params); !ok) {
        dialogs().message(this, QStringLiteral("Nothing was simulated: %1").arg(fromBytes(ok.error().message)),
                          QString(), Buttons::Ok, Icon::Warning);
        return;
    }
    // Asked for only once the parameters have passed, so a mistake in a box is reported first. The
    // path below is built from the session's folder and needs it to be ready.
    if (!projectFolderReady(this, session_)) return;

    const QString fileName = fromBytes(kv::kSimulationFileName);
    const QString path = inProjectFolder(session_, fileName);
    // A null pointer tells the simulator that no yearly rates are in use; otherwise it points into
    // the local optional, which lives to the end of this method.
    auto preview = kv::simulateToFile(params, rates ? &*rates : nullptr, *source_, toPath(path));
    if (!preview) {
        dialogs().message(this, QStringLiteral("Nothing was simulated: %1").arg(describeAs(preview.error(), path, fileName)),
                          QString(), Buttons::Ok, Icon::Warning);
        return;
    }

    // The session changes only now that the file is written. It stores the bare file name, while
    // the write used the path inside the project folder.
    session_.yearCount = rates ? rates->years : params.years;
    session_.dataFile = toBytes(fileName);
    session_.modelInputFile = toBytes(fileName);
    session_.simulatedData = true;
    setWindowTitle(QStringLiteral("Simulation window - ") + fileName);
    const QString shown = fromBytes(*preview);
    previewBox->setPlainText(crlfToLf(shown));
    // Emitted last, so that directly connected receivers find the session and the preview box
    // already up to date.
    emit dataSimulated(shown);
}

// Sends what the preview box holds now; the data file is not read again.
void SimulationWindow::onConvertClicked() {
    emit convertRequested(previewText());
}

// Hides without deleting, so the boxes, the preview and the chosen rates file are still there when
// the window is shown again.
void SimulationWindow::onCloseClicked() { hide(); }

void SimulationWindow::onRatesClicked() {
    const QString path = dialogs().openFile(this, projectFolder(session_),
                                            QStringLiteral("Rates (*.csv);;All files (*)"), QString());
    // An empty path means the dialog was cancelled, and the rates in use stay as they are.
    if (path.isEmpty()) return;
    auto read = kv::readYearlyRates(toPath(path));
    if (!read) {
        dialogs().message(this, QStringLiteral("The rates file was not taken: %1").arg(fromBytes(read.error().describe())),
                          QString(), Buttons::Ok, Icon::Warning);
        return;
    }
    // The path is stored only after the file has been read, so a bad file leaves the earlier
    // choice in force. It must be set before showRates(), which takes the file name for the label
    // from it.
    ratesPath_ = path;
    showRates(*read);
}

// Gives the boxes back to the user. yearsBox keeps the number of years the file put there, as
// showRates() does not restore an earlier text.
void SimulationWindow::onClearRatesClicked() {
    ratesPath_.clear();
    showRates(std::nullopt);
}

// Uses ratesPath_ for the label, so callers set or clear the path first.
void SimulationWindow::showRates(const std::optional<kv::YearlyRates>& rates) {
    // The boxes a rates file can replace, with the rows that replace them.
    struct Replaced {
        QLineEdit* box;
        // A box can stand for several rows: survivalBox feeds both SRV-C and SRV-N.
        std::vector<int> rows;
    };
    const Replaced replaced[] = {
        {survivalBox, {kv::RateSrvC, kv::RateSrvN}},  {breederStaysBox, {kv::RatePsiCC}},
        {nonBreederStaysBox, {kv::RatePsiNC}},        {breederCaptureBox, {kv::RateP1C, kv::RateP2C}},
        {nonBreederCaptureBox, {kv::RateP1N, kv::RateP2N}}, {calfSeenBox, {kv::RateDlt1C, kv::RateDlt2C}},
    };
    const QString fromFile = QStringLiteral("Given by the rates file");
    for (const Replaced& r : replaced) {
        bool all = rates.has_value();
        // A box is disabled only when the file gives all of its rows. With SRV-C given but not
        // SRV-N, survivalBox stays enabled because the other row still comes from it. The && also
        // keeps an empty optional from being dereferenced.
        for (int row : r.rows) all = all && rates->given[static_cast<std::size_t>(row)];
        r.box->setEnabled(!all);
        r.box->setToolTip(all ? fromFile : QString());
    }
    // The file fixes the number of years whichever rows it gives, so this box does not depend on
    // the row flags.
    yearsBox->setEnabled(!rates);
    yearsBox->setToolTip(rates ? fromFile : QString());
    clearRatesButton->setEnabled(rates.has_value());
    if (!rates) {
        ratesLabel->setText(QStringLiteral("Rates: the boxes, the same every year."));
        return;
    }
    yearsBox->setText(QString::number(rates->years));
    const QString name = QFileInfo(ratesPath_).fileName();
    // A file may give no row at all; the label then says so instead of showing a gap.
    const QString given = rates->givenRowNames().empty() ? QStringLiteral("no row")
                                                         : fromBytes(rates->givenRowNames());
    ratesLabel->setText(QStringLiteral("Rates from %1 (%2 years from %3): %4; the other rows from the boxes.")
                            .arg(name)
                            .arg(rates->years)
                            .arg(rates->firstYear)
                            .arg(given));
    ratesLabel->setToolTip(QDir::toNativeSeparators(ratesPath_));
}

}  // namespace kv::gui
