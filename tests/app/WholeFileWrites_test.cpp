// The files the windows write over (the project file, a conversion's input file, the simulated
// data) keep their permissions, and a symbolic link in their place stays a link to the file that
// is written.
#include <QFileDevice>

#include "DataWindowsFixture.h"

namespace kvtest {
namespace {

// Read and write for the owner, read for the group, nothing for others.
constexpr QFileDevice::Permissions kGroupReadOnly =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser |
    QFileDevice::ReadGroup;

class WholeFileWritesTest : public DataWindowsTest {
protected:
    // Puts `bytes` in `stored` and, when `linked`, a symbolic link to it at `name`; else the
    // file itself at `name`. Gives the file that holds the bytes.
    QString place(const QString& name, const QString& stored, bool linked, const std::string& bytes) {
        const QString file = linked ? stored : name;
        writeBytes(file, bytes);
        EXPECT_TRUE(QFile::setPermissions(file, kGroupReadOnly));
        if (linked) {
            EXPECT_TRUE(QFile::link(stored, name));
        }
        return file;
    }

    void expectKept(const QString& name, const QString& file, bool linked) {
        EXPECT_EQ(QFileInfo(name).isSymLink(), linked);
        if (linked) {
            EXPECT_EQ(QFileInfo(name).symLinkTarget(), file);
        }
        EXPECT_EQ(QFile::permissions(file), kGroupReadOnly);
        EXPECT_EQ(QDir(QFileInfo(file).path()).entryList(QDir::Hidden | QDir::Files).filter(QStringLiteral(".kv-tmp-")),
                  QStringList()) << "no temporary file left";
    }
};

TEST_F(WholeFileWritesTest, SavingTheProjectKeepsThePermissionsAndTheLink) {
    for (bool linked : {false, true}) {
        SCOPED_TRACE(linked ? "linked" : "plain");
        const QString name = linked ? QStringLiteral("linked") : QStringLiteral("plain");
        const QString dir = folder(name);
        const QString prj = QDir(dir).filePath(QStringLiteral("varnholt.prj"));
        const QString stored = QDir(folder(name + QStringLiteral("-store"))).filePath(QStringLiteral("shared.prj"));
        const QString file = place(prj, stored, linked, projectText(threeModels()));
        MainWindow& f = start();
        openThroughPanel(dir);
        ASSERT_EQ(gridRows().size(), 3u);
        form_->resultsGrid->setModelRows({threeModels()[1]});
        f.saveProjectAction->trigger();

        EXPECT_TRUE(dialogs_->questions().empty());
        EXPECT_EQ(readBytes(file), projectText({threeModels()[1]}));
        expectKept(prj, file, linked);
    }
}

TEST_F(WholeFileWritesTest, ConversionAndSimulationKeepThePermissionsAndTheLink) {
    for (bool linked : {false, true}) {
        SCOPED_TRACE(linked ? "linked" : "plain");
        startInProject(linked ? QStringLiteral("linked") : QStringLiteral("plain"));
        const QString store = folder(QStringLiteral("store-") + (linked ? QStringLiteral("l") : QStringLiteral("p")));
        const QString sim = place(inProject(QStringLiteral("simdata.txt")), QDir(store).filePath(QStringLiteral("sim.txt")),
                                  linked, "old data\r\n");
        const QString input = place(inProject(QStringLiteral("modelinp.001")),
                                    QDir(store).filePath(QStringLiteral("model.inp")), linked, "old input\r\n");
        form_->simulationInputAction->trigger();
        auto* w = shownWindow<SimulationWindow>("Form_sim");
        ASSERT_NE(w, nullptr);
        w->breedersBox->setText(QStringLiteral("3"));
        w->nonBreedersBox->setText(QStringLiteral("3"));
        QTest::mouseClick(w->simulateButton, Qt::LeftButton);
        QTest::mouseClick(w->convertButton, Qt::LeftButton);
        auto* summary = shownWindow<DataSummaryWindow>("Form_smrz");
        ASSERT_NE(summary, nullptr);
        QTest::mouseClick(summary->summarizeButton, Qt::LeftButton);

        EXPECT_TRUE(dialogs_->questions().empty());
        EXPECT_EQ(readBytes(sim).size(), 6u * 17);
        EXPECT_NE(readBytes(input).find("nyrs=5"), std::string::npos);
        expectKept(inProject(QStringLiteral("simdata.txt")), sim, linked);
        expectKept(inProject(QStringLiteral("modelinp.001")), input, linked);
    }
}

}  // namespace
}  // namespace kvtest
