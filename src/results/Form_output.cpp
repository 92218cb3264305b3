/*
 * Builds a top-level window with a Close button above an unwrapped, scrollable text area. setText
 * replaces the area's whole content, and the Close button hands control to the main form given at
 * construction, or closes the window itself when there is none.
 */
#include "results/Form_output.h"

#include <QFont>
#include <QFontDatabase>
#include <QVBoxLayout>

#include "app/MainForm.h"
#include "platform/Text.h"

namespace kv::gui {

Form_output::Form_output(MainForm* main, QWidget* parent) : QWidget(parent, Qt::Window), main_(main) {
    setObjectName(QStringLiteral("Form_output"));
    setWindowTitle(QStringLiteral("Output"));
    resize(720, 520);

    cmd_close = new QPushButton(QStringLiteral("Close"), this);
    cmd_close->setObjectName(QStringLiteral("cmd_close"));
    Text12 = new QPlainTextEdit(this);
    Text12->setObjectName(QStringLiteral("Text12"));
    Text12->setLineWrapMode(QPlainTextEdit::NoWrap);
    Text12->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Text12->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // A fixed-pitch font, so that the listing's columns line up.
    QFont font(QStringLiteral("Lucida Console"));
    font.setPointSizeF(8.5);
    font.setStyleHint(QFont::Monospace);
    font.setFixedPitch(true);
    // QFontInfo reports the font the system really picked, so a machine without Lucida Console
    // that falls back to a proportional face is caught here and gets the system's fixed font, set
    // to the same 8.5 points.
    if (!QFontInfo(font).fixedPitch()) {
        QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        fixed.setPointSizeF(8.5);
        font = fixed;
    }
    Text12->setFont(font);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(cmd_close, 0, Qt::AlignLeft);
    layout->addWidget(Text12, 1);

    connect(cmd_close, &QPushButton::clicked, this, &Form_output::cmd_close_Click);
}

void Form_output::setText(const QString& crlfText) { Text12->setPlainText(crlfToLf(crlfText)); }

void Form_output::cmd_close_Click() {
    if (main_) main_->unloadFormOutput();
    else close();
}

}  // namespace kv::gui
