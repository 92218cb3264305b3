/*
 * Turns the capture-history file named in the window's caption into Engine input and hands the
 * text on through the converted signal. Either showPreview or showSimulatedData fills the preview,
 * the year count and dataFile_; onSummarizeClicked then runs its checks, has summarizeFile read
 * the data, and writes the result into the project folder. While the data are read, CalfWarnings
 * borrows the preview box to show single records, so the earlier text is kept aside for a failed
 * run. The session's year count changes only after a successful read, and its model input file
 * only after a successful write.
 */
#include "summary/DataSummaryWindow.h"

#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "project/ProjectFolder.h"
#include "project/session.h"
#include "common/numbers.h"
#include "platform/Dialogs.h"
#include "platform/Fonts.h"
#include "platform/Text.h"
#include "project/table_row.h"
#include "summary/input_writer.h"
#include "summary/summarize.h"

namespace kv::gui {

namespace {

void message(QWidget* parent, const QString& text, Icon icon = Icon::None) {
    dialogs().message(parent, text, QString(), Buttons::Ok, icon);
}

// Records that have a calf in two successive years: one message per record, each shown with the
// record in the text area. From the fourth on the user may have the rest gathered into one list
// shown at the end, so a file with many such records does not take a click each.
class CalfWarnings {
public:
    explicit CalfWarnings(DataSummaryWindow& window) : window_(window) {}

    // Takes one report per call and drops a repeat of the record just seen, so repeats must come
    // one after another to be caught. With reports for records 4, 4, 9, 12 and 20, the messages
    // show 4, 9 and 12, and 20 brings the question. Yes puts 20 and all later ones in the list; No
    // shows 20 at once and each later one in its own message, as the count moves on to 4.
    void operator()(long long record, std::string_view text) {
        if (record == lastRecord_) return;
        lastRecord_ = record;
        const QString shown = QString::number(record) + QLatin1Char(')') + fromBytes(text);
        if (gathering_) {
            gathered_ << shown;
            return;
        }
        if (shownCount_ == kShownOneByOne && !asked_) {
            asked_ = true;
            const Answer a = dialogs().message(
                &window_,
                QStringLiteral("More records have a female with a calf 2 years in a row. Show them as one "
                               "list at the end instead of one message each?"),
                QStringLiteral("Calf 2 years in a row"), Buttons::YesNo, Icon::Question);
            if (a == Answer::Yes) {
                gathering_ = true;
                gathered_ << shown;
                return;
            }
        }
        // The record has to be in the preview before the message opens, as the message text is a
        // constant and cannot name it.
        window_.setPreviewText(shown);
        message(&window_, fromBytes(kv::kCalfWarningMessage), Icon::Warning);
        ++shownCount_;
    }

