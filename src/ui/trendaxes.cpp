#include "trendaxes.h"

#include "axissteps.h"
#include "chartscale.h"

#include <QFontMetricsF>
#include <QLineF>
#include <QPainter>
#include <QRectF>
#include <QValueAxis>

#include <algorithm>
#include <cmath>

namespace {

// The short marks outside the plot at every label, and the space between a
// mark and its label.
constexpr double kTickLength = 5;
constexpr double kLabelGap = 1;

bool sameScale(const QValueAxis &one, const QValueAxis &other)
{
    return one.min() == other.min() && one.max() == other.max();
}

// Where a value lies between the ends of an axis, 0 at `min`, 1 at `max`.
double fractionOf(const QValueAxis &axis, double value)
{
    return (value - axis.min()) / (axis.max() - axis.min());
}

bool isHorizontal(const QValueAxis &axis)
{
    return axis.orientation() == Qt::Horizontal;
}

// Where a value of the axis stands on the screen: an x for the bottom axis,
// a y for the upright ones.
double coordinateOf(const QValueAxis &axis, const QRectF &plot, double value)
{
    if (isHorizontal(axis))
        return plot.left() + fractionOf(axis, value) * plot.width();
    return plot.bottom() - fractionOf(axis, value) * plot.height();
}

bool isOnScreen(double coordinate)
{
    return std::isfinite(coordinate);
}

} // namespace

QList<AxisLabel> axisLabels(const QValueAxis &axis)
{
    const bool roundSteps = axis.tickType() == QValueAxis::TicksDynamic;
    const QByteArray format = axis.labelFormat().toLatin1();
    const std::string_view formatText(format.constData(), static_cast<std::size_t>(format.size()));
    QList<AxisLabel> labels;
    for (const double value :
         axisTickValues(axis.min(), axis.max(), roundSteps ? axis.tickInterval() : 0, axis.tickCount())) {
        const std::optional<std::string> text = printScaleLabel(formatText, value);
        labels.append({value, text ? QString::fromLatin1(text->data(), static_cast<qsizetype>(text->size()))
                                   : QString::asprintf(format.constData(), value)});
    }
    return labels;
}

TrendAxes::Scale TrendAxes::scaleOf(const QValueAxis &axis)
{
    return {axis.min(),        axis.max(),       axis.tickType(),    axis.tickInterval(),
            axis.tickAnchor(), axis.tickCount(), axis.labelFormat(), axis.labelsFont()};
}

TrendAxes::TrendAxes(const QValueAxis &bottom, const QValueAxis &left, const QValueAxis &right)
    : bottom_{bottom, {}, {}, {}}, left_{left, {}, {}, {}}, right_{right, {}, {}, {}}
{}

void TrendAxes::refresh()
{
    refreshSide(bottom_);
    refreshSide(left_);
    // The right axis repeats the left scale: the same labels, laid out once.
    if (scaleOf(left_.axis) == scaleOf(right_.axis)) {
        right_.labels = left_.labels;
        right_.texts = left_.texts;
        right_.scale = left_.scale;
    } else {
        refreshSide(right_);
    }
}

// Most labels stay the same from one reading to the next, only moving along
// the axis; those keep their layout. An axis whose scale has not changed
// keeps its labels as they are.
void TrendAxes::refreshSide(Side &side)
{
    const Scale scale = scaleOf(side.axis);
    if (side.scale && *side.scale == scale)
        return;
    side.scale = scale;
    side.labels = axisLabels(side.axis);
    QList<QStaticText> texts;
    for (const AxisLabel &label : side.labels) {
        const auto same = std::find_if(side.texts.cbegin(), side.texts.cend(),
                                       [&](const QStaticText &text) { return text.text() == label.text; });
        if (same != side.texts.cend()) {
            texts.append(*same);
            continue;
        }
        QStaticText text(label.text);
        text.setTextFormat(Qt::PlainText);
        text.prepare(QTransform(), side.axis.labelsFont());
        texts.append(text);
    }
    side.texts = texts;
}

double TrendAxes::widestLabel(const Side &side)
{
    double widest = 0;
    for (const QStaticText &text : side.texts)
        widest = std::max(widest, text.size().width());
    return widest;
}

double TrendAxes::labelHeight(const Side &side)
{
    return QFontMetricsF(side.axis.labelsFont()).height();
}

