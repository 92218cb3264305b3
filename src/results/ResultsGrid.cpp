/*
 * Keeps the results table's cells in a private table model and shows them through a grid view that
 * counts the header as row 0. Model rows are therefore one lower than grid rows: grid row 3 is
 * rows_[2]. The grid holds its own start cell in anchorRow_ and anchorCol_, while the end of the
 * selection is the view's current index. Calls that change rows or the selection have to bring the
 * two back in step, mostly through setRow or anchorAtCurrent.
 */
#include "results/ResultsGrid.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <algorithm>

#include "platform/Text.h"

namespace kv::gui {

// The cells: the header row and the model rows, every row exactly `cols_` cells.
class ResultsModel final : public QAbstractTableModel {
public:
    explicit ResultsModel(QObject* parent) : QAbstractTableModel(parent) {}

    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : static_cast<int>(rows_.size());
    }
    int columnCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : static_cast<int>(cols_);
    }
    QVariant data(const QModelIndex& index, int role) const override {
        // Rejects indexes that are invalid or out of range; the unchecked lookup below relies on
        // this and on each row holding cols_ cells.
        if (!checkIndex(index, CheckIndexOption::IndexIsValid)) return {};
        // Names read from the left; the statistics and model numbers line up on the right.
        if (role == Qt::TextAlignmentRole)
            return QVariant::fromValue(index.column() == 0 ? Qt::AlignLeft | Qt::AlignVCenter
                                                          : Qt::AlignRight | Qt::AlignVCenter);
        if (role != Qt::DisplayRole && role != Qt::ToolTipRole) return {};
        return fromBytes(rows_[static_cast<std::size_t>(index.row())][static_cast<std::size_t>(index.column())]);
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (role != Qt::DisplayRole || section < 0) return {};
        if (orientation == Qt::Horizontal) {
            if (static_cast<std::size_t>(section) >= cols_) return {};
            return fromBytes(header_[static_cast<std::size_t>(section)]);
        }
        return section + 1;
    }
    Qt::ItemFlags flags(const QModelIndex& index) const override {
        if (!index.isValid()) return Qt::NoItemFlags;
        return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    }

    std::size_t cols() const { return cols_; }
    const kv::TableRow& header() const { return header_; }
    const std::vector<kv::TableRow>& rows() const { return rows_; }

    // Widens or cuts the header and the rows together, so that no row is shorter than cols_. An
    // unchanged count returns early, because a reset would drop the view's selection.
    void setCols(std::size_t cols) {
        if (cols == cols_) return;
        beginResetModel();
        cols_ = cols;
        header_.resize(cols);
        for (auto& r : rows_) r.resize(cols);
        endResetModel();
    }

    // The bounds given to Qt are inclusive and must be announced before the vector changes:
    // growing from 2 to 5 rows inserts 2 to 4, shrinking back removes 2 to 4. An equal count
    // signals nothing.
    void setRowCount(std::size_t n) {
        if (n > rows_.size()) {
            beginInsertRows({}, static_cast<int>(rows_.size()), static_cast<int>(n) - 1);
            rows_.resize(n, kv::TableRow(cols_));
            endInsertRows();
        } else if (n < rows_.size()) {
            beginRemoveRows({}, static_cast<int>(n), static_cast<int>(rows_.size()) - 1);
            rows_.resize(n);
            endRemoveRows();
        }
    }

    void append(kv::TableRow row) {
        // Pads a short row with empty cells and cuts a long one, to keep the width rule.
        row.resize(cols_);
        int at = static_cast<int>(rows_.size());
        beginInsertRows({}, at, at);
        rows_.push_back(std::move(row));
        endInsertRows();
    }

    // Takes a row counted from 0 and does not check it; RemoveItem does the range test and the
    // shift from grid rows.
    void remove(int row) {
        beginRemoveRows({}, row, row);
        rows_.erase(rows_.begin() + row);
        endRemoveRows();
    }

    void replaceAll(std::vector<kv::TableRow> rows) {
        beginResetModel();
        rows_ = std::move(rows);
        for (auto& r : rows_) r.resize(cols_);
        endResetModel();
    }

    // Persistent indexes are not remapped, so the view's current index stays at its position while
    // another model may move under it. This matches ResultsGrid::Sort, which keeps the row
    // position.
    void sort(kv::SortOrder order) {
        emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
        kv::sortRows(rows_, order);
        emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
    }

    std::string cell(std::size_t gridRow, std::size_t col) const {
        if (col >= cols_) return {};
        // Row 0 must be handled first, since gridRow - 1 would wrap around for it.
        if (gridRow == 0) return header_[col];
        if (gridRow - 1 >= rows_.size()) return {};
        return rows_[gridRow - 1][col];
    }

    void setCell(std::size_t gridRow, std::size_t col, std::string text) {
        if (col >= cols_) return;
        if (gridRow == 0) {
            header_[col] = std::move(text);
            emit headerDataChanged(Qt::Horizontal, static_cast<int>(col), static_cast<int>(col));
            return;
        }
        if (gridRow - 1 >= rows_.size()) return;
        rows_[gridRow - 1][col] = std::move(text);
        QModelIndex i = index(static_cast<int>(gridRow - 1), static_cast<int>(col));
        emit dataChanged(i, i, {Qt::DisplayRole});
    }

