#pragma once
// The output window: a listing's summary (or any text) in a fixed-pitch text area.
#include <QPlainTextEdit>
#include <QPushButton>
#include <QWidget>

namespace kv::gui {

class OutputWindow : public QWidget {
    Q_OBJECT
public:
    explicit OutputWindow(QWidget* parent = nullptr);

    QPushButton* closeButton;   // "cmd_close"
    QPlainTextEdit* textBox;    // "Text12"

    // Shows a CR LF text (the text area holds LF line ends).
    void setText(const QString& crlfText);

signals:
    // The Close button hid the window; its owner may discard it.
    void closed();

protected:
    // The title bar's close does what Close does: the window is discarded.
    void closeEvent(QCloseEvent* event) override;

private slots:
    void onCloseClicked();
};

}  // namespace kv::gui
