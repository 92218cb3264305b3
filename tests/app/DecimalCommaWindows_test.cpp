// The windows on a desktop set to a decimal-comma locale: the numbers they read from boxes and
// files and write into files keep "." as the decimal point, and a box that does not hold one
// whole number is named to the user instead of being read as its leading part.
#include <QLocale>

#include "DataWindowsFixture.h"
#include "decimal_comma_locale.h"

namespace kvtest {
namespace {

// A German desktop: the C library's locale (which strtod and printf follow) and Qt's default
// locale both use the decimal comma. The QApplication of the tests already exists, so Qt's
// default is set as the desktop would have set it.
class GermanDesktop {
public:
    // The members are built before this body runs, so qtDefault_ holds the earlier default by the
    // time it is replaced. The destructor puts that default back, which keeps later tests free of
    // the German setting.
    GermanDesktop() : qtDefault_(QLocale()) { QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany)); }
    ~GermanDesktop() { QLocale::setDefault(qtDefault_); }
    GermanDesktop(const GermanDesktop&) = delete;
    GermanDesktop& operator=(const GermanDesktop&) = delete;

    // False when the C library's locale could not be switched, for which why() gives the reason.
    // The tests then skip, since passing under a decimal point would prove nothing.
    bool active() const { return comma_.active(); }
    const std::string& why() const { return comma_.why(); }

private:
    kv::test::ScopedDecimalCommaLocale comma_;
    QLocale qtDefault_;
};

class DecimalCommaTest : public DataWindowsTest {
protected:
    // Goes through the main window's action as a user would, so the tests call startInProject
    // first.
    SimulationWindow* openSimulation() {
        form_->simulationInputAction->trigger();
        return shownWindow<SimulationWindow>("Form_sim");
    }
};

// Records whose years after the first hold a sighting: animals that lived past year 1.
int recordsSeenAfterYearOne(const std::string& data) {
    // Assumes three characters per year: substr(3) drops year 1, and one "C" or "N" in the
    // remainder counts the record once, however many later sightings it has.
    int seen = 0;
    for (const std::string& line : kv::splitLines(data)) {
        if (line.size() > 3 && line.substr(3).find_first_of("CN") != std::string::npos) ++seen;
    }
    return seen;
}

// Guards against reading ".8" by the desktop's locale: a comma-locale strtod stops at the point
// and gives 0, so no animal would survive year 1 and the count of later sightings would collapse.
TEST_F(DecimalCommaTest, SimulationDefaultsKeepAnimalsAlivePastTheFirstYear) {
    GermanDesktop desktop;
    if (!desktop.active()) GTEST_SKIP() << desktop.why();
    MainWindow& f = startInProject();
    SimulationWindow* w = openSimulation();
    ASSERT_NE(w, nullptr);
    QTest::mouseClick(w->simulateButton, Qt::LeftButton);

    EXPECT_TRUE(dialogs_->questions().empty());
    const std::string data = readBytes(inProject(QStringLiteral("simdata.txt")));
    // 2000 records of 17 bytes each: five years of three characters make 15, which leaves two for
    // the line end.
    EXPECT_EQ(data.size(), 2000u * 17);
    // Survival .8 and capture .6/.7 over five years: most of the 2000 animals are seen again.
    EXPECT_GT(recordsSeenAfterYearOne(data), 1000) << data.substr(0, 200);
    EXPECT_EQ(f.session().yearCount, 5);
}

