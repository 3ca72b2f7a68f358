/*
 * Paints a round progress display in layers: background, base shape, value shape, the two donut
 * discs, then the text. The setters store their value and ask for a repaint, and those that affect
 * the gradient also raise m_rebuildBrush. The next paint then builds the gradient and puts it into
 * the widget's palette as Highlight, where the drawing methods pick it up. The value is kept
 * inside the range throughout, which the fraction and percentage calculations rely on.
 */
#include "app/ui/round_progress_bar.h"

#include <QConicalGradient>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>

namespace ondrel {
namespace {

// The base square sits at a fixed offset from the top-left corner, which
// centres it in the 240 px widget the upgrade panel uses.
constexpr double BASE_OFFSET = 30;
constexpr double OUTER_SHARE = 0.75;
constexpr double DONUT_MIDDLE_SHARE = 0.82;
constexpr double DONUT_INNER_SHARE = 0.66;
constexpr int TEXT_PROBE_PIXELS = 10;
constexpr int SIXTEENTHS = 16;

// Centres a square of the given side in the base square. With outer 180 and side 118.8 the offset
// is 61.2 / 2 + 30 = 60.6.
QRectF squareAt(double outer, double side)
{
    const double offset = (outer - side) / 2 + BASE_OFFSET;
    return QRectF(offset, offset, side, side);
}

}  // namespace

QRoundProgressBar::QRoundProgressBar(QWidget* parent) : QWidget(parent) {}

void QRoundProgressBar::setNullPosition(double position)
{
    if (position == m_nullPosition)
        return;
    m_nullPosition = position;
    // The conical gradient starts at this angle, so it has to be built again.
    m_rebuildBrush = true;
    update();
}

void QRoundProgressBar::setBarStyle(BarStyle style)
{
    if (style == m_barStyle)
        return;
    m_barStyle = style;
    m_rebuildBrush = true;
    update();
}

void QRoundProgressBar::setOutlinePenWidth(double width)
{
    if (width == m_outlinePenWidth)
        return;
    m_outlinePenWidth = width;
    update();
}

void QRoundProgressBar::setDataPenWidth(double width)
{
    if (width == m_dataPenWidth)
        return;
    m_dataPenWidth = width;
    update();
}

void QRoundProgressBar::setDataColors(const QGradientStops& stopPoints)
{
    if (stopPoints == m_gradientData)
        return;
    m_gradientData = stopPoints;
    m_rebuildBrush = true;
    update();
}

void QRoundProgressBar::setFormat(const QString& format)
{
    if (format == m_format)
        return;
    m_format = format;
    valueFormatChanged();
}

void QRoundProgressBar::resetFormat()
{
    m_format.clear();
    valueFormatChanged();
}

void QRoundProgressBar::setDecimals(int count)
{
    if (count < 0 || count == m_decimals)
        return;
    m_decimals = count;
    valueFormatChanged();
}

// Bounds given in the wrong order are swapped, and the current value is pulled into the new range.
void QRoundProgressBar::setRange(double minimum, double maximum)
{
    m_min = std::min(minimum, maximum);
    m_max = std::max(minimum, maximum);
    m_value = std::clamp(m_value, m_min, m_max);
    m_rebuildBrush = true;
    update();
}

// A minimum above the maximum swaps the two: 150 on a range of 0..100 gives 100..150, and a value
// of 40 becomes 100.
void QRoundProgressBar::setMinimum(double minimum)
{
    setRange(minimum, m_max);
}

void QRoundProgressBar::setMaximum(double maximum)
{
    setRange(m_min, maximum);
}

void QRoundProgressBar::setValue(int value)
{
    if (value == m_value)
        return;
    // Values outside the range stop at its nearer end: 150 on 0..100 is stored as 100.
    m_value = std::clamp(static_cast<double>(value), m_min, m_max);
    update();
}

// The last placeholder found, in the order %v, %p, %m, decides the mode; a
// format without any keeps the mode it had.
void QRoundProgressBar::valueFormatChanged()
{
    if (m_format.contains(QLatin1String("%v")))
        m_updateFlags = VALUE;
    if (m_format.contains(QLatin1String("%p")))
        m_updateFlags = PERCENT;
    if (m_format.contains(QLatin1String("%m")))
        m_updateFlags = MAX;
    update();
}

QString QRoundProgressBar::valueToText(double value) const
{
    QString text = m_format;
    switch (m_updateFlags) {
    case VALUE:
        text.replace(QLatin1String("%v"), roundedText(value));
        break;
    case PERCENT:
        text.replace(QLatin1String("%p"), percentText(value));
        break;
    case MAX:
        // Counts both ends of the range, so 0..100 gives 101.
        text.replace(QLatin1String("%m"), roundedText(m_max - m_min + 1));
        break;
    }
    return text;
}

// Rounded to the configured decimals, printed without trailing zeros.
QString QRoundProgressBar::roundedText(double number) const
{
    QString text = QString::number(number, 'f', m_decimals);
    // Zeros are cut only behind a decimal point; without this test "100" at no decimals would
    // shrink to "1". With two decimals "12.50" becomes "12.5" and "12.00" becomes "12".
    if (text.contains(QLatin1Char('.'))) {
        while (text.endsWith(QLatin1Char('0')))
            text.chop(1);
        if (text.endsWith(QLatin1Char('.')))
            text.chop(1);
    }
    // A small negative number can round to "-0.0", which the trimming leaves as "-0".
    return text == QLatin1String("-0") ? QStringLiteral("0") : text;
}

// Whole percent, halves to the even neighbour; an empty range reads as 0,
// matching the empty bar drawn for it.
QString QRoundProgressBar::percentText(double value) const
{
    if (m_max == m_min)
        return QStringLiteral("0");
    // On 0..200 a value of 25 is 12.5 percent and reads 12, while 27 is 13.5 and reads 14.
    const double percent = (value - m_min) * 100.0 / (m_max - m_min);
    return QString::number(static_cast<long long>(std::nearbyint(percent)));
}

void QRoundProgressBar::rebuildDataBrushIfNeeded()
{
    // LINE draws with the plain Highlight colour and needs no gradient. The flag stays up here, so
    // a later paint can still do the work.
    if (!m_rebuildBrush || m_gradientData.isEmpty() || m_barStyle == LINE)
        return;
    // Lowered before setPalette(), which causes another repaint; that one must not set the palette
    // again.
    m_rebuildBrush = false;
    QPalette colours = palette();
    colours.setBrush(QPalette::Highlight, dataGradient());
    setPalette(colours);
}

QBrush QRoundProgressBar::dataGradient() const
{
    if (m_barStyle == EXPAND) {
        QRadialGradient gradient(0.5, 0.5, 0.5, 0.5, 0.5);
        // In this mode the coordinates run from 0 to 1 across the whole widget, not across the
        // shape being filled.
        gradient.setCoordinateMode(QGradient::StretchToDeviceMode);
        for (const QGradientStop& stop : m_gradientData)
            gradient.setColorAt(stop.first, stop.second);
        return QBrush(gradient);
    }
    // A conical gradient runs counter-clockwise; mirrored stops follow the bar.
    QConicalGradient gradient(0.5, 0.5, m_nullPosition);
    gradient.setCoordinateMode(QGradient::StretchToDeviceMode);
    // A stop at 0.25 goes to 0.75, which is 270 degrees counter-clockwise and so a quarter turn
    // clockwise from the start.
    for (const QGradientStop& stop : m_gradientData)
        gradient.setColorAt(1 - stop.first, stop.second);
    return QBrush(gradient);
}

void QRoundProgressBar::paintEvent(QPaintEvent* /*event*/)
{
    // In a 240 px widget this is 180, so the base runs from 30 to 210.
    const double outer = OUTER_SHARE * std::min(width(), height());
    const QRectF base(BASE_OFFSET, BASE_OFFSET, outer, outer);
    // Has to come before the drawing below, which reads Highlight from the palette.
    rebuildDataBrushIfNeeded();

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), palette().window());
    drawBase(painter, base);
    drawValue(painter, base);
    if (m_barStyle == DONUT)
        drawDonutDiscs(painter, outer);
    if (!m_format.isEmpty())
        drawText(painter, outer);
}

