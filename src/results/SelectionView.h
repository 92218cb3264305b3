#pragma once
// The model-selection view: the AICc (QAICc) table of the project's models with its c-hat box,
// the model-averaged real parameters and derived quantities with the choice of the averaging
// set, the plots (one PIM row's estimates, or a derived quantity such as the calving interval or
// the breeding proportion, by year for the selected model, at first the best, and the average;
// the models' weights) and the CSV, PNG and SVG exports.
//
// The view keeps the project's results in memory (kv::ResultsCache): setProject reads a results
// file only for a model it has not read yet or whose file changed since, so following the
// results table (a model run, deleted or renamed) costs a file-time check per model, and a c-hat
// change costs no file access at all.
#include <QString>
#include <QWidget>
#include <optional>
#include <vector>

#include "results/model_average.h"
#include "results/results_cache.h"
#include "results/results_table.h"
#include "results/selection.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QTableView;
class QVBoxLayout;

namespace kv::gui {

class AveragedEstimatesModel;
class EstimatesPlot;
class SelectionModel;
class WeightsPlot;

class SelectionView : public QWidget {
    Q_OBJECT
public:
    explicit SelectionView(QWidget* parent = nullptr);
    ~SelectionView() override;

    // Shows the models of `rows` (the results table's rows) with their results files from
    // `folder`, rereading only new or changed results files of the same folder. The c-hat box
    // holds the c-hat typed for the project (kept in its kelvandrost-project.txt, so the next start
    // finds it), else the offered one, which follows the models as they change. An empty folder
    // shows no project.
    void setProject(const QString& folder, const std::vector<kv::TableRow>& rows);

    const kv::ProjectResults& project() const { return project_; }
    const kv::SelectionTable& table() const;
    const kv::ModelAverage& average() const;
    // The c-hat the table uses.
    double cHat() const { return cHat_; }
    // The calendar year of study year 1, when the project sets one (kelvandrost-project.txt).
    std::optional<long> firstYear() const { return firstYear_; }
    // The project model the estimates plot shows, if any.
    std::optional<std::size_t> plottedModel() const;

    // Export commands (each asks for a file through the dialogs seam).
    void exportSelectionCsv();
    void exportModelEstimatesCsv();
    void exportAveragedCsv();
    void exportDerivedCsv();  // the averaged derived quantities
    void exportPlotPng();
    void exportPlotSvg();
    // Ctrl+C in the selection table: the selected rows (all when none is) with the header row,
    // cells joined by TAB and lines by CR LF, as the results table copies, for a spreadsheet.
    void copySelectedRows();

    // ---- parts (objectNames as named) -----------------------------------------------------------
    QLineEdit* chatBox;          // chatBox
    QLabel* chatOfferLabel;      // chatOffer: what was offered, and from which model
    QLabel* chatStatusLabel;     // chatStatus: what the box reads when it is not a number
    QPushButton* useOfferButton; // useOfferedChat: forget the typed c-hat, follow the offer
    QLabel* bootstrapLabel;      // bootstrapResults: the bootstraps run in the project
    QTableView* selectionTable;  // selectionTable
    QLabel* selectionNotes;      // selectionNotes
    QPushButton* refitButton;    // refitWithSe: refit the selected model fitted with NOVAR, with
                                 // standard errors; shown while a model of the table has none
    QRadioButton* allModelsButton;      // averageAll
    QRadioButton* deltaButton;          // averageDelta
    QRadioButton* confidenceButton;     // averageConfidence
    QLineEdit* deltaBox;                // deltaBox
    QLineEdit* confidenceBox;           // confidenceBox
    QComboBox* seFormChooser;           // seFormChooser: root of the sum (default) or sum of roots
    QCheckBox* includeNotConvergedBox;  // includeNotConverged: average fits that did not converge too
    QLineEdit* firstYearBox;            // firstYearBox: the project's first study year, empty for none
    QLabel* averageStatus;              // averageStatus: the set used, or what a box reads
    QTableView* averageTable;           // averageTable
    QLabel* averageNotes;               // averageNotes
    QTabWidget* plotTabs;               // plotTabs: estimates, weights
    QComboBox* parameterChooser;        // parameterChooser: the PIM row to plot
    QComboBox* weightsChooser;          // weightsChooser: weights or differences
    EstimatesPlot* estimatesPlot;
    WeightsPlot* weightsPlot;
    QPushButton* exportSelectionButton;  // exportSelection
    QPushButton* exportEstimatesButton;  // exportEstimates
    QPushButton* exportAveragedButton;   // exportAveraged
    QPushButton* exportDerivedButton;    // exportDerived: enabled when the average has derived quantities
    QPushButton* savePngButton;          // savePng
    QPushButton* saveSvgButton;          // saveSvg

    SelectionModel* selectionModel() const { return selectionModel_; }
    AveragedEstimatesModel* averageModel() const { return averageModel_; }

signals:
    // The user asked to refit model `number` (fitted with NOVAR) with standard errors.
    void refitWithStandardErrorsRequested(long long number);
    // A short word for the status bar ("3 rows copied ...").
    void statusMessage(const QString& text);

private:
    void buildParts();
    void buildChatArea(QVBoxLayout* layout);
    QWidget* buildTableArea(QWidget* vertical);
    void buildPlotArea(QWidget* horizontal);
    QWidget* buildAverageArea(QWidget* horizontal);
    void buildExportRow(QVBoxLayout* layout);
    void offerChat();
    void showChatSource();
    void setChatText(const QString& text);  // as the program sets it, not the user
    void useOfferedChat();
    void updateBootstrapLabel();
    void onChatEdited();
    void recompute();
    void reaverage();
    void updatePlots();
    void updateEstimatesPlot();
    void updateDerivedPlot(const std::string& quantity);
    QString modelSeriesLabel(std::size_t model) const;  // "Model 2: PI(t) (best)"
    void updateWeightsPlot();
    void onSelectionRowChanged();
    void updateRefitButton();
    void readFirstYear();
    void onFirstYearEdited();
    bool writeFile(const QString& path, const QByteArray& bytes);
    QString askSaveFile(const QString& fileName, const QString& filter);
    QWidget* currentPlot() const;

    QString folder_;
    kv::ResultsCache cache_;  // the results files read so far, by model number
    kv::ProjectResults project_;
    double cHat_ = 1;
    std::optional<long> firstYear_;
    std::optional<double> chatTyped_;       // the c-hat typed for this project, if any
    std::optional<kv::ChatOffer> offer_;    // the c-hat the models offer now
    std::optional<long long> plottedNumber_;  // the model the estimates plot shows, by number
    bool userPicked_ = false;  // the user chose the plotted model
    bool settingChat_ = false;
    SelectionModel* selectionModel_;
    AveragedEstimatesModel* averageModel_;
};

}  // namespace kv::gui
