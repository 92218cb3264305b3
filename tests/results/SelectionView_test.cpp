// The model-selection tab through the real main window: what it shows for a project, how it
// follows the project, the c-hat box, the averaging set, the plots and the exports; and its
// table models under QAbstractItemModelTester.
#include <QAbstractItemModelTester>
#include <QApplication>
#include <QClipboard>
#include <QStatusBar>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTableView>
#include <QTest>

#include "common/normal_quantile.h"
#include "MainWindowFixture.h"
#include "results/AveragedEstimatesModel.h"
#include "results/SelectionModel.h"
#include "results/SelectionPlots.h"
#include "results/SelectionView.h"
#include "results/results_csv.h"
#include <QIcon>
#include <QImage>
#include "selection_fixtures.h"

namespace {

using namespace kvtest;
using kv::gui::SelectionModel;
using kv::gui::PlotPoint;
using kv::gui::SelectionView;
using kv::gui::Icon;

// Project rows for the three hand-made models (n = 50; AICc 104.255, 103.522, 106.364).
std::vector<std::vector<std::string>> threeRows() {
    return {{"M1", "-50.0000", "104.0000", "  20", " 25.1000", "  15", " 17.3000", "1"},
            {"M2", "-48.5000", "103.0000", "  20", " 25.1000", "  15", " 17.3000", "2"},
            {"M3", "-47.5000", "105.0000", "  20", " 25.1000", "  15", " 17.3000", "3"}};
}

kv::ModelResults parsed(const std::string& json) {
    auto r = kv::parseModelResults(json, "test.json");
    EXPECT_TRUE(r) << r.error().describe();
    return *r;
}

// The three models in memory, and a fourth row of an older project without a results file.
kv::ProjectResults threeInMemory() {
    kv::ProjectResults p;
    p.models.push_back({"M1", 1, -50, 104, parsed(kv::testing::m1Json()), "", std::nullopt, ""});
    p.models.push_back({"M2", 2, -48.5, 103, parsed(kv::testing::m2Json()), "", std::nullopt, ""});
    p.models.push_back({"M3", 3, -47.5, 105, parsed(kv::testing::m3Json()), "", std::nullopt, ""});
    p.models.push_back({"old", 4, -60, 130, std::nullopt, kv::kNoResultsFile, std::nullopt, ""});
    return p;
}

std::vector<long long> shownNumbers(const SelectionModel& m) {
    std::vector<long long> out;
    for (int r = 0; r < m.rowCount(); ++r) out.push_back(m.rowAt(r)->number);
    return out;
}

TEST(SelectionModelTest, PassesTheModelTesterThroughResetsAndSortsAndKeepsItsSort) {
    SelectionModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    const kv::ProjectResults project = threeInMemory();
    model.setTable(kv::computeSelection(project, 1));
    // Best first; the model without results last, greyed, marked and explained.
    EXPECT_EQ(shownNumbers(model), (std::vector<long long>{2, 1, 3, 4}));
    EXPECT_EQ(model.headerData(7, Qt::Horizontal).toString(), "dAICc");
    EXPECT_EQ(model.index(0, 6).data().toString(), "103.522");
    EXPECT_EQ(model.headerData(2, Qt::Horizontal).toString(), "Fit");
    EXPECT_EQ(model.index(0, 2).data().toString(), "converged");
    const QModelIndex old = model.index(3, 0);
    EXPECT_TRUE(old.data(Qt::DecorationRole).isValid());
    EXPECT_TRUE(old.data(Qt::ForegroundRole).isValid());
    EXPECT_TRUE(old.data(Qt::ToolTipRole).toString().contains("no results file"));
    EXPECT_FALSE(model.index(0, 0).data(Qt::DecorationRole).isValid());
    // M3 has a parameter at a boundary: ranked but marked.
    EXPECT_TRUE(model.index(2, 0).data(Qt::DecorationRole).isValid());
    EXPECT_TRUE(model.index(2, 0).data(Qt::ToolTipRole).toString().contains("boundary"));

    for (int c = 0; c < SelectionModel::kColumns; ++c) {
        model.sort(c, Qt::AscendingOrder);
        model.sort(c, Qt::DescendingOrder);
    }
    model.sort(static_cast<int>(kv::SelectionColumn::Number), Qt::DescendingOrder);
    EXPECT_EQ(shownNumbers(model), (std::vector<long long>{4, 3, 2, 1}));
    // A new c-hat keeps the user's sort and switches the titles.
    model.setTable(kv::computeSelection(project, 1.7));
    EXPECT_EQ(shownNumbers(model), (std::vector<long long>{4, 3, 2, 1}));
    EXPECT_EQ(model.headerData(6, Qt::Horizontal).toString(), "QAICc");
    model.setTable({});
    EXPECT_EQ(model.rowCount(), 0);
}

TEST(AveragedEstimatesModelTest, PassesTheModelTesterAndGreysAnEntryWithoutAverage) {
    kv::gui::AveragedEstimatesModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    const kv::ProjectResults project = threeInMemory();
    const auto table = kv::computeSelection(project, 1);
    model.setAverage(kv::averageModels(project, table));
    ASSERT_EQ(model.rowCount(), 4);
    EXPECT_EQ(model.index(0, kv::gui::AveragedEstimatesModel::Parameter).data().toString(), "PI");
    // PI 3 is not estimable in M3, whose weight is too large to leave out: no average.
    const QModelIndex pi3 = model.index(2, kv::gui::AveragedEstimatesModel::Estimate);
    EXPECT_EQ(pi3.data().toString(), "");
    EXPECT_TRUE(pi3.data(Qt::ForegroundRole).isValid());
    EXPECT_TRUE(pi3.data(Qt::ToolTipRole).toString().contains("not sure"));
    model.setAverage({});
    EXPECT_EQ(model.rowCount(), 0);
}

class SelectionViewTest : public MainWindowTest {
protected:
    // A project with the three models' results files, opened through the panel.
    MainWindow& openThree(const QString& name = QStringLiteral("p")) {
        dir_ = projectFolder(name, threeRows());
        writeBytes(file("modelout.001.json"), kv::testing::m1Json());
        writeBytes(file("modelout.002.json"), kv::testing::m2Json());
        writeBytes(file("modelout.003.json"), kv::testing::m3Json());
        if (!form_) start();
        openThroughPanel(dir_);
        return *form_;
    }

    SelectionView& showView() {
        form_->resultsTabs->setCurrentWidget(form_->selectionTab);
        QApplication::processEvents();
        return *form_->selectionView;
    }

    QString file(const std::string& name) const { return QDir(dir_).filePath(QString::fromStdString(name)); }

    std::vector<long long> shown() const { return shownNumbers(*form_->selectionView->selectionModel()); }

    void clickHeader(int section) {
        QHeaderView* h = form_->selectionView->selectionTable->horizontalHeader();
        QTest::mouseClick(h->viewport(), Qt::LeftButton, {},
                          QPoint(h->sectionViewportPosition(section) + h->sectionSize(section) / 2, h->height() / 2));
    }

