#include "nightplot.h"

#include "axissteps.h"
#include "chartscale.h"
#include "chartstyle.h"
#include "timeaxis.h"
#include "wallclock.h"

#include <QApplication>
#include <QCategoryAxis>
#include <QChart>
#include <QFileInfo>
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
    return step > 0 ? step : 1;
}

QString wallClockText(std::int64_t seconds)
{
    return QString::fromStdString(formatTimestamp(kLogLinePattern, wallClockAt(seconds), RegionalSettings{}));
}

} // namespace

std::optional<PlotFormat> plotFormatFor(const QString &fileName)
{
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    if (suffix == QLatin1String("png"))
        return PlotFormat::Png;
    if (suffix == QLatin1String("svg"))
        return PlotFormat::Svg;
    return std::nullopt;
}

NightPlot::NightPlot(const std::vector<LogReading> &readings, const QString &title) : chart_(new QChart)
{
    scene_.addItem(chart_);
    chart_->setTitle(title);
    chart_->setDropShadowEnabled(false);
    chart_->setBackgroundRoundness(0);
    const QColor buttonFace = QApplication::palette().color(QPalette::Button);
    chart_->setBackgroundBrush(buttonFace);
    chart_->setPlotAreaBackgroundBrush(buttonFace);
    chart_->setPlotAreaBackgroundVisible(true);
    chart_->legend()->setAlignment(Qt::AlignTop);

    addSeries(readings);
    addTimeAxis(readings);
    addValueAxes();
}

void NightPlot::addSeries(const std::vector<LogReading> &readings)
{
    QList<QPointF> mpsasPoints;
    QList<QPointF> csfPoints;
    mpsasPoints.reserve(static_cast<qsizetype>(readings.size()));
    csfPoints.reserve(static_cast<qsizetype>(readings.size()));
    for (const LogReading &reading : readings) {
        const auto at = static_cast<double>(wallClockSeconds(reading.moment));
        mpsasPoints.append({at, chartedReading(reading.mpsas)});
        csfPoints.append({at, reading.csf});
    }

    mpsasSeries_ = new QLineSeries(chart_);
    mpsasSeries_->setName(QStringLiteral("mpsas"));
    mpsasSeries_->replace(mpsasPoints);
    csfSeries_ = new QLineSeries(chart_);
    csfSeries_->setName(QStringLiteral("CSF"));
    csfSeries_->replace(csfPoints);
    chart_->addSeries(mpsasSeries_);
    chart_->addSeries(csfSeries_);
    // Styled after adding: the chart's theme restyles what it is given.
    mpsasSeries_->setPen(QPen(Qt::blue, 1));
    csfSeries_->setPen(QPen(Qt::red, 1));
}

void NightPlot::addTimeAxis(const std::vector<LogReading> &readings)
{
    std::int64_t first = 0;
    std::int64_t last = 0;
    if (!readings.empty()) {
        const auto [earliest, latest] = std::minmax_element(
            readings.begin(), readings.end(), [](const LogReading &a, const LogReading &b) {
                return wallClockSeconds(a.moment) < wallClockSeconds(b.moment);
            });
        first = wallClockSeconds(earliest->moment);
        last = wallClockSeconds(latest->moment);
    }
    const TimeRange range = timeRangeOf(first, last);

    timeAxis_ = new QCategoryAxis(chart_);
    timeAxis_->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    timeAxis_->setStartValue(static_cast<double>(range.first));
    for (const TimeTick &tick : timeTicks(range))
        timeAxis_->append(QString::fromStdString(tick.label), static_cast<double>(tick.at));
    timeAxis_->setRange(static_cast<double>(range.first), static_cast<double>(range.last));
    timeAxis_->setTitleText(
        QStringLiteral("local time, %1 to %2").arg(wallClockText(first), wallClockText(last)));
    timeAxis_->setGridLinePen(chartGridPen());
    timeAxis_->setMinorGridLineVisible(false);
    chart_->addAxis(timeAxis_, Qt::AlignBottom);
    mpsasSeries_->attachAxis(timeAxis_);
    csfSeries_->attachAxis(timeAxis_);
}

void NightPlot::addValueAxes()
{
    double low = kScaleBottomAtMost;
    double high = kScaleTopAtLeast;
    for (const QLineSeries *series : {mpsasSeries_, csfSeries_}) {
        for (const QPointF &point : series->points()) {
            low = scaleBottomFor(std::min(low, point.y()));
            high = scaleTopFor(std::max(high, point.y()));
        }
    }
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
    mpsasSeries_->attachAxis(leftAxis_);
    csfSeries_->attachAxis(leftAxis_);
}

QValueAxis *NightPlot::addValueAxis(Qt::Alignment alignment, const QColor &labelColour)
{
    auto *axis = new QValueAxis(chart_);
    chart_->addAxis(axis, alignment);
    axis->setMinorTickCount(0);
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
}

bool NightPlot::savePng(const QString &fileName, const QSize &size)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(chart_->backgroundBrush().color());
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    scene_.render(&painter, QRectF(QPointF(), size), scene_.sceneRect());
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
    return painter.end();
}
