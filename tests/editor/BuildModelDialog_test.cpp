// Model > Build model through the real windows and the real Engine: the row boxes with their
// completions, the parameter count and preview as the formulas change, errors beside their row,
// the project's covariate file kept, Run through the editor's Run command and Add alternatives
// through the model set, each model's formulas kept for the selection table.
#include <QAbstractItemModel>
#include <QCompleter>
#include <QProgressDialog>
#include <QSignalSpy>
#include <QStringListModel>
#include <QThread>
#include <set>

#include "DataWindowsFixture.h"
#include "common/random_source.h"
#include "simulation/simulator.h"
#include "converted_input.h"
#include "editor/BuildModelDialog.h"
#include "formula/covariates.h"
#include "formula/model_compiler.h"
#include "results/selection.h"

namespace kvtest {
namespace {

using kv::gui::BuildModelDialog;

// Five years of prey and ice, from 2001.
const char* const kCovariates = "year,prey,ice\n2001,1,0.5\n2002,2,0.1\n2003,4,0.3\n2004,3,0.9\n2005,5,0.2\n";

class BuildModelTest : public DataWindowsTest {
protected:
    // Writes cov.csv into the project folder without making it the project's covariate file. A
    // dialog opened now has no covariates, until a test picks the file through the button or
    // writes a covariates= line to kelvandrost-project.txt before opening.
    MainWindow& startWithInput() {
        MainWindow& f = startInProject();
        input_ = kv::test::convertedInput();
        writeBytes(inProject("converted.inp"), input_);
        writeBytes(inProject("cov.csv"), kCovariates);
        return f;
    }

    // The file answer is queued before the action is triggered, because the action asks for the
    // input while it runs. The search goes by visibility as well as by name, so a dialog closed
    // earlier in the test is not taken for the new one. Returns null when no build dialog is
    // showing, which callers must check before they use it.
    BuildModelDialog* openBuild(MainWindow& f) {
        dialogs_->answerOpenFile(inProject("converted.inp"));
        f.buildModelAction->trigger();
        for (auto* d : f.findChildren<BuildModelDialog*>(QStringLiteral("Form_build")))
            if (d->isVisible()) return d;
        return nullptr;
    }

    // What the compiler makes of the description, for the count and preview the dialog shows.
    kv::CompiledModel compiled(const std::string& description) {
        auto cov = kv::parseCovariates(kCovariates, "cov.csv");
        EXPECT_TRUE(cov);
        // Compiles against kCovariates, the same text as cov.csv, so the result matches the
        // dialog's count only once the dialog has that file loaded.
        auto out = kv::compileModelText(input_, "converted.inp", description, &*cov);
        EXPECT_TRUE(out.ok()) << (out.ok() ? std::string() : out.errors.front().message);
        // After a failed compile the failure is already recorded, and an empty model lets the test
        // go on to its other checks.
        return out.ok() ? *out.model : kv::CompiledModel{};
    }

    void waitForSet() {
        QTRY_VERIFY_WITH_TIMEOUT(form_->findChildren<QProgressDialog*>().isEmpty() ||
                                     std::none_of(form_->findChildren<QProgressDialog*>().begin(),
                                                  form_->findChildren<QProgressDialog*>().end(),
                                                  [](QProgressDialog* p) { return p->isVisible(); }),
                                 120000);
    }

