#pragma once
// Model > Decode females...: each female's reconstructed history at a fitted model's estimate.
// A searchable list of the females' IDs; for the one chosen, her sightings beside her yearly
// probabilities and the most likely path of states; a plot of the expected breeders per year with
// their 95% intervals; both tables exported as CSV. The work is decoding/decode_run's.
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QWidget>

#include "decoding/decode_run.h"

namespace kv::gui {

class EstimatesPlot;

class DecodeWindow : public QWidget {
    Q_OBJECT
public:
    explicit DecodeWindow(QWidget* parent = nullptr);

    // Decodes and shows the outcome; false, with the reason in a message box, when refused.
    bool decode(const kv::DecodeRequest& request);
    void showOutcome(kv::DecodeOutcome outcome);
    const kv::DecodeOutcome& outcome() const { return outcome_; }

    // Shows the female at this row of the list (the rows the filter leaves).
    void showFemale(int index);

    QLineEdit* filterBox;          // decode_filter: IDs holding this text
    QListWidget* femaleList;       // decode_females
    QLabel* femaleSummary;         // decode_female_summary
    QTableWidget* femaleTable;     // decode_female_table: year, seen, P(breeder), P(non-breeder), P(dead), state
    EstimatesPlot* breedersPlot;   // decode_breeders_plot
    QLabel* sourceNote;            // decode_source: the model, the likelihood, the notes
    QPushButton* exportFemalesButton;  // decode_export_females
    QPushButton* exportYearsButton;    // decode_export_years

private:
    void applyFilter();
    void exportCsv(bool females);

    kv::DecodeOutcome outcome_;
    kv::DecodeRequest request_;
    std::vector<int> shown_;  // indices into outcome_.females, in list order
};

}  // namespace kv::gui
