#pragma once
// File > Import sightings...: a table of sightings made into a capture-history file. The window
// shows the table's first rows, a column chooser for each role (guessed from the header names),
// the occasion windows and the values that mean a calf, and counts live what the import would
// use and leave out. Import writes the histories, their IDs and the report into the project
// folder and shows the report.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QWidget>
#include <optional>

#include "sightings/sightings_import.h"

class QGroupBox;
class QLayout;

namespace kv {
class Session;
}

namespace kv::gui {

class ImportSightingsWindow : public QWidget {
    Q_OBJECT
public:
    explicit ImportSightingsWindow(kv::Session& session, QWidget* parent = nullptr);

    // Reads the table; false (after a message) when it cannot be read.
    bool loadFile(const QString& path);

    // The options the controls stand for, or the message saying which control is wrong.
    kv::Result<kv::ImportOptions> options() const;
    // What the live count shows.
    QString countText() const { return countLabel->text(); }
    // What the warning line shows (empty when it is hidden).
    QString warningText() const { return warningLabel->isHidden() ? QString() : warningLabel->text(); }

    QLabel* fileLabel;             // the sightings file
    QComboBox* delimiterCombo;     // found, comma, semicolon, tab
    QComboBox* encodingCombo;      // found, UTF-8, Latin-1
    QTableWidget* previewTable;    // the first rows, the header as the column titles
    QComboBox* idCombo;
    QComboBox* dateCombo;
    QComboBox* dateOrderCombo;     // ISO only, day first, month first
    QComboBox* yearCombo;
    QComboBox* occasionCombo;
    QComboBox* calfCombo;
    QLineEdit* calfYesEdit;
    QLineEdit* calfNoEdit;
    QComboBox* sexCombo;
    QLineEdit* femaleEdit;
    QComboBox* weightCombo;
    QComboBox* filterCombo;
    QLineEdit* acceptEdit;
    QLineEdit* windowsEdit;        // MM-DD..MM-DD,MM-DD..MM-DD
    QComboBox* seasonYearCombo;    // the year a season ends, or starts
    QLineEdit* yearsEdit;          // FIRST..LAST, empty for the data's
    QCheckBox* strictCheck;
    QCheckBox* mergeIdsCheck;      // take IDs that differ only in case or blanks as one animal
    QLineEdit* outputEdit;         // the histories file, in the project folder
    QLabel* countLabel;            // the live count
    QLabel* warningLabel;          // occasions or years that catch almost nothing; hidden when none
    QPushButton* importButton;
    QPushButton* closeButton;
    QPlainTextEdit* reportBox;     // the report of the last import

    static constexpr int kPreviewRows = 10;

signals:
    // The histories were written: the file's full path and its number of years.
    void imported(const QString& historiesPath, int years);

public slots:
    void onImportClicked();
    void updateCount();

private:
    // The groups of controls, top to bottom.
    QLayout* tableFormatRow();
    QWidget* previewTableControl();
    QGroupBox* columnsGroup();
    QGroupBox* occasionsGroup();
    QWidget* warningLine();
    QLayout* countAndButtonsRow();
    QWidget* reportControl();
    // Controls whose change updates the count: a column's chooser (named `name`), a choice among
    // items, a list of values.
    QComboBox* columnCombo(const char* name);
    QComboBox* choiceCombo(const char* name, const QStringList& items);
    QLineEdit* valueEdit(const char* name, const QString& text);

    void decode();
    void fillColumnChoosers();

    kv::Session& session_;
    QString path_;
    std::string bytes_;
    kv::TableText table_;
    std::vector<std::string> header_;
    bool filling_ = false;
};

}  // namespace kv::gui
