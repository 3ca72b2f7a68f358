/*
 * Renders a progress bar into an image in memory and reads single pixels to learn which part was
 * painted where. Samples are given as an angle and a radius, and taking one renders the bar
 * afresh, so changed properties show without an event loop. The last two tests read the bar's
 * palette instead, where painting stores a gradient brush built from the data colours; they must
 * render before they look.
 */
#include "app/ui/round_progress_bar.h"

#include <QConicalGradient>
#include <QImage>
#include <QPalette>
#include <QRadialGradient>
#include <QtMath>

#include <gtest/gtest.h>

#include <cmath>

namespace ondrel {
namespace {

using Bar = QRoundProgressBar;

// One distinct colour per palette role, so a pixel tells which part drew it.
const QColor WINDOW(0, 0, 64);
const QColor SHADOW(255, 255, 0);
const QColor DARK(64, 64, 64);
const QColor BASE(0, 128, 0);
const QColor HIGHLIGHT(255, 0, 0);
const QColor MID(0, 0, 255);
const QColor ALTERNATE_BASE(128, 0, 128);
const QColor TEXT(255, 255, 255);

// In a 240 px widget the base circle is centred at (120, 120) with radius 90;
// the donut's value ring spans radii 73.8..90, its middle ring 59.4..73.8.
constexpr double CENTRE = 120;

class RoundProgressBarPaint : public ::testing::Test {
protected:
    void SetUp() override
    {
        QPalette palette;
        palette.setColor(QPalette::Window, WINDOW);
        palette.setColor(QPalette::Shadow, SHADOW);
        palette.setColor(QPalette::Dark, DARK);
        palette.setColor(QPalette::Base, BASE);
        palette.setColor(QPalette::Highlight, HIGHLIGHT);
        palette.setColor(QPalette::Mid, MID);
        palette.setColor(QPalette::AlternateBase, ALTERNATE_BASE);
        palette.setColor(QPalette::Text, TEXT);
        bar.setPalette(palette);
        bar.resize(240, 240);
    }

