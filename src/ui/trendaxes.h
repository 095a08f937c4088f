#pragma once

#include <QFont>
#include <QList>
#include <QMargins>
#include <QStaticText>
#include <QString>
#include <QValueAxis>

#include <optional>

class QPainter;
class QRectF;

// A label of a value axis: the value it stands at and what it reads.
struct AxisLabel
{
    double value = 0;
    QString text;
};

// The labels of an axis over its range: at the multiples of its tick
// interval when it has one, else its tick count spread evenly from end to
// end; in its label format, with "." as the decimal point.
QList<AxisLabel> axisLabels(const QValueAxis &axis);

// The trend chart's three value axes, painted straight onto the view: Qt
// Charts keeps a scene item for every label, grid line and tick and sets
// every label as rich text whenever a range changes, which was most of what
// a new reading cost to show. The QValueAxis objects stay the model of the
// scale (range, ticks, label format, colours and pens) but are hidden; this
// draws what they describe.
class TrendAxes
{
public:
    TrendAxes(const QValueAxis &bottom, const QValueAxis &left, const QValueAxis &right);

    // Takes the axes' new ranges, ticks and formats.
    void refresh();

    // The room the labels need around the plot area, from the edges of the
    // chart; `outer` is left free beyond the labels.
    QMargins margins(int outer) const;

    // Grid, axis lines, tick marks and labels of `plot`; labels that would
    // not fit inside `bounds` are left out.
    void paint(QPainter &painter, const QRectF &plot, const QRectF &bounds) const;

private:
    // What an axis's labels follow from.
    struct Scale
    {
        double min = 0;
        double max = 0;
        QValueAxis::TickType tickType = QValueAxis::TicksFixed;
        double tickInterval = 0;
        double tickAnchor = 0;
        int tickCount = 0;
        QString labelFormat;
        QFont labelsFont;

        bool operator==(const Scale &other) const
        {
            return min == other.min && max == other.max && tickType == other.tickType
                   && tickInterval == other.tickInterval && tickAnchor == other.tickAnchor
                   && tickCount == other.tickCount && labelFormat == other.labelFormat
                   && labelsFont == other.labelsFont;
        }
    };

    struct Side
    {
        const QValueAxis &axis;
        QList<AxisLabel> labels;
        // The labels laid out once, each as long as it is shown.
        QList<QStaticText> texts;
        std::optional<Scale> scale; // the labels' scale, once there are any
    };

    static Scale scaleOf(const QValueAxis &axis);
    static void refreshSide(Side &side);

    static double widestLabel(const Side &side);
    static double labelHeight(const Side &side);
    void paintGrid(QPainter &painter, const QRectF &plot) const;
    void paintAxisLines(QPainter &painter, const QRectF &plot) const;
    void paintLabels(QPainter &painter, const QRectF &plot, const QRectF &bounds) const;

    Side bottom_;
    Side left_;
    Side right_;
};
