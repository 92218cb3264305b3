/*
 * Lets the user tick entries of a list and returns their positions. The constructor builds the
 * widgets and connects each box to update(), which recounts the ticks, rewrites the count line and
 * switches OK on or off. Dialogs::checklist() runs the dialog and reads the result before it is
 * destroyed. The widgets belong to Qt's parent tree and go with the dialog.
 */
#include "platform/ChecklistDialog.h"

#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace kv::gui {

ChecklistDialog::ChecklistDialog(QWidget* parent, const QString& text, const QString& title,
                                 const QList<ChecklistItem>& items, std::function<QString(int)> countText)
    : QDialog(parent), countText_(std::move(countText)) {
    setObjectName(QStringLiteral("ChecklistDialog"));
    setWindowTitle(title.isEmpty() ? applicationTitle() : title);
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel(text, this);
    label->setWordWrap(true);
    layout->addWidget(label);

    // A long list scrolls instead of making the box taller than the screen.
    auto* area = new QScrollArea(this);
    auto* list = new QWidget(area);
    auto* listLayout = new QVBoxLayout(list);
    for (const ChecklistItem& item : items) {
        auto* box = new QCheckBox(item.text, list);
        box->setEnabled(item.enabled);
        if (!item.note.isEmpty()) box->setToolTip(item.note);
        connect(box, &QCheckBox::toggled, this, &ChecklistDialog::update);
        listLayout->addWidget(box);
        boxes << box;
    }
    // The stretch takes the spare height, so a short list stays together at the top.
    listLayout->addStretch(1);
    area->setWidget(list);
    area->setWidgetResizable(true);
    layout->addWidget(area, 1);

    countLabel = new QLabel(this);
    countLabel->setObjectName(QStringLiteral("countLabel"));
    layout->addWidget(countLabel);
    buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    // Must come last, because it uses countLabel and the buttons; it also sets the opening state.
    update();
}

// Boxes were appended in item order, so a box index is also the index into the caller's items.
QList<int> ChecklistDialog::ticked() const {
    QList<int> out;
    for (int i = 0; i < boxes.size(); ++i)
        if (boxes[i]->isChecked()) out << i;
    return out;
}

void ChecklistDialog::update() {
    const auto count = static_cast<int>(ticked().size());
    countLabel->setText(countText_ ? countText_(count) : QString());
    // With nothing ticked OK is disabled, so an accepted dialog has at least one tick.
    buttons->button(QDialogButtonBox::Ok)->setEnabled(count > 0);
}

std::optional<QList<int>> Dialogs::checklist(QWidget* parent, const QString& text, const QString& title,
                                             const QList<ChecklistItem>& items,
                                             const std::function<QString(int)>& countText) {
    ChecklistDialog dialog(parent, text, title, items, countText);
    // Cancel gives no value at all rather than an empty list.
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return dialog.ticked();
}

}  // namespace kv::gui
