// The Upgrade tab's grid of panels: as many columns as the tab's width holds, never a sideways
// scroll, and the panels placed anew when the window is resized.
#include "window_fixture.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QGuiApplication>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>

using namespace ondrel;

namespace {

constexpr int PANEL_WIDTH = 400;

PanelFactories wide_panels()
{
    PanelFactories panels = dummy_panels();
    panels.make_upgrade_panel = [](std::shared_ptr<DiskWorker> worker, SharedPackages, const QString&, QWidget*) {
        auto panel = std::make_unique<DummyPanel>(std::move(worker));
        panel->setMinimumSize(PANEL_WIDTH, 300);
        return panel;
    };
    return panels;
}

class PanelGrid : public WindowTest {
protected:
    // The grid's columns in use after the window took this width.
    int columns_at(int window_width)
    {
        window->resize(window_width, 800);
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        return used_columns();
    }
    // The grid's columns in use now.
    int used_columns() const
    {
        auto& grid = *widget<QScrollArea>("scrollArea").widget()->findChild<QGridLayout*>("gridLayoutUpgrade");
        int used = 0;
        for (JobPanel* panel : window->upgrade_panels()) {
            int row = 0, column = 0, rows = 0, columns = 0;
            grid.getItemPosition(grid.indexOf(panel), &row, &column, &rows, &columns);
            used = std::max(used, column + 1);
        }
        return used;
    }
    bool scrolls_sideways() const { return widget<QScrollArea>("scrollArea").horizontalScrollBar()->maximum() > 0; }
};

TEST_F(PanelGrid, TheColumnsFollowTheWindowsWidth)
{
    for (const char* serial : {"N-1", "N-2", "N-3", "N-4", "N-5", "N-6", "N-7", "N-8"})
        add_nvme_drive(serial, "user");
    open_window(wide_panels());
    window->show();
    ASSERT_EQ(window->upgrade_panels().size(), 8U);

    int previous = 0;
    for (const int width : {900, 1300, 1900, 2400}) {
        const int columns = columns_at(width);
        EXPECT_EQ(columns, window->upgrade_columns()) << width;
        EXPECT_GE(columns, previous) << "a wider window never holds fewer columns";
        EXPECT_FALSE(scrolls_sideways()) << width;
        const int viewport = widget<QScrollArea>("scrollArea").viewport()->width();
        EXPECT_LT(viewport - columns * PANEL_WIDTH, PANEL_WIDTH + 2 * 6 + columns * 3)
            << width << ": room for one more column was left empty";
        previous = columns;
    }
    EXPECT_GE(previous, 4) << "a wide window shows the panels side by side";
    EXPECT_EQ(columns_at(900), 1) << "narrow again: one column";
}

// A panel grows after it was placed (its versions and messages arrive with its drive's answer):
// the columns follow its new width without a resize of the window.
TEST_F(PanelGrid, APanelThatGrowsWiderGetsFewerColumnsAround)
{
    for (const char* serial : {"N-1", "N-2", "N-3", "N-4"})
        add_nvme_drive(serial, "user");
    open_window(wide_panels());
    window->show();
    const int before = columns_at(1900);
    ASSERT_GE(before, 3);

    window->upgrade_panels()[2]->setMinimumWidth(PANEL_WIDTH * 2);
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_LT(window->upgrade_columns(), before);
    EXPECT_EQ(used_columns(), window->upgrade_columns()) << "the panels are placed anew";
    EXPECT_FALSE(scrolls_sideways());
}

TEST_F(PanelGrid, TheWindowOpensOnMostOfTheScreenAndWithinIt)
{
    open_window(wide_panels());
    const QSize room = QGuiApplication::primaryScreen()->availableGeometry().size();
    // Within the screen, unless the window cannot be made that small.
    const QSize least = window->minimumSizeHint().expandedTo(window->minimumSize());
    EXPECT_LE(window->width(), std::max(room.width(), least.width()));
    EXPECT_LE(window->height(), std::max(room.height(), least.height()));
    EXPECT_GE(window->width(), std::min(room.width(), std::max(1200, room.width() * 9 / 10)));
    EXPECT_GE(window->height(), std::min(room.height(), std::max(760, room.height() * 9 / 10)));
}

}  // namespace
