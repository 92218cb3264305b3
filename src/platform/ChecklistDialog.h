#pragma once
// The checklist question of the Dialogs seam: a text, one check box per item, a line that
// follows the number ticked, OK and Cancel.
#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QList>

#include "platform/Dialogs.h"

namespace kv::gui {

class ChecklistDialog : public QDialog {
    Q_OBJECT
public:
    ChecklistDialog(QWidget* parent, const QString& text, const QString& title, const QList<ChecklistItem>& items,
                    std::function<QString(int)> countText);

    QList<int> ticked() const;

    QList<QCheckBox*> boxes;
    QLabel* countLabel;
    QDialogButtonBox* buttons;

private:
    void update();

    std::function<QString(int)> countText_;
};

}  // namespace kv::gui