TEST_F(DecimalCommaTest, ASimulationBoxThatIsNotOneNumberIsNamedAndNothingIsSimulated) {
    struct Case {
        int box;  // 1 for Text1
        const char* text;
        const char* message;
    };
    // One case for each way of failing: a decimal comma, trailing letters, an empty box and a
    // number beyond the range of a double. Each message must name the box as well as the fault.
    const Case cases[] = {
        {8, "0,6", "Nothing was simulated: P-C: \"0,6\" is not a number (the decimal point is \".\")"},
        {1, "5x", "Nothing was simulated: # YEARS: \"5x\" is not a number"},
        {5, "", "Nothing was simulated: SURVIVAL: the text is empty, not a number"},
        {2, "1e999", "Nothing was simulated: N-C: \"1e999\" is too large"},
    };
    GermanDesktop desktop;
    if (!desktop.active()) GTEST_SKIP() << desktop.why();
    MainWindow& f = startInProject();
    SimulationWindow* w = openSimulation();
    ASSERT_NE(w, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The cases count boxes from 1 and the array from 0, so box 8 is boxes[7].
        QLineEdit* box = w->boxes[static_cast<std::size_t>(c.box - 1)];
        // Put back at the end of the round, so that each case has a single bad box and the final
        // run starts from the defaults.
        const QString before = box->text();
        box->setText(QString::fromUtf8(c.text));
        // Without this, messages() would still hold the messages of the earlier cases.
        dialogs_->clearRecord();
        QTest::mouseClick(w->simulateButton, Qt::LeftButton);
        EXPECT_EQ(dialogs_->messages(), QStringList({QString::fromUtf8(c.message)}));
        // readBytes gives "<missing>" for a file that does not exist, so this shows that not even
        // an empty file was created.
        EXPECT_EQ(readBytes(inProject(QStringLiteral("simdata.txt"))), "<missing>");
        EXPECT_FALSE(f.session().simulatedData);
        EXPECT_EQ(box->text(), QString::fromUtf8(c.text)) << "left for the user to correct";
        // The whole text is selected, so the user's next keystroke replaces it.
        EXPECT_EQ(box->selectedText(), box->text());
        box->setText(before);
    }
    // Corrected, it simulates.
    dialogs_->clearRecord();
    QTest::mouseClick(w->simulateButton, Qt::LeftButton);
    EXPECT_TRUE(dialogs_->questions().empty());
    EXPECT_TRUE(f.session().simulatedData);
}

// Both records are seen in year 1 and next in year 3, so 1.5 + 2.25 = 3.75 appears as the cohort's
// total and again as its only nonzero recapture count. Weights cut at the point would give 1 + 2 =
// 3.00.
TEST_F(DecimalCommaTest, WeightedConversionReadsTheWeightsWithTheirFractions) {
    GermanDesktop desktop;
    if (!desktop.active()) GTEST_SKIP() << desktop.why();
    startInProject();
    writeBytes(inProject(QStringLiteral("field.txt")), crlf({"CN000CN0 1.5", "0C00CN00 2.25"}));
    dialogs_->answerOpenFile(inProject(QStringLiteral("field.txt")));
    form_->openCaptureHistoryAction->trigger();
    auto* w = shownWindow<DataSummaryWindow>("Form_smrz");
    ASSERT_NE(w, nullptr);
    // The test never ticks this box or types a year count: both come from opening the file, whose
    // eight history characters make four years of two.
    EXPECT_TRUE(w->weightsCheck->isChecked());
    EXPECT_EQ(w->yearCountBox->text(), "4");
    QTest::mouseClick(w->summarizeButton, Qt::LeftButton);

    EXPECT_TRUE(dialogs_->messages().isEmpty()) << dialogs_->messages().join(QLatin1Char('\n')).toStdString();
    const std::string written = readBytes(inProject(QStringLiteral("modelinp.001")));
    EXPECT_NE(written.find("nyrs=4 npar=9;\r\nCOHORT=3.75:0.00 0.00 3.75 0.00 0.00 0.00 ;\r\n"), std::string::npos)
        << written;
    // The expected input has no comma at all, so one search covers every number written, not just
    // the cohort line checked above.
    EXPECT_EQ(written.find(','), std::string::npos) << written;
}