    void typeChat(const QString& text) {
        QLineEdit* box = form_->selectionView->chatBox;
        box->selectAll();
        QTest::keyClicks(box, text);
    }

    QString dir_;
};

TEST_F(SelectionViewTest, ResultsTableStaysTheFirstTabAndTheViewOffersTheGeneralModelsChat) {
    MainWindow& f = openThree();
    EXPECT_EQ(f.resultsTabs->currentWidget(), f.resultsGrid);
    EXPECT_EQ(f.resultsTabs->indexOf(f.resultsGrid), 0);
    EXPECT_EQ(f.resultsGrid->Rows(), 4);
    SelectionView& v = showView();
    // M3 (K = 5) is the most general model; its goodness-of-fit c-hat is offered.
    EXPECT_EQ(v.chatBox->text(), "1.7");
    EXPECT_TRUE(v.chatOfferLabel->text().contains("M3")) << v.chatOfferLabel->text().toStdString();
    EXPECT_DOUBLE_EQ(v.cHat(), 1.7);
    EXPECT_TRUE(v.table().quasi);
    EXPECT_EQ(v.selectionModel()->headerData(6, Qt::Horizontal).toString(), "QAICc");
    EXPECT_TRUE(v.selectionNotes->text().contains("QAICc")) << v.selectionNotes->text().toStdString();

    typeChat(QStringLiteral("1"));
    EXPECT_FALSE(v.table().quasi);
    EXPECT_EQ(shown(), (std::vector<long long>{2, 1, 3}));
    EXPECT_EQ(v.selectionModel()->headerData(6, Qt::Horizontal).toString(), "AICc");
    EXPECT_TRUE(dialogs_->questions().empty());
}

TEST_F(SelectionViewTest, HeaderClicksSortBothWays) {
    openThree();
    SelectionView& v = showView();
    typeChat(QStringLiteral("1"));
    QHeaderView* header = v.selectionTable->horizontalHeader();
    const std::vector<long long> up{1, 2, 3}, down{3, 2, 1};
    const int number = static_cast<int>(kv::SelectionColumn::Number);
    clickHeader(number);
    ASSERT_EQ(header->sortIndicatorSection(), number);
    const Qt::SortOrder first = header->sortIndicatorOrder();
    EXPECT_EQ(shown(), first == Qt::AscendingOrder ? up : down);
    clickHeader(number);
    EXPECT_NE(header->sortIndicatorOrder(), first);
    EXPECT_EQ(shown(), first == Qt::AscendingOrder ? down : up);
    const int weight = static_cast<int>(kv::SelectionColumn::Weight);
    clickHeader(weight);
    clickHeader(weight);
    const auto order = v.selectionTable->horizontalHeader()->sortIndicatorOrder();
    EXPECT_EQ(shown(), order == Qt::DescendingOrder ? (std::vector<long long>{2, 1, 3})
                                                    : (std::vector<long long>{3, 1, 2}));
}

TEST_F(SelectionViewTest, ChatBoxTakesOnlyPointNumbersWhateverTheLocaleAndSaysWhatItRead) {
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    openThree();
    SelectionView& v = showView();
    typeChat(QStringLiteral("1.4"));
    EXPECT_DOUBLE_EQ(v.cHat(), 1.4);
    struct Case {
        const char* typed;
        double cHat;      // the c-hat the table then uses
        bool complaint;   // the box says what it read
    };
    const Case cases[] = {
        {"1.25", 1.25, false}, {"0,6", 1.25, true}, {"1,5", 1.25, true}, {"abc", 1.25, true},
        {" 2.5 ", 2.5, false}, {"", 1, true},       {"0.6", 0.6, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        // Typed at once, as a paste does (typing key by key recomputes at every number on the way).
        v.chatBox->setText(QString::fromLatin1(c.typed));
        EXPECT_DOUBLE_EQ(v.cHat(), c.cHat);
        EXPECT_DOUBLE_EQ(v.table().cHat, std::max(1.0, c.cHat));
        EXPECT_EQ(v.chatStatusLabel->isVisible(), c.complaint);
        if (c.complaint && *c.typed) {
            EXPECT_TRUE(v.chatStatusLabel->text().contains(QStringLiteral("\"%1\"").arg(QString::fromLatin1(c.typed).trimmed())))
                << v.chatStatusLabel->text().toStdString();
        }
    }
    EXPECT_TRUE(v.selectionNotes->text().contains("below 1")) << v.selectionNotes->text().toStdString();
    QLocale::setDefault(before);
}

TEST_F(SelectionViewTest, FollowsRunsDeletesRenamesAndAnotherProject) {
    MainWindow& f = openThree();
    SelectionView& v = showView();
    ASSERT_EQ(shown().size(), 3u);

    // A run adds a row whose results file is beside its listing.
    writeBytes(file("modelout.004.json"), kv::testing::modelJson("M4", 2, "99.0", {}));
    f.resultsGrid->AddItem(QStringLiteral("M4\t-49.5000\t103.0000\t  20\t 25.1000\t  15\t 17.3000\t4"));
    QApplication::processEvents();
    EXPECT_EQ(v.project().models.size(), 4u);
    EXPECT_EQ(shown().front(), 4);

    // Rename through the Model menu: the new name shows, the results stay.
    f.resultsGrid->setRow(1);
    dialogs_->answerInput(QStringLiteral("M1 renamed"));
    f.renameModelAction->trigger();
    QApplication::processEvents();
    const int row = v.selectionModel()->rowOfModel(0);
    ASSERT_GE(row, 0);
    EXPECT_EQ(v.selectionModel()->index(row, 0).data().toString(), "M1 renamed");
    EXPECT_TRUE(v.project().models[0].results.has_value());

    // Delete through the Model menu.
    f.resultsGrid->setRow(2);
    dialogs_->answer(Answer::Yes);
    f.deleteModelAction->trigger();
    QApplication::processEvents();
    std::vector<long long> numbers = shown();
    std::sort(numbers.begin(), numbers.end());
    EXPECT_EQ(numbers, (std::vector<long long>{1, 3, 4}));

    // A results file rewritten since (a model fitted again) is read again.
    writeBytes(file("modelout.003.json"), kv::testing::modelJson("M3", 2, "80.0", {}));
    QFile(file("modelout.003.json")).setFileTime(QDateTime::currentDateTime().addSecs(5), QFileDevice::FileModificationTime);
    f.resultsTabs->setCurrentIndex(0);
    showView();
    EXPECT_EQ(shown().front(), 3);

    // Another project starts afresh (the delete and the rename saved this one's table).
    f.resultsTabs->setCurrentIndex(0);
    openThree(QStringLiteral("q"));
    QApplication::processEvents();
    showView();
    EXPECT_EQ(v.project().models.size(), 3u);
    EXPECT_EQ(v.chatBox->text(), "1.7");
}

TEST_F(SelectionViewTest, AveragingSetChooser) {
    openThree();
    SelectionView& v = showView();
    typeChat(QStringLiteral("1"));
    // Weights .517, .358, .125: all three; within 2 of the best two; a 0.95 set all three,
    // a 0.8 set two.
    struct Case {
        QRadioButton* button;
        QLineEdit* box;
        const char* text;
        std::size_t models;
        bool complaint;
    };
    const Case cases[] = {
        {v.allModelsButton, nullptr, "", 3, false},
        {v.deltaButton, v.deltaBox, "2", 2, false},
        {v.deltaButton, v.deltaBox, "0.5", 1, false},
        {v.deltaButton, v.deltaBox, "2,5", 3, true},
        {v.confidenceButton, v.confidenceBox, "0.95", 3, false},
        {v.confidenceButton, v.confidenceBox, "0.8", 2, false},
        {v.confidenceButton, v.confidenceBox, "1.5", 3, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        QTest::mouseClick(c.button, Qt::LeftButton);
        if (c.box) {
            c.box->selectAll();
            QTest::keyClicks(c.box, QString::fromLatin1(c.text));
        }
        EXPECT_EQ(v.average().models.size(), c.models);
        EXPECT_EQ(v.averageStatus->isVisible(), c.complaint);
        EXPECT_EQ(static_cast<std::size_t>(v.averageModel()->rowCount()), v.average().estimates.size());
    }
    EXPECT_TRUE(v.averageNotes->text().contains("all 3 ranked models")) << v.averageNotes->text().toStdString();
    v.deltaBox->setText(QStringLiteral("2"));
    QTest::mouseClick(v.deltaButton, Qt::LeftButton);
    EXPECT_TRUE(v.averageNotes->text().contains("2 models")) << v.averageNotes->text().toStdString();
}

// The SE form (root of the sum by default), fits that did not converge (left out unless the box
// is ticked) and the first study year, which is kept with the project and turns the years of
// the table and the plot into calendar years.
TEST_F(SelectionViewTest, SeFormNotConvergedAndFirstYear) {
    openThree();
    std::string m2 = kv::testing::m2Json();
    m2.replace(m2.find("\"converged\": true"), 17, "\"converged\": false");
    writeBytes(file("modelout.002.json"), m2);
    SelectionView& v = showView();
    typeChat(QStringLiteral("1"));
    EXPECT_EQ(v.average().options.seForm, kv::AveragingOptions::SeForm::RootOfSum);
    EXPECT_EQ(v.average().models.size(), 2u);
    EXPECT_TRUE(v.averageNotes->text().contains("left out of the average (2)")) << v.averageNotes->text().toStdString();
    QTest::mouseClick(v.includeNotConvergedBox, Qt::LeftButton);
    EXPECT_EQ(v.average().models.size(), 3u);
    v.seFormChooser->setCurrentIndex(1);
    EXPECT_EQ(v.average().options.seForm, kv::AveragingOptions::SeForm::SumOfRoots);
    EXPECT_NEAR(*v.average().estimates[0].se, 0.064976, 1e-6);

    const QModelIndex years = v.averageModel()->index(0, kv::gui::AveragedEstimatesModel::Year);
    EXPECT_EQ(years.data().toString(), "1");
    v.firstYearBox->setFocus();
    QTest::keyClicks(v.firstYearBox, QStringLiteral("1990"));
    QTest::keyClick(v.firstYearBox, Qt::Key_Return);
    EXPECT_EQ(v.firstYear(), 1990);
    // The c-hat typed above is kept in the same file.
    EXPECT_NE(readBytes(file("kelvandrost-project.txt")).find("first_year=1990\r\n"), std::string::npos);
    EXPECT_EQ(v.averageModel()->index(0, kv::gui::AveragedEstimatesModel::Year).data().toString(), "1990");
    EXPECT_DOUBLE_EQ(v.estimatesPlot->series()[0].points[0].x, 1990);

    v.firstYearBox->selectAll();
    QTest::keyClicks(v.firstYearBox, QStringLiteral("19"));
    QTest::keyClick(v.firstYearBox, Qt::Key_Return);
    EXPECT_EQ(v.firstYear(), 1990);  // refused, said why
    EXPECT_TRUE(v.averageStatus->text().contains("not a calendar year")) << v.averageStatus->text().toStdString();
}

TEST_F(SelectionViewTest, EstimatesPlotShowsTheSelectedModelBesideTheAverage) {
    openThree();
    SelectionView& v = showView();
    typeChat(QStringLiteral("1"));
    ASSERT_EQ(v.estimatesPlot->series().size(), 2u);
    EXPECT_TRUE(v.estimatesPlot->series()[0].label.contains("M2"));
    EXPECT_EQ(v.parameterChooser->currentText(), "PI");
    EXPECT_EQ(v.estimatesPlot->series()[0].points.size(), 3u);
    // Clicking M1's row plots M1; the average keeps its two averaged PI entries (PI 3 has none).
    const int row = v.selectionModel()->rowOfModel(0);
    QTableView* t = v.selectionTable;
    QTest::mouseClick(t->viewport(), Qt::LeftButton, {}, t->visualRect(t->model()->index(row, 1)).center());
    EXPECT_TRUE(v.estimatesPlot->series()[0].label.contains("M1"));
    EXPECT_EQ(v.estimatesPlot->series()[1].points.size(), 2u);
    const auto& pi1 = v.estimatesPlot->series()[0].points[0];
    EXPECT_DOUBLE_EQ(pi1.estimate, 0.3);
    ASSERT_TRUE(pi1.lcl && pi1.ucl);
    EXPECT_LT(*pi1.lcl, 0.3);
    EXPECT_GT(*pi1.ucl, 0.3);
    // The weights plot: the ranked models, best first.
    ASSERT_EQ(v.weightsPlot->bars().size(), 3u);
    EXPECT_EQ(v.weightsPlot->bars()[0].label, "#2 M2");
    EXPECT_NEAR(v.weightsPlot->bars()[0].value, v.table().rows[0].weight.value_or(0), 1e-12);
}

// The derived quantities: averaged below the reals in the averaged-estimates table, and plotted by
// year (calving interval on a years axis, breeding proportion on a probability axis) for the best
// model beside the average, with intervals; a model that gives a quantity once is drawn at each
// year. A project whose files hold none offers no such plot.
TEST_F(SelectionViewTest, DerivedQuantitiesAveragedAndPlottedByYear) {
    openThree();
    SelectionView& v = showView();
    typeChat(QStringLiteral("1"));
    EXPECT_EQ(v.averageModel()->rowCount(), 4);
    EXPECT_FALSE(v.exportDerivedButton->isEnabled());
    for (int i = 0; i < v.parameterChooser->count(); ++i)
        EXPECT_FALSE(v.parameterChooser->itemData(i).isValid()) << v.parameterChooser->itemText(i).toStdString();

    // Another project whose files hold derived quantities.
    dir_ = projectFolder(QStringLiteral("derived"), threeRows());
    writeBytes(file("modelout.001.json"), kv::testing::m1DerivedJson());
    writeBytes(file("modelout.002.json"), kv::testing::m2DerivedJson());
    writeBytes(file("modelout.003.json"), kv::testing::m3DerivedJson());
    openThroughPanel(dir_);
    showView();
    typeChat(QStringLiteral("1"));
    auto* m = v.averageModel();
    ASSERT_EQ(m->rowCount(), 10);
    using Col = kv::gui::AveragedEstimatesModel;
    auto cell = [&](int row, int col, int role = Qt::DisplayRole) { return m->index(row, col).data(role).toString(); };
    EXPECT_FALSE(m->derivedAt(3));
    ASSERT_TRUE(m->derivedAt(4));
    EXPECT_EQ(cell(4, Col::Parameter), "calving interval");
    EXPECT_EQ(cell(4, Col::Year), "1-2");
    EXPECT_EQ(cell(4, Col::Estimate), "2.7166");
    EXPECT_EQ(cell(4, Col::Lcl), "2.1662");
    EXPECT_EQ(cell(4, Col::Ucl), "3.5266");
    EXPECT_TRUE(cell(4, Col::Parameter, Qt::ToolTipRole).contains("log(x - 1)"));
    EXPECT_TRUE(cell(6, Col::Parameter, Qt::ToolTipRole).contains("logit scale"));
    EXPECT_EQ(cell(7, Col::Parameter), "detection of a breeder");
    EXPECT_EQ(cell(7, Col::Estimate), "");
    EXPECT_TRUE(m->index(7, Col::Estimate).data(Qt::ForegroundRole).isValid());
    EXPECT_TRUE(cell(7, Col::Note).startsWith("not sure"));
    EXPECT_EQ(cell(9, Col::Parameter), "mystery");
    EXPECT_EQ(cell(9, Col::Year), "all");

    // The calving interval by year: M2, the best model, beside the average.
    const int ci = v.parameterChooser->findText(QStringLiteral("calving interval"));
    const int bp = v.parameterChooser->findText(QStringLiteral("breeding proportion"));
    ASSERT_GE(ci, 0);
    ASSERT_EQ(bp, ci + 1);
    EXPECT_EQ(v.parameterChooser->itemData(ci).toString(), "calving_interval");
    v.parameterChooser->setCurrentIndex(ci);
    const auto& series = v.estimatesPlot->series();
    ASSERT_EQ(series.size(), 2u);
    EXPECT_TRUE(series[0].label.contains("M2 (best)")) << series[0].label.toStdString();
    ASSERT_EQ(series[0].points.size(), 2u);
    EXPECT_DOUBLE_EQ(series[0].points[1].x, 2);
    EXPECT_DOUBLE_EQ(series[0].points[1].estimate, 2.6);
    ASSERT_TRUE(series[0].points[1].lcl && series[0].points[1].ucl);
    // The model's interval on the scale of log(x - 1), as the Engine makes it: 1 + 1.6 exp(-+z * 0.3 / 1.6).
    EXPECT_NEAR(*series[0].points[1].lcl, 1 + 1.6 * std::exp(-kv::kNormal975 * 0.3 / 1.6), 1e-12);
    EXPECT_NEAR(*series[0].points[1].ucl, 1 + 1.6 * std::exp(kv::kNormal975 * 0.3 / 1.6), 1e-12);
    ASSERT_EQ(series[1].points.size(), 2u);
    EXPECT_NEAR(series[1].points[0].estimate, 2.716560, 1e-6);
    EXPECT_NEAR(*series[1].points[0].ucl, 3.526589, 1e-6);
    EXPECT_FALSE(v.estimatesPlot->probabilityAxis());
    EXPECT_TRUE(v.estimatesPlot->valueTitle().contains("Years between calves"));
    EXPECT_GE(v.estimatesPlot->axisTop(), 4.5);  // above the highest upper bound, not cut at 1
    EXPECT_TRUE(v.estimatesPlot->note().contains("log(x - 1)"));
    EXPECT_FALSE(v.estimatesPlot->image().isNull());

    // M3 gives the calving interval once: drawn at both intervals.
    QTableView* t = v.selectionTable;
    QTest::mouseClick(t->viewport(), Qt::LeftButton, {},
                      t->visualRect(t->model()->index(v.selectionModel()->rowOfModel(2), 1)).center());
    ASSERT_TRUE(series[0].label.contains("M3"));
    ASSERT_EQ(series[0].points.size(), 2u);
    EXPECT_DOUBLE_EQ(series[0].points[0].estimate, 2.8);
    EXPECT_DOUBLE_EQ(series[0].points[1].estimate, 2.8);

    // The breeding proportion: a probability axis; M1's bootstrap row is not drawn.
    QTest::mouseClick(t->viewport(), Qt::LeftButton, {},
                      t->visualRect(t->model()->index(v.selectionModel()->rowOfModel(0), 1)).center());
    v.parameterChooser->setCurrentIndex(bp);
    ASSERT_EQ(v.estimatesPlot->series()[0].points.size(), 1u);
    EXPECT_DOUBLE_EQ(v.estimatesPlot->series()[0].points[0].estimate, 0.35);
    EXPECT_TRUE(v.estimatesPlot->probabilityAxis());
    EXPECT_LE(v.estimatesPlot->axisTop(), 1.0);
    // Back to a real parameter: the probability axis again.
    v.parameterChooser->setCurrentText(QStringLiteral("PI"));
    EXPECT_TRUE(v.estimatesPlot->probabilityAxis());
    EXPECT_EQ(v.estimatesPlot->valueTitle(), "Estimate (95% interval)");

    // The axis words of the reals' plot and the derived plot are one set: "Year" where the rows run
    // by year, else "Entry" (as the averaged table's column), never a word of its own.
    v.parameterChooser->setCurrentIndex(ci);
    EXPECT_EQ(v.estimatesPlot->xTitle(), "Entry");  // the calving interval here runs by interval
    v.parameterChooser->setCurrentText(QStringLiteral("PI"));
    EXPECT_EQ(v.estimatesPlot->xTitle(), "Year");
    int longest = 0;
    for (int i = 0; i < v.parameterChooser->count(); ++i)
        longest = std::max(longest, v.parameterChooser->fontMetrics().horizontalAdvance(v.parameterChooser->itemText(i)));
    EXPECT_GE(v.parameterChooser->sizeHint().width(), longest);
    QTRY_VERIFY_WITH_TIMEOUT(v.parameterChooser->width() >= longest, 5000);

    // The averaged derived quantities export as the core writes them.
    const QString csv = QDir(dir_).filePath(QStringLiteral("derived.csv"));
    dialogs_->answerSaveFile(csv);
    ASSERT_TRUE(v.exportDerivedButton->isEnabled());
    QTest::mouseClick(v.exportDerivedButton, Qt::LeftButton);
    EXPECT_EQ(dialogs_->questions().back().fileName, "averaged_derived.csv");
    EXPECT_EQ(readBytes(csv), kv::averagedDerivedCsv(v.average(), v.firstYear()));
}

// Problem fits where users look: each kind its own mark and its verdict in the Fit column; a
// second fit of one model is shown but not ranked.
TEST_F(SelectionViewTest, ProblemFitsCarryDistinctMarksAndAVerdictAndAFitCountsOnce) {
    MainWindow& f = openThree();
    using kv::testing::modelJson;
    writeBytes(file("modelout.001.json"), modelJson("M1", 2, "100.0", {}, "null", "max_evaluations"));
    writeBytes(file("modelout.004.json"), modelJson("M4", 4, "96.0", {}, "null", "maximum_in_doubt"));
    writeBytes(file("modelout.005.json"), kv::testing::m2Json());
    f.resultsGrid->AddItem(QStringLiteral("M4\t-48.0000\t104.0000\t  20\t 25.1000\t  15\t 17.3000\t4"));
    f.resultsGrid->AddItem(QStringLiteral("M2 again\t-48.5000\t103.0000\t  20\t 25.1000\t  15\t 17.3000\t5"));
    SelectionView& v = showView();
    typeChat(QStringLiteral("1"));
    using Mark = SelectionModel::Mark;
    struct Expect {
        long long number;
        Mark mark;
        const char* verdict;
    };
    const Expect expected[] = {
        {1, Mark::NotConverged, "not converged (MAXFN)"},
        {2, Mark::None, "converged"},
        {3, Mark::AtBoundary, "converged, 1 at boundary"},
        {4, Mark::MaximumInDoubt, "maximum in doubt"},
        {5, Mark::NotRanked, "duplicate of #2"},
    };
    const SelectionModel& m = *v.selectionModel();
    const int fit = static_cast<int>(kv::SelectionColumn::Verdict);
    for (const Expect& e : expected) {
        SCOPED_TRACE(e.number);
        int row = -1;
        for (int r = 0; r < m.rowCount(); ++r)
            if (m.rowAt(r)->number == e.number) row = r;
        ASSERT_GE(row, 0);
        EXPECT_EQ(SelectionModel::markOf(*m.rowAt(row)), e.mark);
        EXPECT_EQ(m.index(row, fit).data().toString(), e.verdict);
        const QVariant icon = m.index(row, 0).data(Qt::DecorationRole);
        EXPECT_EQ(icon.isValid(), e.mark != Mark::None);
        if (icon.isValid()) {
            const QImage image = icon.value<QIcon>().pixmap(16).toImage();
            for (int other = 0; other < m.rowCount(); ++other) {
                const QVariant o = m.index(other, 0).data(Qt::DecorationRole);
                if (o.isValid() && SelectionModel::markOf(*m.rowAt(other)) != e.mark) {
                    EXPECT_NE(o.value<QIcon>().pixmap(16).toImage(), image) << "row " << other;
                }
            }
        }
    }
    // The duplicate takes no weight: the ranked weights still sum to 1 over four models.
    double total = 0;
    int ranked = 0;
    for (const auto& r : v.table().rows)
        if (r.ranked()) {
            total += *r.weight;
            ++ranked;
        }
    EXPECT_EQ(ranked, 4);
    EXPECT_NEAR(total, 1, 1e-12);
    // The not-converged and in-doubt fits stay ranked but are left out of the average.
    EXPECT_EQ(v.average().models.size(), 2u);
    EXPECT_EQ(v.average().notConvergedLeftOut.size(), 2u);
    EXPECT_TRUE(v.selectionNotes->text().contains("1 model is the same fit as a ranked one"))
        << v.selectionNotes->text().toStdString();
}

// A negligible model (M3 at weight .0026) cannot blank an average: PI 3, not estimable in M3,
// is averaged over M1 and M2 and its note names M3. The notes wrap in the table at 1600 px
// instead of widening it, and the coefficients of named terms follow the reals.
TEST_F(SelectionViewTest, ANegligibleModelIsNamedInAWrappedNoteAndCoefficientsFollow) {
    MainWindow& f = openThree();
    std::string m3 = kv::testing::m3Json();
    m3.replace(m3.find("\"minus2lnL\": 95.0"), 17, "\"minus2lnL\": 103.0");
    writeBytes(file("modelout.001.json"),
               kv::testing::withBeta(kv::testing::m1Json(), {{"PSI-NC:(Intercept)", "0.5", "0.1"},
                                                             {"PSI-NC:prey", "0.3", "0.1"}}));
    writeBytes(file("modelout.002.json"),
               kv::testing::withBeta(kv::testing::m2Json(), {{"PSI-NC:(Intercept)", "0.6", "0.2"},
                                                             {"PSI-NC:prey", "0.2", "0.05"}}));
    writeBytes(file("modelout.003.json"), kv::testing::withBeta(m3, {{"PSI-NC:(Intercept)", "0.4", "0.1"}}));
    f.resize(1600, 1000);
    f.show();
    openThroughPanel(dir_);
    SelectionView& v = showView();
    typeChat(QStringLiteral("1"));
    QApplication::processEvents();
    using Col = kv::gui::AveragedEstimatesModel;
    const auto* m = v.averageModel();
    ASSERT_EQ(m->rowCount(), 4 + 2);
    auto cell = [&](int row, int col, int role = Qt::DisplayRole) { return m->index(row, col).data(role).toString(); };
    EXPECT_EQ(cell(2, Col::Estimate), "0.5409");
    EXPECT_TRUE(cell(2, Col::Note).startsWith("left out, without an SE for this entry: #3 (0.00261, not estimable)"))
        << cell(2, Col::Note).toStdString();
    EXPECT_EQ(cell(2, Col::Note, Qt::ToolTipRole), cell(2, Col::Note));
    ASSERT_TRUE(m->coefficientAt(5));
    EXPECT_EQ(cell(5, Col::Parameter), QStringLiteral("\u03b2 PSI-NC:prey"));
    EXPECT_EQ(cell(5, Col::Models), "2");
    EXPECT_TRUE(cell(5, Col::Parameter, Qt::ToolTipRole).contains("only over the models that hold it"));
    // The long note wraps: the table needs no sideways scrolling and its row grows.
    QTableView* table = v.averageTable;
    EXPECT_EQ(table->horizontalScrollBar()->maximum(), 0);
    EXPECT_GT(table->rowHeight(2), table->rowHeight(0));
    const QRect noteCell = table->visualRect(m->index(2, Col::Note));
    EXPECT_LE(noteCell.right(), table->viewport()->width());
}

// Fits without standard errors for some or all parameters carry marks of their own, distinct
// from the others; the refit is offered for the selected model fitted with NOVAR.
TEST_F(SelectionViewTest, NotEstimableAndNovarFitsAreMarkedAndTheRefitIsOffered) {
    openThree();
    std::string m1 = kv::testing::m1Json();
    m1.replace(m1.find("\"not_estimable\": 0"), 18, "\"not_estimable\": 1");
    writeBytes(file("modelout.001.json"), m1);
    std::string m2 = kv::testing::m2Json();
    m2.replace(m2.find("\"verdict\""), 0, "\"novar\": true, ");
    writeBytes(file("modelout.002.json"), m2);
    SelectionView& v = showView();
    typeChat(QStringLiteral("1"));
    using Mark = SelectionModel::Mark;
    const SelectionModel& m = *v.selectionModel();
    struct Expect {
        long long number;
        Mark mark;
        const char* verdict;
    };
    const Expect expected[] = {
        {1, Mark::NotEstimable, "converged, 1 not estimable"},
        {2, Mark::NoStandardErrors, "converged, no SEs"},
        {3, Mark::AtBoundary, "converged, 1 at boundary"},
    };
    std::vector<QImage> icons;
    for (const Expect& e : expected) {
        SCOPED_TRACE(e.number);
        const int row = m.rowOfModel(static_cast<std::size_t>(e.number - 1));
        ASSERT_GE(row, 0);
        EXPECT_EQ(SelectionModel::markOf(*m.rowAt(row)), e.mark);
        EXPECT_EQ(m.index(row, static_cast<int>(kv::SelectionColumn::Verdict)).data().toString(), e.verdict);
        const QVariant icon = m.index(row, 0).data(Qt::DecorationRole);
        ASSERT_TRUE(icon.isValid());
        const QImage image = icon.value<QIcon>().pixmap(16).toImage();
        EXPECT_FALSE(image.isNull());
        for (const QImage& other : icons) EXPECT_NE(image, other);
        icons.push_back(image);
    }

    // Shown while a model has no SEs; enabled for that model only.
    QTableView* t = v.selectionTable;
    auto click = [&](long long number) {
        QTest::mouseClick(t->viewport(), Qt::LeftButton, {},
                          t->visualRect(t->model()->index(m.rowOfModel(static_cast<std::size_t>(number - 1)), 1)).center());
    };
    EXPECT_TRUE(v.refitButton->isVisible());
    click(1);
    EXPECT_FALSE(v.refitButton->isEnabled());
    QStringList asked;
    QObject::connect(&v, &SelectionView::refitWithStandardErrorsRequested,
                     [&](long long n) { asked << QString::number(n); });
    click(2);
    ASSERT_TRUE(v.refitButton->isEnabled());
    EXPECT_EQ(v.refitButton->text(), "Refit model 2 with standard errors...");
    dialogs_->answer(Answer::Cancel);  // the main window asks first (tests/runs/BootstrapCommand_test.cpp)
    QTest::mouseClick(v.refitButton, Qt::LeftButton);
    EXPECT_EQ(asked, QStringList{QStringLiteral("2")});
    ASSERT_FALSE(dialogs_->questions().empty());
    EXPECT_EQ(dialogs_->questions().back().title, "Refit with standard errors");
    // No model without SEs: no offer.
    writeBytes(file("modelout.002.json"), kv::testing::m2Json());
    v.setProject(dir_, form_->resultsGrid->modelRows());
    EXPECT_FALSE(v.refitButton->isVisible());
}

// The weights plot and the average say how many models each counts, out of the same ranked ones.
TEST_F(SelectionViewTest, WeightsAndAverageCountTheSameRankedModels) {
    openThree();
    writeBytes(file("modelout.001.json"), kv::testing::modelJson("M1", 2, "100.0", {}, "null", "max_evaluations"));
    SelectionView& v = showView();
    typeChat(QStringLiteral("1"));
    EXPECT_EQ(v.weightsPlot->title(), "AICc weight of the 3 ranked models (2 averaged)");
    EXPECT_TRUE(v.averageNotes->text().startsWith(
        "Over 2 of the 3 ranked models (1 left out: not converged or maximum in doubt)."))
        << v.averageNotes->text().toStdString();
    QTest::mouseClick(v.includeNotConvergedBox, Qt::LeftButton);
    EXPECT_EQ(v.weightsPlot->title(), "AICc weight of the 3 ranked models");
    EXPECT_TRUE(v.averageNotes->text().startsWith("Over all 3 ranked models.")) << v.averageNotes->text().toStdString();
}

// The c-hat box: the offer follows the models; a typed value stays with its project and says so.
TEST_F(SelectionViewTest, TypedChatIsKeptPerProjectAndTheOfferFollowsTheModels) {
    MainWindow& f = openThree();
    SelectionView& v = showView();
    EXPECT_EQ(v.chatBox->text(), "1.7");
    EXPECT_FALSE(v.useOfferButton->isVisible());
    // A more general model with a bootstrap comes in: the offer follows it.
    writeBytes(file("modelout.004.json"),
               kv::testing::modelJson("M4", 6, "94.0", {},
                                      R"({"df": 18, "c_hat": 1.9, "bootstrap": {"reps": 1000, "refitted": 1000,
                                          "seed": 3, "p_value": 0, "c_hat_deviance": 2.25, "c_hat_ratio": 2.1}})"));
    f.resultsGrid->AddItem(QStringLiteral("M4\t-47.0000\t106.0000\t  20\t 25.1000\t  15\t 17.3000\t4"));
    QApplication::processEvents();
    EXPECT_EQ(v.chatBox->text(), "2.25");
    EXPECT_TRUE(v.chatOfferLabel->text().startsWith("offered: 2.25, the bootstrap c-hat (deviance)"))
        << v.chatOfferLabel->text().toStdString();
    // The bootstrap's result is shown, P as "< 1/R".
    EXPECT_TRUE(v.bootstrapLabel->text().contains("P-value of the observed deviance: < 0.001"))
        << v.bootstrapLabel->text().toStdString();
    EXPECT_TRUE(v.bootstrapLabel->text().contains("c-hat to use: 2.25")) << v.bootstrapLabel->text().toStdString();
    EXPECT_TRUE(v.bootstrapLabel->text().contains(
        "The table uses c-hat 2.25 (offered: the bootstrap c-hat (deviance) of model 4 \"M4\", the most general model "
        "(the highest K, 6))."))
        << v.bootstrapLabel->text().toStdString();

    typeChat(QStringLiteral("1.4"));
    EXPECT_TRUE(v.bootstrapLabel->text().contains("The table uses c-hat 1.4 (typed for this project)."))
        << v.bootstrapLabel->text().toStdString();
    EXPECT_TRUE(v.chatOfferLabel->text().startsWith("typed for this project and kept with it; offered: 2.25"))
        << v.chatOfferLabel->text().toStdString();
    EXPECT_TRUE(v.useOfferButton->isVisible());
    EXPECT_EQ(readBytes(file("kelvandrost-project.txt")), "c_hat=1.4\r\n");
    // Another model does not change a typed value. (Meanwhile M1 gets a bootstrap.)
    writeBytes(file("modelout.001.json"),
               kv::testing::modelJson("M1", 2, "100.0", {},
                                      R"({"df": 20, "c_hat": 1.1, "bootstrap": {"reps": 100, "c_hat_deviance": 2.5}})"));
    f.resultsGrid->RemoveItem(4);
    QApplication::processEvents();
    EXPECT_EQ(v.chatBox->text(), "1.4");
    // A bootstrap of a model that is not the most general is shown, and said not to be offered.
    QTest::mouseClick(v.useOfferButton, Qt::LeftButton);
    EXPECT_EQ(v.chatBox->text(), "1.7");
    EXPECT_TRUE(v.bootstrapLabel->text().contains(
        "model 1 \"M1\" has a bootstrap c-hat of 2.5, not offered: model 3 is the most general."))
        << v.bootstrapLabel->text().toStdString();
    typeChat(QStringLiteral("1.4"));

    // Another project offers its own; coming back finds the typed value again.
    const QString first = dir_;
    f.saveProject();
    openThree(QStringLiteral("q"));
    showView();
    EXPECT_EQ(v.chatBox->text(), "1.7");
    f.saveProject();
    openThroughPanel(first);
    showView();
    EXPECT_EQ(v.chatBox->text(), "1.4");
    EXPECT_DOUBLE_EQ(v.cHat(), 1.4);
    QTest::mouseClick(v.useOfferButton, Qt::LeftButton);
    EXPECT_EQ(v.chatBox->text(), "1.7");
    EXPECT_FALSE(QFile::exists(QDir(first).filePath(QStringLiteral("kelvandrost-project.txt"))));
}

// A probability near 0 keeps a readable axis; fixed and boundary entries are marked; the model's
// intervals use c-hat as the average's do, and the legend says so.
TEST_F(SelectionViewTest, EstimatesPlotAxisMarksAndChatTreatedAlike) {
    openThree();
    using kv::testing::real;
    writeBytes(file("modelout.002.json"),
               kv::testing::modelJson("M2", 3, "97.0",
                                      {real("PSI-CC", 1, 1, "1e-09", "null"), real("PSI-CC", 2, 0, "0", "null", kv::testing::kFixed),
                                       real("PSI-CC", 3, 2, "0", "null", R"("at_boundary": true, "estimable": true, "fixed": false)"),
                                       real("PI", 1, 3, "0.4", "0.04")}));
    SelectionView& v = showView();
    typeChat(QStringLiteral("1"));
    v.parameterChooser->setCurrentText(QStringLiteral("PSI-CC"));
    ASSERT_FALSE(v.estimatesPlot->series().empty());
    const auto& points = v.estimatesPlot->series()[0].points;
    ASSERT_EQ(points.size(), 3u);
    EXPECT_DOUBLE_EQ(v.estimatesPlot->axisTop(), 0.1);
    EXPECT_FALSE(points[0].fixed || points[0].atBoundary);
    EXPECT_TRUE(points[1].fixed);
    EXPECT_TRUE(points[2].atBoundary);
    EXPECT_EQ(v.estimatesPlot->note(), "intervals of both without c-hat (c-hat 1)");

    v.parameterChooser->setCurrentText(QStringLiteral("PI"));
    // M2 stays plotted whatever c-hat does to the ranking.
    QTableView* t = v.selectionTable;
    QTest::mouseClick(t->viewport(), Qt::LeftButton, {},
                      t->visualRect(t->model()->index(v.selectionModel()->rowOfModel(1), 1)).center());
    ASSERT_TRUE(v.estimatesPlot->series()[0].label.contains("M2"));
    const PlotPoint plain = v.estimatesPlot->series()[0].points[0];
    typeChat(QStringLiteral("2"));
    const PlotPoint wide = v.estimatesPlot->series()[0].points[0];
    ASSERT_TRUE(plain.lcl && wide.lcl && plain.ucl && wide.ucl);
    EXPECT_LT(*wide.lcl, *plain.lcl);
    EXPECT_GT(*wide.ucl, *plain.ucl);
    EXPECT_EQ(v.estimatesPlot->note(), "intervals of both with SE x sqrt(c-hat), c-hat 2");
    EXPECT_EQ(v.estimatesPlot->axisTop(), 1.0);
    // The picture draws at 1024x768's share without trouble.
    EXPECT_FALSE(v.estimatesPlot->image().isNull());
}

// NOVAR: the results file carries no SEs (as the listing), and the view says so.
TEST_F(SelectionViewTest, ANovarModelShowsNoStandardErrorsAnywhere) {
    openThree();
    std::string novar = kv::testing::modelJson("M2", 3, "97.0", {kv::testing::real("PI", 1, 1, "0.40", "null")});
    novar.replace(novar.find("\"verdict\""), 0, "\"novar\": true, ");
    writeBytes(file("modelout.002.json"), novar);
    SelectionView& v = showView();
    typeChat(QStringLiteral("1"));
    const SelectionModel& m = *v.selectionModel();
    for (int r = 0; r < m.rowCount(); ++r)
        if (m.rowAt(r)->number == 2) {
            EXPECT_EQ(m.index(r, static_cast<int>(kv::SelectionColumn::Verdict)).data().toString(), "converged, no SEs");
            EXPECT_TRUE(m.index(r, 0).data(Qt::ToolTipRole).toString().contains("NOVAR"));
        }
    const auto& pi1 = v.average().estimates.front();
    EXPECT_EQ(pi1.parameter, "PI");
    EXPECT_TRUE(pi1.estimate.has_value());
    EXPECT_FALSE(pi1.se.has_value());
    EXPECT_TRUE(pi1.note.find("NOVAR") != std::string::npos) << pi1.note;
    // The CSV of the estimates gives the estimate and empty SE and interval fields.
    const std::string csv = kv::modelEstimatesCsv(v.project(), v.selectionModel()->table(), v.average(), std::nullopt);
    const std::size_t m2 = csv.find("\"M2\",2,");
    ASSERT_NE(m2, std::string::npos) << csv;
    EXPECT_NE(csv.find("\"PI\",1,1,1,1,0.4,,,", m2), std::string::npos) << csv;
}

TEST_F(SelectionViewTest, ExportsWriteTheCoresCsvAndThePlotsAndSayWhenTheyCannot) {
    openThree();
    SelectionView& v = showView();
    const QString selection = path(QStringLiteral("sel.csv"));
    const QString averaged = path(QStringLiteral("avg.csv"));
    const QString estimates = path(QStringLiteral("est.csv"));
    const QString png = path(QStringLiteral("plot.png"));
    const QString svg = path(QStringLiteral("plot.svg"));
    dialogs_->answerSaveFile(selection).answerSaveFile(estimates).answerSaveFile(averaged);
    QTest::mouseClick(v.exportSelectionButton, Qt::LeftButton);
    QTest::mouseClick(v.exportEstimatesButton, Qt::LeftButton);
    QTest::mouseClick(v.exportAveragedButton, Qt::LeftButton);
    EXPECT_EQ(readBytes(selection), kv::selectionCsv(v.table()));
    EXPECT_EQ(readBytes(estimates), kv::modelEstimatesCsv(v.project(), v.table(), v.average(), v.firstYear()));
    EXPECT_EQ(readBytes(averaged), kv::averagedEstimatesCsv(v.average(), v.firstYear()));
    ASSERT_EQ(dialogs_->questions().size(), 3u);
    EXPECT_EQ(dialogs_->questions()[0].directory, dir_);
    EXPECT_EQ(dialogs_->questions()[0].fileName, "model_selection.csv");

    dialogs_->answerSaveFile(png).answerSaveFile(svg);
    QTest::mouseClick(v.savePngButton, Qt::LeftButton);
    v.plotTabs->setCurrentIndex(1);
    QTest::mouseClick(v.saveSvgButton, Qt::LeftButton);
    EXPECT_EQ(readBytes(png).substr(0, 4), "\x89PNG");
    EXPECT_NE(readBytes(svg).find("<svg"), std::string::npos);
    EXPECT_EQ(dialogs_->questions()[4].fileName, "model_weights.svg");

    // Cancel writes nothing; a folder that is not there gets a warning naming the file.
    dialogs_->clearRecord();
    dialogs_->answerSaveFile(QString()).answerSaveFile(path(QStringLiteral("gone/sel.csv")));
    QTest::mouseClick(v.exportSelectionButton, Qt::LeftButton);
    QTest::mouseClick(v.exportSelectionButton, Qt::LeftButton);
    ASSERT_EQ(dialogs_->messages().size(), 1);
    EXPECT_TRUE(dialogs_->messages()[0].contains("gone/sel.csv"));
    EXPECT_EQ(dialogs_->questions().back().icon, Icon::Warning);
}

}  // namespace

namespace {

// At 1024 x 768 the averaged table shows every column down to the note, and the plot's legend
// is whole on the screen, in the PNG and in the SVG (its lines wrap; none is cut).
TEST_F(SelectionViewTest, AtASmallScreenTheAveragedTableAndTheLegendAreWhole) {
    MainWindow& f = openThree();
    f.resize(1024, 768);
    SelectionView& v = showView();
    QTableView* t = v.averageTable;
    QTRY_VERIFY_WITH_TIMEOUT(t->isVisible() && t->viewport()->width() > 200, 5000);
    QApplication::processEvents();
    using Col = kv::gui::AveragedEstimatesModel;
    QHeaderView* h = t->horizontalHeader();
    for (int c : {int(Col::Models), int(Col::Note)}) {
        SCOPED_TRACE(c);
        EXPECT_FALSE(t->isColumnHidden(c));
        EXPECT_LE(h->sectionViewportPosition(c) + h->sectionSize(c), t->viewport()->width());
        EXPECT_GE(h->sectionSize(c), h->fontMetrics().horizontalAdvance(t->model()->headerData(c, Qt::Horizontal).toString()));
    }
    EXPECT_FALSE(t->horizontalScrollBar()->isVisible());

    // A long note at the width the plot has: the legend wraps, every word of the note is there.
    const QString note = QStringLiteral("intervals of both with SE x sqrt(c-hat), c-hat 1.723; on the logit scale, "
                                        "with a note long enough to need a line of its own");
    std::vector<kv::gui::PlotSeries> series{{QStringLiteral("Model 2: a long model name (best)"), Qt::blue, {{1, 0.5, 0.4, 0.6, true, false}}},
                                            {QStringLiteral("Model average (3 models)"), Qt::red, {{1, 0.5, 0.4, 0.6, false, true}}}};
    v.estimatesPlot->setPlot(QStringLiteral("PI"), QStringLiteral("Entry"), std::move(series), note);
    const QImage png = v.estimatesPlot->image();
    for (const QPaintDevice* device : {static_cast<const QPaintDevice*>(v.estimatesPlot), static_cast<const QPaintDevice*>(&png)}) {
        EXPECT_TRUE(v.estimatesPlot->legendFits(device));
        const QStringList lines = v.estimatesPlot->legendLineTexts(device);
        EXPECT_GE(lines.size(), 2);
        QStringList words;
        for (const QString& line : lines) words << line.split(QLatin1Char('|')).join(QLatin1Char(' '));
        EXPECT_NE(words.join(QLatin1Char(' ')).indexOf(note), -1) << words.join(QLatin1Char('/')).toStdString();
    }
}

// Ctrl+C in the selection table copies the selected rows with the header, TAB between cells,
// and says so in the status bar, without a box.
TEST_F(SelectionViewTest, CtrlCCopiesTheSelectedRowsWithTheHeader) {
    MainWindow& f = openThree();
    SelectionView& v = showView();
    QTableView* t = v.selectionTable;
    const int m1 = v.selectionModel()->rowOfModel(0), m3 = v.selectionModel()->rowOfModel(2);
    QTest::mouseClick(t->viewport(), Qt::LeftButton, {}, t->visualRect(t->model()->index(m1, 1)).center());
    QTest::mouseClick(t->viewport(), Qt::LeftButton, Qt::ControlModifier, t->visualRect(t->model()->index(m3, 1)).center());
    QApplication::clipboard()->clear();
    t->setFocus();
    QTest::keyClick(t, Qt::Key_C, Qt::ControlModifier);
    const QStringList lines = QApplication::clipboard()->text().split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3) << QApplication::clipboard()->text().toStdString();
    QStringList header;
    for (int c = 0; c < t->model()->columnCount(); ++c) header << t->model()->headerData(c, Qt::Horizontal).toString();
    EXPECT_EQ(lines[0], header.join(QLatin1Char('\t')));
    // In table order, whole rows: the name, the number, every column.
    for (int i : {1, 2}) {
        const QStringList cells = lines[i].split(QLatin1Char('\t'));
        EXPECT_EQ(cells.size(), header.size());
        const int row = std::min(m1, m3) == m1 ? (i == 1 ? m1 : m3) : (i == 1 ? m3 : m1);
        EXPECT_EQ(cells[0], t->model()->index(row, 0).data().toString());
        EXPECT_EQ(cells[1], t->model()->index(row, 1).data().toString());
    }
    EXPECT_TRUE(dialogs_->questions().empty());
    EXPECT_TRUE(f.statusBar()->currentMessage().contains("2 rows")) << f.statusBar()->currentMessage().toStdString();
}

}  // namespace