    // The text of converted.inp as startWithInput wrote it, kept so that compiled can work without
    // reading the file.
    std::string input_;
};

// An input that declares per-female covariates offers their names to complete.
TEST_F(BuildModelTest, CompletionsOfferTheInputsIndividualCovariates) {
    MainWindow& f = startWithInput();
    // The declaration goes right behind the semicolon that ends the proc model statement, so it
    // stands as a statement of its own.
    const std::size_t end = input_.find(';', input_.find("proc model")) + 1;
    input_.insert(end, "\r\nindividual covariates injury age.first;");
    // startWithInput has already written the unedited text, so the file must be replaced before
    // the dialog opens it.
    writeBytes(inProject("converted.inp"), input_);
    BuildModelDialog* d = openBuild(f);
    ASSERT_NE(d, nullptr);
    QLineEdit* srvC = d->formulaBoxes[1];
    QTest::keyClicks(srvC, "trend + i");
    // The list is read from the completer's model, before any narrowing by what was typed. Its
    // entries are whole formulas, the text before the last term plus a name, which is why "trend +
    // age.first" is expected although the last letter typed is i.
    const QStringList offered = qobject_cast<QStringListModel*>(srvC->completer()->model())->stringList();
    for (const char* w : {"trend + injury", "trend + age.first"}) EXPECT_TRUE(offered.contains(QLatin1String(w))) << w;
}

// The steps share one dialog and build on each other: no formulas, then covariates, then valid
// formulas, then errors, then the corrections. The formulas in boxes 1 and 2 stay in place through
// the error steps, so moving a step changes what the later counts and messages are computed from.
TEST_F(BuildModelTest, FormulasGiveTheCountThePreviewAndErrorsBesideTheirRow) {
    MainWindow& f = startWithInput();
    BuildModelDialog* d = openBuild(f);
    ASSERT_NE(d, nullptr);
    // The position in this list is the index into rowLabels, formulaBoxes and errorLabels. The
    // tests rely on it by number: 1 is SRV-C, 2 is PSI-NC, 4 is PI and 9 is DLT1-C.
    const char* rows[11] = {"PSI-CC", "SRV-C", "PSI-NC", "SRV-N", "PI", "P1-C", "P2-C", "P1-N", "P2-N", "DLT1-C", "DLT2-C"};
    for (int i = 0; i < 11; ++i) EXPECT_EQ(d->rowLabels[static_cast<std::size_t>(i)]->text(), rows[i]);
    // No formula: the input as it is.
    EXPECT_EQ(d->parametersLabel->text(), "Parameters: 10");
    EXPECT_EQ(d->covariatesLabel->text(), "No covariate file.");

    dialogs_->answerOpenFile(inProject("cov.csv"));
    QTest::mouseClick(d->covariatesButton, Qt::LeftButton);
    EXPECT_EQ(d->covariatesLabel->text(), "Covariates from cov.csv, 2001 to 2005: prey, ice");
    EXPECT_NE(readBytes(inProject("kelvandrost-project.txt")).find("covariates=cov.csv"), std::string::npos);

    // The completions of PSI-NC: keywords, the covariates, the other rows for same().
    QLineEdit* psiNC = d->formulaBoxes[2];
    QTest::keyClicks(psiNC, "time + p");
    const QStringList offered = qobject_cast<QStringListModel*>(psiNC->completer()->model())->stringList();
    for (const char* w : {"time + prey", "time + lag(ice, 1)", "time + same(SRV-C)", "time + trend"})
        EXPECT_TRUE(offered.contains(QLatin1String(w))) << w;
    // A row cannot be set equal to itself, so its own name is left out of the same() entries of
    // its box.
    EXPECT_FALSE(offered.contains(QStringLiteral("time + same(PSI-NC)")));

    psiNC->setText(QStringLiteral("prey"));
    // A box may hold a full line with its own left side, here covering SRV-C and SRV-N from the
    // SRV-C box. The bare "prey" in the PSI-NC box gets its row name in front, which gives the two
    // lines compiled below.
    d->formulaBoxes[1]->setText(QStringLiteral("SRV-C, SRV-N ~ state + trend"));
    const kv::CompiledModel expected = compiled("PSI-NC ~ prey\nSRV-C, SRV-N ~ state + trend\n");
    EXPECT_EQ(d->parametersLabel->text(), QStringLiteral("Parameters: %1").arg(expected.parameterCount()));
    // Guards the check before it: if the formulas left the count at the starting 10, a label that
    // was never updated would pass too.
    EXPECT_NE(expected.parameterCount(), 10u);
    const QString preview = d->previewBox->toPlainText();
    EXPECT_TRUE(preview.startsWith("PIM")) << preview.toStdString();
    EXPECT_TRUE(preview.contains("PSI-NC:prey")) << preview.toStdString();
    EXPECT_TRUE(preview.contains("SRV-C,SRV-N:stateSRV-N")) << preview.toStdString();
    EXPECT_TRUE(d->runButton->isEnabled());
    for (QLabel* e : d->errorLabels) EXPECT_TRUE(e->text().isEmpty()) << e->text().toStdString();

    // An unknown term and an unknown covariate: each beside its own row, nothing to run.
    d->formulaBoxes[4]->setText(QStringLiteral("tim"));
    d->formulaBoxes[9]->setText(QStringLiteral("snow"));
    EXPECT_TRUE(d->errorLabels[4]->text().contains("tim")) << d->errorLabels[4]->text().toStdString();
    // The error names its row, not a line of a description the user never sees.
    EXPECT_TRUE(d->errorLabels[4]->text().startsWith(d->rowLabels[4]->text() + ": ")) << d->errorLabels[4]->text().toStdString();
    EXPECT_FALSE(d->errorLabels[4]->text().contains("line ")) << d->errorLabels[4]->text().toStdString();
    EXPECT_FALSE(d->runButton->isEnabled());
    EXPECT_FALSE(d->alternativesButton->isEnabled());
    EXPECT_EQ(d->parametersLabel->text(), "Parameters: -");
    EXPECT_TRUE(d->errorLabels[2]->text().isEmpty());
    d->formulaBoxes[4]->clear();
    // Row 9 is looked at only after row 4 has been cleared, so the test does not require both
    // messages to show at the same time.
    EXPECT_TRUE(d->errorLabels[9]->text().contains("snow")) << d->errorLabels[9]->text().toStdString() << " / "
                                                             << d->problemLabel->text().toStdString();
    d->formulaBoxes[9]->setText(QStringLiteral("0"));
    EXPECT_TRUE(d->runButton->isEnabled());
    EXPECT_TRUE(d->errorLabels[9]->text().isEmpty());

    // The project keeps its covariate file: the dialog opened again has it.
    d->close();
    BuildModelDialog* again = openBuild(f);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->covariatesLabel->text(), "Covariates from cov.csv, 2001 to 2005: prey, ice");
    // The second opening answered only the question for the input file. Nothing unexpected was
    // asked, so the covariates came from the line kept in the project file.
    EXPECT_EQ(dialogs_->unexpected(), QStringList());
}

// Each row's tooltip says what its entries are: PI for standard data, ALPHA for
// no-known-non-breeders data.
TEST_F(BuildModelTest, EachRowsTooltipSaysWhatItsEntriesAre) {
    MainWindow& f = startWithInput();
    BuildModelDialog* d = openBuild(f);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->rowLabels[4]->toolTip(),
              "PI (standard data), year t before the last: a female seen in year t without a calf, and not known to "
              "be a non-breeder, is a breeder (her calf was missed)");
    EXPECT_TRUE(d->formulaBoxes[4]->toolTip().startsWith(d->rowLabels[4]->toolTip()));
    EXPECT_TRUE(d->formulaBoxes[4]->toolTip().contains("same(ROW)"));
    EXPECT_TRUE(d->rowLabels[1]->toolTip().startsWith("SRV-C, interval t: a breeder of year t survives"));
    // Closed before the second dialog opens, so that the search by visibility below can only find
    // the new one.
    d->close();

