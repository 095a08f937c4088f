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
#include <QLineSeries>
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

    mpsasSeries_ = new QLineSeries(trend);
    mpsasSeries_->setObjectName(QStringLiteral("mpsasSeries_"));
    csfSeries_ = new QLineSeries(trend);
    csfSeries_->setObjectName(QStringLiteral("csfSeries_"));
    trend->addSeries(mpsasSeries_);
    trend->addSeries(csfSeries_);
    // Styled after adding: the chart's theme restyles what it is given.
    mpsasSeries_->setPen(chartLinePen(Qt::blue));
    csfSeries_->setPen(chartLinePen(Qt::red));

    bottomAxis_ = addAxis(Qt::AlignBottom, QColor(), kChartGridColour);
    leftAxis_ = addAxis(Qt::AlignLeft, Qt::blue, kChartGridColour);
    // The right axis carries no series; it repeats the left scale in red.
    rightAxis_ = addAxis(Qt::AlignRight, Qt::red, Qt::black);
    for (QLineSeries *series : {mpsasSeries_, csfSeries_}) {
        series->attachAxis(bottomAxis_);
        series->attachAxis(leftAxis_);
    }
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
    const QList<QPointF> readings = withPointAppended(mpsasSeries_->points(), chartedReading(currentReading));
    const QList<QPointF> csfValues = withPointAppended(csfSeries_->points(), csf);
    if (!zoomed_) {
        // Every change of a series' points and every change of an axis range
        // lays its line out anew, but an empty series costs nothing to lay
        // out: emptied while the axes move, each line is laid out once, on
        // the new scale, instead of three times.
        mpsasSeries_->replace(QList<QPointF>());
        csfSeries_->replace(QList<QPointF>());
        fitTo(readings, csfValues);
    }
    // One change instead of an add and a removal, for the same reason.
    mpsasSeries_->replace(readings);
    csfSeries_->replace(csfValues);
}

void TrendChartView::fitToData()
{
    fitTo(mpsasSeries_->points(), csfSeries_->points());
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

void TrendChartView::drawBackground(QPainter *painter, const QRectF &rect)
{
    QChartView::drawBackground(painter, rect);
    const QRectF plot = chart()->mapRectToScene(chart()->plotArea());
    axes_->paint(*painter, plot, chart()->mapRectToScene(chart()->rect()));
}

void TrendChartView::zoomInto(const QRect &viewRect)
{
    const auto valueAt = [this](const QPoint &viewPoint) {
        return chart()->mapToValue(chart()->mapFromScene(mapToScene(viewPoint)), mpsasSeries_);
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
