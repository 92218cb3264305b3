// The results file (modelout.NNN.json) goes along with its listing through the main window's
// Delete, Rename and Rebuild.
#include <QJsonDocument>
#include <QJsonObject>

#include "MainWindowFixture.h"

namespace kvtest {
namespace {

// Runs the window's delete, rename and rebuild commands against files in a test folder, then
// checks the JSON file beside each listing. Most tests start from openWithResultsFiles, which
// writes the project, opens it and selects a model; the rebuild test fills a folder of its own.
// Answers are queued in dialogs_ before a command is triggered, because the command asks while it
// runs. Afterwards the tests compare the grid, the files on disk and the recorded messages.
std::string resultsJson(const std::string& name, const std::string& listing) {
    // Both texts go in without escaping, so they must hold no double quote or backslash.
    return "{\"format\": \"varnholt-results\", \"model_name\": \"" + name + "\", \"listing\": \"" + listing +
           "\", \"lnL\": -130.25, \"K\": 3}";
}

// openWithResultsFiles must run before file() and json(), which resolve names against the dir_ it
// sets.
class ResultsFileCommandsTest : public MainWindowTest {
protected:
    // Three models with input, listing and results file each; the window open on them, row 2
    // (model 2, "phi(.)") selected.
    MainWindow& openWithResultsFiles() {
        dir_ = projectFolder(QStringLiteral("p"), threeModels());
        for (const auto& row : threeModels()) {
            // row[7] is the model number; the fixed "00" suits one digit, so "2" gives
            // modelout.002.
            const std::string n = "00" + row[7];
            writeBytes(file("modelinp." + n), crlf({"PROC ESTIMATE NAME=" + row[0] + ";",
                                                   "PROC STOP /* MODELNAME='" + row[0] + "' */;"}));
            writeBytes(file("modelout." + n), crlf(listingLines(row[0], row[1], row[2], "12", "14.2", "9", "11")));
            writeBytes(file("modelout." + n + ".json"), resultsJson(row[0], "modelout." + n));
        }
        MainWindow& f = start();
        openThroughPanel(dir_);
        // Grid row 0 is the header, so row 2 is the second model, which column() returns at index
        // 1.
        f.resultsGrid->setRow(2);
        return f;
    }

    QString file(const std::string& name) const { return QDir(dir_).filePath(QString::fromStdString(name)); }

    QJsonObject json(const std::string& name) const {
        // Text that is no JSON object gives an empty object here, so a damaged file shows up as a
        // failed comparison of its values.
        return QJsonDocument::fromJson(QByteArray::fromStdString(readBytes(file(name)))).object();
    }

    QString dir_;
};

TEST_F(ResultsFileCommandsTest, DeleteRemovesTheResultsFileWithTheListing) {
    MainWindow& f = openWithResultsFiles();
    dialogs_->answer(Answer::Yes);
    f.deleteModelAction->trigger();
    // The remaining models keep their numbers: 3 does not become 2, so its file names still fit.
    EXPECT_EQ(column(7), std::vector<std::string>({"1", "3"}));
    EXPECT_FALSE(QFile::exists(file("modelout.002.json")));
    EXPECT_TRUE(QFile::exists(file("modelout.001.json")));
    EXPECT_TRUE(QFile::exists(file("modelout.003.json")));
    // The delete question is the only message: nothing is said of the results file.
    ASSERT_EQ(dialogs_->messages().size(), 1);
    EXPECT_TRUE(dialogs_->messages()[0].startsWith("Delete phi(.)\n")) << dialogs_->messages()[0].toStdString();
}

TEST_F(ResultsFileCommandsTest, DeleteOfAModelWithoutResultsFileSaysNothingOfIt) {
    MainWindow& f = openWithResultsFiles();
    // Asserted, because with the file still there this would merely repeat the test above.
    ASSERT_TRUE(QFile::remove(file("modelout.002.json")));
    dialogs_->answer(Answer::Yes);
    f.deleteModelAction->trigger();
    EXPECT_EQ(column(7), std::vector<std::string>({"1", "3"}));
    // The delete question is the only message: nothing is said of the results file.
    ASSERT_EQ(dialogs_->messages().size(), 1);
    EXPECT_TRUE(dialogs_->messages()[0].startsWith("Delete phi(.)\n")) << dialogs_->messages()[0].toStdString();
}

TEST_F(ResultsFileCommandsTest, RenameRewritesTheResultsFilesModelNameOnly) {
    MainWindow& f = openWithResultsFiles();
    dialogs_->answerInput(QStringLiteral("phi(sex) \u00e9"));
    f.renameModelAction->trigger();
    EXPECT_EQ(column(0)[1], "phi(sex) \u00e9");
    const QJsonObject renamed = json("modelout.002.json");
    EXPECT_EQ(renamed.value("model_name").toString(), QStringLiteral("phi(sex) \u00e9"));
    EXPECT_EQ(renamed.value("listing").toString(), "modelout.002");
    // -130.25 is exact in binary, so the value can be compared without a tolerance after the file
    // is rewritten.
    EXPECT_EQ(renamed.value("lnL").toDouble(), -130.25);
    EXPECT_EQ(json("modelout.001.json").value("model_name").toString(), "phi(t)");
    EXPECT_TRUE(dialogs_->messages().isEmpty());
}

TEST_F(ResultsFileCommandsTest, RenameWithABrokenResultsFileLeavesItAndSaysSo) {
    MainWindow& f = openWithResultsFiles();
    // This is valid JSON but an array, so it has no model_name to replace. The grid and the
    // listing must still take the new name.
    writeBytes(file("modelout.002.json"), "[1, 2]");
    dialogs_->answerInput(QStringLiteral("phi2"));
    f.renameModelAction->trigger();
    EXPECT_EQ(column(0)[1], "phi2");
    EXPECT_EQ(readBytes(file("modelout.002.json")), "[1, 2]");
    EXPECT_NE(readBytes(file("modelout.002")).find("NAME=phi2;"), std::string::npos);
    ASSERT_EQ(dialogs_->messages().size(), 1);
    EXPECT_TRUE(dialogs_->messages()[0].startsWith("These files were left as they were:\n"));
    EXPECT_TRUE(dialogs_->messages()[0].contains("modelout.002.json")) << dialogs_->messages()[0].toStdString();
}

TEST_F(ResultsFileCommandsTest, RebuildNeverTakesAResultsFileForAListing) {
    const QString dir = folder(QStringLiteral("r"));
    writeBytes(QDir(dir).filePath("modelout.001"), crlf(listingLines("first", "-98.5", "201", "12", "12.1", "10", "7")));
    writeBytes(QDir(dir).filePath("modelout.001.json"), resultsJson("first", "modelout.001"));
    // A results file whose listing has gone is no model either.
    writeBytes(QDir(dir).filePath("modelout.002.json"), resultsJson("second", "modelout.002"));
    MainWindow& f = start();
    f.openCreateProjectAction->trigger();
    selectInDir1(dir);
    QTest::mouseClick(f.rebuildButton, Qt::LeftButton);
    EXPECT_EQ(column(0), std::vector<std::string>({"first"}));
    // One listing and two JSON files lie in the folder; a count of 2 or 3 would mean a .json name
    // had passed for a listing.
    EXPECT_EQ(f.session().modelCounter(), 1);
    EXPECT_EQ(dialogs_->messages(), QStringList({"1 model read"}));
}

}  // namespace
}  // namespace kvtest
