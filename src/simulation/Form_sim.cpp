/*
 * Builds a window of eleven parameter boxes and a text preview, and runs the simulator on what the
 * boxes hold. A click on Command1 takes the texts through parsing, a check and the file write,
 * then records the result in the Module1 variables shared through MainForm. The same preview goes
 * to Text12 and to the Form_smrz window. cmd_convert sends Text12's current text to Form_smrz
 * again and brings that window up. The order of the boxes ties the table, the widgets and the
 * parser together.
 */
#include "simulation/Form_sim.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "app/MainForm.h"
#include "platform/Dialogs.h"
#include "platform/Text.h"
#include "simulation/simulator.h"
#include "summary/Form_smrz.h"

namespace kv::gui {

namespace {

// One row of the parameter grid. The default is kept as the text to be typed into the box, so it
// is parsed on Command1 like any entry of the user.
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

// Qt::Window makes this a window of its own even when it has a parent, which still deletes it. The
// controls are children of the window or of Frame1, so Qt frees them and the raw pointers need no
// delete.
Form_sim::Form_sim(MainForm* main, kv::UniformSource* source, QWidget* parent)
    : QWidget(parent, Qt::Window), main_(main), source_(source) {
    setObjectName(QStringLiteral("Form_sim"));
    setWindowTitle(QStringLiteral("Simulation window"));
    resize(820, 560);

    Command1 = new QPushButton(QStringLiteral("Simulate data"), this);
    Command1->setObjectName(QStringLiteral("Command1"));
    cmd_convert = new QPushButton(QStringLiteral("Convert to Varnholt input"), this);
    cmd_convert->setObjectName(QStringLiteral("cmd_convert"));
    Command2 = new QPushButton(QStringLiteral("Close"), this);
    Command2->setObjectName(QStringLiteral("Command2"));

    Frame1 = new QGroupBox(QStringLiteral("Simulation parameters"), this);
    Frame1->setObjectName(QStringLiteral("Frame1"));
    auto* frameLayout = new QGridLayout(Frame1);
    const QFont boxFont = fixedPitchFont(9.5);
    // The index joins everything: i = 4 takes the SURVIVAL row of kBoxes, names the widgets Label5
    // and Text5 and fills boxes[4]. Moving a row in kBoxes therefore changes which parameter a box
    // feeds.
    for (int i = 0; i < 11; ++i) {
        const ParameterBox& setup = kBoxes[i];
        auto* label = new QLabel(QString::fromUtf8(setup.label), Frame1);
        label->setObjectName(QStringLiteral("Label%1").arg(i + 1));
        label->setToolTip(QString::fromUtf8(setup.toolTip));
        auto* box = new QLineEdit(QString::fromUtf8(setup.defaultText), Frame1);
        box->setObjectName(QStringLiteral("Text%1").arg(i + 1));
        box->setFont(boxFont);
        label->setBuddy(box);
        frameLayout->addWidget(label, i, 0);
        frameLayout->addWidget(box, i, 1);
        labels[static_cast<std::size_t>(i)] = label;
        boxes[static_cast<std::size_t>(i)] = box;
    }
    // Text1 to Text11 are second names for the widgets in boxes, not further controls, so they
    // must follow the same order.
    Text1 = boxes[0];
    Text2 = boxes[1];
    Text3 = boxes[2];
    Text4 = boxes[3];
    Text5 = boxes[4];
    Text6 = boxes[5];
    Text7 = boxes[6];
    Text8 = boxes[7];
    Text9 = boxes[8];
    Text10 = boxes[9];
    Text11 = boxes[10];

    Text12 = new QPlainTextEdit(this);
    Text12->setObjectName(QStringLiteral("Text12"));
    // Without wrapping, each line of the data stays on one line of the preview.
    Text12->setLineWrapMode(QPlainTextEdit::NoWrap);
    Text12->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Text12->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Text12->setFont(fixedPitchFont(8.5));

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(Command1);
    buttons->addWidget(cmd_convert);
    buttons->addWidget(Command2);
    buttons->addStretch(1);
    auto* body = new QHBoxLayout;
    auto* left = new QVBoxLayout;
    left->addWidget(Frame1);
    left->addStretch(1);
    body->addLayout(left, 0);
    body->addWidget(Text12, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(buttons);
    layout->addLayout(body, 1);

    connect(Command1, &QPushButton::clicked, this, &Form_sim::Command1_Click);
    connect(cmd_convert, &QPushButton::clicked, this, &Form_sim::cmd_convert_Click);
    connect(Command2, &QPushButton::clicked, this, &Form_sim::Command2_Click);
}

// Text12 holds plain LF line ends, so they are turned back to CR LF here; whatever the user has
// typed into the box is included.
QString Form_sim::previewText() const { return lfToCrlf(Text12->toPlainText()); }

// Simulates into simdata.txt in the project folder. The file is written whole before anything
// else changes, so a failed write leaves the data, the preview and the shared variables as they
// were.
void Form_sim::Command1_Click() {
    std::array<std::string, 11> texts;
    // The texts are passed on in box order, which is how the parser tells the parameters apart:
    // texts[0] is the number of years, texts[10] the PIE box.
    for (std::size_t i = 0; i < boxes.size(); ++i) texts[i] = toBytes(boxes[i]->text());
    const kv::SimulationParameters params = kv::simulationParametersFromTexts(texts);
    if (kv::Status ok = kv::checkSimulationParameters(params); !ok) {
        dialogs().message(this, QStringLiteral("Nothing was simulated: %1").arg(fromBytes(ok.error().message)),
                          QString(), Buttons::Ok, Icon::Warning);
        return;
    }
    // Has to come before the write, because the file name below carries no folder. A false return
    // ends the click with nothing changed.
    if (!main_->enterProjectFolder()) return;

    const QString fileName = fromBytes(kv::kSimulationFileName);
    auto preview = kv::simulateToFile(params, *source_, toPath(fileName));
    if (!preview) {
        dialogs().message(this, QStringLiteral("Nothing was simulated: %1").arg(fromBytes(preview.error().describe())),
                          QString(), Buttons::Ok, Icon::Warning);
        return;
    }

    // From here on the file exists, so the shared variables may name it.
    kv::Module1& m = main_->module1();
    m.YearCount = params.years;
    m.DataFile = toBytes(fileName);
    m.ModelInputFile = toBytes(fileName);
    setWindowTitle(QStringLiteral("Simulation window - ") + fileName);
    Form_smrz* summary = main_->formSmrz();
    summary->chk_wgts->setChecked(false);  // simulated data have no weights column
    const QString shown = fromBytes(*preview);
    // The preview arrives with CR LF line ends; the text box gets LF, while Form_smrz below gets
    // the text as it came.
    Text12->setPlainText(crlfToLf(shown));
    m.SimulatedData = 1;
    summary->setPreviewText(shown);
    m.DataFile = m.ModelInputFile;
}

// Works from the text in the box and not from simdata.txt, and leaves the Module1 variables alone.
void Form_sim::cmd_convert_Click() {
    Form_smrz* summary = main_->formSmrz();
    summary->setPreviewText(previewText());
    summary->show();
    summary->raise();
}

// Hiding keeps the parameters and the preview for the next time the window is shown.
void Form_sim::Command2_Click() { hide(); }

}  // namespace kv::gui
