/*
 * Lets the user tune an import of a sightings table and see its effect before a file is written.
 * loadFile keeps the raw bytes, decode reads them as a table, fillColumnChoosers sets the choosers
 * from the header, and updateCount runs the import in memory and words the result. A control that
 * affects the count leads back to updateCount, or to decode where the bytes must be read
 * differently. The live count and the Import button both take their settings from options(), while
 * filling_ mutes the choosers during a refill. onImportClicked runs the import again, writes the
 * files and emits imported.
 */
#include "sightings/ImportSightingsWindow.h"

#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QVBoxLayout>

#include "common/numbers.h"
#include "platform/Dialogs.h"
#include "platform/Text.h"
#include "project/ProjectFolder.h"
#include "project/session.h"
#include "sightings/sightings_output.h"

namespace kv::gui {

namespace {

void warn(QWidget* parent, const QString& text) {
    dialogs().message(parent, text, applicationTitle(), Buttons::Ok, Icon::Warning);
}

// The column choosers carry the 0-based header index as item data, and -1 for "(none)". Ask after
// fillColumnChoosers has filled the combo: without a current item the data is an invalid QVariant,
// which toInt() reads as 0, the first column.
int chosenColumn(const QComboBox* combo) { return combo->currentData().toInt(); }

// The singular is taken for exactly 1, so a count of 0 reads "0 rows".
QString plural(long long n, const char* one, const char* many) {
    return QStringLiteral("%1 %2").arg(n).arg(QLatin1String(n == 1 ? one : many));
}

// Gives the comma-separated form that splitValueList takes apart again in options(), so a default
// list shown in an edit comes back as the same values as long as none of them holds a comma.
QString joinedValues(const std::vector<std::string>& values) {
    QStringList out;
    for (const std::string& v : values) out << fromBytes(v);
    return out.join(QLatin1Char(','));
}

}  // namespace

QComboBox* ImportSightingsWindow::columnCombo(const char* name) {
    auto* combo = new QComboBox(this);
    combo->setObjectName(QLatin1String(name));
    // Refilling a chooser changes its current index several times, and the other choosers may
    // still hold the old header then. filling_ keeps those signals from starting a count; decode
    // asks for one when the refill is over.
    connect(combo, &QComboBox::currentIndexChanged, this, [this] {
        if (!filling_) updateCount();
    });
    return combo;
}

QComboBox* ImportSightingsWindow::choiceCombo(const char* name, const QStringList& items) {
    auto* combo = new QComboBox(this);
    combo->setObjectName(QLatin1String(name));
    // The items go in before the signal is connected, so the first item becoming current does not
    // call updateCount while the window is still being built.
    combo->addItems(items);
    connect(combo, &QComboBox::currentIndexChanged, this, [this] { updateCount(); });
    return combo;
}

QLineEdit* ImportSightingsWindow::valueEdit(const char* name, const QString& text) {
    auto* edit = new QLineEdit(text, this);
    edit->setObjectName(QLatin1String(name));
    // The count runs the whole import over the table in memory, and it does so at each edit of the
    // text, not when the user leaves the field.
    connect(edit, &QLineEdit::textChanged, this, [this] { updateCount(); });
    return edit;
}

ImportSightingsWindow::ImportSightingsWindow(kv::Session& session, QWidget* parent)
    : QWidget(parent), session_(session) {
    setObjectName(QStringLiteral("Form_import_sightings"));
    setWindowTitle(QStringLiteral("Import sightings"));

    // The calls below create the control members as well as placing them, so the public widget
    // pointers may be used once the constructor is done. Until loadFile sets path_, updateCount
    // returns at once, which lets the controls be connected before the labels it writes to exist.
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(tableFormatRow());
    layout->addWidget(previewTableControl(), 1);
    auto* settings = new QHBoxLayout;
    settings->addWidget(columnsGroup(), 1);
    settings->addWidget(occasionsGroup(), 1);
    layout->addLayout(settings);
    layout->addWidget(warningLine());
    layout->addLayout(countAndButtonsRow());
    layout->addWidget(reportControl(), 1);
    resize(900, 720);
}

// The file, and how its bytes are read as a table: a change reads them again.
QLayout* ImportSightingsWindow::tableFormatRow() {
    fileLabel = new QLabel(this);
    delimiterCombo = new QComboBox(this);
    delimiterCombo->setObjectName(QStringLiteral("cbo_delimiter"));
    // The item data is the delimiter's character code (44 for the comma, 9 for the tab), and 0
    // means that none is forced. decode() and options() both test for that 0.
    delimiterCombo->addItem(QStringLiteral("found from the header"), 0);
    delimiterCombo->addItem(QStringLiteral("comma"), int{','});
    delimiterCombo->addItem(QStringLiteral("semicolon"), int{';'});
    delimiterCombo->addItem(QStringLiteral("tab"), int{'\t'});
    encodingCombo = new QComboBox(this);
    encodingCombo->setObjectName(QStringLiteral("cbo_encoding"));
    // The encoding is told by position: 1 is UTF-8 and 2 is Latin-1 in both decode() and
    // options(). Reordering the items means changing both.
    encodingCombo->addItems({QStringLiteral("found from the bytes"), QStringLiteral("UTF-8"), QStringLiteral("Latin-1")});
    for (QComboBox* c : {delimiterCombo, encodingCombo})
        connect(c, &QComboBox::currentIndexChanged, this, [this] {
            // Another delimiter or encoding can change the header itself, so the table is decoded
            // again and the column choosers are guessed afresh. Columns the user had picked by
            // hand are replaced by the guesses.
            if (!filling_) decode();
        });

    auto* row = new QHBoxLayout;
    row->addWidget(fileLabel, 1);
    row->addWidget(new QLabel(QStringLiteral("Delimiter:"), this));
    row->addWidget(delimiterCombo);
    row->addWidget(new QLabel(QStringLiteral("Encoding:"), this));
    row->addWidget(encodingCombo);
    return row;
}

QWidget* ImportSightingsWindow::previewTableControl() {
    previewTable = new QTableWidget(this);
    previewTable->setObjectName(QStringLiteral("grd_preview"));
    // The table is a picture of the decoded text; an edit here would not reach bytes_ or table_,
    // which the import reads.
    previewTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    previewTable->setMinimumHeight(160);
    return previewTable;
}

// A chooser for each column's role, with the values that mean a calf, a female, a row kept.
QGroupBox* ImportSightingsWindow::columnsGroup() {
    // The values shown at first come from a default ImportOptions, so the window and the import
    // code share one set of defaults.
    const kv::ImportOptions defaults;
    auto* group = new QGroupBox(QStringLiteral("Columns"), this);
    auto* form = new QFormLayout(group);
    // A column chooser and what stands beside it on its row.
    auto beside = [](QComboBox* combo, std::initializer_list<QWidget*> widgets) {
        auto* row = new QHBoxLayout;
        row->addWidget(combo, 1);
        for (QWidget* w : widgets) row->addWidget(w);
        return row;
    };
    auto label = [this](const char* text) { return new QLabel(QLatin1String(text), this); };

    idCombo = columnCombo("cbo_id");
    form->addRow(QStringLiteral("Animal ID"), idCombo);
    dateCombo = columnCombo("cbo_date");
    // options() reads this choice by position: 1 is day first, 2 is month first, and anything else
    // accepts year-first dates alone.
    dateOrderCombo = choiceCombo("cbo_date_order", {QStringLiteral("YYYY-MM-DD only"),
                                                    QStringLiteral("DD/MM/YYYY (day first)"),
                                                    QStringLiteral("MM/DD/YYYY (month first)")});
    form->addRow(QStringLiteral("Date"), beside(dateCombo, {dateOrderCombo}));
    yearCombo = columnCombo("cbo_year");
    occasionCombo = columnCombo("cbo_occasion");
    auto* yearRow = beside(yearCombo, {label("occasion (1 or 2)")});
    yearRow->addWidget(occasionCombo, 1);
    form->addRow(QStringLiteral("or year"), yearRow);
    calfCombo = columnCombo("cbo_calf");
    calfYesEdit = valueEdit("txt_calf_yes", joinedValues(defaults.calfYes));
    calfNoEdit = valueEdit("txt_calf_no", joinedValues(defaults.calfNo));
    form->addRow(QStringLiteral("Calf"), beside(calfCombo, {label("yes:"), calfYesEdit, label("no:"), calfNoEdit}));
    sexCombo = columnCombo("cbo_sex");
    femaleEdit = valueEdit("txt_female", joinedValues(defaults.femaleValues));
    form->addRow(QStringLiteral("Sex"), beside(sexCombo, {label("female:"), femaleEdit}));
    weightCombo = columnCombo("cbo_weight");
    form->addRow(QStringLiteral("Weight"), weightCombo);
    filterCombo = columnCombo("cbo_filter");
    acceptEdit = valueEdit("txt_accept", QString());
    form->addRow(QStringLiteral("Filter"), beside(filterCombo, {label("keep:"), acceptEdit}));
    return group;
}

// The occasion windows, the study years, how rows and IDs are taken, and the file written.
QGroupBox* ImportSightingsWindow::occasionsGroup() {
    const kv::ImportOptions defaults;
    // formatOccasionWindows writes the form that parseOccasionWindows reads, such as
    // 01-01..06-30,07-01..12-31, so the untouched text parses again in options().
    windowsEdit = valueEdit("txt_occasions", fromBytes(kv::formatOccasionWindows(defaults.windows)));
    // Position 1 is the year the season starts; options() takes the other position as the year it
    // ends.
    seasonYearCombo = choiceCombo("cbo_season_year", {QStringLiteral("counts in the year it ends"),
                                                      QStringLiteral("counts in the year it starts")});
    yearsEdit = valueEdit("txt_years", QString());
    yearsEdit->setPlaceholderText(QStringLiteral("from the data, or FIRST..LAST"));
    // No signal is connected here because updateCount turns strict mode off for its own run, so
    // ticking the box would not alter the count.
    strictCheck = new QCheckBox(QStringLiteral("stop at the first bad row (strict)"), this);
    strictCheck->setObjectName(QStringLiteral("chk_strict"));
    mergeIdsCheck = new QCheckBox(QStringLiteral("merge IDs that differ only in case or blanks"), this);
    mergeIdsCheck->setObjectName(QStringLiteral("chk_merge_ids"));
    mergeIdsCheck->setToolTip(QStringLiteral("F12, f12 and \"F 12\" become one animal, under the spelling with the "
                                             "most sightings; the report lists every group merged"));
    // Unlike strict mode, merging changes the number of histories and the line about similar IDs,
    // so the count is made again.
    connect(mergeIdsCheck, &QCheckBox::toggled, this, [this] { updateCount(); });
    // Made without valueEdit because the name of the output has no part in the count; it is read
    // when Import is clicked.
    outputEdit = new QLineEdit(this);
    outputEdit->setObjectName(QStringLiteral("txt_output"));

    auto* group = new QGroupBox(QStringLiteral("Occasions"), this);
    auto* form = new QFormLayout(group);
    form->addRow(QStringLiteral("Two windows a year"), windowsEdit);
    form->addRow(QStringLiteral("A season crossing the year end"), seasonYearCombo);
    form->addRow(QStringLiteral("Study years"), yearsEdit);
    form->addRow(QString(), strictCheck);
    form->addRow(QString(), mergeIdsCheck);
    form->addRow(QStringLiteral("Histories file"), outputEdit);
    return group;
}

QWidget* ImportSightingsWindow::warningLine() {
    warningLabel = new QLabel(this);
    warningLabel->setObjectName(QStringLiteral("lbl_warnings"));
    warningLabel->setWordWrap(true);
    warningLabel->setStyleSheet(QStringLiteral("color: #b00020"));
    warningLabel->hide();
    return warningLabel;
}

// The live count, Import and Close.
QLayout* ImportSightingsWindow::countAndButtonsRow() {
    countLabel = new QLabel(this);
    countLabel->setObjectName(QStringLiteral("lbl_count"));
    countLabel->setWordWrap(true);
    importButton = new QPushButton(QStringLiteral("&Import"), this);
    importButton->setObjectName(QStringLiteral("cmd_import"));
    closeButton = new QPushButton(QStringLiteral("Close"), this);
    closeButton->setObjectName(QStringLiteral("cmd_close"));
    connect(importButton, &QPushButton::clicked, this, &ImportSightingsWindow::onImportClicked);
    connect(closeButton, &QPushButton::clicked, this, &QWidget::close);

    auto* row = new QHBoxLayout;
    row->addWidget(countLabel, 1);
    row->addWidget(importButton);
    row->addWidget(closeButton);
    return row;
}

QWidget* ImportSightingsWindow::reportControl() {
    reportBox = new QPlainTextEdit(this);
    reportBox->setObjectName(QStringLiteral("txt_report"));
    reportBox->setReadOnly(true);
    reportBox->setLineWrapMode(QPlainTextEdit::NoWrap);
    return reportBox;
}

bool ImportSightingsWindow::loadFile(const QString& path) {
    // The new bytes are checked before a member is touched, so after a failed read the window
    // still shows and can still import the table it had.
    auto bytes = kv::readSightingsFile(toPath(path));
    if (!bytes) {
        warn(this, QStringLiteral("Can't read the sightings: %1").arg(fromBytes(bytes.error().describe())));
        return false;
    }
    // path_ has to be set before decode(), since updateCount does nothing while it is empty.
    path_ = path;
    // The raw bytes are kept so that another delimiter or encoding can be tried without reading
    // the file again.
    bytes_ = std::move(*bytes);
    fileLabel->setText(path);
    // completeBaseName drops the last extension alone: "trip.2015.csv" proposes
    // "trip.2015-histories.txt". The name has no folder; onImportClicked passes it through
    // inProjectFolder.
    outputEdit->setText(QFileInfo(path).completeBaseName() + QStringLiteral("-histories.txt"));
    reportBox->clear();
    decode();
    return true;
}

void ImportSightingsWindow::decode() {
    // A field left unset in the choice tells decodeTable to find that property from the data. The
    // mapping from the two combos is repeated in options() and must stay the same there.
    kv::TableFormatChoice choice;
    if (const int d = delimiterCombo->currentData().toInt(); d != 0) choice.delimiter = static_cast<char>(d);
    if (encodingCombo->currentIndex() == 1) choice.encoding = kv::TableEncoding::Utf8;
    if (encodingCombo->currentIndex() == 2) choice.encoding = kv::TableEncoding::Latin1;
    table_ = kv::decodeTable(bytes_, choice);
    fillColumnChoosers();
    updateCount();
}

void ImportSightingsWindow::fillColumnChoosers() {
    // From here to the end of the method the choosers' signals are ignored. A return added in
    // between would have to clear the flag as well, or the window would stop reacting to its
    // controls.
    filling_ = true;
    // One row more than the preview shows, because the first is the header: with kPreviewRows at
    // 10, 11 rows are asked for.
    auto rows = kv::firstTableRows(table_.text, table_.format.delimiter, kPreviewRows + 1);
    // A table whose rows cannot be read is treated like an empty one: no header, no preview, and
    // choosers that offer "(none)" alone. options() then asks for the ID column, and that message
    // takes the place of the count.
    std::vector<std::vector<std::string>> shown = rows ? *rows : std::vector<std::vector<std::string>>{};
    header_ = shown.empty() ? std::vector<std::string>{} : shown.front();

    previewTable->clear();
    previewTable->setColumnCount(static_cast<int>(header_.size()));
    previewTable->setRowCount(shown.empty() ? 0 : static_cast<int>(shown.size() - 1));
    QStringList titles;
    for (const std::string& h : header_) titles << fromBytes(h);
    // Row 0 of shown becomes the titles, so row r of the table lands in preview row r - 1. Cells
    // beyond the header's width are dropped, and a short row leaves its last cells empty.
    previewTable->setHorizontalHeaderLabels(titles);
    for (std::size_t r = 1; r < shown.size(); ++r)
        for (std::size_t c = 0; c < shown[r].size() && c < header_.size(); ++c)
            previewTable->setItem(static_cast<int>(r - 1), static_cast<int>(c),
                                  new QTableWidgetItem(fromBytes(shown[r][c])));

    // A guess is a 0-based header index, or -1 when no column fits the role.
    const kv::GuessedColumns g = kv::guessColumns(header_);
    const std::pair<QComboBox*, int> choosers[] = {{idCombo, g.id},         {dateCombo, g.date},
                                                   {yearCombo, g.year},     {occasionCombo, g.occasion},
                                                   {calfCombo, g.calf},     {sexCombo, g.sex},
                                                   {weightCombo, g.weight}, {filterCombo, g.filter}};
    for (const auto& [combo, guess] : choosers) {
        combo->clear();
        combo->addItem(QStringLiteral("(none)"), -1);
        // The label counts from 1 while the data counts from 0: the third column, "Calf", is shown
        // as "3: Calf" and carries 2.
        for (std::size_t i = 0; i < header_.size(); ++i)
            combo->addItem(QStringLiteral("%1: %2").arg(i + 1).arg(titles[static_cast<int>(i)]), static_cast<int>(i));
        // The guess is looked up by its data: -1 finds "(none)" at position 0, and column 2 finds
        // position 3. max() falls back to "(none)" should findData return -1 for nothing found.
        combo->setCurrentIndex(std::max(0, combo->findData(guess)));
    }
    // A date column, when there is one, times the sightings; year and occasion only without it.
    if (g.date >= 0) {
        yearCombo->setCurrentIndex(0);
        occasionCombo->setCurrentIndex(0);
    }
    filling_ = false;
}

kv::Result<kv::ImportOptions> ImportSightingsWindow::options() const {
    kv::ImportOptions o;
    // The controls are checked one after the other and the first problem is returned, so the user
    // is told of one thing to put right at a time.
    auto fail = [](const QString& text) { return kv::Error{toBytes(text), "", 0}; };
    if (const int d = delimiterCombo->currentData().toInt(); d != 0) o.format.delimiter = static_cast<char>(d);
    if (encodingCombo->currentIndex() == 1) o.format.encoding = kv::TableEncoding::Utf8;
    if (encodingCombo->currentIndex() == 2) o.format.encoding = kv::TableEncoding::Latin1;
    o.idColumn = chosenColumn(idCombo);
    o.dateColumn = chosenColumn(dateCombo);
    // A chosen date column wins: the year and occasion choosers are then not read, whatever they
    // show.
    if (o.dateColumn < 0) {
        o.yearColumn = chosenColumn(yearCombo);
        o.occasionColumn = chosenColumn(occasionCombo);
    }
    o.calfColumn = chosenColumn(calfCombo);
    o.sexColumn = chosenColumn(sexCombo);
    o.weightColumn = chosenColumn(weightCombo);
    o.filterColumn = chosenColumn(filterCombo);
    if (o.idColumn < 0) return fail(QStringLiteral("Choose the column of the animal's ID."));
    if (o.dateColumn < 0 && (o.yearColumn < 0 || o.occasionColumn < 0))
        return fail(QStringLiteral("Choose the date column, or the year and occasion columns."));
    if (o.calfColumn < 0) return fail(QStringLiteral("Choose the calf column."));
    o.dateOrder = dateOrderCombo->currentIndex() == 1   ? kv::DateOrder::DayMonthYear
                  : dateOrderCombo->currentIndex() == 2 ? kv::DateOrder::MonthDayYear
                                                        : kv::DateOrder::IsoOnly;
    o.calfYes = kv::splitValueList(toBytes(calfYesEdit->text()));
    o.calfNo = kv::splitValueList(toBytes(calfNoEdit->text()));
    // The import asks the yes list first, so a value in both lists would count as a calf without a
    // word. The comparison ignores case because the import does too: "Y" under yes and "y" under
    // no is refused.
    for (const std::string& yes : o.calfYes)
        for (const std::string& no : o.calfNo)
            if (QString::compare(fromBytes(yes), fromBytes(no), Qt::CaseInsensitive) == 0)
                return fail(QStringLiteral("\"%1\" is both a calf and a no-calf value.").arg(fromBytes(yes)));
    o.femaleValues = kv::splitValueList(toBytes(femaleEdit->text()));
    // Blank text is split into one blank value, not into an empty list. With a filter column
    // chosen and nothing to keep typed in, the rows with a blank filter cell are therefore the
    // ones kept.
    o.acceptedValues = kv::splitValueList(toBytes(acceptEdit->text()));
    // The windows matter when dates place the sightings. With year and occasion columns, a
    // half-typed window does not block the import.
    if (o.dateColumn >= 0) {
        auto w = kv::parseOccasionWindows(toBytes(windowsEdit->text()));
        if (!w) return fail(QStringLiteral("Occasion windows: %1.").arg(fromBytes(w.error().message)));
        o.windows = *w;
    }
    o.seasonYear = seasonYearCombo->currentIndex() == 1 ? kv::SeasonYear::YearItStarts : kv::SeasonYear::YearItEnds;
    // Blank text leaves years unset, and the import then takes the span of the rows it used.
    if (!yearsEdit->text().trimmed().isEmpty()) {
        auto y = kv::parseStudyYears(toBytes(yearsEdit->text()));
        if (!y) return fail(QStringLiteral("Study years: %1.").arg(fromBytes(y.error().message)));
        o.years = *y;
    }
    o.strict = strictCheck->isChecked();
    o.mergeIdVariants = mergeIdsCheck->isChecked();
    return o;
}

void ImportSightingsWindow::updateCount() {
    // A count needs a loaded file and choosers that match its header.
    if (filling_ || path_.isEmpty()) return;
    warningLabel->hide();
    auto o = options();
    // Import is disabled together with the message, so the button cannot be used on settings that
    // are known to fail; the next change that yields a count enables it again.
    if (!o) {
        countLabel->setText(fromBytes(o.error().message));
        importButton->setEnabled(false);
        return;
    }
    o->strict = false;  // the count shows every reason, also where strict mode would stop
    auto r = kv::importSightingsText(table_, *o, toBytes(path_));
    if (!r) {
        countLabel->setText(fromBytes(r.error().describe()));
        importButton->setEnabled(false);
        return;
    }
    QStringList warnings;
    for (const std::string& w : kv::importWarnings(*r, *o)) warnings << fromBytes(w);
    if (!warnings.isEmpty()) {
        warningLabel->setText(QStringLiteral("Warning: ") + warnings.join(QStringLiteral("\nWarning: ")));
        warningLabel->show();
    }
    // A finished line reads, for example, "Would use 95 of 120 rows: 30 histories over 9 years
    // (2012..2020). Left out: 25 (filtered out 25)." The part about histories and years is skipped
    // when there is no study year.
    QString text = QStringLiteral("Would use %1 of %2").arg(r->used).arg(plural(r->rowsRead, "row", "rows"));
    if (r->yearCount() > 0)
        text += QStringLiteral(": %1 over %2 (%3..%4)")
                    .arg(plural(static_cast<long long>(r->animals.size()), "history", "histories"),
                         plural(r->yearCount(), "year", "years"))
                    .arg(r->firstYear)
                    .arg(r->lastYear);
    text += QStringLiteral(". Left out: %1").arg(r->leftOutTotal());
    QStringList reasons;
    // leftOut is indexed by the value of LeftOutReason, so the position is cast back to get the
    // wording. Reasons without rows are not listed.
    for (std::size_t i = 0; i < kv::kLeftOutReasonCount; ++i)
        if (r->leftOut[i].count > 0)
            reasons << QStringLiteral("%1 %2")
                           .arg(fromBytes(std::string(kv::leftOutReasonText(static_cast<kv::LeftOutReason>(i)))))
                           .arg(r->leftOut[i].count);
    if (!reasons.isEmpty()) text += QStringLiteral(" (") + reasons.join(QStringLiteral(", ")) + QStringLiteral(")");
    text += QLatin1Char('.');
    // A code in neither calf list drops the row. The hint quotes the first such codes, because
    // putting them in the no: list makes those rows count as seen without a calf.
    if (const auto& unknown = r->leftOut[static_cast<std::size_t>(kv::LeftOutReason::UnknownCalf)]; unknown.count > 0) {
        QStringList values;
        for (const std::string& v : unknown.firstValues) values << QStringLiteral("\"%1\"").arg(fromBytes(v));
        text += QStringLiteral(" To keep the rows of unknown calf codes (%1) as seen without a calf, add them to the "
                               "no: values.")
                    .arg(values.join(QStringLiteral(", ")));
    }
    // Of this sentence and the next at most one appears: once variants are merged, no two animals
    // are left whose IDs differ only in case or blanks.
    if (!r->likelySameIds.empty())
        text += QStringLiteral(" %1 of IDs differ only in case or blanks (kept apart).")
                    .arg(plural(static_cast<long long>(r->likelySameIds.size()), "group", "groups"));
    if (!r->mergedIds.empty())
        text += QStringLiteral(" %1 of IDs that differ only in case or blanks merged.")
                    .arg(plural(static_cast<long long>(r->mergedIds.size()), "group", "groups"));
    countLabel->setText(text);
    importButton->setEnabled(true);
}

void ImportSightingsWindow::onImportClicked() {
    auto o = options();
    if (!o) {
        warn(this, fromBytes(o.error().message));
        return;
    }
    const QString name = outputEdit->text().trimmed();
    if (name.isEmpty()) {
        warn(this, QStringLiteral("Name the histories file."));
        return;
    }
    const QString target = inProjectFolder(session_, name);
    // The import is run again instead of reusing the live count's result, because that one was
    // made with strict mode off. Here a bad row stops it if the box is ticked.
    auto r = kv::importSightingsText(table_, *o, toBytes(path_));
    if (!r) {
        warn(this, QStringLiteral("The sightings were not imported: %1").arg(fromBytes(r.error().describe())));
        return;
    }
    // A table can import without error and still yield no animal, for instance when the filter
    // drops each row.
    if (r->animals.empty()) {
        warn(this, QStringLiteral("No sighting was used, so no histories were written. The count above says why."));
        return;
    }
    // The question comes after the checks, so the user is not asked to replace a file for an
    // import that could not be made.
    if (QFileInfo::exists(target) &&
        dialogs().message(this, QStringLiteral("%1 exists. Replace it?").arg(target), applicationTitle(),
                          Buttons::YesNo, Icon::Question) != Answer::Yes) {
        return;
    }
    const std::filesystem::path histories = toPath(target);
    // The names of the ID list and the report are derived from the histories file, so the three
    // stay together when it is renamed in the window.
    const kv::ImportFiles files{toPath(path_), histories, kv::idsPathFor(histories), kv::reportPathFor(histories)};
    if (kv::Status written = kv::writeImportFiles(*r, *o, files); !written) {
        warn(this, QStringLiteral("The import was not written: %1").arg(fromBytes(written.error().describe())));
        return;
    }
    reportBox->setPlainText(fromBytes(kv::importReportText(*r, *o, files)));
    // Emitted after the files are written, so a receiver can open the histories at once.
    emit imported(target, r->yearCount());
}

}  // namespace kv::gui
