/*
 * Drives the sightings import window as a user would, from the menu action and the file dialog to
 * the click on the import button. Each test starts a project, sets the answers its dialogs will
 * need, opens a table written into the project folder, and then reads the window's texts straight
 * after changing a field. An import is checked through the files it leaves in the project and, in
 * the first test, through the data summary window and the session it updates.
 */
#include "sightings/ImportSightingsWindow.h"

#include <gtest/gtest.h>

#include <QTest>

#include "DataWindowsFixture.h"

namespace kvtest {
namespace {

using kv::gui::ImportSightingsWindow;
using kv::gui::Question;

const std::string kSightings =
    "Animal;Sighting date;Calf;Sex;Place\r\n"
    "F1;2019-01-03;yes;F;bay\r\n"
    "F1;2019-02-20;no;F;bay\r\n"
    "f1;2019-02-21;no;F;bay\r\n"
    "M7;2019-02-14;no;M;bay\r\n"
    "F2;2019-02-14;no;F;bay\r\n"
    "F2;2020-01-05;yes;F;bay\r\n"
    "F3;2020-06-05;no;F;bay\r\n"
    "F3;2020-01-0x;no;F;bay\r\n";

// Adds the steps these tests share to the fixture for data windows, which supplies the main form
// and the scripted dialogs.
class ImportSightingsTest : public DataWindowsTest {
protected:
    // Opens the sightings through File > Import sightings... and gives the shown window.
    ImportSightingsWindow* openImport(const std::string& bytes, const QString& name = QStringLiteral("sightings.csv")) {
        const QString file = inProject(name);
        writeBytes(file, bytes);
        // The answer has to be in place before the action is triggered, because the file dialog is
        // asked for while the action runs.
        dialogs_->answerOpenFile(file);
        form_->importSightingsAction->trigger();
        return shownWindow<ImportSightingsWindow>("Form_import_sightings");
    }

