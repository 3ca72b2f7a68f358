// A busy window must look busy: every control it disables is drawn differently from its
// enabled self (the dark theme's style sheet sets colours and images for both states).
#include "window_fixture.h"

#include <QApplication>
#include <QImage>
#include <QTabBar>
#include <QToolButton>

using namespace ondrel;

namespace {

class BusyLook : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        add_nvme_drive("SYS-7", "user");
        mount_root_on_first_nvme();
        add_sata_drive("H-1", "user");
        open_window();
        window->resize(1200, 760);
        window->show();
        QApplication::processEvents();
    }

    static QImage picture(QWidget& widget) { return widget.grab().toImage(); }

    // The part of the tree row of `item` that holds its check box.
    QImage check_box_picture(QTreeWidgetItem& item) const
    {
        const QRect row = tree().visualItemRect(&item);
        return tree().viewport()->grab(QRect(row.left(), row.top(), 20, row.height())).toImage();
    }
};

TEST_F(BusyLook, EveryControlTheBusyWindowDisablesLooksDisabled)
{
    QTreeWidgetItem& drive = drive_item(HARD_DISKS, 0);
    auto& scan = widget<QToolButton>("actionScan_Drives");
    auto& tab_bar = *tabs().findChild<QTabBar*>();
    QPushButton& upgrade_all = button("pushButtonUpgradeAll");
    struct Look {
        const char* name;
        std::function<QImage()> take;
        QImage enabled;
    };
    std::vector<Look> looks = {
        {"scan button", [&] { return picture(scan); }, {}},
        {"device tree", [&] { return picture(tree()); }, {}},
        {"check box of a drive", [&] { return check_box_picture(drive); }, {}},
        {"tab bar", [&] { return picture(tab_bar); }, {}},
        {"Upgrade All", [&] { return picture(upgrade_all); }, {}},
    };
    for (Look& look : looks)
        look.enabled = look.take();

    window->job_state().run(true);  // a job that takes the whole window, as the scan does
    ASSERT_FALSE(scan.isEnabled());
    ASSERT_FALSE(tree().isEnabled());
    ASSERT_FALSE(tab_bar.isEnabled());
    for (Look& look : looks) {
        SCOPED_TRACE(look.name);
        const QImage disabled = look.take();
        ASSERT_EQ(disabled.size(), look.enabled.size());
        EXPECT_NE(disabled, look.enabled) << "looks the same when disabled";
    }

    window->job_state().finish();
    for (Look& look : looks) {
        SCOPED_TRACE(look.name);
        EXPECT_EQ(look.take(), look.enabled) << "looks enabled again";
    }
}

TEST_F(BusyLook, OtherTabIsDrawnDisabledDuringAPanelJob)
{
    auto& tab_bar = *tabs().findChild<QTabBar*>();
    const QRect other = tab_bar.tabRect(window->analysis_tab_index());
    const QImage enabled = tab_bar.grab(other).toImage();
    emit upgrade_panels().at(0)->work();
    ASSERT_FALSE(tabs().isTabEnabled(window->analysis_tab_index()));
    EXPECT_NE(tab_bar.grab(other).toImage(), enabled);
}

}  // namespace