QMargins TrendAxes::margins(int outer) const
{
    const auto room = [outer](double labels) { return outer + static_cast<int>(std::ceil(labels)); };
    const double beside = kTickLength + kLabelGap;
    // The top label may stand on the plot's upper edge, half above it.
    return QMargins(room(widestLabel(left_) + beside), room(labelHeight(left_) / 2),
                    room(widestLabel(right_) + beside), room(labelHeight(bottom_) + beside));
}

void TrendAxes::paint(QPainter &painter, const QRectF &plot, const QRectF &bounds) const
{
    paintGrid(painter, plot);
    paintAxisLines(painter, plot);
    paintLabels(painter, plot, bounds);
}

void TrendAxes::paintGrid(QPainter &painter, const QRectF &plot) const
{
    const auto paintSide = [&](const Side &side) {
        if (!side.axis.isGridLineVisible())
            return;
        painter.setPen(side.axis.gridLinePen());
        for (const AxisLabel &label : side.labels) {
            const double at = coordinateOf(side.axis, plot, label.value);
            if (!isOnScreen(at))
                continue;
            painter.drawLine(isHorizontal(side.axis) ? QLineF(at, plot.top(), at, plot.bottom())
                                                     : QLineF(plot.left(), at, plot.right(), at));
        }
    };
    paintSide(bottom_);
    // On the same scale the right axis' grid lies exactly over the left's.
    if (!(sameScale(left_.axis, right_.axis) && right_.axis.isGridLineVisible()))
        paintSide(left_);
    paintSide(right_);
}

void TrendAxes::paintAxisLines(QPainter &painter, const QRectF &plot) const
{
    // The line along the plot's edge, and a tick mark outwards at each label.
    const auto paintSide = [&](const Side &side, const QLineF &edge, const QPointF &outwards) {
        painter.setPen(side.axis.linePen());
        painter.drawLine(edge);
        for (const AxisLabel &label : side.labels) {
            const double at = coordinateOf(side.axis, plot, label.value);
            if (!isOnScreen(at))
                continue;
            const QPointF foot = isHorizontal(side.axis) ? QPointF(at, edge.y1()) : QPointF(edge.x1(), at);
            painter.drawLine(foot, foot + kTickLength * outwards);
        }
    };
    paintSide(bottom_, QLineF(plot.bottomLeft(), plot.bottomRight()), QPointF(0, 1));
    paintSide(left_, QLineF(plot.topLeft(), plot.bottomLeft()), QPointF(-1, 0));
    paintSide(right_, QLineF(plot.topRight(), plot.bottomRight()), QPointF(1, 0));
}

void TrendAxes::paintLabels(QPainter &painter, const QRectF &plot, const QRectF &bounds) const
{
    // A label that does not fit whole is left out rather than cut; a label
    // of the upright axes that would reach into the row of the bottom
    // labels as well.
    const QRectF uprightBounds(bounds.left(), bounds.top(), bounds.width(),
                               plot.bottom() + kTickLength - bounds.top());
    const auto paintSide = [&](const Side &side, const QRectF &within, auto placeLabel) {
        painter.setFont(side.axis.labelsFont());
        painter.setPen(side.axis.labelsColor());
        for (qsizetype i = 0; i < side.labels.size(); ++i) {
            const QStaticText &text = side.texts.at(i);
            const QRectF box = placeLabel(text.size(), side.labels.at(i).value);
            if (within.contains(box))
                painter.drawStaticText(box.topLeft(), text);
        }
    };
    const double beside = kTickLength + kLabelGap;
    paintSide(bottom_, bounds, [&](QSizeF size, double value) {
        const double x = coordinateOf(bottom_.axis, plot, value);
        return QRectF(QPointF(x - size.width() / 2, plot.bottom() + beside), size);
    });
    paintSide(left_, uprightBounds, [&](QSizeF size, double value) {
        const double y = coordinateOf(left_.axis, plot, value);
        return QRectF(QPointF(plot.left() - beside - size.width(), y - size.height() / 2), size);
    });
    paintSide(right_, uprightBounds, [&](QSizeF size, double value) {
        const double y = coordinateOf(right_.axis, plot, value);
        return QRectF(QPointF(plot.right() + beside, y - size.height() / 2), size);
    });
}
