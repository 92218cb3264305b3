// The checklist question: the real dialog's boxes, count line and OK button, and the scripted
// answers window tests give it.
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include "platform/ChecklistDialog.h"
#include "platform/ScriptedDialogs.h"

namespace {

using kv::gui::ChecklistDialog;
using kv::gui::ChecklistItem;
using kv::gui::ScriptedDialogs;

// The middle row carries a reason and is not enabled, so the selectable positions are 0 and 2.
const QList<ChecklistItem> kItems = {{"SRV-C", true, {}}, {"PSI-NC", false, "fewer than two entries"}, {"PI", true, {}}};

QString countText(int n) { return QStringLiteral("%1 ticked").arg(n); }

TEST(ChecklistDialogTest, CountFollowsTheTicksAndOkNeedsOne) {
    ChecklistDialog d(nullptr, "Rows to vary", "Fit", kItems, countText);
    ASSERT_EQ(d.boxes.size(), 3);
    EXPECT_FALSE(d.boxes[1]->isEnabled());
    EXPECT_EQ(d.boxes[1]->toolTip(), "fewer than two entries");
    QPushButton* ok = d.buttons->button(QDialogButtonBox::Ok);
    EXPECT_EQ(d.countLabel->text(), "0 ticked");
    EXPECT_FALSE(ok->isEnabled());
    d.show();
    // Clicks near the left edge, where the tick mark is, because a check box stretched wider than
    // its label need not react at its centre.
    QTest::mouseClick(d.boxes[2], Qt::LeftButton, {}, QPoint(4, d.boxes[2]->height() / 2));
    EXPECT_EQ(d.countLabel->text(), "1 ticked");
    EXPECT_TRUE(ok->isEnabled());
    d.boxes[0]->setChecked(true);
    EXPECT_EQ(d.countLabel->text(), "2 ticked");
    // Positions come back in list order, not in the order of ticking: box 2 was ticked before box
    // 0.
    EXPECT_EQ(d.ticked(), QList<int>({0, 2}));
    QTest::mouseClick(ok, Qt::LeftButton);
    EXPECT_EQ(d.result(), QDialog::Accepted);
}

// While it lives, the ScriptedDialogs object answers calls made through dialogs(), using up its
// queued answers in order. The first answer names "PI" before "SRV-C", yet the result is again in
// list order.
TEST(ChecklistDialogTest, ScriptedAnswersTickByTextAndRefuseGreyedBoxes) {
    ScriptedDialogs d;
    QStringList reported;
    d.setUnexpectedHandler([&](const QString& what) { reported << what; });
    d.answerChecklist({"PI", "SRV-C"}).cancelChecklist().answerChecklist({"PSI-NC"});
    EXPECT_EQ(kv::gui::dialogs().checklist(nullptr, "Rows", "Fit", kItems, countText), QList<int>({0, 2}));
    EXPECT_EQ(kv::gui::dialogs().checklist(nullptr, "Rows", "Fit", kItems, countText), std::nullopt);
    // The greyed box gives the same nullopt as a cancel; only the report to the handler tells the
    // two apart. The question is still recorded, hence three questions below.
    EXPECT_EQ(kv::gui::dialogs().checklist(nullptr, "Rows", "Fit", kItems, countText), std::nullopt);
    ASSERT_EQ(d.questions().size(), 3u);
    EXPECT_EQ(d.questions()[0].items, QStringList({"SRV-C", "PSI-NC", "PI"}));
    EXPECT_EQ(d.questions()[0].disabledItems, QStringList({"PSI-NC"}));
    EXPECT_EQ(d.questions()[0].countText, "2 ticked");
    ASSERT_EQ(reported.size(), 1);
    EXPECT_TRUE(reported[0].startsWith("scripted box \"PSI-NC\" cannot be ticked in: checklist \"Rows\"")) << reported[0].toStdString();
    // A checklist nobody scripted is unexpected too.
    EXPECT_EQ(kv::gui::dialogs().checklist(nullptr, "Rows", "Fit", kItems, countText), std::nullopt);
    EXPECT_EQ(reported.size(), 2);
}

}  // namespace