private:
    std::size_t cols_ = 0;
    kv::TableRow header_;
    std::vector<kv::TableRow> rows_;
};

ResultsGrid::ResultsGrid(QWidget* parent) : QTableView(parent), model_(new ResultsModel(this)) {
    setModel(model_);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    // One unbroken block of whole rows is what Row and RowSel together can describe.
    setSelectionMode(QAbstractItemView::ContiguousSelection);
    // Tab leaves the grid for the next widget instead of walking through the cells.
    setTabKeyNavigation(false);
    setWordWrap(false);
    // Long model names built from formulas differ at either end: the cut goes in the middle
    // (the tooltip holds the whole name).
    setTextElideMode(Qt::ElideMiddle);
    verticalHeader()->hide();
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    horizontalHeader()->setSectionsClickable(false);
    horizontalHeader()->setHighlightSections(false);
}

ResultsGrid::~ResultsGrid() = default;

int ResultsGrid::Rows() const { return model_->rowCount() + 1; }

// setRows(6) asks for 5 model rows, and 0 or less counts as 1, the header alone. A start row that
// was cut off moves to the last remaining row, which is 0 when only the header is left.
void ResultsGrid::setRows(int rows) {
    model_->setRowCount(static_cast<std::size_t>(std::max(rows, 1) - 1));
    if (anchorRow_ >= Rows()) anchorRow_ = Rows() - 1;
}

int ResultsGrid::Cols() const { return model_->columnCount(); }

void ResultsGrid::setCols(int cols) {
    model_->setCols(static_cast<std::size_t>(std::max(cols, 0)));
    anchorCol_ = std::min(anchorCol_, std::max(cols - 1, 0));
}

int ResultsGrid::Row() const { return anchorRow_; }

