// "Upgrade All" asks once before it upgrades anything: one question listing the drives whose
// upgrade is ready, the ones that lose their data in orange.
#include "window_fixture.h"

#include "app/upgrade_all_question.h"

#include <QImage>
#include <QLabel>

using namespace ondrel;

namespace {

// The tests read the fixture's recorded upgrade_questions next to each DummyPanel's click count,
// so what was asked and what was started are checked apart; only the last test builds the real
// message box.
class UpgradeAllQuestion : public WindowTest {
protected:
    // The reference cast throws std::bad_cast if the panel is another type; it holds here because
    // open_window() uses dummy_panels() by default.
    static DummyPanel& dummy(JobPanel* panel) { return dynamic_cast<DummyPanel&>(*panel); }

    static std::vector<QString> drives_of(const std::vector<PanelOffer>& offers)
    {
        std::vector<QString> drives;
        for (const PanelOffer& offer : offers)
            drives.push_back(offer.drive);
        return drives;
    }
};

TEST_F(UpgradeAllQuestion, ListsTheReadyDrivesOnceAndUpgradesNothingUnlessTheAnswerIsYes)
{
    add_nvme_drive("H-1", "user");
    add_nvme_drive("H-2", "user");
    add_sata_drive("H-3", "user");
    open_window();
    ASSERT_EQ(upgrade_panels().size(), 3u);
    dummy(upgrade_panels()[1]).button.setEnabled(false);  // a drive without a fitting package

    // Set before the click, because the window asks, and reads this answer, inside click() itself.
    upgrade_answer = false;
    button("pushButtonUpgradeAll").click();
    ASSERT_EQ(upgrade_questions.size(), 1u);
    EXPECT_EQ(drives_of(upgrade_questions.back()), (std::vector<QString>{"H-1", "H-3"}));
    for (JobPanel* panel : upgrade_panels())
        EXPECT_EQ(dummy(panel).clicks, 0) << "a no upgrades nothing";

    upgrade_answer = true;
    button("pushButtonUpgradeAll").click();
    // The panels are clicked one per turn of the event loop, so the counts are final only after
    // this wait.
    wait_for_all_clicks();
    ASSERT_EQ(upgrade_questions.size(), 2u);
    EXPECT_EQ(dummy(upgrade_panels()[0]).clicks, 1);
    EXPECT_EQ(dummy(upgrade_panels()[1]).clicks, 0) << "a drive that is not ready is left alone";
    EXPECT_EQ(dummy(upgrade_panels()[2]).clicks, 1);
}

TEST_F(UpgradeAllQuestion, NothingReadyAsksNothing)
{
    add_nvme_drive("H-1", "user");
    open_window();
    ASSERT_EQ(upgrade_panels().size(), 1u);
    // With its only drive not ready the list would be empty, so a status message takes the place
    // of the question.
    dummy(upgrade_panels()[0]).button.setEnabled(false);
    button("pushButtonUpgradeAll").click();
    EXPECT_TRUE(upgrade_questions.empty());
    EXPECT_EQ(status(), "No drive is ready to upgrade.");
}

// The pixels of the question's text drawn in the panels' data-loss orange.
int orange_pixels(const std::vector<PanelOffer>& drives, QString* text)
{
    QWidget parent;
    const auto question = make_upgrade_all_question(parent, drives);
    question->show();
    // Qt gives the text label of a QMessageBox this object name. If it is not found the text stays
    // empty, and the callers' contains() checks fail.
    auto* label = question->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    *text = label ? label->text() : QString();
    const QImage picture = question->grab().toImage();
    int count = 0;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            const QColor colour = picture.pixelColor(x, y);
            // A range, not one exact colour, since smoothed glyph edges blend with the background:
            // (255, 165, 0) counts, black and white do not.
            count += colour.red() > 200 && colour.green() > 130 && colour.green() < 200 && colour.blue() < 60 ? 1 : 0;
        }
    }
    question->close();
    return count;
}

TEST_F(UpgradeAllQuestion, TheDrivesThatLoseTheirDataAreDrawnInOrange)
{
    QString text;
    // The zero shows that the icon, buttons and frame add no orange of their own, so the count
    // below can only come from the data-loss text.
    EXPECT_EQ(orange_pixels({{"P3-1", "1.0 \u2192 2.0", false}, {"S5-2", "3.0 \u2192 4.0", false}}, &text), 0);
    EXPECT_TRUE(text.contains("P3-1") && text.contains("S5-2") && text.contains("1.0 \u2192 2.0"))
        << text.toStdString();

    // Only the last field of S5-2 changed. The exact count depends on font and rendering, hence a
    // lower bound.
    EXPECT_GT(orange_pixels({{"P3-1", "1.0 \u2192 2.0", false}, {"S5-2", "3.0 \u2192 4.0", true}}, &text), 50);
    EXPECT_TRUE(text.contains("its data will be lost")) << text.toStdString();
}

}  // namespace
