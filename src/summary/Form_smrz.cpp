/*
 * Converts the current data file into Engine input, and supplies the fixed-pitch font for the text
 * boxes here. The state the window shares with the main form sits in Module1: cmd_summarize_Click
 * reads the data file name from it, gets the year count through conversionYearCount, and records
 * the count and the written file's name there once each step has succeeded. CalfWarnings shows
 * records in the preview while summarizeFile reads, and askToReplace guards a model's input file
 * before the write. A finished conversion puts its text into the editor window and unloads this
 * one, whether or not a file was written.
 */
#include "summary/Form_smrz.h"

#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "app/MainForm.h"
#include "common/numbers.h"
#include "editor/Form_edit.h"
#include "platform/Dialogs.h"
#include "platform/Text.h"
#include "results/ResultsGrid.h"
#include "results/results_table.h"
#include "simulation/Form_sim.h"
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
    explicit CalfWarnings(Form_smrz& window) : window_(window) {}

    // Just the previous record number is remembered, so a repeat is skipped only right after its
    // first report. shownCount_ counts messages, not gathered records: after three it stands at 3
    // and the next new record brings the question. On No the code falls through, shows that record
    // and moves the count to 4, so the question does not return; on Yes the count stays at 3 and
    // the gathering_ test above takes every later record.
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
        // The message text is the same for each record, so the preview is what tells the user
        // which one is meant.
        window_.setPreviewText(shown);
        message(&window_, fromBytes(kv::kCalfWarningMessage), Icon::Warning);
        ++shownCount_;
    }

    void showGathered() const {
        if (gathered_.isEmpty()) return;
        message(&window_, fromBytes(kv::kCalfWarningMessage) + QStringLiteral("\n\n") + gathered_.join(QLatin1Char('\n')),
                Icon::Warning);
    }

private:
    static constexpr int kShownOneByOne = 3;
    Form_smrz& window_;
    long long lastRecord_ = 0;
    int shownCount_ = 0;
    bool asked_ = false;
    bool gathering_ = false;
    QStringList gathered_;
};

}  // namespace

// A QFont is only a request, which the system may answer with another family. Callers pass
// fractional sizes such as 9.5, so the size is set as a floating-point value.
QFont fixedPitchFont(double points) {
    QFont font(QStringLiteral("Lucida Console"));
    font.setPointSizeF(points);
    font.setStyleHint(QFont::Monospace);
    font.setFixedPitch(true);
    // QFontInfo tells about the font really found. If that one is not fixed-pitch, columns would
    // not line up, so the system's own fixed font is taken; it brings its own size, hence the
    // second setPointSizeF.
    if (!QFontInfo(font).fixedPitch()) {
        font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        font.setPointSizeF(points);
    }
    return font;
}

Form_smrz::Form_smrz(MainForm* main, QWidget* parent) : QWidget(parent, Qt::Window), main_(main) {
    setObjectName(QStringLiteral("Form_smrz"));
    setWindowTitle(QStringLiteral("Data summary window"));
    resize(820, 520);

    cmd_summarize = new QPushButton(QStringLiteral("Summarize/Convert to Varnholt input"), this);
    cmd_summarize->setObjectName(QStringLiteral("cmd_summarize"));
    cmd_close = new QPushButton(QStringLiteral("Close"), this);
    cmd_close->setObjectName(QStringLiteral("cmd_close"));

    Frame2 = new QGroupBox(QStringLiteral("Data input file"), this);
    Frame2->setObjectName(QStringLiteral("Frame2"));
    Label12 = new QLabel(QStringLiteral("# YEARS"), Frame2);
    Label12->setObjectName(QStringLiteral("Label12"));
    Text13 = new QLineEdit(QStringLiteral("5"), Frame2);
    Text13->setObjectName(QStringLiteral("Text13"));
    Text13->setFont(fixedPitchFont(9.5));
    Label12->setBuddy(Text13);
    chk_wgts = new QCheckBox(QStringLiteral("use last column as weights"), Frame2);
    chk_wgts->setObjectName(QStringLiteral("chk_wgts"));
    chk_nknb_datatype = new QCheckBox(QStringLiteral("No known non-breeders data "), Frame2);
    chk_nknb_datatype->setObjectName(QStringLiteral("chk_nknb_datatype"));

    auto* frameLayout = new QGridLayout(Frame2);
    frameLayout->addWidget(Label12, 0, 0);
    frameLayout->addWidget(Text13, 0, 1);
    frameLayout->addWidget(chk_wgts, 1, 0, 1, 2);
    frameLayout->addWidget(chk_nknb_datatype, 2, 0, 1, 2);

    Text12 = new QPlainTextEdit(this);
    Text12->setObjectName(QStringLiteral("Text12"));
    // Wrapping would break a long record over several lines and upset the columns, so long lines
    // scroll sideways instead.
    Text12->setLineWrapMode(QPlainTextEdit::NoWrap);
    Text12->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Text12->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Text12->setFont(fixedPitchFont(8.5));

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(cmd_summarize);
    buttons->addWidget(cmd_close);
    auto* left = new QVBoxLayout;
    left->addLayout(buttons);
    left->addWidget(Frame2);
    left->addStretch(1);
    auto* layout = new QHBoxLayout(this);
    layout->addLayout(left, 0);
    layout->addWidget(Text12, 1);

    connect(cmd_summarize, &QPushButton::clicked, this, &Form_smrz::cmd_summarize_Click);
    connect(cmd_close, &QPushButton::clicked, this, &Form_smrz::cmd_close_Click);
}