    // Has to run after the last report, and does nothing unless the user chose gathering.
    void showGathered() const {
        if (gathered_.isEmpty()) return;
        message(&window_, fromBytes(kv::kCalfWarningMessage) + QStringLiteral("\n\n") + gathered_.join(QLatin1Char('\n')),
                Icon::Warning);
    }

private:
    static constexpr int kShownOneByOne = 3;
    DataSummaryWindow& window_;
    long long lastRecord_ = 0;
    int shownCount_ = 0;
    bool asked_ = false;
    bool gathering_ = false;
    QStringList gathered_;
};

}  // namespace

// The widgets are kept as plain pointers: each has this window or the frame as parent, and Qt
// deletes children with their parent.
DataSummaryWindow::DataSummaryWindow(kv::Session& session, QWidget* parent)
    : QWidget(parent, Qt::Window), session_(session) {
    setObjectName(QStringLiteral("Form_smrz"));
    setWindowTitle(QStringLiteral("Data summary window"));
    resize(820, 520);

    summarizeButton = new QPushButton(QStringLiteral("Summarize/Convert to Varnholt input"), this);
    summarizeButton->setObjectName(QStringLiteral("cmd_summarize"));
    closeButton = new QPushButton(QStringLiteral("Close"), this);
    closeButton->setObjectName(QStringLiteral("cmd_close"));

    settingsFrame = new QGroupBox(QStringLiteral("Data input file"), this);
    settingsFrame->setObjectName(QStringLiteral("Frame2"));
    yearCountLabel = new QLabel(QStringLiteral("# YEARS"), settingsFrame);
    yearCountLabel->setObjectName(QStringLiteral("Label12"));
    yearCountBox = new QLineEdit(QStringLiteral("5"), settingsFrame);
    yearCountBox->setObjectName(QStringLiteral("Text13"));
    yearCountBox->setFont(fixedPitchFont(9.5));
    yearCountLabel->setBuddy(yearCountBox);
    weightsCheck = new QCheckBox(QStringLiteral("use last column as weights"), settingsFrame);
    weightsCheck->setObjectName(QStringLiteral("chk_wgts"));
    noKnownNonBreedersCheck = new QCheckBox(QStringLiteral("No known non-breeders data "), settingsFrame);
    noKnownNonBreedersCheck->setObjectName(QStringLiteral("chk_nknb_datatype"));

    auto* frameLayout = new QGridLayout(settingsFrame);
    frameLayout->addWidget(yearCountLabel, 0, 0);
    frameLayout->addWidget(yearCountBox, 0, 1);
    frameLayout->addWidget(weightsCheck, 1, 0, 1, 2);
    frameLayout->addWidget(noKnownNonBreedersCheck, 2, 0, 1, 2);

    previewBox = dataTextBox(this);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(summarizeButton);
    buttons->addWidget(closeButton);
    auto* left = new QVBoxLayout;
    left->addLayout(buttons);
    left->addWidget(settingsFrame);
    left->addStretch(1);
    auto* layout = new QHBoxLayout(this);
    layout->addLayout(left, 0);
    layout->addWidget(previewBox, 1);

    connect(summarizeButton, &QPushButton::clicked, this, &DataSummaryWindow::onSummarizeClicked);
    connect(closeButton, &QPushButton::clicked, this, &DataSummaryWindow::onCloseClicked);
}

// The text box separates lines with a bare LF, while callers work with CR LF, so this and
// setPreviewText convert in opposite directions.
QString DataSummaryWindow::previewText() const { return lfToCrlf(previewBox->toPlainText()); }

void DataSummaryWindow::setPreviewText(const QString& crlfText) { previewBox->setPlainText(crlfToLf(crlfText)); }

// The caption becomes both the title and dataFile_, so it has to be a name the conversion can
// open, not just a label.
void DataSummaryWindow::showPreview(const kv::CaptureFilePreview& preview, const QString& caption) {
    setPreviewText(fromBytes(preview.text));
    yearCountBox->setText(fromBytes(preview.yearsText));
    if (preview.checkWeights) weightsCheck->setChecked(true);
    setDataFile(caption);
    show();
    raise();
}

void DataSummaryWindow::showSimulatedData(const QString& crlfPreview, const QString& dataFile, double years) {
    setPreviewText(crlfPreview);
    setDataFile(dataFile);
    // The simulator uses the whole part of its year count; below 1 it simulates none.
    yearCountBox->setText(fromBytes(kv::formatInteger(years >= 1 ? static_cast<long long>(years) : 0)));
}

void DataSummaryWindow::setDataFile(const QString& dataFile) {
    dataFile_ = dataFile;
    setWindowTitle(dataFile);
}

// Hiding keeps the object with its text, settings and data file, so showing it again brings them
// back.
void DataSummaryWindow::onCloseClicked() { hide(); }

// The year count of the conversion: the one "# YEARS" shows, which the open command, a
// simulation or the command line's preset filled in and the user may have corrected. It is read
// strictly, so "abc" or "0,6" is named to the user instead of being read as 0. False after a
// message, with the box ready for the correction.
bool DataSummaryWindow::conversionYearCount(double& years) {
    auto checked = kv::conversionYearsFromText(toBytes(yearCountBox->text()));
    if (!checked) {
        message(this, QStringLiteral("Can't convert: %1.").arg(fromBytes(checked.error().message)), Icon::Warning);
        yearCountBox->setFocus();
        yearCountBox->selectAll();
        return false;
    }
    years = *checked;
    return true;
}

// Asks before the conversion replaces the input file of a model in the results table.
bool DataSummaryWindow::askToReplace(const QString& target) {
    // Without a source of model rows there is nothing to compare with, and the write goes ahead
    // unasked.
    if (!modelRows_) return true;
    const QDir project(projectFolder(session_));
    // Both sides become absolute, cleaned paths, so that "a.inp" and "./a.inp" count as the same
    // file.
    const QString targetPath = QDir::cleanPath(project.absoluteFilePath(target));
    for (const kv::TableRow& row : modelRows_()) {
        // A row too short to have the number column gives an empty number instead of an index past
        // its end.
        const std::string number = row.size() > kv::kColNumber ? row[kv::kColNumber] : std::string();
        const QString input = fromBytes(kv::modelInputFileName(kv::modelNumberOfCell(number)));
        if (QDir::cleanPath(project.absoluteFilePath(input)) != targetPath) continue;
        const QString name = row.empty() ? QString() : fromBytes(kv::quoteExcerpt(row[kv::kColModel]));
        const Answer a = dialogs().message(
            this,
            QStringLiteral("%1 is the input file of model \"%2\" (#%3). Replace it with the converted data?\n\n"
                           "No keeps the file as it is; the converted text still goes to the editor.")
                .arg(target, name, fromBytes(number)),
            QStringLiteral("Replace model input file?"), Buttons::YesNo, Icon::Question, Answer::No);
        // The first matching row decides, so the user is asked at most once even when several
        // models share the file.
        return a == Answer::Yes;
    }
    return true;
}

void DataSummaryWindow::onSummarizeClicked() {
    // The file the caption names, not one that another command made current since.
    const QString dataFile = dataFile_.isEmpty() ? fromBytes(session_.dataFile) : dataFile_;
    if (dataFile.isEmpty() || dataFile == QLatin1String("*.*")) {
        message(this,
                QStringLiteral("There is no data file to convert. Open one with \"open Cap-his data file\" "
                               "or simulate data first."),
                Icon::Warning);
        return;
    }
    double years = 0;
    if (!conversionYearCount(years)) return;
    if (!projectFolderReady(this, session_)) return;

    kv::ConversionSettings settings;
    settings.years = years;
    settings.dataType = noKnownNonBreedersCheck->isChecked() ? kv::CaptureDataType::NoKnownNonBreeders
                                                       : kv::CaptureDataType::Standard;
    settings.weights = weightsCheck->isChecked();

    const QString dataPath = inProjectFolder(session_, dataFile);
    const QString target = fromBytes(kv::conversionTargetName(session_.modelInputFile));
    const QString targetPath = inProjectFolder(session_, target);
    // The write at the end replaces the target, so a target that is the data file itself would
    // destroy the source; the check comes before any data are read.
    if (kv::Status distinct = kv::checkConversionTarget(toPath(dataPath), toPath(targetPath)); !distinct) {
        message(this, QStringLiteral("Can't convert: %1").arg(describeAs(distinct.error(), targetPath, target)),
                Icon::Warning);
        return;
    }

    // Calf warnings overwrite the preview during the read, so a copy is taken first for the
    // failure path to put back.
    const QString shownBefore = previewText();
    CalfWarnings warnings(*this);
    // The callback holds warnings by reference, so that the list it fills is the one showGathered
    // reads afterwards.
    auto summary = kv::summarizeFile(toPath(dataPath), settings,
                                     [&warnings](long long record, std::string_view text) { warnings(record, text); });
    // Runs before the result is tested, so records gathered ahead of a failure are still shown.
    warnings.showGathered();
    if (!summary) {
        setPreviewText(shownBefore);
        message(this, QStringLiteral("Can't convert: %1").arg(describeAs(summary.error(), dataPath, dataFile)), Icon::Warning);
        return;
    }
    session_.yearCount = years;

    const std::string text = kv::writeEngineInput(*summary, settings);
    const QString shown = fromBytes(text);
    setPreviewText(shown);

    if (askToReplace(target)) {
        if (kv::Status written = kv::writeEngineInputFile(toPath(targetPath), text); written) {
            session_.modelInputFile = toBytes(target);
        } else {
            message(this,
                    QStringLiteral("The Engine input was not written: %1\nThe converted text is in the editor.")
                        .arg(describeAs(written.error(), targetPath, target)),
                    Icon::Warning);
        }
    }

    // Sent last, after a declined or failed write too, since a receiver may discard the window on
    // this signal.
    emit converted(shown);
}

}  // namespace kv::gui