namespace {

// File > Write report...: asks where the page goes through the dialogs seam, writes the report
// there with a PNG beside each SVG figure, and says so in the status bar; Cancel writes nothing.
TEST_F(SelectionViewTest, WriteReportAsksForThePageAndWritesItsFilesBesideIt) {
    MainWindow& f = openThree();
    ASSERT_TRUE(f.writeReportAction->isEnabled());
    dialogs_->answerSaveFile(QString());
    f.writeReportAction->trigger();
    ASSERT_EQ(dialogs_->questions().size(), 1u);
    EXPECT_EQ(dialogs_->questions()[0].fileName, "report.html");
    EXPECT_EQ(dialogs_->questions()[0].directory, dir_);
    const QString paper = QDir(dir_).filePath(QStringLiteral("paper"));
    EXPECT_FALSE(QFileInfo::exists(paper));

    dialogs_->answerSaveFile(QDir(paper).filePath(QStringLiteral("results.html")));
    f.writeReportAction->trigger();
    const QString page = readBytes(QDir(paper).filePath(QStringLiteral("results.html"))).c_str();
    EXPECT_TRUE(page.startsWith("<!DOCTYPE html>")) << page.left(80).toStdString();
    for (const char* name : {"model_selection.csv", "averaged_estimates.csv", "figures/model_weights.svg",
                             "figures/model_weights.png", "figures/estimates_PI.png"})
        EXPECT_TRUE(QFileInfo(QDir(paper).filePath(QLatin1String(name))).size() > 0) << name;
    EXPECT_FALSE(QImage(QDir(paper).filePath(QStringLiteral("figures/estimates_PI.png"))).isNull());
    EXPECT_TRUE(f.statusBar()->currentMessage().startsWith("Report written")) << f.statusBar()->currentMessage().toStdString();
    EXPECT_EQ(dialogs_->questions().size(), 2u) << dialogs_->messages().join('|').toStdString();
}

}  // namespace
