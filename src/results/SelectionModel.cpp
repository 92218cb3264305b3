/*
 * Presents a model selection table to Qt views, deriving a cell's text, tooltip, mark and colour
 * from its row on request. setTable swaps in a new table and applies the remembered sort again;
 * sort reorders the rows in place and carries the views' persistent indexes along. Since sorting
 * can change a row's position, a model is identified by its row's `model` value, which
 * Qt::UserRole hands out and rowOfModel turns back into a position.
 */
#include "results/SelectionModel.h"

#include <QApplication>
#include <QBrush>
#include <QPalette>
#include <QStyle>

#include "platform/Text.h"
#include "results/number_format.h"

namespace kv::gui {

SelectionModel::SelectionModel(QObject* parent) : QAbstractTableModel(parent) {}

void SelectionModel::setTable(kv::SelectionTable table) {
    beginResetModel();
    table_ = std::move(table);
    // With no sort remembered, the table keeps the order it came in. Sorting inside the reset
    // spares the views a second notice.
    if (sort_) kv::sortSelection(table_, columnAt(sort_->first), sort_->second == Qt::DescendingOrder);
    endResetModel();
    // The quasi titles come and go with c-hat.
    emit headerDataChanged(Qt::Horizontal, 0, kColumns - 1);
}

// The pointer goes into table_.rows, so it must not be kept across setTable, and after a sort
// another model may stand behind it.
const kv::SelectionRow* SelectionModel::rowAt(int row) const {
    if (row < 0 || row >= rowCount()) return nullptr;
    return &table_.rows[static_cast<std::size_t>(row)];
}

int SelectionModel::rowOfModel(std::size_t model) const {
    for (std::size_t i = 0; i < table_.rows.size(); ++i)
        if (table_.rows[i].model == model) return static_cast<int>(i);
    return -1;
}

int SelectionModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(table_.rows.size());
}

int SelectionModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kColumns; }

// A row gets one mark, so the first match wins: a row flagged both kNotConverged and kAtBoundary
// is marked NotConverged. An unranked row is NotRanked whatever its flags.
SelectionModel::Mark SelectionModel::markOf(const kv::SelectionRow& row) {
    if (!row.ranked()) return Mark::NotRanked;
    if (row.flags & kv::kMaximumInDoubt) return Mark::MaximumInDoubt;
    if (row.flags & kv::kNotConverged) return Mark::NotConverged;
    if (row.flags & kv::kOtherMaxima) return Mark::OtherMaxima;
    if (row.flags & kv::kAtBoundary) return Mark::AtBoundary;
    if (row.flags & kv::kNotEstimable) return Mark::NotEstimable;
    if (row.flags & kv::kNoStandardErrors) return Mark::NoStandardErrors;
    return Mark::None;
}

namespace {

QVariant markIcon(SelectionModel::Mark mark) {
    using M = SelectionModel::Mark;
    switch (mark) {
        case M::None: return {};
        case M::NotRanked: return QApplication::style()->standardIcon(QStyle::SP_MessageBoxInformation);
        case M::NotConverged: return QApplication::style()->standardIcon(QStyle::SP_MessageBoxCritical);
        case M::MaximumInDoubt: return QApplication::style()->standardIcon(QStyle::SP_MessageBoxQuestion);
        case M::OtherMaxima:
        case M::AtBoundary: return QApplication::style()->standardIcon(QStyle::SP_MessageBoxWarning);
        case M::NotEstimable: return QApplication::style()->standardIcon(QStyle::SP_BrowserStop);
        case M::NoStandardErrors: return QApplication::style()->standardIcon(QStyle::SP_DialogNoButton);
    }
    return {};
}

}  // namespace

QString SelectionModel::cellText(const kv::SelectionRow& row, kv::SelectionColumn column) {
    using C = kv::SelectionColumn;
    if (column == C::Name) return fromBytes(row.name);
    if (column == C::Verdict) return fromBytes(row.verdict);
    auto v = kv::selectionValue(row, column);
    // A row without a value for this column shows an empty cell; the test has to come before *v is
    // read.
    if (!v) return {};
    switch (column) {
        case C::Number: return QString::number(row.number);
        case C::K: return QString::number(static_cast<long long>(*v));
        // Weights get four decimals, the remaining statistics three: 0.5 shows as 0.5000 or 0.500.
        case C::Weight:
        case C::CumulativeWeight: return fromBytes(kv::formatFixed(*v, 4));
        default: return fromBytes(kv::formatFixed(*v, 3));
    }
}

QVariant SelectionModel::data(const QModelIndex& index, int role) const {
    // An invalid index or a row out of range ends as null here, and so as an empty answer whatever
    // the role.
    const kv::SelectionRow* r = index.isValid() ? rowAt(index.row()) : nullptr;
    if (!r || index.column() >= kColumns) return {};
    const auto column = columnAt(index.column());
    switch (role) {
        case Qt::DisplayRole: return cellText(*r, column);
        case Qt::ToolTipRole:
            // The model's name cell gives the whole name with its number (a long name is elided
            // in the cell) and the formulas it was built from.
            if (column == kv::SelectionColumn::Name) {
                // The name is filled in last, so a sequence such as %1 within it is not taken for
                // a placeholder.
                QString tip = QStringLiteral("#%1 %2").arg(r->number).arg(fromBytes(r->name));
                if (!r->formulas.empty()) tip += QStringLiteral("\nBuilt from: %1").arg(fromBytes(r->formulas));
                return r->note.empty() ? tip : tip + QLatin1Char('\n') + fromBytes(r->note);
            }
            if (!r->note.empty()) return fromBytes(r->note);
            return {};
        case Qt::DecorationRole:
            if (column == kv::SelectionColumn::Name) return markIcon(markOf(*r));
            return {};
        case Qt::ForegroundRole:
            if (!r->ranked()) return QBrush(QApplication::palette().color(QPalette::Disabled, QPalette::Text));
            return {};
        case Qt::TextAlignmentRole:
            return column == kv::SelectionColumn::Name || column == kv::SelectionColumn::Verdict
                       ? QVariant(Qt::AlignLeft | Qt::AlignVCenter)
                       : QVariant(Qt::AlignRight | Qt::AlignVCenter);
        case Qt::UserRole: return static_cast<qulonglong>(r->model);
        default: return {};
    }
}

QVariant SelectionModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= kColumns) return {};
    if (role == Qt::DisplayRole) {
        if (columnAt(section) == kv::SelectionColumn::Number) return QStringLiteral("#");
        return fromBytes(kv::selectionColumnTitle(columnAt(section), table_.quasi));
    }
    return {};
}

void SelectionModel::sort(int column, Qt::SortOrder order) {
    // A column out of range, such as the -1 Qt uses for no sorting, is ignored, and the remembered
    // sort stays.
    if (column < 0 || column >= kColumns) return;
    sort_ = std::make_pair(column, order);
    // Must come before the persistent indexes are listed, as views may create theirs in response
    // to it.
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList before = persistentIndexList();
    std::vector<std::size_t> models;
    // Notes the model behind each index before the rows move. If an index is on row 0 with model
    // 7, and model 7 ends up in row 3, the index is moved to row 3 with its column unchanged, so
    // the selection and the current cell follow the model.
    for (const QModelIndex& i : before) models.push_back(table_.rows[static_cast<std::size_t>(i.row())].model);
    kv::sortSelection(table_, columnAt(column), order == Qt::DescendingOrder);
    QModelIndexList after;
    for (std::size_t k = 0; k < models.size(); ++k) after << index(rowOfModel(models[k]), before[static_cast<int>(k)].column());
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

}  // namespace kv::gui