    // A fixed seed gives the same histories on every run.
    kv::Mt19937Source source(20240611);
    auto sim = kv::simulate(kv::SimulationParameters{}, source);
    ASSERT_TRUE(sim.ok());
    kv::ConversionSettings settings;
    settings.years = 5;
    settings.dataType = kv::CaptureDataType::NoKnownNonBreeders;
    auto nkn = kv::convertText(sim->data, settings);
    ASSERT_TRUE(nkn.ok());
    writeBytes(inProject("nkn.inp"), *nkn);
    // openBuild always answers with converted.inp, so this input is opened by hand with the same
    // steps.
    dialogs_->answerOpenFile(inProject("nkn.inp"));
    f.buildModelAction->trigger();
    BuildModelDialog* alpha = nullptr;
    for (auto* w : f.findChildren<BuildModelDialog*>(QStringLiteral("Form_build")))
        if (w->isVisible()) alpha = w;
    ASSERT_NE(alpha, nullptr);
    EXPECT_EQ(alpha->rowLabels[4]->text(), "ALPHA");
    EXPECT_EQ(alpha->rowLabels[4]->toolTip(),
              "ALPHA (no-known-non-breeders data), year t: a female seen in year t is a breeder");
}

TEST_F(BuildModelTest, RunFitsTheModelAndKeepsItsFormulas) {
    MainWindow& f = startWithInput();
    // Written before the dialog opens, which then starts with the covariates loaded. Without them
    // "prey" would be an unknown term and there would be nothing to run.
    writeBytes(inProject("kelvandrost-project.txt"), "covariates=cov.csv\r\n");
    BuildModelDialog* d = openBuild(f);
    ASSERT_NE(d, nullptr);
    d->formulaBoxes[2]->setText(QStringLiteral("prey"));
    dialogs_->clearRecord();
    // Answers are queued in the order they are needed: first the model's name, then an Ok.
    dialogs_->answerInput(QStringLiteral("PSI-NC~prey")).answer(Answer::Ok);
    QTest::mouseClick(d->runButton, Qt::LeftButton);

    ASSERT_FALSE(dialogs_->questions().empty());
    EXPECT_EQ(dialogs_->questions()[0].defaultText, "PSI-NC~prey");  // the name offered
    // The grid is checked straight after the click with no waiting, so Run has to be finished by
    // the time the click returns.
    ASSERT_EQ(gridRows().size(), 1u) << dialogs_->messages().join('|').toStdString();
    EXPECT_EQ(gridRows()[0][0], "PSI-NC~prey");
    // Column 0 holds the model's name and column 7 its number, which is also the suffix of its
    // files: 1 gives modelinp.001.
    EXPECT_EQ(gridRows()[0][7], "1");
    EXPECT_NE(readBytes(inProject("modelinp.001")).find("design names"), std::string::npos);
    EXPECT_EQ(readBytes(inProject("modelinp.001.formulas")), "PSI-NC ~ prey\r\n");
    auto entry = kv::loadModelEntry(kv::gui::toPath(project_), gridRows()[0]);
    EXPECT_EQ(entry.formulas, "PSI-NC ~ prey");
    ASSERT_TRUE(entry.results.has_value()) << entry.resultsProblem;
    // The converted input says NOVAR; the built model does not, says why, and has SEs.
    EXPECT_TRUE(d->novarLabel->isVisible());
    const std::string input = readBytes(inProject("modelinp.001"));
    EXPECT_NE(input.find("/* NOVAR left out: this model is fitted with standard errors and intervals */\r\n"
                         "PROC ESTIMATE MAXFN=64000 NSIG=9 NAME=PSI-NC~prey;"),
              std::string::npos)
        << input;
    // Compared with an optional that holds false, so results that say nothing about NOVAR fail
    // here as well.
    EXPECT_EQ(entry.results->novar, std::optional<bool>(false));
}