    // Picks the plain messages out of all recorded questions, in the order they were shown, so
    // that a yes-or-no question is not counted as a warning.
    std::vector<QString> warnings() const {
        std::vector<QString> out;
        for (const Question& q : dialogs_->questions())
            if (q.kind == Question::Kind::Message) out.push_back(q.text);
        return out;
    }
};

TEST_F(ImportSightingsTest, ImportsWithTheGuessedColumnsAndShowsTheReportAndTheDataSummary) {
    startInProject();
    ImportSightingsWindow* w = openImport(kSightings);
    ASSERT_NE(w, nullptr);

    // The preview and the columns guessed from the header.
    EXPECT_EQ(w->previewTable->columnCount(), 5);
    EXPECT_EQ(w->previewTable->rowCount(), 8);
    EXPECT_EQ(w->previewTable->horizontalHeaderItem(1)->text(), QStringLiteral("Sighting date"));
    EXPECT_EQ(w->previewTable->item(0, 0)->text(), QStringLiteral("F1"));
    // currentData is the column's index in the file, counted from 0, and not the position in the
    // combo. -1 means no column is chosen, as for the year here, where a date column was found.
    EXPECT_EQ(w->idCombo->currentData().toInt(), 0);
    EXPECT_EQ(w->dateCombo->currentData().toInt(), 1);
    EXPECT_EQ(w->calfCombo->currentData().toInt(), 2);
    EXPECT_EQ(w->sexCombo->currentData().toInt(), 3);
    EXPECT_EQ(w->yearCombo->currentData().toInt(), -1);
    EXPECT_EQ(w->outputEdit->text(), QStringLiteral("sightings-histories.txt"));
    // Every date falls in the default windows; only the male and the bad date are left out.
    EXPECT_TRUE(w->countText().startsWith(QStringLiteral("Would use 6 of 8 rows: 4 histories over 2 years (2019..2020). Left out: 2")))
        << w->countText().toStdString();
    // The IDs are still kept apart: F1 and f1 are two of the four histories above.
    EXPECT_TRUE(w->countText().contains(QStringLiteral("1 group of IDs differ only in case or blanks")));

    // The count follows the occasion windows as they are typed.
    w->windowsEdit->setText(QStringLiteral("01-01..02-14,02-15..03-31"));
    // The windows now end on 03-31, so F3's sighting of 2020-06-05 falls outside both. In the next
    // windows 02-14 belongs to both occasions, and the import is blocked until they are apart
    // again.
    EXPECT_TRUE(w->countText().contains(QStringLiteral("outside both occasion windows 1"))) << w->countText().toStdString();
    w->windowsEdit->setText(QStringLiteral("01-01..02-14,02-14..03-31"));
    EXPECT_TRUE(w->countText().contains(QStringLiteral("overlap")));
    EXPECT_FALSE(w->importButton->isEnabled());
    w->windowsEdit->setText(QStringLiteral("01-01..02-14,02-15..03-31"));
    ASSERT_TRUE(w->importButton->isEnabled());

    QTest::mouseClick(w->importButton, Qt::LeftButton);
    // Each history has two occasions for each of two years. F1 has a calf on 2019-01-03 and none
    // on 2019-02-20, giving CN and then 00 for 2020. F2 is seen without a calf on 2019-02-14, the
    // last day of the first window, and with one on 2020-01-05, giving N0C0.
    EXPECT_EQ(readBytes(inProject(QStringLiteral("sightings-histories.txt"))), "CN00 \r\nN0C0 \r\n0N00 \r\n");
    // line is the history's line in the text file, from 1. The order is that of the IDs with
    // capitals first, not that of the table, where f1 comes before F2.
    EXPECT_EQ(readBytes(inProject(QStringLiteral("sightings-histories.ids.csv"))), "line,id\r\n1,F1\r\n2,F2\r\n3,f1\r\n");
    // "<missing>" is what readBytes gives for a file that does not exist.
    EXPECT_NE(readBytes(inProject(QStringLiteral("sightings-histories.report.txt"))), "<missing>");
    EXPECT_TRUE(w->reportBox->toPlainText().contains(QStringLiteral("Rows read: 8 below the header")));

    DataSummaryWindow* summary = shownWindow<DataSummaryWindow>("Form_smrz");
    ASSERT_NE(summary, nullptr);
    EXPECT_EQ(summary->yearCountBox->text(), QStringLiteral("2"));
    EXPECT_FALSE(summary->weightsCheck->isChecked());
    EXPECT_TRUE(summary->previewBox->toPlainText().contains(QStringLiteral("CN00 ")));
    EXPECT_EQ(form_->session().dataFile, kv::gui::toBytes(inProject(QStringLiteral("sightings-histories.txt"))));
    EXPECT_EQ(form_->session().yearCount, 2);
}
// Two summer trips in the default windows leave occasion 1 empty: the window warns, and the
// warning goes once the windows fit the trips. The count says how to keep an unknown calf code's
// rows, and the merge box joins IDs that differ only in case.
TEST_F(ImportSightingsTest, WarnsOfAnEmptyOccasionAndMergesIdVariantsWhenTicked) {
    startInProject();
    ImportSightingsWindow* w = openImport(
        "id,date,calf\r\n"
        "F1,2019-07-03,yes\r\n"
        "f1,2019-08-20,no\r\n"
        "F2,2019-07-04,no\r\n"
        "F1,2020-07-02,no\r\n"
        "F2,2020-08-21,yes\r\n"
        "F3,2020-08-22,?\r\n");
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->countText().contains(
        QStringLiteral("To keep the rows of unknown calf codes (\"?\") as seen without a calf, add them to the no: values.")))
        << w->countText().toStdString();
    EXPECT_TRUE(w->warningText().startsWith(QStringLiteral(
        "Warning: Occasion 1 (01-01..06-30, a default window) catches almost nothing (fewer than 5%) of the "
        "females seen in every year")))
        << w->warningText().toStdString();
    // Three dates lie in August, but F3's row has an unknown calf code and is left out, so the
    // month counts 2.
    EXPECT_TRUE(w->warningText().contains(QStringLiteral("by month: Jul 3, Aug 2"))) << w->warningText().toStdString();
    EXPECT_TRUE(w->importButton->isEnabled());  // a warning does not stop the import

    w->windowsEdit->setText(QStringLiteral("06-15..07-31,08-01..09-15"));
    EXPECT_EQ(w->warningText(), QString());
    EXPECT_TRUE(w->countText().contains(QStringLiteral("1 group of IDs differ only in case or blanks (kept apart)")))
        << w->countText().toStdString();

