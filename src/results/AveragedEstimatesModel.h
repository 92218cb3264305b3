#pragma once
// The model-averaged real parameters as a Qt table model: one row per PIM row and entry, with
// its years (an interval row from its first to its last year), the averaged estimate, its
// unconditional SE, the 95% interval, the number of models and the
// note. An entry without an average (see the note) shows empty cells, greyed, and its note as
// the tooltip. The averaged derived quantities (calving interval, breeding proportion, ...)
// follow the reals, named as the program shows them, with "all" as the years of a quantity
// over all years; their tooltip says on which scale the interval was formed. The coefficients of
// named terms come last ("β PSI-NC:prey", logit scale), their tooltip stating the caveats.
#include <QAbstractTableModel>
#include <optional>

#include "results/model_average.h"

namespace kv::gui {

class AveragedEstimatesModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit AveragedEstimatesModel(QObject* parent = nullptr);

    enum Column { Parameter, Entry, Year, Estimate, Se, Lcl, Ucl, Models, Note, kColumns };

    void setAverage(kv::ModelAverage average);
    // The calendar year of study year 1; the Years column then shows calendar years.
    void setFirstYear(std::optional<long> firstYear);
    const kv::ModelAverage& average() const { return average_; }
    // The averaged derived quantity a row shows, or null for a row of a real parameter.
    const kv::AveragedDerived* derivedAt(int row) const;
    // The averaged coefficient a row shows, or null.
    const kv::AveragedCoefficient* coefficientAt(int row) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    kv::ModelAverage average_;
    std::optional<long> firstYear_;
};

}  // namespace kv::gui