TEST_F(BuildModelTest, AddAlternativesFitsEveryCombinationNamedByItsFormulas) {
    MainWindow& f = startWithInput();
    writeBytes(inProject("kelvandrost-project.txt"), "covariates=cov.csv\r\n");
    BuildModelDialog* d = openBuild(f);
    ASSERT_NE(d, nullptr);
    // The bar separates alternatives within a row, and the set is every combination across rows:
    // two here and two for SRV-C make 2 x 2 = 4 models. Run fits a single model, so it is off
    // while there are several.
    d->formulaBoxes[2]->setText(QStringLiteral("1 | prey"));
    d->formulaBoxes[1]->setText(QStringLiteral("1 | trend"));
    EXPECT_TRUE(d->parametersLabel->text().startsWith("4 models;")) << d->parametersLabel->text().toStdString();
    EXPECT_FALSE(d->runButton->isEnabled());
    dialogs_->clearRecord();
    dialogs_->answer(Answer::Ok);
    QTest::mouseClick(d->alternativesButton, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(gridRows().size(), std::size_t{4}, 120000);
    waitForSet();

    std::vector<std::string> names = column(0);
    // Compared as sets, so the order of the rows does not matter. With four rows and four
    // different names, each combination must be there exactly once.
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()),
              (std::set<std::string>{"SRV-C~1 PSI-NC~1", "SRV-C~1 PSI-NC~prey", "SRV-C~trend PSI-NC~1",
                                     "SRV-C~trend PSI-NC~prey"}));
    for (const auto& row : gridRows()) {
        const long long n = std::stoll(row[7]);
        auto entry = kv::loadModelEntry(kv::gui::toPath(project_), row);
        EXPECT_TRUE(entry.formulas.find("SRV-C ~ ") != std::string::npos) << row[0] << ": " << entry.formulas;
        // The formulas are joined by "; " in row order, SRV-C before PSI-NC, although the PSI-NC
        // box was filled first.
        EXPECT_TRUE(entry.formulas.find("; PSI-NC ~ ") != std::string::npos) << row[0] << ": " << entry.formulas;
        EXPECT_TRUE(QFile::exists(inProject(kv::gui::formulasFileName(n)))) << n;
    }
    ASSERT_FALSE(dialogs_->questions().empty());
    EXPECT_TRUE(dialogs_->questions()[0].text.startsWith("Fit 4 models")) << dialogs_->questions()[0].text.toStdString();
    EXPECT_TRUE(dialogs_->questions()[0].text.endsWith(
        "The input says NOVAR (no standard errors); the models are fitted without it, so they have standard errors "
        "and intervals."))
        << dialogs_->questions()[0].text.toStdString();
    for (const auto& row : gridRows()) {
        // The search is for the whole statement, because the word NOVAR alone may still stand in
        // the comment that says it was left out.
        const std::string input = readBytes(inProject(QString::fromStdString(kv::modelInputFileName(std::stoll(row[7])))));
        EXPECT_EQ(input.find("PROC ESTIMATE NOVAR"), std::string::npos) << row[0];
    }
}

