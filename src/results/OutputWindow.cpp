/*
 * Builds a top-level text window and leaves its fate to the owner: the Close button and the title
 * bar both end in the closed() signal, and nothing here deletes the window.
 */
#include "results/OutputWindow.h"

#include <QCloseEvent>
#include <QVBoxLayout>

#include "platform/Fonts.h"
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
    textBox->setFont(fixedPitchFont(8.5));

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(closeButton, 0, Qt::AlignLeft);
    layout->addWidget(textBox, 1);

    connect(closeButton, &QPushButton::clicked, this, &OutputWindow::onCloseClicked);
}

void OutputWindow::setText(const QString& crlfText) { textBox->setPlainText(crlfToLf(crlfText)); }

void OutputWindow::onCloseClicked() {
    // hide() sends no close event, so closed() has to be emitted here; calling close() instead
    // would reach closeEvent, which emits it as well.
    hide();
    emit closed();
}

void OutputWindow::closeEvent(QCloseEvent* event) {
    QWidget::closeEvent(event);
    // Emitted last, so that no member is used after the owner has reacted.
    emit closed();
}

}  // namespace kv::gui
