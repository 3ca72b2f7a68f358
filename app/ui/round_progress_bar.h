#pragma once

#include <QBrush>
#include <QString>
#include <QWidget>

class QPainter;

namespace ondrel {

// A circular progress widget: a donut, pie, line or growing disc that fills
// clockwise from a start angle, with the value written in its centre.
// Every colour comes from the widget's palette:
//   Window         background
//   Shadow         outline of the donut base and of the value shape
//   Dark           donut base
//   Base           outline and fill of the line, pie and expand bases
//   Highlight      value fill and line pen (replaced by the data colours when set)
//   Mid            donut middle ring
//   AlternateBase  donut inner disc
//   Text           centre text
class QRoundProgressBar : public QWidget {
    Q_OBJECT

public:
    // Start angles in degrees, counter-clockwise from three o'clock.
    static constexpr double PositionLeft = 180;
    static constexpr double PositionTop = 90;
    static constexpr double PositionRight = 0;
    static constexpr double PositionBottom = -90;

    enum BarStyle { DONUT, PIE, LINE, EXPAND };
    Q_ENUM(BarStyle)

    // Which placeholder of the format the centre text substitutes:
    // "%v" the value, "%p" the percentage, "%m" the size of the range.
    enum UpdateFlags { VALUE, PERCENT, MAX };
    Q_ENUM(UpdateFlags)

    explicit QRoundProgressBar(QWidget* parent = nullptr);

    double minimum() const { return m_min; }
    double maximum() const { return m_max; }
    double value() const { return m_value; }
    double nullPosition() const { return m_nullPosition; }
    BarStyle barStyle() const { return m_barStyle; }
    double outlinePenWidth() const { return m_outlinePenWidth; }
    double dataPenWidth() const { return m_dataPenWidth; }
    QGradientStops dataColors() const { return m_gradientData; }
    QString format() const { return m_format; }
    int decimals() const { return m_decimals; }
    UpdateFlags updateFlags() const { return m_updateFlags; }

    void setNullPosition(double position);
    void setBarStyle(BarStyle style);
    void setOutlinePenWidth(double width);
    void setDataPenWidth(double width);
    // Stop points (position 0..1, colour) of a gradient that replaces the
    // Highlight brush; an empty list keeps the palette's own Highlight.
    void setDataColors(const QGradientStops& stopPoints);
    void setFormat(const QString& format);
    void resetFormat();
    void setDecimals(int count);

    // The centre text for a value under the current format and text mode.
    QString valueToText(double value) const;

public slots:
    void setRange(double minimum, double maximum);
    void setMinimum(double minimum);
    void setMaximum(double maximum);
    void setValue(int value);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void valueFormatChanged();
    void rebuildDataBrushIfNeeded();
    QBrush dataGradient() const;
    QString roundedText(double number) const;
    QString percentText(double value) const;

    void drawBase(QPainter& painter, const QRectF& base) const;
    void drawValue(QPainter& painter, const QRectF& base) const;
    void drawValuePath(QPainter& painter, const QRectF& base, double fraction) const;
    void drawDonutDiscs(QPainter& painter, double outer) const;
    void drawText(QPainter& painter, double outer) const;
    double middleRadius(double outer) const;
    double innerRadius(double outer) const;
    QRectF lineSquare(const QRectF& base) const;

    double m_min = 0;
    double m_max = 100;
    double m_value = 0;
    double m_nullPosition = PositionTop;
    BarStyle m_barStyle = DONUT;
    double m_outlinePenWidth = 1;
    double m_dataPenWidth = 1;
    bool m_rebuildBrush = false;
    QString m_format = QStringLiteral("%p%");
    int m_decimals = 1;
    UpdateFlags m_updateFlags = PERCENT;
    QGradientStops m_gradientData;
};

}  // namespace ondrel