// Where the session's data file is the one the input was made from, the built models carry the
// females' histories (HISTORY lines) and are fitted by the full-history likelihood; where it is
// another file, or none is open, they keep the cohort lines; the dialog says which and why.
TEST_F(BuildModelTest, TheSessionsDataFileGivesTheHistoriesWhereItMatches) {
    MainWindow& f = startWithInput();
    // The seed and the default parameters must stay those behind convertedInput. Other records
    // would no longer match the input's cohort lines, and the data.txt case would fall back to the
    // cohort likelihood.
    kv::Mt19937Source source(20240611);  // convertedInput's records
    auto sim = kv::simulate(kv::SimulationParameters{}, source);
    ASSERT_TRUE(sim.ok());
    writeBytes(inProject("data.txt"), sim->data);
    // Two well-formed records of five years, two characters a year, so the file is turned down for
    // its content and not for its format.
    writeBytes(inProject("other.txt"), "CC0N00NN00\r\nNN00NNCC00\r\n");
    struct Case {
        const char* dataFile;
        const char* note;  // how the note begins
    } cases[] = {
        {"", "Fitted by the cohort likelihood: no capture-history file is open, so the input's cohort lines are kept"},
        {"other.txt", "Fitted by the cohort likelihood: the input's cohort lines are kept: the data file "},
        {"data.txt", "Fitted by the full-history likelihood: the females' histories of "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dataFile);
        // Set before the dialog opens, once for each case. The last case leaves data.txt as the
        // session's file and the fits after the loop depend on that, so the matching file must
        // stay last.
        f.session().dataFile = c.dataFile;
        BuildModelDialog* d = openBuild(f);
        ASSERT_NE(d, nullptr);
        EXPECT_TRUE(d->likelihoodLabel->text().startsWith(QString::fromUtf8(c.note)))
            << d->likelihoodLabel->text().toStdString();
        EXPECT_FALSE(d->likelihoodLabel->isHidden());
        if (std::string(c.dataFile) == "other.txt") {
            EXPECT_TRUE(d->likelihoodLabel->text().contains("cohort line 1 differs"))
                << d->likelihoodLabel->text().toStdString();
        }
        d->close();
    }

    // Run with the matching file: the model's input holds the histories, the fit says so.
    BuildModelDialog* d = openBuild(f);
    ASSERT_NE(d, nullptr);
    d->formulaBoxes[4]->setText(QStringLiteral("trend"));
    dialogs_->clearRecord();
    dialogs_->answerInput(QStringLiteral("PI~trend")).answer(Answer::Ok);
    QTest::mouseClick(d->runButton, Qt::LeftButton);
    ASSERT_EQ(gridRows().size(), 1u) << dialogs_->messages().join('|').toStdString();
    const std::string input = readBytes(inProject("modelinp.001"));
    EXPECT_EQ(input.find("COHORT"), std::string::npos);
    EXPECT_NE(input.find("\r\nHISTORY="), std::string::npos);
    auto entry = kv::loadModelEntry(kv::gui::toPath(project_), gridRows()[0]);
    ASSERT_TRUE(entry.results.has_value()) << entry.resultsProblem;
    EXPECT_EQ(entry.results->likelihood, "full-history");

    // Add alternatives: every model of the set carries them, and the question says so.
    d->formulaBoxes[4]->setText(QStringLiteral("1 | time"));
    // Drops the name question of the Run above, which would otherwise still be the first one
    // recorded.
    dialogs_->clearRecord();
    dialogs_->answer(Answer::Ok);
    QTest::mouseClick(d->alternativesButton, Qt::LeftButton);
    // One row from the Run plus two from the alternatives "1" and "time" make three, so the set's
    // own files are 002 and 003.
    QTRY_COMPARE_WITH_TIMEOUT(gridRows().size(), std::size_t{3}, 120000);
    waitForSet();
    ASSERT_FALSE(dialogs_->questions().empty());
    EXPECT_TRUE(dialogs_->questions()[0].text.contains("\n\nFitted by the full-history likelihood: "))
        << dialogs_->questions()[0].text.toStdString();
    for (const char* n : {"002", "003"}) {
        const std::string text = readBytes(inProject(QStringLiteral("modelinp.") + n));
        EXPECT_EQ(text.find("COHORT"), std::string::npos) << n;
        EXPECT_NE(text.find("\r\nHISTORY="), std::string::npos) << n;
    }
}