void QRoundProgressBar::drawBase(QPainter& painter, const QRectF& base) const
{
    switch (m_barStyle) {
    case DONUT:
        painter.setPen(QPen(palette().shadow().color(), m_outlinePenWidth));
        painter.setBrush(palette().dark());
        painter.drawEllipse(base);
        break;
    case LINE:
        painter.setPen(QPen(palette().base().color(), m_outlinePenWidth));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(lineSquare(base));
        break;
    case PIE:
    case EXPAND:
        painter.setPen(QPen(palette().base().color(), m_outlinePenWidth));
        painter.setBrush(palette().base());
        painter.drawEllipse(base);
        break;
    }
}

void QRoundProgressBar::drawValue(QPainter& painter, const QRectF& base) const
{
    // Also covers an empty range: the value then equals the minimum, so the division below never
    // has a zero divisor.
    if (m_value == m_min)
        return;
    const double fraction = (m_value - m_min) / (m_max - m_min);
    switch (m_barStyle) {
    case EXPAND: {
        painter.setBrush(palette().highlight());
        painter.setPen(QPen(palette().shadow().color(), m_dataPenWidth));
        // The radius follows the value, not the area: at half the range the disc covers a quarter
        // of the base.
        const double radius = base.width() / 2 * fraction;
        painter.drawEllipse(base.center(), radius, radius);
        break;
    }
    case LINE: {
        painter.setPen(QPen(palette().highlight().color(), m_dataPenWidth));
        painter.setBrush(Qt::NoBrush);
        const QRectF square = lineSquare(base);
        if (m_value == m_max) {
            painter.drawEllipse(square);
        } else {
            // drawArc() counts in sixteenths of a degree, and a negative span runs clockwise. A
            // quarter of the range from the top starts at 90 * 16 = 1440 and spans -1440.
            painter.drawArc(square, static_cast<int>(m_nullPosition * SIXTEENTHS),
                            static_cast<int>(-360 * fraction * SIXTEENTHS));
        }
        break;
    }
    case DONUT:
    case PIE:
        drawValuePath(painter, base, fraction);
        break;
    }
}