    // The click is aimed near the left edge, at the box itself. By default it would go to the
    // middle of the widget, which in a wide one can lie beyond the label, where a check box does
    // not react.
    QTest::mouseClick(w->mergeIdsCheck, Qt::LeftButton, {}, QPoint(6, w->mergeIdsCheck->height() / 2));
    ASSERT_TRUE(w->mergeIdsCheck->isChecked());
    EXPECT_TRUE(w->countText().contains(QStringLiteral("2 histories over 2 years"))) << w->countText().toStdString();
    EXPECT_TRUE(w->countText().contains(QStringLiteral("1 group of IDs that differ only in case or blanks merged")))
        << w->countText().toStdString();
    QTest::mouseClick(w->importButton, Qt::LeftButton);
    // F1 takes over f1's sighting of 2019-08-20, which fills the second occasion: C, N, then N for
    // July 2020 and 0. F3 has no history because its one row was left out.
    EXPECT_EQ(readBytes(inProject(QStringLiteral("sightings-histories.txt"))), "CNN0 \r\nN00C \r\n");
    EXPECT_TRUE(w->reportBox->toPlainText().contains(QStringLiteral("\"F1\" <- \"f1\""))) << w->reportBox->toPlainText().toStdString();
}

TEST_F(ImportSightingsTest, SaysWhatIsMissingStopsInStrictModeAndAsksBeforeReplacing) {
    startInProject();
    ImportSightingsWindow* w = openImport(kSightings);
    ASSERT_NE(w, nullptr);

    // Each change breaks one requirement, and the window must name it and block the import.
    // Position 0 of a column combo is the entry for no column, and "YES" clashes with "yes"
    // because calf values are compared without regard to case.
    struct Case {
        std::function<void()> change;
        const char* count;
    } cases[] = {
        {[&] { w->idCombo->setCurrentIndex(0); }, "Choose the column of the animal's ID."},
        {[&] { w->dateCombo->setCurrentIndex(0); }, "Choose the date column, or the year and occasion columns."},
        {[&] { w->calfCombo->setCurrentIndex(0); }, "Choose the calf column."},
        {[&] { w->calfNoEdit->setText(QStringLiteral("no,YES")); }, "\"yes\" is both a calf and a no-calf value."},
        {[&] { w->yearsEdit->setText(QStringLiteral("2020..2019")); }, "end before they start"},
    };
    for (const Case& c : cases) {
        c.change();
        EXPECT_TRUE(w->countText().contains(QLatin1String(c.count))) << w->countText().toStdString();
        EXPECT_FALSE(w->importButton->isEnabled()) << c.count;
        // Back to the file as it was read.
        ASSERT_TRUE(w->loadFile(inProject(QStringLiteral("sightings.csv"))));
        // The fields the cases type into are put back by hand, so that each case starts from a
        // window that could import.
        w->calfNoEdit->setText(QStringLiteral("no"));
        w->yearsEdit->clear();
        ASSERT_TRUE(w->importButton->isEnabled()) << w->countText().toStdString();
    }

    // Strict mode: the bad date on line 9 stops the import, and nothing is written.
    w->strictCheck->setChecked(true);
    QTest::mouseClick(w->importButton, Qt::LeftButton);
    ASSERT_EQ(warnings().size(), 1u);
    EXPECT_TRUE(warnings()[0].contains(QStringLiteral("sightings.csv:9: unparseable date, year or occasion \"2020-01-0x\"")))
        << warnings()[0].toStdString();
    EXPECT_EQ(readBytes(inProject(QStringLiteral("sightings-histories.txt"))), "<missing>");

    // A file of that name is replaced only when the user says so.
    w->strictCheck->setChecked(false);
    writeBytes(inProject(QStringLiteral("sightings-histories.txt")), "old");
    // Set before the click, since the question comes up while the click is handled. After No the
    // old bytes stay and no summary opens; the same click with Yes then replaces the file.
    dialogs_->answer(Answer::No);
    QTest::mouseClick(w->importButton, Qt::LeftButton);
    EXPECT_EQ(readBytes(inProject(QStringLiteral("sightings-histories.txt"))), "old");
    EXPECT_EQ(shownWindow<DataSummaryWindow>("Form_smrz"), nullptr);
    dialogs_->answer(Answer::Yes);
    QTest::mouseClick(w->importButton, Qt::LeftButton);
    EXPECT_NE(readBytes(inProject(QStringLiteral("sightings-histories.txt"))), "old");
    EXPECT_NE(shownWindow<DataSummaryWindow>("Form_smrz"), nullptr);
}

TEST_F(ImportSightingsTest, ALatin1TableShowsItsNamesAndCancellingTheFileDialogOpensNothing) {
    startInProject();
    // An empty file name is what a cancelled file dialog gives.
    dialogs_->answerOpenFile(QString());
    form_->importSightingsAction->trigger();
    EXPECT_EQ(shownWindow<ImportSightingsWindow>("Form_import_sightings"), nullptr);

    // The byte F6 followed by "r" is not valid UTF-8, so the table has to be read as Latin-1. The
    // tabs show that the separator is found from the file as well.
    ImportSightingsWindow* w = openImport("id\tdate\tcalf\nJ\xF6rg\t2019-01-03\tyes\n", QStringLiteral("latin.tsv"));
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->previewTable->item(0, 0)->text(), QString::fromUtf8("J\xC3\xB6rg"));
    EXPECT_TRUE(w->countText().startsWith(QStringLiteral("Would use 1 of 1 row"))) << w->countText().toStdString();
    QTest::mouseClick(w->importButton, Qt::LeftButton);
    // The ID file is written in UTF-8 whatever the table's encoding was, so the single byte F6
    // comes out as C3 B6.
    EXPECT_EQ(readBytes(inProject(QStringLiteral("latin-histories.ids.csv"))), "line,id\r\n1,J\xC3\xB6rg\r\n");
}

}  // namespace
}  // namespace kvtest
