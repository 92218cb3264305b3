#pragma once
// The simulation window: the rates of a simulated population, "Simulate data" that writes
// simdata.txt in the project folder, and "Convert to Varnholt input" that hands the data to the
// data summary window.
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QWidget>
#include <array>

#include "common/random_source.h"

namespace kv::gui {

class MainForm;

class Form_sim : public QWidget {
    Q_OBJECT
public:
    // `source` is the program's one random generator; it outlives the window.
    Form_sim(MainForm* main, kv::UniformSource* source, QWidget* parent = nullptr);

    // Tests draw from a source of their own.
    void setRandomSource(kv::UniformSource* source) { source_ = source; }

    // Text12 in the core's form (CR LF line ends).
    QString previewText() const;

    QPushButton* Command1;
    QPushButton* cmd_convert;
    QPushButton* Command2;
    QGroupBox* Frame1;
    QLineEdit* Text1;
    QLineEdit* Text2;
    QLineEdit* Text3;
    QLineEdit* Text4;
    QLineEdit* Text5;
    QLineEdit* Text6;
    QLineEdit* Text7;
    QLineEdit* Text8;
    QLineEdit* Text9;
    QLineEdit* Text10;
    QLineEdit* Text11;
    QPlainTextEdit* Text12;
    // The parameter boxes in order, Text1 to Text11, and their labels Label1 to Label11.
    std::array<QLineEdit*, 11> boxes{};
    std::array<QLabel*, 11> labels{};

public slots:
    void Command1_Click();
    void cmd_convert_Click();
    void Command2_Click();

private:
    MainForm* main_;
    kv::UniformSource* source_;
};

}  // namespace kv::gui
