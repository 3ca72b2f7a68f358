/*
 * Checks the progress bar's properties and text without looking at pixels, and counts its paint
 * events. The first tests cover defaults, clamping and swapped range ends; a table then pairs
 * formats and ranges with the expected text, the text mode being derived from the placeholder
 * found in the format. The repaint tests show the bar, let its first paints pass and then install
 * an event filter as a counter, so the count starts at zero for the changes under test.
 */
#include "app/ui/round_progress_bar.h"

#include <QCoreApplication>
#include <QEvent>

#include <gtest/gtest.h>

namespace ondrel {
namespace {

using Bar = QRoundProgressBar;

TEST(RoundProgressBar, StartsEmptyOnTheDefaultRangeShowingZeroPercent)
{
    Bar bar;
    EXPECT_EQ(bar.minimum(), 0);
    EXPECT_EQ(bar.maximum(), 100);
    EXPECT_EQ(bar.value(), 0);
    EXPECT_EQ(bar.nullPosition(), Bar::PositionTop);
    EXPECT_EQ(bar.barStyle(), Bar::DONUT);
    EXPECT_EQ(bar.outlinePenWidth(), 1);
    EXPECT_EQ(bar.dataPenWidth(), 1);
    EXPECT_TRUE(bar.dataColors().isEmpty());
    EXPECT_EQ(bar.format(), "%p%");
    EXPECT_EQ(bar.decimals(), 1);
    EXPECT_EQ(bar.updateFlags(), Bar::PERCENT);
    EXPECT_EQ(bar.valueToText(bar.value()), "0%");
}

TEST(RoundProgressBar, KeepsTheValueInsideAnOrderedRange)
{
    Bar bar;
    bar.setValue(150);
    EXPECT_EQ(bar.value(), 100);
    bar.setValue(-5);
    EXPECT_EQ(bar.value(), 0);

    bar.setRange(100, 0);
    EXPECT_EQ(bar.minimum(), 0);
    EXPECT_EQ(bar.maximum(), 100);

    bar.setValue(80);
    bar.setRange(0, 50);
    EXPECT_EQ(bar.value(), 50);

    bar.setMinimum(60);  // above the maximum: the ends swap
    EXPECT_EQ(bar.minimum(), 50);
    EXPECT_EQ(bar.maximum(), 60);
    EXPECT_EQ(bar.value(), 50);

    // 20 lies below the minimum of 50, so the ends swap again to 20..50; the value 50 stays until
    // 30..40 cuts it to 40.
    bar.setMaximum(20);
    EXPECT_EQ(bar.minimum(), 20);
    EXPECT_EQ(bar.maximum(), 50);

    bar.setRange(30, 40);
    EXPECT_EQ(bar.value(), 40);
}

struct TextCase {
    const char* format;
    int decimals;
    double minimum;
    double maximum;
    int value;
    const char* text;
    Bar::UpdateFlags mode;
};

class RoundProgressBarText : public ::testing::TestWithParam<TextCase> {};

TEST_P(RoundProgressBarText, SubstitutesOnlyThePlaceholderOfItsMode)
{
    const TextCase& c = GetParam();
    Bar bar;
    bar.setRange(c.minimum, c.maximum);
    bar.setFormat(QString::fromUtf8(c.format));
    bar.setDecimals(c.decimals);
    bar.setValue(c.value);
    EXPECT_EQ(bar.updateFlags(), c.mode);
    EXPECT_EQ(bar.valueToText(bar.value()), QString::fromUtf8(c.text));
}

// When a format holds several placeholders, %m wins over %p and %p over %v; the others stay as
// literal text. With a range from 0, %m shows the maximum plus one: 9.4 gives 10.4, or 10 without
// decimals. The value is clamped before it is shown, so 0 in a range from 0.26 reads 0.3 with one
// decimal and 0.26 with two.
INSTANTIATE_TEST_SUITE_P(
    Formats, RoundProgressBarText,
    ::testing::Values(
        TextCase{"%p%", 1, 0, 100, 0, "0%", Bar::PERCENT}, TextCase{"%p%", 1, 0, 100, 100, "100%", Bar::PERCENT},
        TextCase{"%p%", 1, 50, 150, 100, "50%", Bar::PERCENT},
        // Halves go to the even neighbour: 0.5, 1.5, 2.5 percent.
        TextCase{"%p%", 1, 0, 200, 1, "0%", Bar::PERCENT}, TextCase{"%p%", 1, 0, 200, 3, "2%", Bar::PERCENT},
        TextCase{"%p%", 1, 0, 200, 5, "2%", Bar::PERCENT}, TextCase{"%p%", 1, 0, 300, 2, "1%", Bar::PERCENT},
        TextCase{"%v of %m", 1, 0, 100, 40, "%v of 101", Bar::MAX}, TextCase{"%m", 1, 0, 9.4, 3, "10.4", Bar::MAX},
        TextCase{"%m", 0, 0, 9.4, 3, "10", Bar::MAX}, TextCase{"%v", 2, 0, 100, 37, "37", Bar::VALUE},
        TextCase{"%v/%v", 1, 0.26, 10, 0, "0.3/0.3", Bar::VALUE}, TextCase{"%v", 2, 0.26, 10, 0, "0.26", Bar::VALUE},
        TextCase{"%p and %v", 1, 0, 100, 50, "50 and %v", Bar::PERCENT},
        TextCase{"%m %v %p", 1, 0, 100, 50, "101 %v %p", Bar::MAX},
        TextCase{"no placeholder", 1, 0, 100, 50, "no placeholder", Bar::PERCENT}));

TEST(RoundProgressBar, TextModeSurvivesFormatsWithoutPlaceholders)
{
    Bar bar;
    bar.setFormat("%v");
    ASSERT_EQ(bar.updateFlags(), Bar::VALUE);
    // A format without a placeholder leaves the mode alone, so VALUE outlives both plain text and
    // an empty format.
    bar.setFormat("done");
    EXPECT_EQ(bar.updateFlags(), Bar::VALUE);
    bar.resetFormat();
    EXPECT_EQ(bar.updateFlags(), Bar::VALUE);
    EXPECT_TRUE(bar.format().isEmpty());
    EXPECT_TRUE(bar.valueToText(50).isEmpty());
}

TEST(RoundProgressBar, IgnoresNegativeDecimals)
{
    Bar bar;
    bar.setDecimals(-1);
    EXPECT_EQ(bar.decimals(), 1);
    bar.setDecimals(0);
    EXPECT_EQ(bar.decimals(), 0);
}

class PaintCounter : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject* /*watched*/, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        // False lets the event go on to the bar, which still paints itself.
        return false;
    }
};

class RoundProgressBarRepaint : public ::testing::Test {
protected:
    void SetUp() override
    {
        bar.resize(240, 240);
        bar.show();
        settle();
        bar.installEventFilter(&counter);
    }

    static void settle()
    {
        // A paint request posted during one pass may need a later one.
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }

    Bar bar;
    PaintCounter counter;
};

TEST_F(RoundProgressBarRepaint, UnchangedValuesDoNotRepaint)
{
    // Each setter gets the value the bar already has by default.
    bar.setValue(0);
    bar.setNullPosition(Bar::PositionTop);
    bar.setBarStyle(Bar::DONUT);
    bar.setFormat("%p%");
    bar.setDecimals(1);
    settle();
    EXPECT_EQ(counter.paints, 0);
}

TEST_F(RoundProgressBarRepaint, SeveralChangesGiveOnePaint)
{
    bar.setValue(10);
    bar.setRange(0, 50);
    bar.setFormat("%v");
    bar.setBarStyle(Bar::PIE);
    // The loop has not run since the first setter, so Qt merges the requests into one paint; a
    // settle() in between would split them.
    settle();
    EXPECT_EQ(counter.paints, 1);
}

}  // namespace
}  // namespace ondrel
