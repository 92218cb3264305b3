#pragma once
// The data summary window: a capture-history file's first lines under a column ruler, the
// conversion settings, and the button that converts the data into Engine input.
#include <QCheckBox>
#include <QFont>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStringList>
#include <QWidget>

#include "summary/capture_history.h"

namespace kv::gui {

class MainForm;

// "Lucida Console" at the given size, or the system's fixed-pitch font where it is missing, so
// that columns of data line up.
QFont fixedPitchFont(double points);

class Form_smrz : public QWidget {
    Q_OBJECT
public:
    explicit Form_smrz(MainForm* main, QWidget* parent = nullptr);

    // Text12 in the core's form (CR LF line ends), and back.
    QString previewText() const;
    void setPreviewText(const QString& crlfText);

    // Shows what the open command read from a data file: the preview, the estimated years, and
    // a ticked weights box when the lines hold a decimal point (it is never cleared here).
    void showPreview(const kv::CaptureFilePreview& preview, const QString& caption);

    QPushButton* cmd_summarize;
    QPushButton* cmd_close;
    QPlainTextEdit* Text12;
    QGroupBox* Frame2;
    QLabel* Label12;
    QLineEdit* Text13;
    QCheckBox* chk_wgts;
    QCheckBox* chk_nknb_datatype;

public slots:
    void cmd_summarize_Click();
    void cmd_close_Click();

private:
    bool conversionYearCount(double& years);
    bool askToReplace(const QString& target);

    MainForm* main_;
};

}  // namespace kv::gui
