#pragma once
// The results table on screen: a grid whose row 0 is the header row and whose rows 1 to
// Rows() - 1 are models, every cell text. The calls mirror the grid the program was written
// against (Rows, Cols, Row, Col, RowSel, ColSel, TextArray, AddItem, RemoveItem, Sort), so
// window code reads as the commands are described. The cells live in a table model shown by
// a QTableView; the header row is the view's horizontal header.
#include <QAbstractTableModel>
#include <QStringList>
#include <QTableView>
#include <string>
#include <vector>

#include "results/results_table.h"

namespace kv::gui {

class ResultsModel;

class ResultsGrid : public QTableView {
    Q_OBJECT
public:
    explicit ResultsGrid(QWidget* parent = nullptr);
    ~ResultsGrid() override;

    // Row count including the header row; setting it adds empty rows or drops rows at the end
    // (never below 1).
    int Rows() const;
    void setRows(int rows);
    int Cols() const;
    void setCols(int cols);

    // The current cell (Row, Col) is where the selection starts; (RowSel, ColSel) where it
    // ends. Rows count the header as 0, so a model row is >= 1; 0 means no model row.
    int Row() const;
    void setRow(int row);  // also collapses the selection to that row
    int Col() const;
    void setCol(int col);  // also collapses the selection to the current row
    int RowSel() const;
    void setRowSel(int row);  // extends the selection from Row to this row
    int ColSel() const;
    void setColSel(int col);

    // Cell by flat index Cols() * row + column; row 0 is the header.
    QString TextArray(int index) const;
    void setTextArray(int index, const QString& text);
    QString TextMatrix(int row, int col) const;
    void setTextMatrix(int row, int col, const QString& text);

    // A cell's bytes as stored (a name read from an older project may be Latin-1), and back.
    std::string cellBytes(int row, int col) const;
    void setCellBytes(int row, int col, std::string bytes);

    // Appends a row at the bottom: one cell per TAB-separated field, extra fields dropped,
    // missing ones empty.
    void AddItem(const QString& tabSeparated);
    // Appends a row of cells kept byte for byte.
    void addRow(kv::TableRow row);
    // Removes model row `row` (>= 1); the header row cannot be removed.
    void RemoveItem(int row);
    // Removes every model row, keeping the header.
    void clearRows();

    // Sorts all model rows in one of the Sort menu's orders (the core's sortRows); the header
    // stays on top and the selection collapses to the current row, which keeps its position.
    void Sort(kv::SortOrder order);

    int ColWidth(int col) const;
    void setColWidth(int col, int width);

    // All model rows as the core's rows (bytes as stored), for the project file and the clipboard.
    const std::vector<kv::TableRow>& modelRows() const;
    const kv::TableRow& headerRow() const;
    // Replaces every model row at once.
    void setModelRows(std::vector<kv::TableRow> rows);

    QAbstractTableModel* tableModel() const;

signals:
    // A character key typed on the grid, as its character code (Ctrl+Enter gives 10, Ctrl+Z 26,
    // Ctrl+C 3, Enter 13, the Delete key 127). Keys that type no character (arrows, paging) move
    // the selection instead.
    void keyPress(int code);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void anchorAtCurrent();

    ResultsModel* model_;
    int anchorRow_ = 0;  // Row, in grid rows (header = 0)
    int anchorCol_ = 0;  // Col
};

// The character code a key press types, or 0 for a key that types none.
int characterCode(const QKeyEvent& event);

}  // namespace kv::gui