// A set of more than 2000 models is counted, not made, while the user types; Add alternatives
// asks before it builds them, and No leaves everything as it was.
TEST_F(BuildModelTest, ALargeSetIsCountedAndBuiltOnlyWhenTheUserAgrees) {
    MainWindow& f = startWithInput();
    BuildModelDialog* d = openBuild(f);
    ASSERT_NE(d, nullptr);
    const QString six = QStringLiteral("1 | time | trend | 1 + trend | time + 1 | trend + 1");
    // Five rows with six alternatives each make 6 x 6 x 6 x 6 x 6 = 7776 models. Each entry counts
    // as written: "trend" and "1 + trend" are two alternatives.
    for (int row : {0, 1, 2, 3, 5}) d->formulaBoxes[static_cast<std::size_t>(row)]->setText(six);
    EXPECT_TRUE(d->parametersLabel->text().startsWith("7776 models;")) << d->parametersLabel->text().toStdString();
    EXPECT_FALSE(d->runButton->isEnabled());
    EXPECT_TRUE(d->alternativesButton->isEnabled());

    // The spy is attached before the click so that it would catch a request sent during it. A
    // count of zero then shows that No stops the set before it is asked for.
    QSignalSpy requested(d, &BuildModelDialog::alternativesRequested);
    dialogs_->clearRecord();
    dialogs_->answer(Answer::No);
    QTest::mouseClick(d->alternativesButton, Qt::LeftButton);
    ASSERT_FALSE(dialogs_->questions().empty());
    EXPECT_TRUE(dialogs_->questions()[0].text.startsWith("The alternatives make 7776 models, more than 2000."))
        << dialogs_->questions()[0].text.toStdString();
    EXPECT_EQ(requested.count(), 0);
    EXPECT_TRUE(gridRows().empty());
}

}  // namespace
}  // namespace kvtest
