#pragma once
// The data summary window: a capture-history file's first lines under a column ruler, the
// conversion settings, and the button that converts the data into Engine input.
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "summary/capture_history.h"

namespace kv {
class Session;
}

namespace kv::gui {

class DataSummaryWindow : public QWidget {
    Q_OBJECT
public:
    explicit DataSummaryWindow(kv::Session& session, QWidget* parent = nullptr);

    // What the conversion asks of the rest of the program: the model rows of the results table
    // (whose input files the conversion asks before replacing).
    void setModelRowsSource(std::function<std::vector<std::vector<std::string>>()> rows) { modelRows_ = std::move(rows); }

    // The preview in the core's form (CR LF line ends), and back.
    QString previewText() const;
    void setPreviewText(const QString& crlfText);

    // Shows what the open command read from a data file: the preview, the estimated years, and
    // a ticked weights box when the lines hold a decimal point (it is never cleared here).
    void showPreview(const kv::CaptureFilePreview& preview, const QString& caption);

    // The data the simulation wrote: the preview, the file (named in the caption) and the
    // number of years simulated in "# YEARS", which the conversion then uses.
    void showSimulatedData(const QString& crlfPreview, const QString& dataFile, double years);

    // The data file the window shows and converts, named in its caption; empty while it shows
    // none, and then the conversion takes the session's data file.
    QString dataFile() const { return dataFile_; }
    void setDataFile(const QString& dataFile);

    QPushButton* summarizeButton;       // "cmd_summarize"
    QPushButton* closeButton;           // "cmd_close"
    QPlainTextEdit* previewBox;         // "Text12"
    QGroupBox* settingsFrame;           // "Frame2"
    QLabel* yearCountLabel;             // "Label12"
    QLineEdit* yearCountBox;            // "Text13"
    QCheckBox* weightsCheck;            // "chk_wgts"
    QCheckBox* noKnownNonBreedersCheck; // "chk_nknb_datatype"

signals:
    // The conversion is done: `text` is the Engine input it made (CR LF line ends), for the
    // editor; the window is to be discarded.
    void converted(const QString& text);

public slots:
    void onSummarizeClicked();
    void onCloseClicked();

private:
    bool conversionYearCount(double& years);
    bool askToReplace(const QString& target);

    kv::Session& session_;
    QString dataFile_;
    std::function<std::vector<std::vector<std::string>>()> modelRows_;
};

}  // namespace kv::gui