// The round trip through previewText and setPreviewText is about line ends: CR LF for callers, LF
// inside the box.
QString Form_smrz::previewText() const { return lfToCrlf(Text12->toPlainText()); }

void Form_smrz::setPreviewText(const QString& crlfText) { Text12->setPlainText(crlfToLf(crlfText)); }

// The weights box is ticked here but not cleared, so a tick from an earlier file or from the user
// stays when the new preview does not ask for weights.
void Form_smrz::showPreview(const kv::CaptureFilePreview& preview, const QString& caption) {
    setPreviewText(fromBytes(preview.text));
    Text13->setText(fromBytes(preview.yearsText));
    if (preview.checkWeights) chk_wgts->setChecked(true);
    setWindowTitle(caption);
    show();
    raise();
}

// Leaves the window and its settings in existence, unlike a finished conversion, which ends by
// unloading it.
void Form_smrz::cmd_close_Click() { hide(); }

// The year count of the conversion: the simulation window's while its data are the current
// ones, else this window's own box; in batch mode the one the command line (or the open
// command's estimate) left. False after a message when it is not a usable count.
bool Form_smrz::conversionYearCount(double& years) {
    const kv::Module1& m = main_->module1();
    // Batch mode is tested first, so it wins even when simulated data are current, and no box is
    // read then.
    if (m.BatchMode != 0) years = m.YearCount;
    else if (m.SimulatedData != 0) years = kv::leadingNumber(toBytes(main_->formSim()->Text1->text()));
    else years = kv::leadingNumber(toBytes(Text13->text()));
    auto checked = kv::conversionYears(years);
    if (!checked) {
        message(this, QStringLiteral("Can't convert: %1.").arg(fromBytes(checked.error().message)), Icon::Warning);
        return false;
    }
    return true;
}

// Asks before the conversion replaces the input file of a model in the results table.
bool Form_smrz::askToReplace(const QString& target) {
    const QDir project(main_->mydirText());
    const QString targetPath = QDir::cleanPath(project.absoluteFilePath(target));
    for (const kv::TableRow& row : main_->MSFlexGrid1->modelRows()) {
        const std::string number = row.size() > kv::kColNumber ? row[kv::kColNumber] : std::string();
        const QString input = fromBytes(kv::modelInputFileName(kv::modelNumberOfCell(number)));
        // Rows of other models are passed over; both paths are cleaned so that different spellings
        // of one path match.
        if (QDir::cleanPath(project.absoluteFilePath(input)) != targetPath) continue;
        const QString name = row.empty() ? QString() : fromBytes(row[kv::kColModel]);
        const Answer a = dialogs().message(
            this,
            QStringLiteral("%1 is the input file of model \"%2\" (#%3). Replace it with the converted data?\n\n"
                           "No keeps the file as it is; the converted text still goes to the editor.")
                .arg(target, name, fromBytes(number)),
            QStringLiteral("Replace model input file?"), Buttons::YesNo, Icon::Question);
        return a == Answer::Yes;
    }
    return true;
}

void Form_smrz::cmd_summarize_Click() {
    kv::Module1& m = main_->module1();
    const QString dataFile = fromBytes(m.DataFile);
    if (dataFile.isEmpty() || dataFile == QLatin1String("*.*")) {
        message(this,
                QStringLiteral("There is no data file to convert. Open one with \"open Cap-his data file\" "
                               "or simulate data first."),
                Icon::Warning);
        return;
    }
    double years = 0;
    if (!conversionYearCount(years)) return;
    // Comes before any file access, as the data file and target names are handed on below without
    // a folder.
    if (!main_->enterProjectFolder()) return;

    kv::ConversionSettings settings;
    settings.years = years;
    settings.dataType = chk_nknb_datatype->isChecked() ? kv::CaptureDataType::NoKnownNonBreeders
                                                       : kv::CaptureDataType::Standard;
    settings.weights = chk_wgts->isChecked();

    // Put back if the read fails, when the preview may hold the last warned record instead.
    const QString shownBefore = previewText();
    CalfWarnings warnings(*this);
    // The lambda refers to the local warnings object, which outlives this call; a copy would leave
    // showGathered with an empty list.
    auto summary = kv::summarizeFile(toPath(dataFile), settings,
                                     [&warnings](long long record, std::string_view text) { warnings(record, text); });
    warnings.showGathered();
    if (!summary) {
        setPreviewText(shownBefore);
        message(this, QStringLiteral("Can't convert: %1").arg(fromBytes(summary.error().describe())), Icon::Warning);
        return;
    }
    m.YearCount = years;

    const std::string text = kv::writeEngineInput(*summary, settings);
    const QString shown = fromBytes(text);
    setPreviewText(shown);

    const QString target = fromBytes(kv::conversionTargetName(m.ModelInputFile));
    if (askToReplace(target)) {
        if (kv::Status written = kv::writeEngineInputFile(toPath(target), text); written) {
            // A declined or failed write leaves the earlier name in place.
            m.ModelInputFile = toBytes(target);
        } else {
            message(this,
                    QStringLiteral("The Engine input was not written: %1\nThe converted text is in the editor.")
                        .arg(fromBytes(written.error().describe())),
                    Icon::Warning);
        }
    }

    Form_edit* editor = main_->formEdit();
    editor->setText(shown);
    editor->show();
    editor->raise();
    // Kept last: after it no member or widget of this window is used, and the editor already has
    // the text.
    main_->unloadFormSmrz();
}

}  // namespace kv::gui
