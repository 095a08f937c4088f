#include "trendchartview.h"

#include "axissteps.h"
#include "chartscale.h"
#include "chartstyle.h"
#include "skyhistory.h"
#include "trendaxes.h"
#include "trendextent.h"

#include <QChart>
#include <QGraphicsLayout>
#include <QGraphicsScene>
#include <QMouseEvent>
#include <QRubberBand>
#include <QValueAxis>

#include <cmath>
#include <vector>

namespace {

// Each series shows as many of the newest points as the history keeps
// readings.
constexpr int kPointsShown = kHistoryLength;
// Roughly this many labels per axis.
constexpr double kLabelsPerAxis = 5;
// Free room between the labels and the edges of the chart.
constexpr int kOuterMargin = 2;

// Steps of 1, 2 or 5 times a power of ten, so the sample numbers read as whole
// numbers and the scale as round values; 0 for a span without such a step.
double roundLabelStep(double span)
{
    return roundAxisStep(span, kLabelsPerAxis);
}

void setAxisRange(QValueAxis *axis, double low, double high)
{
    const double step = roundLabelStep(high - low);
    // Without a round step (a span beyond the range of a double) the chart's
    // own few fixed labels stand in, rather than a run of steps without end.
    axis->setTickType(step > 0 ? QValueAxis::TicksDynamic : QValueAxis::TicksFixed);
    if (step > 0) {
        axis->setTickInterval(step);
        // Setting even the same format again makes the chart lay itself out
        // anew at the next paint.
        const QString format = QString::fromStdString(scaleLabelFormat(step));
        if (axis->labelFormat() != format)
            axis->setLabelFormat(format);
    }
    axis->setRange(low, high);
}

std::vector<TrendPoint> trendPointsOf(const QList<QPointF> &series)
{
    std::vector<TrendPoint> points;
    points.reserve(static_cast<std::size_t>(series.size()));
    for (const QPointF &point : series)
        points.push_back({point.x(), point.y()});
    return points;
}

// The newest points of a series with one more at the next sample number.
QList<QPointF> withPointAppended(const QList<QPointF> &old, double y)
{
    // The x of the last point, not the largest one: the sample numbers only
    // ever grow, and trimming the oldest point never renumbers the others.
    const double lastX = old.isEmpty() ? 0 : std::round(old.constLast().x());
    // A fresh list: a changed copy of the old one would keep its spare room at
    // the front, which grows by one point with every point trimmed.
    QList<QPointF> points;
    points.reserve(kPointsShown);
    for (qsizetype i = old.size() >= kPointsShown ? 1 : 0; i < old.size(); ++i)
        points.append(old.at(i));
    points.append(QPointF(lastX + 1, y));
    return points;
}

} // namespace

TrendChartView::TrendChartView(QWidget *parent)
    : QChartView(new QChart, parent), rubberBand_(new QRubberBand(QRubberBand::Rectangle, viewport()))
{
    setFrameShape(QFrame::NoFrame);
    // One-pixel lines as the chart is meant to look, not smoothed.
    setRenderHint(QPainter::Antialiasing, false);
    setRubberBand(QChartView::NoRubberBand);
    // A few dozen items that move with every reading: an index of the scene
    // costs more to keep up to date than it could ever save.
    scene()->setItemIndexMethod(QGraphicsScene::NoIndex);
    buildChart();
    axes_ = std::make_unique<TrendAxes>(*bottomAxis_, *leftAxis_, *rightAxis_);
    fitToData();
}

TrendChartView::~TrendChartView() = default;

void TrendChartView::buildChart()
{
    QChart *trend = chart();
    trend->legend()->hide();
    // The view paints the background and the axes itself, beneath the lines.
    trend->setBackgroundVisible(false);
    trend->setPlotAreaBackgroundVisible(false);
    trend->layout()->setContentsMargins(0, 0, 0, 0);
    applyButtonFaceColour();

    bottomAxis_ = addAxis(Qt::AlignBottom, QColor(), kChartGridColour);
    leftAxis_ = addAxis(Qt::AlignLeft, Qt::blue, kChartGridColour);
    // The right axis carries no line; it repeats the left scale in red.
    rightAxis_ = addAxis(Qt::AlignRight, Qt::red, Qt::black);
}

QValueAxis *TrendChartView::addAxis(Qt::Alignment alignment, const QColor &labelColour,
                                    const QColor &gridColour)
{
    auto *axis = new QValueAxis(chart());
    chart()->addAxis(axis, alignment);
    axis->setVisible(false); // drawn by the view, as it describes
    axis->setTitleVisible(false);
    axis->setMinorTickCount(0);
    axis->setTickAnchor(0);
    axis->setGridLinePen(chartGridPen(gridColour));
    QPen axisLine = axis->linePen(); // the chart's own colour, in the thin pen
    axisLine.setWidth(0);
    axis->setLinePen(axisLine);
    if (labelColour.isValid())
        axis->setLabelsColor(labelColour);
    return axis;
}

void TrendChartView::applyButtonFaceColour()
{
    setBackgroundBrush(palette().color(QPalette::Button));
}

