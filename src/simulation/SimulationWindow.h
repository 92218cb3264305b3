#pragma once
// The simulation window: the rates of a simulated population, "Simulate data" that writes
// simdata.txt in the project folder, and "Convert to Varnholt input" that hands the data to the
// data summary window.
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QWidget>
#include <array>
#include <optional>

#include "common/random_source.h"
#include "simulation/simulation_rates.h"

namespace kv {
class Session;
}

namespace kv::gui {

class SimulationWindow : public QWidget {
    Q_OBJECT
public:
    // `source` is the program's one random generator; it outlives the window.
    SimulationWindow(kv::Session& session, kv::UniformSource* source, QWidget* parent = nullptr);

    // Tests draw from a source of their own.
    void setRandomSource(kv::UniformSource* source) { source_ = source; }

    // The preview in the core's form (CR LF line ends).
    QString previewText() const;
    // The year-count box's text.
    QString yearsText() const { return yearsBox->text(); }
    // The rates file in use (full path), or an empty text when the boxes give every rate.
    QString ratesFile() const { return ratesPath_; }

    QPushButton* simulateButton;  // "Command1"
    QPushButton* convertButton;   // "cmd_convert"
    QPushButton* closeButton;     // "Command2"
    QGroupBox* parametersFrame;   // "Frame1"
    // The parameter boxes, "Text1" to "Text11".
    QLineEdit* yearsBox;
    QLineEdit* breedersBox;
    QLineEdit* nonBreedersBox;
    QLineEdit* hiddenNonBreedersBox;
    QLineEdit* survivalBox;
    QLineEdit* breederStaysBox;
    QLineEdit* nonBreederStaysBox;
    QLineEdit* breederCaptureBox;
    QLineEdit* nonBreederCaptureBox;
    QLineEdit* calfSeenBox;
    QLineEdit* pieBox;
    QPlainTextEdit* previewBox;  // "Text12"
    // Rates that change from year to year: choose a file, the file in use, stop using it.
    QPushButton* ratesButton;       // "cmd_rates"
    QPushButton* clearRatesButton;  // "cmd_clear_rates"
    QLabel* ratesLabel;             // "lbl_rates"
    // The parameter boxes in order, Text1 to Text11, and their labels Label1 to Label11.
    std::array<QLineEdit*, 11> boxes{};
    std::array<QLabel*, 11> labels{};

signals:
    // Simulate data wrote the data file; `preview` is its first lines (CR LF line ends).
    void dataSimulated(const QString& preview);
    // Convert asks for the data summary window with this preview.
    void convertRequested(const QString& preview);

public slots:
    void onSimulateClicked();
    void onConvertClicked();
    void onCloseClicked();
    void onRatesClicked();
    void onClearRatesClicked();

private:
    // The groups of controls.
    QLayout* buttonRow();
    QWidget* parametersGroup();
    QLayout* ratesRow();
    // Shows the rates in use (none: the boxes) and disables the boxes they replace.
    void showRates(const std::optional<kv::YearlyRates>& rates);

    QString ratesPath_;
    kv::Session& session_;
    kv::UniformSource* source_;
};

}  // namespace kv::gui
