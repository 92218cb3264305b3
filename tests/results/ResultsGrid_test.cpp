// The results grid: its table model, the grid calls the commands use, the five sorts of the
// Sort menu and the clipboard copy.
#include <QStatusBar>
#include <QAbstractItemModelTester>
#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QSignalSpy>

#include "MainWindowFixture.h"
#include "results/ResultsGrid.h"

namespace kvtest {
namespace {

using kv::gui::ResultsGrid;

// Checks the grid at two levels: the TEST cases need no main window, while the TEST_F cases open a
// project and trigger the window's actions. Row 0 holds the titles that eightColumns writes, so
// model rows start at 1 in grid calls, whereas the Qt table model counts from the first model row.
// sortFixture feeds both the sort test and the copy test, and its cells keep their padding so that
// sorting by value and copying unchanged can both be seen.
ResultsGrid& eightColumns(ResultsGrid& g) {
    g.setCols(8);
    const char* titles[] = {"Model", "Log-Likelihood", "AIC", "df", "Gtotal", "pooled-df", "Chi-sq", "#"};
    // With eight columns a flat index is 8 * row + column, so 0 to 7 are the header cells.
    for (int c = 0; c < 8; ++c) g.setTextArray(c, QString::fromLatin1(titles[c]));
    return g;
}

TEST(ResultsGridTest, AddItemFillsOneCellPerFieldAndTextArrayReachesEveryCell) {
    ResultsGrid g;
    // Attached before the columns and rows are set, so it watches the changes that follow; in
    // Fatal mode a broken model rule aborts the run.
    QAbstractItemModelTester tester(g.tableModel(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    eightColumns(g);
    EXPECT_EQ(g.Rows(), 1);
    g.AddItem(QStringLiteral("m1\t-1.0000\t2.0000\t  3\t4.0000\t  5\t6.0000\t1"));
    g.AddItem(QStringLiteral("short\t-7.5000"));                // missing fields are empty
    g.AddItem(QStringLiteral("a\tb\tc\td\te\tf\tg\t7\textra"));  // extra fields are dropped
    ASSERT_EQ(g.Rows(), 4);
    EXPECT_EQ(g.TextArray(8 * 1 + 0), "m1");
    EXPECT_EQ(g.TextArray(8 * 2 - 1), "1");  // the number of row 1
    EXPECT_EQ(g.TextArray(8 * 1 + 3), "  3");
    EXPECT_EQ(g.TextMatrix(2, 1), "-7.5000");
    EXPECT_EQ(g.TextMatrix(2, 7), "");
    EXPECT_EQ(g.TextMatrix(3, 7), "7");
    EXPECT_EQ(g.TextArray(7), "#");
    EXPECT_EQ(g.tableModel()->headerData(1, Qt::Horizontal).toString(), "Log-Likelihood");

    // Index 24 is row 3, column 0. The table model leaves out the header, so the same cell is its
    // row 2.
    g.setTextArray(8 * 3, QStringLiteral("renamed"));
    EXPECT_EQ(g.tableModel()->index(2, 0).data().toString(), "renamed");

    g.setRow(2);
    EXPECT_EQ(g.Row(), 2);
    EXPECT_EQ(g.RowSel(), 2);
    // Row 3 moves up into the gap, which is why "renamed" is found at row 2 next.
    g.RemoveItem(2);
    EXPECT_EQ(g.Rows(), 3);
    EXPECT_EQ(g.TextMatrix(2, 0), "renamed");
    g.RemoveItem(0);  // the header stays
    EXPECT_EQ(g.Rows(), 3);
    g.clearRows();
    EXPECT_EQ(g.Rows(), 1);
    EXPECT_EQ(g.TextArray(0), "Model");
}

TEST(ResultsGridTest, SelectionEndIsRowSelAndTheStartIsRow) {
    ResultsGrid g;
    eightColumns(g);
    for (int i = 1; i <= 4; ++i) g.AddItem(QStringLiteral("m%1").arg(i));
    g.show();
    g.setRow(1);
    // Must follow setRow, which puts both ends of the selection on one row.
    g.setRowSel(3);
    EXPECT_EQ(g.Row(), 1);
    EXPECT_EQ(g.RowSel(), 3);
    // Arrow keys move the selection and type no character.
    QSignalSpy typed(&g, &ResultsGrid::keyPress);
    // A plain arrow key goes on from the selection's end, 3, and brings both ends to 4.
    QTest::keyClick(&g, Qt::Key_Down);
    EXPECT_EQ(g.RowSel(), 4);
    EXPECT_EQ(g.Row(), 4);
    // With Shift the start stays at 4 and the end moves to 3, so RowSel can be smaller than Row.
    QTest::keyClick(&g, Qt::Key_Up, Qt::ShiftModifier);
    EXPECT_EQ(g.RowSel(), 3);
    EXPECT_EQ(g.Row(), 4);
    EXPECT_EQ(typed.count(), 0);
}

TEST(ResultsGridTest, KeysTypeTheirCharacterCodes) {
    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        QString text;
        int code;
    };
    // Ctrl with a letter gives its place in the alphabet (J 10, Z 26), and Ctrl+Enter gives 10 as
    // well. Other typing keys give the code of their text, Escape gives 27 although its text is
    // empty, and 0 means no character, which holds for Tab in spite of its text.
    const Case cases[] = {
        {Qt::Key_Return, Qt::ControlModifier, QString(), 10},
        {Qt::Key_Enter, Qt::ControlModifier | Qt::KeypadModifier, QString(), 10},
        {Qt::Key_J, Qt::ControlModifier, QString(), 10},
        {Qt::Key_Z, Qt::ControlModifier, QString(), 26},
        {Qt::Key_D, Qt::NoModifier, QStringLiteral("d"), 100},
        {Qt::Key_D, Qt::ShiftModifier, QStringLiteral("D"), 68},
        {Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"), 13},
        {Qt::Key_Escape, Qt::NoModifier, QString(), 27},
        {Qt::Key_5, Qt::NoModifier, QStringLiteral("5"), 53},
        {Qt::Key_Down, Qt::NoModifier, QString(), 0},
        {Qt::Key_PageUp, Qt::NoModifier, QString(), 0},
        {Qt::Key_Tab, Qt::NoModifier, QStringLiteral("\t"), 0},
    };
    for (const Case& c : cases) {
        QKeyEvent e(QEvent::KeyPress, c.key, c.mods, c.text);
        EXPECT_EQ(kv::gui::characterCode(e), c.code) << "key " << c.key << " text " << c.text.toStdString();
    }
}

// Rows whose orders differ by every sort; the cells keep the blanks the listings give.
std::vector<std::vector<std::string>> sortFixture() {
    // As text, "100.2500" would come before "99.5000" and "9.7500" last; by value the AIC order is
    // 9.75, 99.5, 100.25. The numbers 10, 2, 3 stand in text order already, so a text sort by
    // number would change nothing.
    return {{"b", "  -120.5000", "99.5000", "  12", "1.0000", "   9", "  11.0000", "10"},
            {"a", "   -9.0000", "100.2500", "  14", "1.0000", "  10", "   2.0000", "2"},
            {"b", "  -130.0000", "9.7500", "  13", "1.0000", "   9", "  -1.0000", "3"}};
}

TEST_F(MainWindowTest, SortMenuOrdersAllModelRows) {
    struct Case {
        const char* item;
        std::vector<std::string> numbers;  // the "#" column afterwards
    };
    const Case cases[] = {
        {"menu_sort_by_name", {"2", "3", "10"}},    // equal names: the lower log-likelihood first
        {"menu_sort_by_loglik", {"3", "10", "2"}},  // leading blanks do not matter
        {"menu_sort_by_aic", {"3", "10", "2"}},     // by value, not by text
        {"menu_sort_by_chisq", {"3", "2", "10"}},
        {"menu_sort_by_number", {"2", "3", "10"}},
    };
    const QString dir = projectFolder(QStringLiteral("p"), sortFixture());
    MainWindow& f = start();
    QAbstractItemModelTester tester(f.resultsGrid->tableModel(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    openThroughPanel(dir);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        // Without the reload a sort that did nothing could pass: by log-likelihood and by AIC
        // expect the same order, 3, 10, 2.
        f.recentProjectAction->setText(dir);
        f.recentProjectAction->trigger();  // back to file order
        // Several rows selected: still every model row is sorted.
        f.resultsGrid->setRow(1);
        f.resultsGrid->setRowSel(2);
        f.findChild<QAction*>(QLatin1String(c.item))->trigger();
        EXPECT_EQ(column(7), c.numbers);
        EXPECT_EQ(f.resultsGrid->TextArray(0), "Model");
        EXPECT_EQ(f.resultsGrid->Rows(), 4);
        // Only "by AIC" first moves the current row to where the selection ended.
        EXPECT_EQ(f.resultsGrid->Row(), std::string(c.item) == "menu_sort_by_aic" ? 2 : 1);
        // The two-row selection made above has shrunk to a single row after the sort.
        EXPECT_EQ(f.resultsGrid->RowSel(), f.resultsGrid->Row());
    }
    // A sorted table is saved sorted.
    f.saveProjectAction->trigger();
    EXPECT_EQ(readBytes(QDir(dir).filePath("varnholt.prj")), projectText(gridRows()));
    // The line above compares the file with whatever the grid holds; this one pins the order
    // itself, left by the last case, the sort by number.
    EXPECT_EQ(column(7), std::vector<std::string>({"2", "3", "10"}));
}

TEST_F(MainWindowTest, CopyPutsTheTableWithoutNumbersOnTheClipboard) {
    MainWindow& f = start();
    // With no project open the copy is just the title line, still ended by CR LF and without the
    // "#" column.
    f.copyTableAction->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "Model\tLog-Likelihood\tAIC\tdf\tGtotal\tpooled-df\tChi-sq\r\n");

    const QString dir = projectFolder(QStringLiteral("p"), {sortFixture()[0], sortFixture()[1]});
    openThroughPanel(dir);
    f.copyTableAction->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(),
              "Model\tLog-Likelihood\tAIC\tdf\tGtotal\tpooled-df\tChi-sq\r\n"
              "b\t  -120.5000\t99.5000\t  12\t1.0000\t   9\t  11.0000\r\n"
              "a\t   -9.0000\t100.2500\t  14\t1.0000\t  10\t   2.0000\r\n");
    // Said in the status bar, without a box to close.
    EXPECT_TRUE(dialogs_->questions().empty());
    EXPECT_EQ(f.statusBar()->currentMessage(), "Table copied to clipboard.  It can now be pasted into Excel or Word.");
}

// The first name is not valid UTF-8, since the byte C9 needs a continuation byte and "t" follows,
// so it is read as Latin-1. The second is valid UTF-8. One decoding for the whole table would
// spoil one of them: read as Latin-1, the two bytes C3 A4 would become two characters instead of
// one.
TEST_F(MainWindowTest, CopyDecodesEachCellOnItsOwn) {
    // A Latin-1 name from an older project beside a UTF-8 one.
    const QString dir = projectFolder(QStringLiteral("p"), {{"\xC9t\xE9", "-1.0000", "2.0000", "  1", "1.0000", "  1", "1.0000", "1"},
                                                            {"K\xC3\xA4lber", "-3.0000", "4.0000", "  1", "1.0000", "  1", "1.0000", "2"}});
    MainWindow& f = start();
    openThroughPanel(dir);
    f.copyTableAction->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(),
              QString::fromUtf8("Model\tLog-Likelihood\tAIC\tdf\tGtotal\tpooled-df\tChi-sq\r\n"
                                "\xC3\x89t\xC3\xA9\t-1.0000\t2.0000\t  1\t1.0000\t  1\t1.0000\r\n"
                                "K\xC3\xA4lber\t-3.0000\t4.0000\t  1\t1.0000\t  1\t1.0000\r\n"));
}

}  // namespace
}  // namespace kvtest