void QRoundProgressBar::drawValuePath(QPainter& painter, const QRectF& base, double fraction) const
{
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    // A full value is drawn as a plain ellipse, because the pie path would leave an outline from
    // the centre to the start angle.
    if (m_value == m_max) {
        path.addEllipse(base);
    } else {
        path.moveTo(base.center());
        // arcTo() takes whole degrees, unlike drawArc(), and joins the centre to the start of the
        // arc with a line. A quarter of the range sweeps -90.
        path.arcTo(base, m_nullPosition, -360 * fraction);
        path.lineTo(base.center());
    }
    painter.setBrush(palette().highlight());
    painter.setPen(QPen(palette().shadow().color(), m_dataPenWidth));
    painter.drawPath(path);
}

// Both discs keep the pen the value (or, at the minimum, the base) left set.
void QRoundProgressBar::drawDonutDiscs(QPainter& painter, double outer) const
{
    // The order matters: the smaller inner disc is painted over the middle one and leaves a ring
    // of it visible.
    painter.setBrush(palette().mid());
    painter.drawEllipse(squareAt(outer, middleRadius(outer)));
    painter.setBrush(palette().alternateBase());
    painter.drawEllipse(squareAt(outer, innerRadius(outer)));
}

// The text is sized so that the widest value (the maximum) spans half the
// inner disc.
void QRoundProgressBar::drawText(QPainter& painter, double outer) const
{
    const double inner = innerRadius(outer);
    QFont font = this->font();
    font.setPixelSize(TEXT_PROBE_PIXELS);
    // Measures the text at a known pixel size, so the final size follows by proportion. Using the
    // maximum rather than the current value keeps the size steady while the value changes.
    const double probeWidth = QFontMetricsF(font).horizontalAdvance(valueToText(m_max));
    if (probeWidth <= 0)
        return;
    // If the probe is 30 wide and the inner disc 118.8, this gives 10 * 3.96 * 0.5 = 19.8, cut to
    // 19.
    const int pixelSize = static_cast<int>(std::trunc(TEXT_PROBE_PIXELS * (inner / probeWidth) * 0.5));
    // QFont needs a pixel size above zero, so text that would be smaller is left out.
    if (pixelSize < 1)
        return;
    font.setPixelSize(pixelSize);
    painter.setFont(font);
    painter.setPen(palette().text().color());
    painter.drawText(squareAt(outer, inner), Qt::AlignCenter, valueToText(m_value));
}

double QRoundProgressBar::middleRadius(double outer) const
{
    if (m_barStyle == LINE || m_barStyle == EXPAND)
        return outer - m_outlinePenWidth;
    return outer * DONUT_MIDDLE_SHARE;
}

// Despite the name, the callers use the result as the side of a square, that is, as the disc's
// diameter.
double QRoundProgressBar::innerRadius(double outer) const
{
    if (m_barStyle == LINE || m_barStyle == EXPAND)
        return outer - m_outlinePenWidth;
    return outer * DONUT_INNER_SHARE;
}

// A pen is centred on the line it draws, so half its width would fall outside the base. A 10 px
// outline moves each side in by 5. The value arc uses the same square and so stays on the track.
QRectF QRoundProgressBar::lineSquare(const QRectF& base) const
{
    const double half = m_outlinePenWidth / 2;
    return base.adjusted(half, half, -half, -half);
}

}  // namespace ondrel
