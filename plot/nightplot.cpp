/*
 * Builds a chart of a night's readings with a time axis below and the same value scale on both
 * sides, and renders it into a PNG or SVG file. The constructor works in a fixed order: the scale
 * first, since the bands are drawn to its full height, then bands and readings, and the axes last
 * because they are attached to the series already in the chart. save() lays the scene out for the
 * wanted size before either format renders it. Corner text has to be set before that, as its place
 * is found during the layout.
 */
#include "nightplot.h"

#include "axissteps.h"
#include "chartscale.h"
#include "chartstyle.h"
#include "timeaxis.h"
#include "wallclock.h"

#include <QApplication>
#include <QAreaSeries>
#include <QCategoryAxis>
#include <QChart>
#include <QFileInfo>
#include <QGraphicsRectItem>
#include <QGraphicsSimpleTextItem>
#include <QImage>
#include <QLineSeries>
#include <QPainter>
#include <QPalette>
#include <QSvgGenerator>
#include <QValueAxis>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kMostValueLabels = 12;

// 1, 2 or 5 times a power of ten: the finest such step that gives at most
// twelve labels.
double valueLabelStep(double span)
{
    const double step = roundAxisStep(span, kMostValueLabels);
    // A step of zero or less becomes 1, so that the axes get a tick interval above zero.
    return step > 0 ? step : 1;
}

// Takes wall-clock seconds, not places on the drawn line; the axis title converts with wallAt
// first.
QString wallClockText(std::int64_t seconds)
{
    return QString::fromStdString(formatTimestamp(kLogLinePattern, wallClockAt(seconds), RegionalSettings{}));
}

} // namespace

std::optional<PlotFormat> plotFormatFor(const QString &fileName)
{
    // Only the part after the last dot counts, in upper or lower case: "night.v2.PNG" is a PNG.
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    if (suffix == QLatin1String("png"))
        return PlotFormat::Png;
    if (suffix == QLatin1String("svg"))
        return PlotFormat::Svg;
    return std::nullopt;
}

NightPlot::NightPlot(const NightSeries &night, const QString &title, const std::vector<ShadedBand> &bands)
    : chart_(new QChart)
{
    // The scene owns the chart from here on, and the series, axes and corner box made with the
    // chart as parent go with it.
    scene_.addItem(chart_);
    chart_->setTitle(title);
    chart_->setDropShadowEnabled(false);
    chart_->setBackgroundRoundness(0);
    const QColor buttonFace = QApplication::palette().color(QPalette::Button);
    chart_->setBackgroundBrush(buttonFace);
    chart_->setPlotAreaBackgroundBrush(buttonFace);
    chart_->setPlotAreaBackgroundVisible(true);
    chart_->legend()->setAlignment(Qt::AlignTop);

    findScale(night);
    addBands(bands, night.range);
    addSeries(night);
    addTimeAxis(night);
    addValueAxes();
}

void NightPlot::findScale(const NightSeries &night)
{
    low_ = kScaleBottomAtMost;
    high_ = kScaleTopAtLeast;
    // Both series widen one scale, as they are drawn against the same axis. With no points the
    // starting limits stand.
    for (const std::vector<SeriesPoint> *series : {&night.mpsas, &night.csf}) {
        for (const SeriesPoint &point : *series) {
            low_ = scaleBottomFor(std::min(low_, point.value));
            high_ = scaleTopFor(std::max(high_, point.value));
        }
    }
}

// Each band as an area from the bottom of the scale to its top over its
// spans, drawn before the readings so that they lie on it.
void NightPlot::addBands(const std::vector<ShadedBand> &bands, const TimeRange &range)
{
    for (const ShadedBand &band : bands) {
        auto *upper = new QLineSeries(chart_);
        auto *lower = new QLineSeries(chart_);
        for (const TimeRange &span : band.spans) {
            const auto from = static_cast<double>(std::max(span.first, range.first));
            const auto to = static_cast<double>(std::min(span.last, range.last));
            if (from >= to)
                continue;
            // The upper line drops to the bottom at both ends of a span, so between spans the two
            // lines run together and the area has no height: with spans 100 to 200 and 300 to 400,
            // both lie at low_ from 200 to 300. The lower line repeats its points to match the
            // upper one's four.
            upper->append({{from, low_}, {from, high_}, {to, high_}, {to, low_}});
            lower->append({{from, low_}, {from, low_}, {to, low_}, {to, low_}});
        }
        auto *area = new QAreaSeries(upper, lower);
        area->setName(band.name);
        chart_->addSeries(area);
        // Pen and brush wait until the area is in the chart, whose theme would otherwise replace
        // them.
        area->setPen(Qt::NoPen);
        area->setBrush(QBrush(band.colour, band.style));
        bandSeries_.push_back(area);
    }
}

void NightPlot::addSeries(const NightSeries &night)
{
    const auto pointsOf = [](const std::vector<SeriesPoint> &series) {
        QList<QPointF> points;
        points.reserve(static_cast<qsizetype>(series.size()));
        for (const SeriesPoint &point : series)
            points.append({static_cast<double>(point.at), point.value});
        return points;
    };
    mpsasSeries_ = new QLineSeries(chart_);
    mpsasSeries_->setName(QStringLiteral("mpsas"));
    mpsasSeries_->replace(pointsOf(night.mpsas));
    csfSeries_ = new QLineSeries(chart_);
    csfSeries_->setName(QStringLiteral("CSF"));
    csfSeries_->replace(pointsOf(night.csf));
    chart_->addSeries(mpsasSeries_);
    chart_->addSeries(csfSeries_);
    // Styled after adding: the chart's theme restyles what it is given.
    mpsasSeries_->setPen(QPen(Qt::blue, 1));
    csfSeries_->setPen(QPen(Qt::red, 1));
}