// A row outside the model rows, the header included, clears the selection and the current index
// and makes Row 0. Otherwise the start cell and the current index meet on this row, so RowSel
// equals Row.
void ResultsGrid::setRow(int row) {
    if (row < 1 || row >= Rows()) {
        anchorRow_ = 0;
        selectionModel()->clear();
        return;
    }
    anchorRow_ = row;
    QModelIndex i = model_->index(row - 1, std::clamp(anchorCol_, 0, std::max(Cols() - 1, 0)));
    selectionModel()->setCurrentIndex(i, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

int ResultsGrid::Col() const { return anchorCol_; }

void ResultsGrid::setCol(int col) {
    anchorCol_ = std::clamp(col, 0, std::max(Cols() - 1, 0));
    // Selects the current row again with the current index in the new column; when Row is 0 this
    // clears the selection instead.
    setRow(anchorRow_);
}

int ResultsGrid::RowSel() const {
    QModelIndex cur = selectionModel()->currentIndex();
    return cur.isValid() ? cur.row() + 1 : anchorRow_;
}

// Ignored without a start row or for a row out of range. The current index moves first with
// NoUpdate, so that RowSel reports the new end while anchorRow_ stays, and then the block is
// selected over the full width. With Row 2, setRowSel(5) selects grid rows 2 to 5, which are rows
// 1 to 4 in the model.
void ResultsGrid::setRowSel(int row) {
    if (anchorRow_ < 1 || row < 1 || row >= Rows()) return;
    QModelIndex from = model_->index(anchorRow_ - 1, 0);
    QModelIndex to = model_->index(row - 1, Cols() - 1);
    selectionModel()->setCurrentIndex(model_->index(row - 1, anchorCol_), QItemSelectionModel::NoUpdate);
    selectionModel()->select(QItemSelection(from, to), QItemSelectionModel::ClearAndSelect);
}

int ResultsGrid::ColSel() const {
    QModelIndex cur = selectionModel()->currentIndex();
    return cur.isValid() ? cur.column() : anchorCol_;
}

// NoUpdate leaves the selected rows as they are. A valid current index implies at least one
// column, so the clamp's range is not empty.
void ResultsGrid::setColSel(int col) {
    QModelIndex cur = selectionModel()->currentIndex();
    if (!cur.isValid()) return;
    selectionModel()->setCurrentIndex(model_->index(cur.row(), std::clamp(col, 0, Cols() - 1)),
                                      QItemSelectionModel::NoUpdate);
}

QString ResultsGrid::TextArray(int index) const {
    if (index < 0 || Cols() == 0) return {};
    // With 5 columns, index 12 is row 2, column 2. The test above also keeps a grid without
    // columns from dividing by zero.
    return TextMatrix(index / Cols(), index % Cols());
}

void ResultsGrid::setTextArray(int index, const QString& text) {
    if (index < 0 || Cols() == 0) return;
    setTextMatrix(index / Cols(), index % Cols(), text);
}

QString ResultsGrid::TextMatrix(int row, int col) const {
    // A negative number would become a huge one in the cast, so it is stopped here; too large a
    // row or column gives an empty cell from the model.
    if (row < 0 || col < 0) return {};
    return fromBytes(model_->cell(static_cast<std::size_t>(row), static_cast<std::size_t>(col)));
}

void ResultsGrid::setTextMatrix(int row, int col, const QString& text) {
    if (row < 0 || col < 0) return;
    model_->setCell(static_cast<std::size_t>(row), static_cast<std::size_t>(col), toBytes(text));
}

std::string ResultsGrid::cellBytes(int row, int col) const {
    if (row < 0 || col < 0) return {};
    return model_->cell(static_cast<std::size_t>(row), static_cast<std::size_t>(col));
}

void ResultsGrid::setCellBytes(int row, int col, std::string bytes) {
    if (row < 0 || col < 0) return;
    model_->setCell(static_cast<std::size_t>(row), static_cast<std::size_t>(col), std::move(bytes));
}

void ResultsGrid::AddItem(const QString& tabSeparated) { addRow(kv::splitCells(toBytes(tabSeparated))); }

void ResultsGrid::addRow(kv::TableRow row) {
    model_->append(std::move(row));
    // Without a start row, the first model row gets selected, which need not be the one just
    // added.
    if (anchorRow_ < 1) setRow(1);
}

void ResultsGrid::RemoveItem(int row) {
    if (row < 1 || row >= Rows()) return;
    model_->remove(row - 1);
    // Qt has by now moved the current index off the removed row, so the start cell is read back
    // from it; once no model row is left, Row is 0.
    anchorAtCurrent();
}

void ResultsGrid::clearRows() {
    model_->replaceAll({});
    anchorRow_ = 0;
}

void ResultsGrid::setModelRows(std::vector<kv::TableRow> rows) {
    model_->replaceAll(std::move(rows));
    anchorRow_ = 0;
    if (Rows() > 1) setRow(1);
}

// With Row 3, whichever model is sorted into third place becomes the current one, and a selected
// block shrinks to that row.
void ResultsGrid::Sort(kv::SortOrder order) {
    int keep = anchorRow_;
    model_->sort(order);
    setRow(keep);
}

int ResultsGrid::ColWidth(int col) const { return horizontalHeader()->sectionSize(col); }

void ResultsGrid::setColWidth(int col, int width) { horizontalHeader()->resizeSection(col, width); }

const std::vector<kv::TableRow>& ResultsGrid::modelRows() const { return model_->rows(); }

const kv::TableRow& ResultsGrid::headerRow() const { return model_->header(); }

QAbstractTableModel* ResultsGrid::tableModel() const { return model_; }

// Takes over the view's current index as the start cell; without one, Row becomes 0 and Col keeps
// its value.
void ResultsGrid::anchorAtCurrent() {
    QModelIndex cur = selectionModel()->currentIndex();
    anchorRow_ = cur.isValid() ? cur.row() + 1 : 0;
    if (cur.isValid()) anchorCol_ = cur.column();
}

// A key with a character code goes out as keyPress and does not reach QTableView, so the view's
// own keyboard search does not run. Other keys move the current index in the base class first;
// with Shift held the start cell then stays, so the selection grows from it.
void ResultsGrid::keyPressEvent(QKeyEvent* event) {
    int code = characterCode(*event);
    if (code != 0) {
        event->accept();
        emit keyPress(code);
        return;
    }
    QTableView::keyPressEvent(event);
    if (!(event->modifiers() & Qt::ShiftModifier)) anchorAtCurrent();
}

void ResultsGrid::mousePressEvent(QMouseEvent* event) {
    QTableView::mousePressEvent(event);
    if (!(event->modifiers() & Qt::ShiftModifier)) anchorAtCurrent();
}

// Enter, Ctrl+letter and the named keys are settled before the typed text is looked at. Ctrl+C
// gives 67 - 65 + 1 = 3. Tab gives 0, so it goes on to the view and can still change the focus.
// For the rest the first UTF-16 unit of the text counts, and combinations with Ctrl or Alt give 0.
int characterCode(const QKeyEvent& event) {
    const int key = event.key();
    const bool ctrl = event.modifiers() & Qt::ControlModifier;
    if (key == Qt::Key_Return || key == Qt::Key_Enter) return ctrl ? 10 : 13;
    if (ctrl && key >= Qt::Key_A && key <= Qt::Key_Z) return key - Qt::Key_A + 1;
    if (key == Qt::Key_Escape) return 27;
    if (key == Qt::Key_Backspace) return 8;
    if (key == Qt::Key_Tab || key == Qt::Key_Backtab) return 0;
    if (key == Qt::Key_Delete) return ctrl || (event.modifiers() & Qt::AltModifier) ? 0 : 127;
    const QString text = event.text();
    if (text.isEmpty() || ctrl || (event.modifiers() & Qt::AltModifier)) return 0;
    const QChar c = text.at(0);
    return c.unicode();
}

}  // namespace kv::gui
