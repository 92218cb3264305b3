#pragma once
// The model-selection table as a Qt table model: one row per model of a SelectionTable, the
// columns of SelectionColumn. Header clicks sort through the core's sortSelection, so the view
// sorts as the command line and the CSV export do; the sort is kept when a new table (another
// c-hat, a model added) comes in. The "Fit" column gives each row's verdict in words; rows the
// core flags carry a mark of their own kind beside the name (see Mark), a grey text for models
// that are not ranked, and the flags in words as their tooltip.
#include <QAbstractTableModel>
#include <optional>

#include "results/selection.h"

namespace kv::gui {

class SelectionModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit SelectionModel(QObject* parent = nullptr);

    // Replaces the table, sorted as the last sort asked (best model first until then).
    void setTable(kv::SelectionTable table);
    const kv::SelectionTable& table() const { return table_; }
    // The table row shown at `row`, or nothing.
    const kv::SelectionRow* rowAt(int row) const;
    // The shown row of a ProjectResults model index, or -1.
    int rowOfModel(std::size_t model) const;

    static constexpr int kColumns = 10;

    // The mark beside a row's name, one icon for each: not ranked (information), not converged
    // (critical), maximum in doubt (question), another maximum of ln L (warning), at a boundary
    // (warning), parameters not estimable (stop), fitted with NOVAR so without standard errors
    // (no); none for a clean fit. A row with several takes the first of this order.
    enum class Mark { None, NotRanked, NotConverged, MaximumInDoubt, OtherMaxima, AtBoundary, NotEstimable, NoStandardErrors };
    static Mark markOf(const kv::SelectionRow& row);
    static kv::SelectionColumn columnAt(int column) { return static_cast<kv::SelectionColumn>(column); }
    // The text a cell shows ("" for an unknown value): fixed decimals suited to each column.
    static QString cellText(const kv::SelectionRow& row, kv::SelectionColumn column);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

private:
    kv::SelectionTable table_;
    std::optional<std::pair<int, Qt::SortOrder>> sort_;
};

}  // namespace kv::gui