    QImage render()
    {
        QImage image(bar.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        bar.render(&image);
        return image;
    }

    // The colour at an angle (degrees counter-clockwise from three o'clock) and
    // a distance from the centre.
    QColor at(double degrees, double radius)
    {
        // Image rows grow downwards, hence the minus before the sine. at(0, 82) reads pixel (202,
        // 120) and at(-60, 82) reads (161, 191), as the casts cut off fractions.
        const double radians = qDegreesToRadians(degrees);
        const QImage image = render();
        return image.pixelColor(static_cast<int>(CENTRE + radius * std::cos(radians)),
                                static_cast<int>(CENTRE - radius * std::sin(radians)));
    }

    int textPixels()
    {
        const QImage image = render();
        int count = 0;
        for (int y = 90; y < 150; ++y) {
            for (int x = 70; x < 170; ++x) {
                const QColor c = image.pixelColor(x, y);
                // Of the palette's colours only TEXT passes in all three channels: SHADOW, the
                // next brightest, has no blue.
                if (c.red() > 200 && c.green() > 200 && c.blue() > 200)
                    ++count;
            }
        }
        return count;
    }

    Bar bar;
};

TEST_F(RoundProgressBarPaint, DonutFillsClockwiseFromTheTop)
{
    // Half the range fills 180 degrees clockwise from the top, which is the right-hand side. Five
    // o'clock lies 150 degrees along and is still inside. Radii 82, 66 and 45 fall in the value
    // ring, the middle ring and the disc within it; 110 lies outside the base circle.
    bar.setValue(50);
    EXPECT_EQ(at(0, 82), HIGHLIGHT);    // three o'clock: filled
    EXPECT_EQ(at(-60, 82), HIGHLIGHT);  // five o'clock: filled
    EXPECT_EQ(at(180, 82), DARK);       // nine o'clock: empty
    EXPECT_EQ(at(120, 82), DARK);       // eleven o'clock: empty
    EXPECT_EQ(at(0, 66), MID);
    EXPECT_EQ(at(90, 45), ALTERNATE_BASE);
    EXPECT_EQ(at(45, 110), WINDOW);
}

TEST_F(RoundProgressBarPaint, DonutAtTheEndsOfTheRange)
{
    EXPECT_EQ(at(0, 82), DARK);  // initial value 0: no value shape
    // Clamped to 100, a full turn; 89 degrees is just clockwise of the top, where the fill starts.
    bar.setValue(150);
    EXPECT_EQ(at(180, 82), HIGHLIGHT);
    EXPECT_EQ(at(89, 82), HIGHLIGHT);
}

TEST_F(RoundProgressBarPaint, PieFollowsTheStartAngle)
{
    bar.setBarStyle(Bar::PIE);
    // A quarter turn: from the top it covers angles 90 down to 0, from the left 180 down to 90.
    bar.setValue(25);
    EXPECT_EQ(at(45, 60), HIGHLIGHT);
    EXPECT_EQ(at(135, 60), BASE);
    EXPECT_EQ(at(-45, 60), BASE);

    bar.setNullPosition(Bar::PositionLeft);
    EXPECT_EQ(at(135, 60), HIGHLIGHT);
    EXPECT_EQ(at(45, 60), BASE);
    EXPECT_EQ(at(225, 60), BASE);
}

TEST_F(RoundProgressBarPaint, LineDrawsAnArcOverItsOutline)
{
    bar.setBarStyle(Bar::LINE);
    bar.setOutlinePenWidth(6);
    bar.setDataPenWidth(10);
    bar.setValue(50);
    // Both pens cover radius 87, so HIGHLIGHT here means the arc is drawn after the outline.
    EXPECT_EQ(at(0, 87), HIGHLIGHT);
    EXPECT_EQ(at(180, 87), BASE);
    EXPECT_EQ(at(135, 50), WINDOW);  // no fill inside the ring
    bar.setValue(100);
    EXPECT_EQ(at(180, 87), HIGHLIGHT);
}

TEST_F(RoundProgressBarPaint, ExpandGrowsADiscWithTheValue)
{
    bar.setBarStyle(Bar::EXPAND);
    bar.setValue(50);  // radius 45
    EXPECT_EQ(at(135, 30), HIGHLIGHT);
    EXPECT_EQ(at(135, 70), BASE);
    bar.setValue(100);
    EXPECT_EQ(at(135, 80), HIGHLIGHT);
}

TEST_F(RoundProgressBarPaint, TextOnlyWhenThereIsAFormat)
{
    bar.setValue(50);
    // Glyph shapes depend on the font, so a low bound is checked and not an exact count.
    EXPECT_GT(textPixels(), 20);
    bar.resetFormat();
    EXPECT_EQ(textPixels(), 0);
}

TEST_F(RoundProgressBarPaint, EveryStyleAndValuePaints)
{
    for (Bar::BarStyle style : {Bar::DONUT, Bar::PIE, Bar::LINE, Bar::EXPAND}) {
        bar.setBarStyle(style);
        for (int value : {0, 1, 37, 99, 100}) {
            bar.setValue(value);
            const QImage image = render();
            EXPECT_EQ(image.pixelColor(2, 2), WINDOW) << style << " " << value;
            // The base circle's top edge is at y = 120 - 90 = 30, so this pixel lies just inside
            // it.
            EXPECT_NE(image.pixelColor(120, 31), WINDOW) << style << " " << value;  // the base ring
        }
    }
}

TEST_F(RoundProgressBarPaint, DataColoursBecomeAGradientThatFollowsTheBar)
{
    bar.setDataColors({{0.0, Qt::green}, {1.0, Qt::blue}});
    bar.setNullPosition(Bar::PositionRight);
    render();
    const QBrush donut = bar.palette().highlight();
    ASSERT_EQ(donut.style(), Qt::ConicalGradientPattern);
    const auto* conical = static_cast<const QConicalGradient*>(donut.gradient());
    EXPECT_EQ(conical->angle(), Bar::PositionRight);
    EXPECT_EQ(conical->coordinateMode(), QGradient::StretchToDeviceMode);
    EXPECT_EQ(conical->center(), QPointF(0.5, 0.5));
    // A conical gradient runs counter-clockwise while the bar fills clockwise, so the stops are
    // mirrored: green at 0.0 moves to 1.0.
    const QGradientStops mirrored{{0.0, Qt::blue}, {1.0, Qt::green}};
    EXPECT_EQ(conical->stops(), mirrored);

    bar.setBarStyle(Bar::EXPAND);
    render();
    const QBrush expand = bar.palette().highlight();
    ASSERT_EQ(expand.style(), Qt::RadialGradientPattern);
    const auto* radial = static_cast<const QRadialGradient*>(expand.gradient());
    EXPECT_EQ(radial->radius(), 0.5);
    EXPECT_EQ(radial->focalPoint(), QPointF(0.5, 0.5));
    // The disc grows outwards from the centre, as a radial gradient does, so the stops keep their
    // order.
    const QGradientStops direct{{0.0, Qt::green}, {1.0, Qt::blue}};
    EXPECT_EQ(radial->stops(), direct);
}

TEST_F(RoundProgressBarPaint, DataBrushIsRebuiltOnlyWhenMarked)
{
    bar.setBarStyle(Bar::LINE);
    bar.setDataColors({{0.0, Qt::green}, {1.0, Qt::blue}});
    render();
    EXPECT_EQ(bar.palette().highlight().style(), Qt::SolidPattern);  // lines keep a plain pen

    bar.setBarStyle(Bar::PIE);
    render();
    ASSERT_EQ(bar.palette().highlight().style(), Qt::ConicalGradientPattern);

    // A plain colour planted in the palette shows whether the next paint rebuilds the brush: it
    // survives setValue, but setRange marks the brush and the gradient returns from the stored
    // data colours.
    QPalette plain = bar.palette();
    plain.setColor(QPalette::Highlight, HIGHLIGHT);
    bar.setPalette(plain);
    bar.setValue(60);  // a value change does not touch the brush
    render();
    EXPECT_EQ(bar.palette().highlight().style(), Qt::SolidPattern);

    bar.setRange(0, 200);
    render();
    EXPECT_EQ(bar.palette().highlight().style(), Qt::ConicalGradientPattern);
}

}  // namespace
}  // namespace ondrel