// Reading only the leading part of "4,0" would give a plausible 4 years and convert without a
// word; the strict reading has to refuse it.
TEST_F(DecimalCommaTest, AYearCountWithADecimalCommaIsNamedAndNothingIsWritten) {
    GermanDesktop desktop;
    if (!desktop.active()) GTEST_SKIP() << desktop.why();
    startInProject();
    writeBytes(inProject(QStringLiteral("field.txt")), crlf({"CN000CN0 1.5"}));
    dialogs_->answerOpenFile(inProject(QStringLiteral("field.txt")));
    form_->openCaptureHistoryAction->trigger();
    auto* w = shownWindow<DataSummaryWindow>("Form_smrz");
    ASSERT_NE(w, nullptr);
    w->yearCountBox->setText(QStringLiteral("4,0"));
    dialogs_->clearRecord();
    QTest::mouseClick(w->summarizeButton, Qt::LeftButton);
    // The text after "Can't convert: " is the error conversionYearsFromText builds, with the box's
    // content quoted.
    EXPECT_EQ(dialogs_->messages(),
              QStringList({"Can't convert: the number of years: \"4,0\" is not a number (the decimal point is \".\")."}));
    EXPECT_EQ(readBytes(inProject(QStringLiteral("modelinp.001"))), "<missing>");
    // The same window is still shown, with the faulty text selected for correction.
    EXPECT_EQ(shownWindow<DataSummaryWindow>("Form_smrz"), w);
    EXPECT_EQ(w->yearCountBox->selectedText(), "4,0");
}

TEST_F(DecimalCommaTest, OpeningAndSavingAProjectKeepsItsNumbersByteForByte) {
    GermanDesktop desktop;
    if (!desktop.active()) GTEST_SKIP() << desktop.why();
    // The first row is padded and the second is not. Both must come back unchanged, which fails if
    // a cell is parsed and formatted anew on the way through the grid.
    const std::vector<std::vector<std::string>> rows = {
        {"phi(t)", "      -120.5000", "         260.1250", "  12", "      14.2000", "       9", "        11.0000", "1"},
        {"phi(.)", "-1500.0625", "3000.7500", "14", "0.0001", "10", "19.5000", "2"}};
    MainWindow& f = startInProject(QStringLiteral("project"), rows);
    EXPECT_EQ(gridRows(), rows);
    EXPECT_EQ(f.session().modelCounter(), 2);
    f.saveProjectAction->trigger();
    EXPECT_TRUE(dialogs_->questions().empty());
    EXPECT_EQ(readBytes(inProject(QStringLiteral("varnholt.prj"))), projectText(rows));
}

// Unlike a project's cells, a listing's numbers are parsed and laid out afresh, so both reading
// and writing are exercised here.
TEST_F(DecimalCommaTest, AListingIsReadIntoTheRowWithItsFractions) {
    GermanDesktop desktop;
    if (!desktop.active()) GTEST_SKIP() << desktop.why();
    const QString dir = folder(QStringLiteral("listings"));
    writeBytes(QDir(dir).filePath("modelout.001"),
               crlf(listingLines("first", "-98.5", "201.25", "12", "12.123456", "10", "7.5")));
    MainWindow& f = start();
    f.openCreateProjectAction->trigger();
    selectInDir1(dir);
    QTest::mouseClick(f.rebuildButton, Qt::LeftButton);
    // Fractions are brought to four places, and extra digits are cut, not rounded: 12.123456
    // becomes 12.1234, where rounding would give 12.1235.
    const std::vector<std::vector<std::string>> expected = {
        {"first", "       -98.5000", "        201.2500", "  12", " 12.1234", "      10", "       7.5000", "1"}};
    EXPECT_EQ(gridRows(), expected);
    f.saveProjectAction->trigger();
    // The saved project must hold the same padded cells as the grid, so saving adds no formatting
    // of its own.
    EXPECT_EQ(readBytes(QDir(dir).filePath("varnholt.prj")), projectText(expected));
}

}  // namespace
}  // namespace kvtest