void TrendChartView::addReading(double currentReading, double csf)
{
    // The chart has no use for a negative brightness; the log keeps it.
    readingPoints_ = withPointAppended(readingPoints_, chartedReading(currentReading));
    csfPoints_ = withPointAppended(csfPoints_, csf);
    if (!zoomed_)
        fitTo(readingPoints_, csfPoints_);
    viewport()->update();
}

void TrendChartView::fitToData()
{
    fitTo(readingPoints_, csfPoints_);
}

void TrendChartView::fitTo(const QList<QPointF> &readings, const QList<QPointF> &csfValues)
{
    const TrendExtent extent = fitTrendExtent(trendPointsOf(readings), trendPointsOf(csfValues));
    showRange(extent.xMin, extent.xMax, extent.yMin, extent.yMax);
}

void TrendChartView::showRange(double xMin, double xMax, double yMin, double yMax)
{
    setAxisRange(bottomAxis_, xMin, xMax);
    setAxisRange(leftAxis_, yMin, yMax);
    setAxisRange(rightAxis_, yMin, yMax);
    axes_->refresh();
    // Room for the new labels; setting the same margins again would lay the
    // chart out anew all the same.
    const QMargins margins = axes_->margins(kOuterMargin);
    if (chart()->margins() != margins)
        chart()->setMargins(margins);
    viewport()->update();
}

QRectF TrendChartView::plotInScene() const
{
    return chart()->mapRectToScene(chart()->plotArea());
}

void TrendChartView::drawBackground(QPainter *painter, const QRectF &rect)
{
    QChartView::drawBackground(painter, rect);
    axes_->paint(*painter, plotInScene(), chart()->mapRectToScene(chart()->rect()));
}

// The two lines, painted straight onto the view over the grid as the axes
// are beneath it: a line series of Qt Charts lays out a scene item of its
// own whenever its points or a range change, which was most of what a
// reading still cost to show, and cost the more with the caches cold between
// two readings.
void TrendChartView::drawForeground(QPainter *painter, const QRectF &rect)
{
    QChartView::drawForeground(painter, rect);
    const QRectF plot = plotInScene();
    painter->save();
    painter->setClipRect(plot);
    paintLine(*painter, plot, readingPoints_, Qt::blue);
    paintLine(*painter, plot, csfPoints_, Qt::red);
    painter->restore();
}

void TrendChartView::paintLine(QPainter &painter, const QRectF &plot, const QList<QPointF> &points,
                               const QColor &colour) const
{
    const double xSpan = bottomAxis_->max() - bottomAxis_->min();
    const double ySpan = leftAxis_->max() - leftAxis_->min();
    if (points.size() < 2 || !(xSpan > 0) || !(ySpan > 0))
        return;
    QPolygonF line;
    line.reserve(points.size());
    for (const QPointF &point : points)
        line.append({plot.left() + (point.x() - bottomAxis_->min()) / xSpan * plot.width(),
                     plot.bottom() - (point.y() - leftAxis_->min()) / ySpan * plot.height()});
    painter.setPen(chartLinePen(colour));
    painter.drawPolyline(line);
}

void TrendChartView::zoomInto(const QRect &viewRect)
{
    const QRectF plot = plotInScene();
    const auto valueAt = [this, plot](const QPoint &viewPoint) {
        const QPointF at = mapToScene(viewPoint);
        return QPointF(
            bottomAxis_->min()
                + (at.x() - plot.left()) / plot.width() * (bottomAxis_->max() - bottomAxis_->min()),
            leftAxis_->min()
                + (plot.bottom() - at.y()) / plot.height() * (leftAxis_->max() - leftAxis_->min()));
    };
    const QPointF upperLeft = valueAt(viewRect.topLeft());
    const QPointF lowerRight = valueAt(viewRect.bottomRight());
    showRange(upperLeft.x(), lowerRight.x(), lowerRight.y(), upperLeft.y());
    zoomed_ = true;
}

void TrendChartView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QChartView::mousePressEvent(event);
        return;
    }
    dragging_ = true;
    dragOrigin_ = event->position().toPoint();
    rubberBand_->setGeometry(QRect(dragOrigin_, QSize()));
    rubberBand_->show();
    event->accept();
}

void TrendChartView::mouseMoveEvent(QMouseEvent *event)
{
    if (!dragging_) {
        QChartView::mouseMoveEvent(event);
        return;
    }
    rubberBand_->setGeometry(QRect(dragOrigin_, event->position().toPoint()).normalized());
    event->accept();
}

void TrendChartView::mouseReleaseEvent(QMouseEvent *event)
{
    if (!dragging_ || event->button() != Qt::LeftButton) {
        QChartView::mouseReleaseEvent(event);
        return;
    }
    dragging_ = false;
    rubberBand_->hide();
    const QPoint dragEnd = event->position().toPoint();
    if (dragEnd.x() > dragOrigin_.x() && dragEnd.y() > dragOrigin_.y()) {
        zoomInto(QRect(dragOrigin_, dragEnd));
    } else {
        zoomed_ = false;
        fitToData();
    }
    event->accept();
}

void TrendChartView::changeEvent(QEvent *event)
{
    QChartView::changeEvent(event);
    if (event->type() == QEvent::PaletteChange && chart())
        applyButtonFaceColour();
}
