// The Decode window, driven headless through its real widgets: opened from Model > Decode
// females... on the selected model, the searchable list of IDs, one female's sightings beside her
// probabilities and most likely states, the plot of the expected breeders per year, and the CSV
// export through the dialogs seam.
#include <QFile>

#include "MainWindowFixture.h"
#include "decoding/DecodeWindow.h"
#include "results/SelectionPlots.h"
#include "summary/capture_history.h"

namespace kvtest {
namespace {

#ifdef KV_VARNHOLT_DIR
class DecodeWindowTest : public MainWindowTest {
protected:
    // The example project (models 1 and 2 over simdata.txt) in a folder of its own, the Engine
    // program beside the "installed" desktop program.
    QString copyExamples() {
        const QString dir = folder(QStringLiteral("p"));
        const QDir examples(QStringLiteral(KV_TEST_DATA_DIR "/../../examples"));
        for (const QString& name : examples.entryList(QDir::Files)) QFile::copy(examples.filePath(name), QDir(dir).filePath(name));
        kv::gui::setRegisteredProgramPath(QDir(QStringLiteral(KV_VARNHOLT_DIR)).filePath(QStringLiteral("kelvandrost")));
        return dir;
    }
};

TEST_F(DecodeWindowTest, DecodesTheSelectedModelAndShowsOneFemaleAndTheBreedersPerYear) {
    const QString dir = copyExamples();
    MainWindow& f = start();
    openThroughPanel(dir);
    int row = 0;
    for (int r = 1; r < f.resultsGrid->Rows(); ++r)
        if (f.resultsGrid->TextMatrix(r, kv::kColNumber) == QStringLiteral("1")) row = r;
    ASSERT_GT(row, 0);
    f.resultsGrid->setRow(row);
    dialogs_->answerOpenFile(QDir(dir).filePath(QStringLiteral("simdata.txt")));
    f.decodeAction->trigger();
    auto* w = f.findChild<kv::gui::DecodeWindow*>();
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->femaleList->count(), 1945);
    EXPECT_TRUE(w->sourceNote->text().contains(QStringLiteral("cohort likelihood")));

    // The search narrows the list to the IDs holding the text; the first is shown.
    w->filterBox->setText(QStringLiteral("1999"));
    ASSERT_EQ(w->femaleList->count(), 1);
    EXPECT_EQ(w->femaleList->item(0)->text(), QStringLiteral("1999"));
    ASSERT_EQ(w->femaleTable->rowCount(), 5);
    const kv::FemaleDecoding* female = nullptr;
    for (const auto& fd : w->outcome().females)
        if (fd.id == "1999") female = &fd;
    ASSERT_NE(female, nullptr);
    for (int t = 0; t < 5; ++t) {
        EXPECT_EQ(w->femaleTable->item(t, 1)->text().toStdString(), kv::kPairCodeNames[female->seen[static_cast<size_t>(t)]]);
        const auto& p = female->breeder[static_cast<size_t>(t)];
        EXPECT_EQ(w->femaleTable->item(t, 2)->text(), p ? QString::number(*p, 'f', 3) : QString());
    }
    EXPECT_TRUE(w->femaleSummary->text().contains(QStringLiteral("Female 1999")));
    w->filterBox->setText(QStringLiteral("no such id"));
    EXPECT_EQ(w->femaleList->count(), 0);
    EXPECT_EQ(w->femaleTable->rowCount(), 0);

    // The plot: one point per year, the expected breeders with their intervals.
    ASSERT_EQ(w->breedersPlot->series().size(), 1u);
    const auto& points = w->breedersPlot->series()[0].points;
    ASSERT_EQ(points.size(), 5u);
    for (size_t t = 0; t < 5; ++t) {
        EXPECT_DOUBLE_EQ(points[t].estimate, w->outcome().byYear[t].expected);
        ASSERT_TRUE(points[t].lcl && points[t].ucl);
        EXPECT_EQ(points[t].lcl, w->outcome().byYear[t].countLcl);
        EXPECT_LT(*points[t].lcl, *w->outcome().byYear[t].lcl);
    }

    // Both tables export through the save-file dialog, whole, as the command line writes them.
    const QString females = QDir(dir).filePath(QStringLiteral("females.csv"));
    const QString years = QDir(dir).filePath(QStringLiteral("years.csv"));
    dialogs_->answerSaveFile(females).answerSaveFile(years);
    QTest::mouseClick(w->exportFemalesButton, Qt::LeftButton);
    QTest::mouseClick(w->exportYearsButton, Qt::LeftButton);
    EXPECT_EQ(readBytes(females), kv::femalesCsv(w->outcome()));
    EXPECT_EQ(readBytes(years), kv::yearsCsv(w->outcome()));
}

// A model without its results file is refused with a message naming the file; no window opens.
TEST_F(DecodeWindowTest, AModelWithoutResultsIsRefusedWithAMessage) {
    const QString dir = copyExamples();
    QFile::remove(QDir(dir).filePath(QStringLiteral("modelout.002.json")));
    MainWindow& f = start();
    openThroughPanel(dir);
    int row = 0;
    for (int r = 1; r < f.resultsGrid->Rows(); ++r)
        if (f.resultsGrid->TextMatrix(r, kv::kColNumber) == QStringLiteral("2")) row = r;
    ASSERT_GT(row, 0);
    f.resultsGrid->setRow(row);
    dialogs_->answerOpenFile(QDir(dir).filePath(QStringLiteral("simdata.txt")));
    f.decodeAction->trigger();
    ASSERT_EQ(dialogs_->messages().size(), 1);
    EXPECT_TRUE(dialogs_->messages()[0].contains(QStringLiteral("modelout.002.json"))) << dialogs_->messages()[0].toStdString();
    auto* w = f.findChild<kv::gui::DecodeWindow*>();
    EXPECT_TRUE(w == nullptr || !w->isVisible());
}

// A model with per-female covariates is refused with a message naming the option that gives
// their files: this window does not ask for them; the command line takes them. No window opens.
TEST_F(DecodeWindowTest, AModelWithPerFemaleCovariatesIsRefusedNamingTheOption) {
    const QString dir = copyExamples();
    QFile file(QDir(dir).filePath(QStringLiteral("modelinp.002")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QByteArray text = file.readAll();
    file.close();
    text.insert(text.indexOf("COHORT="), "individual covariates injury;\r\n");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
    file.close();
    MainWindow& f = start();
    openThroughPanel(dir);
    int row = 0;
    for (int r = 1; r < f.resultsGrid->Rows(); ++r)
        if (f.resultsGrid->TextMatrix(r, kv::kColNumber) == QStringLiteral("2")) row = r;
    ASSERT_GT(row, 0);
    f.resultsGrid->setRow(row);
    dialogs_->answerOpenFile(QDir(dir).filePath(QStringLiteral("simdata.txt")));
    f.decodeAction->trigger();
    ASSERT_EQ(dialogs_->messages().size(), 1);
    const QString said = dialogs_->messages()[0];
    for (const char* s : {"uses per-female covariates (injury)", "--female-covariates CSV",
                          "This window does not ask for them: decode the model with kelvandrost-cli decode"})
        EXPECT_TRUE(said.contains(QString::fromUtf8(s))) << said.toStdString();
    auto* w = f.findChild<kv::gui::DecodeWindow*>();
    EXPECT_TRUE(w == nullptr || !w->isVisible());
}
#endif

}  // namespace
}  // namespace kvtest