void NightPlot::addTimeAxis(const NightSeries &night)
{
    const TimeRange &range = night.range;
    timeAxis_ = new QCategoryAxis(chart_);
    timeAxis_->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    timeAxis_->setStartValue(static_cast<double>(range.first));
    // The ticks have to come in rising order: QCategoryAxis ignores an entry that does not lie
    // above the one before it.
    for (const TimeTick &tick : timeTicks(range, night.stretches))
        timeAxis_->append(QString::fromStdString(tick.label), static_cast<double>(tick.at));
    timeAxis_->setRange(static_cast<double>(range.first), static_cast<double>(range.last));
    const QString zones = QString::fromStdString(zoneNamesOver(range, night.stretches));
    timeAxis_->setTitleText(QStringLiteral("local time%1, %2 to %3")
                                .arg(zones.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(zones),
                                     wallClockText(wallAt(night.stretches, range.first)),
                                     wallClockText(wallAt(night.stretches, range.last))));
    timeAxis_->setGridLinePen(chartGridPen());
    timeAxis_->setMinorGridLineVisible(false);
    chart_->addAxis(timeAxis_, Qt::AlignBottom);
    for (QAbstractSeries *series : chart_->series())
        series->attachAxis(timeAxis_);
}

void NightPlot::setCornerText(const QString &text)
{
    // Box and text are made on the first call and reused after it. The text is a child of the box,
    // so the two move together, and the high z-value keeps them above the chart's other items.
    if (!cornerText_) {
        cornerBox_ = new QGraphicsRectItem(chart_);
        cornerBox_->setPen(QPen(QColor(Qt::gray), 1));
        cornerBox_->setBrush(QColor(255, 255, 255, 210));
        cornerText_ = new QGraphicsSimpleTextItem(cornerBox_);
        cornerBox_->setZValue(100);
    }
    cornerText_->setText(text);
}

void NightPlot::addValueAxes()
{
    const double low = low_;
    const double high = high_;
    leftAxis_ = addValueAxis(Qt::AlignLeft, Qt::blue);
    // The right axis carries no series; it repeats the left scale in red.
    // Its grid would only lie on the left one's.
    rightAxis_ = addValueAxis(Qt::AlignRight, Qt::red);
    rightAxis_->setGridLineVisible(false);
    for (QValueAxis *axis : {leftAxis_, rightAxis_}) {
        const double step = valueLabelStep(high - low);
        axis->setTickInterval(step);
        axis->setLabelFormat(QString::fromStdString(scaleLabelFormat(step)));
        axis->setRange(low, high);
    }
    for (QAbstractSeries *series : chart_->series())
        series->attachAxis(leftAxis_);
}

QValueAxis *NightPlot::addValueAxis(Qt::Alignment alignment, const QColor &labelColour)
{
    auto *axis = new QValueAxis(chart_);
    chart_->addAxis(axis, alignment);
    axis->setMinorTickCount(0);
    // Dynamic ticks are counted from the anchor, so labels fall on multiples of the step wherever
    // the scale begins: from 7 with a step of 2 they read 8, 10, 12.
    axis->setTickType(QValueAxis::TicksDynamic);
    axis->setTickAnchor(0);
    axis->setGridLinePen(chartGridPen());
    axis->setLabelsColor(labelColour);
    return axis;
}

bool NightPlot::save(const QString &fileName, PlotFormat format, const QSize &size)
{
    layOut(size);
    return format == PlotFormat::Png ? savePng(fileName, size) : saveSvg(fileName, size);
}

void NightPlot::layOut(const QSize &size)
{
    chart_->resize(size);
    scene_.setSceneRect(QRectF(QPointF(), size));
    // The chart lays itself out from posted events.
    QCoreApplication::sendPostedEvents();
    if (cornerText_) {
        constexpr double kMargin = 6;
        const QRectF text = cornerText_->boundingRect();
        // Read only after the posted events have run, or it could still be the area of the former
        // size.
        const QRectF plot = chart_->plotArea();
        cornerBox_->setRect(0, 0, text.width() + 2 * kMargin, text.height() + 2 * kMargin);
        // Low on the right: above the CSF of a clear night and below the
        // readings of a dark one.
        const double bottom = plot.bottom() - 0.15 * plot.height();
        // The box is two margins wider than its text, so taking off three leaves one margin to the
        // plot's right edge. For a plot 400 high with its bottom at 500, the box ends at 440; a
        // text 20 high makes it 32 high, starting at 408.
        cornerBox_->setPos(plot.right() - text.width() - 3 * kMargin, bottom - text.height() - 2 * kMargin);
        cornerText_->setPos(kMargin, kMargin);
    }
}

bool NightPlot::savePng(const QString &fileName, const QSize &size)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so it is filled before anything is painted.
    image.fill(chart_->backgroundBrush().color());
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    scene_.render(&painter, QRectF(QPointF(), size), scene_.sceneRect());
    // Painting has to be finished before the image is written out.
    painter.end();
    return image.save(fileName, "PNG");
}

bool NightPlot::saveSvg(const QString &fileName, const QSize &size)
{
    QSvgGenerator svg;
    svg.setFileName(fileName);
    svg.setSize(size);
    svg.setViewBox(QRect(QPoint(), size));
    svg.setTitle(chart_->title());
    QPainter painter;
    if (!painter.begin(&svg))
        return false;
    painter.setRenderHint(QPainter::Antialiasing);
    scene_.render(&painter, QRectF(QPointF(), size), scene_.sceneRect());
    // The generator writes the document when painting ends, so this call belongs to the saving and
    // its result is passed on.
    return painter.end();
}
