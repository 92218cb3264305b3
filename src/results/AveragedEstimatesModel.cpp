/*
 * Presents one model average as a flat, read-only table for Qt views. The rows are three blocks in
 * a fixed order: real parameter estimates, then derived quantities, then coefficients. A cell
 * request first finds which block its row falls in and then formats that record's fields, leaving
 * colour and alignment to a helper shared by all three. Replacing the average resets the whole
 * model, while a new first year only refreshes the year column.
 */
#include "results/AveragedEstimatesModel.h"

#include <QApplication>
#include <QBrush>
#include <QPalette>

#include "platform/Text.h"
#include "results/number_format.h"

namespace kv::gui {

namespace {

// What every kind of row shows alike: grey without an estimate, text columns to the left.
QVariant sharedRole(int role, int column, bool hasEstimate) {
    using M = AveragedEstimatesModel;
    // The palette is read at each request, so the grey follows a change of the application's
    // colours.
    if (role == Qt::ForegroundRole && !hasEstimate)
        return QBrush(QApplication::palette().color(QPalette::Disabled, QPalette::Text));
    if (role == Qt::TextAlignmentRole)
        return column == M::Parameter || column == M::Note ? QVariant(Qt::AlignLeft | Qt::AlignVCenter)
                                                           : QVariant(Qt::AlignRight | Qt::AlignVCenter);
    // An invalid QVariant tells the view to use its default for the role.
    return {};
}

}  // namespace

AveragedEstimatesModel::AveragedEstimatesModel(QObject* parent) : QAbstractTableModel(parent) {}

// The reset is needed because the row count and the kind of each row may change, so views must
// drop their old indexes. Pointers from derivedAt and coefficientAt point into the old average and
// must not be kept across this call.
void AveragedEstimatesModel::setAverage(kv::ModelAverage average) {
    beginResetModel();
    average_ = std::move(average);
    endResetModel();
}

// The year changes only how cells read, not how many there are, so dataChanged is enough and the
// view keeps its selection and scroll position.
void AveragedEstimatesModel::setFirstYear(std::optional<long> firstYear) {
    if (firstYear == firstYear_) return;
    firstYear_ = firstYear;
    // With no rows the last index would be row -1, so nothing is announced.
    if (rowCount() > 0) emit dataChanged(index(0, Year), index(rowCount() - 1, Year));
}

// Zero under a valid parent, as Qt expects of a table whose cells have no children.
int AveragedEstimatesModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0
                            : static_cast<int>(average_.estimates.size() + average_.derived.size() +
                                               average_.coefficients.size());
}

// Null when the row belongs to another block. With 40 estimates and 6 derived quantities, rows 40
// to 45 are derived and row 41 gives element 1.
const kv::AveragedDerived* AveragedEstimatesModel::derivedAt(int row) const {
    // Checked before the cast, which would turn a negative row into a huge unsigned number.
    if (row < 0) return nullptr;
    const auto r = static_cast<std::size_t>(row);
    if (r < average_.estimates.size() || r >= average_.estimates.size() + average_.derived.size()) return nullptr;
    return &average_.derived[r - average_.estimates.size()];
}

// The last block, starting after the estimates and the derived quantities: with 40 and 6 of those,
// row 47 gives element 1. The order of the blocks here, in derivedAt and in data must stay the
// same.
const kv::AveragedCoefficient* AveragedEstimatesModel::coefficientAt(int row) const {
    if (row < 0) return nullptr;
    const auto first = average_.estimates.size() + average_.derived.size();
    const auto r = static_cast<std::size_t>(row);
    if (r < first || r >= first + average_.coefficients.size()) return nullptr;
    return &average_.coefficients[r - first];
}

int AveragedEstimatesModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kColumns; }

namespace {

// Four decimals, or an empty cell when there is no value, so a missing estimate cannot be taken
// for zero.
QString decimals(const std::optional<double>& v) { return v ? fromBytes(kv::formatFixed(*v, 4)) : QString(); }

// Has no default case, so compilers that check switches over enums can point out a scale added
// later. The return at the end covers a value outside the enum.
QString scaleText(kv::IntervalScale scale) {
    switch (scale) {
        case kv::IntervalScale::Logit: return QStringLiteral("95% interval on the logit scale");
        case kv::IntervalScale::LogAboveOne:
            return QStringLiteral("95% interval on the scale of log(x - 1), so it stays above 1");
        case kv::IntervalScale::Unknown: return QStringLiteral("no interval: the quantity's range is not known");
    }
    return {};
}

}  // namespace

