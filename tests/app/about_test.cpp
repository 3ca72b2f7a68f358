/*
 * Builds the About window from fixed software information and checks its table, measures, texts,
 * closing and dragging. Child widgets are looked up by object name, so these names are part of
 * what the tests rely on. Tests that need the final layout show the window and call settle()
 * before they measure; key and mouse events are sent straight to the window and have been handled
 * when the sending call returns.
 */
#include "app/about.h"

#include <QCoreApplication>
#include <QFrame>
#include <QLabel>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace ondrel {
namespace {

SoftwareInfo four_components()
{
    SoftwareInfo info = make_software_info({"Example Co.", "Copyright (C) 2016-{year} Example Co."}, 2031);
    // Four entries make the table eight rows: two versions, an empty row, a heading and one row
    // for each component.
    info.licensing = {{"Qt 5", "LGPLv3"}, {"OpenSSL", "Apache-2.0"}, {"nlohmann/json", "MIT"}, {"zlib", "Zlib"}};
    return info;
}

void settle()
{
    // Handling one event can post further ones, such as a layout request after a show, so a single
    // round may not be enough.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

std::vector<std::pair<QString, QString>> rows_of(const QTableWidget& table)
{
    std::vector<std::pair<QString, QString>> rows;
    for (int row = 0; row < table.rowCount(); ++row) {
        const QTableWidgetItem* name = table.item(row, 0);
        const QTableWidgetItem* value = table.item(row, 1);
        // A cell without an item reads as empty text, so the empty row compares equal whether or
        // not it has items.
        rows.emplace_back(name ? name->text() : QString(), value ? value->text() : QString());
    }
    return rows;
}

TEST(About, ShowsVersionsThenOneLicenceRowPerComponent)
{
    About about(four_components());
    const auto* table = about.findChild<QTableWidget*>("tableWidget");
    ASSERT_NE(table, nullptr);
    const std::vector<std::pair<QString, QString>> expected{{"Product version:", "1.4.1"},
                                                            {"File version:", "1.4.0.0"},
                                                            {"", ""},
                                                            {"Powered by:", "License"},
                                                            {"Qt 5:", "LGPLv3"},
                                                            {"OpenSSL:", "Apache-2.0"},
                                                            {"nlohmann/json:", "MIT"},
                                                            {"zlib:", "Zlib"}};
    EXPECT_EQ(rows_of(*table), expected);
}

TEST(About, EightRowsExactlyFillTheTable)
{
    About about(four_components());
    about.show();
    settle();
    const auto* table = about.findChild<QTableWidget*>("tableWidget");
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->size(), QSize(300, 160));
    EXPECT_EQ(table->viewport()->height(), 160);
    EXPECT_EQ(table->columnWidth(0), 150);
    const int last = table->rowCount() - 1;
    // The lower edge of the last row meets the table's edge: 160 pixels for eight rows are 20 for
    // each on average. One more row or a taller one would need scrolling, which the next two
    // checks rule out.
    EXPECT_EQ(table->rowViewportPosition(last) + table->rowHeight(last), 160);
    EXPECT_EQ(table->verticalScrollBar()->maximum(), 0);
    EXPECT_EQ(table->horizontalScrollBar()->maximum(), 0);
}

TEST(About, TitleCaptionLogoAndRightsNotice)
{
    About about(four_components());
    EXPECT_EQ(about.windowTitle(), "Veltrane Ondrel Tool");
    EXPECT_EQ(about.size(), QSize(520, 300));
    // Equal limits mean that the user cannot resize the window.
    EXPECT_EQ(about.minimumSize(), about.maximumSize());
    // The window is never shown here, so isVisible would be false for any child; isHidden is true
    // only for one that was hidden itself.
    EXPECT_TRUE(about.findChild<QFrame*>("frameTitle")->isHidden());
    EXPECT_EQ(about.findChild<QLabel*>("lableSoftName")->text(), "Ondrel Tool");
    // The year passed to make_software_info, 2031, has taken the place of {year}.
    EXPECT_EQ(about.findChild<QLabel*>("labelRightsNotice")->text(), "Copyright (C) 2016-2031 Example Co.");
    const QPixmap logo = about.findChild<QLabel*>("labelLogo")->pixmap(Qt::ReturnByValue);
    EXPECT_EQ(logo.size(), QSize(180, 50));
    EXPECT_FALSE(about.windowIcon().isNull());
}

TEST(About, ClosesWithItsButtonAndWithEscape)
{
    About about(four_components());
    about.show();
    settle();
    auto* close = about.findChild<QPushButton*>("pushButtonAboutClose");
    ASSERT_NE(close, nullptr);
    EXPECT_TRUE(close->isVisible());
    EXPECT_TRUE(close->isDefault());
    close->click();
    EXPECT_FALSE(about.isVisible());

    // Shown again, as the button has closed it and Escape would otherwise have nothing to close.
    about.show();
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(&about, &escape);
    EXPECT_FALSE(about.isVisible());
}

// Qt delivers a move to a widget without mouse tracking only while a button is held.
void send(QWidget& target, QEvent::Type type, QPoint global, Qt::MouseButton button, Qt::MouseButtons held)
{
    // The position within the widget is the same for every event and only the global one changes,
    // so a drag worked out from local positions would not move the window.
    QMouseEvent event(type, QPointF(10, 10), QPointF(10, 10), QPointF(global), button, held, Qt::NoModifier);
    QCoreApplication::sendEvent(&target, &event);
}

TEST(About, DragsWithTheLeftButtonUntilReleased)
{
    About about(four_components());
    about.move(100, 100);
    // The pointer goes from (500, 500) to (530, 480), which is 30 to the right and 20 up. The
    // start is read back from the frame, since a window may not stand exactly where move put it.
    const QPoint dragged = about.frameGeometry().topLeft() + QPoint(30, -20);

    send(about, QEvent::MouseButtonPress, {500, 500}, Qt::LeftButton, Qt::LeftButton);
    send(about, QEvent::MouseMove, {530, 480}, Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(about.frameGeometry().topLeft(), dragged);

    send(about, QEvent::MouseButtonRelease, {530, 480}, Qt::LeftButton, Qt::NoButton);
    // This move still reports the left button as held. The window must stay, so it is the release
    // that ends the drag, not the button state of a later move.
    send(about, QEvent::MouseMove, {700, 700}, Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(about.frameGeometry().topLeft(), dragged);

    // A drag must not start with the right button either, even though the moves that follow report
    // a held button.
    send(about, QEvent::MouseButtonPress, {700, 700}, Qt::RightButton, Qt::RightButton);
    send(about, QEvent::MouseMove, {750, 750}, Qt::NoButton, Qt::RightButton);
    EXPECT_EQ(about.frameGeometry().topLeft(), dragged);
}

}  // namespace
}  // namespace ondrel
