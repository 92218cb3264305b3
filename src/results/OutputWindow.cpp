#include "results/OutputWindow.h"

#include <QFont>
#include <QFontDatabase>
#include <QVBoxLayout>

#include "platform/Text.h"

namespace kv::gui {

OutputWindow::OutputWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("Form_output"));
    setWindowTitle(QStringLiteral("Output"));
    resize(720, 520);

    closeButton = new QPushButton(QStringLiteral("Close"), this);
    closeButton->setObjectName(QStringLiteral("cmd_close"));
    textBox = new QPlainTextEdit(this);
    textBox->setObjectName(QStringLiteral("Text12"));
    textBox->setLineWrapMode(QPlainTextEdit::NoWrap);
    textBox->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    textBox->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // A fixed-pitch font, so that the listing's columns line up.
    QFont font(QStringLiteral("Lucida Console"));
    font.setPointSizeF(8.5);
    font.setStyleHint(QFont::Monospace);
    font.setFixedPitch(true);
    if (!QFontInfo(font).fixedPitch()) {
        QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        fixed.setPointSizeF(8.5);
        font = fixed;
    }
    textBox->setFont(font);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(closeButton, 0, Qt::AlignLeft);
    layout->addWidget(textBox, 1);

    connect(closeButton, &QPushButton::clicked, this, &OutputWindow::onCloseClicked);
}

void OutputWindow::setText(const QString& crlfText) { textBox->setPlainText(crlfToLf(crlfText)); }

void OutputWindow::onCloseClicked() {
    hide();
    emit closed();
}

}  // namespace kv::gui