// Tries the coefficient block, then the derived block. Each branch returns for every role, so
// whatever passes both is an estimate row.
QVariant AveragedEstimatesModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= kColumns) return {};
    if (const kv::AveragedCoefficient* c = coefficientAt(index.row())) {
        switch (role) {
            case Qt::DisplayRole:
                // A coefficient belongs to no entry or year, so those two columns fall to the
                // default and stay blank.
                switch (index.column()) {
                    case Parameter: return QStringLiteral("\u03b2 ") + fromBytes(c->term);
                    case Estimate: return decimals(c->estimate);
                    case Se: return decimals(c->se);
                    case Lcl: return decimals(c->lcl);
                    case Ucl: return decimals(c->ucl);
                    case Models: return QString::number(static_cast<qulonglong>(c->models));
                    case Note: return fromBytes(c->note);
                    default: return {};
                }
            case Qt::ToolTipRole:
                // The factor is the 97.5% point of the standard normal distribution: an estimate
                // of 0.5 with SE 0.2 spans 0.108 to 0.892. The three texts go into a single arg
                // call, so a percent sign and digit inside a term or note is not taken for a
                // placeholder.
                return QStringLiteral("The coefficient of %1 on the logit scale, 95% interval estimate \u00b1 1.959964 SE.\n%2\n%3")
                    .arg(fromBytes(c->term), fromBytes(c->note), fromBytes(kv::kCoefficientCaveat));
            default: return sharedRole(role, index.column(), c->estimate.has_value());
        }
    }
    if (const kv::AveragedDerived* d = derivedAt(index.row())) {
        switch (role) {
            case Qt::DisplayRole:
                switch (index.column()) {
                    case Parameter: return fromBytes(kv::derivedQuantityLabel(d->quantity));
                    // The entry is optional here, unlike in an estimate row; without one the cell
                    // is blank.
                    case Entry: return d->entry ? QString::number(*d->entry) : QString();
                    case Year: return fromBytes(kv::derivedYearsText(d->entry, d->year, firstYear_));
                    case Estimate: return decimals(d->estimate);
                    case Se: return decimals(d->se);
                    case Lcl: return decimals(d->lcl);
                    case Ucl: return decimals(d->ucl);
                    case Models: return QString::number(static_cast<qulonglong>(d->models));
                    case Note: return fromBytes(d->note);
                    default: return {};
                }
            case Qt::ToolTipRole: {
                QString tip = QStringLiteral("%1 (%2), derived from the real parameters; %3")
                                  .arg(fromBytes(kv::derivedQuantityLabel(d->quantity)), fromBytes(d->quantity),
                                       scaleText(d->scale));
                // Added only when there is a note, so the tooltip does not end in an empty line.
                if (!d->note.empty()) tip += QStringLiteral("\n") + fromBytes(d->note);
                return tip;
            }
            default: return sharedRole(role, index.column(), d->estimate.has_value());
        }
    }
    // In range because the row is below rowCount and both lookups above returned null, which
    // leaves only the first block.
    const kv::AveragedEstimate& e = average_.estimates[static_cast<std::size_t>(index.row())];
    switch (role) {
        case Qt::DisplayRole:
            switch (index.column()) {
                case Parameter: return fromBytes(e.parameter);
                case Entry: return QString::number(e.entry);
                case Year: return fromBytes(kv::yearsText(e.entry, e.year, firstYear_));
                case Estimate: return decimals(e.estimate);
                case Se: return decimals(e.se);
                case Lcl: return decimals(e.lcl);
                case Ucl: return decimals(e.ucl);
                case Models: return QString::number(static_cast<qulonglong>(e.models));
                // A note of its own takes precedence; the word "fixed" fills the cell only when
                // there is none.
                case Note: return e.note.empty() && e.fixedEverywhere ? QStringLiteral("fixed") : fromBytes(e.note);
                default: return {};
            }
        case Qt::ToolTipRole:
            if (!e.note.empty()) return fromBytes(e.note);
            return {};
        default: return sharedRole(role, index.column(), e.estimate.has_value());
    }
}

// Nothing for the vertical header, so rows show no numbers; QAbstractItemModel's own version would
// supply them.
QVariant AveragedEstimatesModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal) return {};
    // Short titles keep the table narrow enough for half of a 1024-pixel screen; the tooltip
    // gives the whole meaning.
    if (role == Qt::ToolTipRole) {
        // Only the abbreviated or less obvious columns have a tooltip; the others return nothing
        // and show none.
        switch (section) {
            case Se: return QStringLiteral("Unconditional standard error over the models averaged");
            case Lcl: return QStringLiteral("Lower limit of the 95% interval");
            case Ucl: return QStringLiteral("Upper limit of the 95% interval");
            case Models: return QStringLiteral("Models that give the entry an estimate");
            default: return {};
        }
    }
    if (role != Qt::DisplayRole) return {};
    switch (section) {
        case Parameter: return QStringLiteral("Parameter");
        case Entry: return QStringLiteral("Entry");
        case Year: return QStringLiteral("Years");
        case Estimate: return QStringLiteral("Estimate");
        case Se: return QStringLiteral("Uncond. SE");
        case Lcl: return QStringLiteral("95% LCL");
        case Ucl: return QStringLiteral("95% UCL");
        case Models: return QStringLiteral("Models");
        case Note: return QStringLiteral("Note");
        default: return {};
    }
}

}  // namespace kv::gui
