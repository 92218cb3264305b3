#pragma once
// The output window: a listing's summary (or any text) in a fixed-pitch text area.
#include <QPlainTextEdit>
#include <QPushButton>
#include <QWidget>

namespace kv::gui {

class MainForm;

class Form_output : public QWidget {
    Q_OBJECT
public:
    explicit Form_output(MainForm* main, QWidget* parent = nullptr);

    QPushButton* cmd_close;
    QPlainTextEdit* Text12;

    // Shows a CR LF text in Text12 (the text area holds LF line ends).
    void setText(const QString& crlfText);

private slots:
    void cmd_close_Click();

private:
    MainForm* main_;
};

}  // namespace kv::gui
