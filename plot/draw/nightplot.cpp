#include "nightplot.h"

#include "axissteps.h"
#include "chartscale.h"
#include "chartstyle.h"
#include "labelfit.h"
#include "timeaxis.h"
#include "wallclock.h"
#include "wholefile.h"

#include <QApplication>
#include <QAreaSeries>
#include <QCategoryAxis>
#include <QChart>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QGraphicsRectItem>
#include <QGraphicsSimpleTextItem>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QPainter>
#include <QPalette>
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

// The spans within the range, those closer than a pixel column of the
// widest picture joined: weeks of cloud come and go in thousands of spells,
// which the picture shows as a few hundred, and an area of thousands of
// pieces takes longer to fill than the whole night's lines.
std::vector<TimeRange> mergedSpans(const std::vector<TimeRange> &spans, const TimeRange &range)
{
    constexpr std::int64_t kColumnsAtMost = 4000;
    const std::int64_t closest = (range.last - range.first) / kColumnsAtMost;
    std::vector<TimeRange> merged;
    for (const TimeRange &span : spans) {
        const TimeRange clipped{std::max(span.first, range.first), std::min(span.last, range.last)};
        if (clipped.first >= clipped.last)
            continue;
        if (!merged.empty() && clipped.first - merged.back().last <= closest)
            merged.back().last = std::max(merged.back().last, clipped.last);
        else
            merged.push_back(clipped);
    }
    return merged;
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

NightPlot::NightPlot(const NightSeries &night, const QString &title, const std::vector<ShadedBand> &bands,
                     Scale scale)
    : chart_(new QChart), scale_(scale), range_(night.range), stretches_(night.stretches)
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

    if (scale_ == Scale::Fitted)
        fitScales(night);
    else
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
    for (const std::vector<SeriesPoint> *series : {&night.mpsas, &night.csf}) {
        for (const SeriesPoint &point : *series) {
            low_ = scaleBottomFor(std::min(low_, point.value));
            high_ = scaleTopFor(std::max(high_, point.value));
        }
    }
}

void NightPlot::fitScales(const NightSeries &night)
{
    // Whole magnitudes, with at least a third of one between the readings
    // and the scale's ends.
    constexpr double kMargin = 0.3;
    double lowest = night.mpsas.empty() ? 0 : night.mpsas.front().value;
    double highest = lowest;
    for (const SeriesPoint &point : night.mpsas) {
        lowest = std::min(lowest, point.value);
        highest = std::max(highest, point.value);
    }
    // No sky is brighter than 0: meter faults are drawn there, on the edge.
    low_ = std::max(0.0, std::floor(lowest - kMargin));
    high_ = std::ceil(highest + kMargin);
    double csf = 0;
    for (const SeriesPoint &point : night.csf)
        csf = std::max(csf, point.value);
    const double top = std::max(csf * 1.1, 0.5);
    const double step = valueLabelStep(top);
    csfHigh_ = std::ceil(top / step) * step;
}

// Each band as an area from the bottom of the scale to its top over its
// spans, drawn before the readings so that they lie on it.
void NightPlot::addBands(const std::vector<ShadedBand> &bands, const TimeRange &range)
{
    for (const ShadedBand &band : bands) {
        auto *upper = new QLineSeries(chart_);
        auto *lower = new QLineSeries(chart_);
        for (const TimeRange &span : mergedSpans(band.spans, range)) {
            const auto from = static_cast<double>(span.first);
            const auto to = static_cast<double>(span.last);
            upper->append({{from, low_}, {from, high_}, {to, high_}, {to, low_}});
            lower->append({{from, low_}, {from, low_}, {to, low_}, {to, low_}});
        }
        auto *area = new QAreaSeries(upper, lower);
        area->setName(band.name);
        chart_->addSeries(area);
        area->setPen(Qt::NoPen);
        area->setBrush(band.brush);
        bandSeries_.push_back(area);
    }
}

namespace {

// A series' points cut where the line is broken.
std::vector<QList<QPointF>> piecesOf(const std::vector<SeriesPoint> &series,
                                     const std::vector<std::int64_t> &breaks)
{
    std::vector<QList<QPointF>> pieces(1);
    auto nextBreak = breaks.begin();
    for (const SeriesPoint &point : series) {
        if (nextBreak != breaks.end() && point.at >= *nextBreak) {
            while (nextBreak != breaks.end() && point.at >= *nextBreak)
                ++nextBreak;
            pieces.emplace_back();
        }
        pieces.back().append({static_cast<double>(point.at), point.value});
    }
    return pieces;
}

} // namespace

QLineSeries *NightPlot::addPiece(const QList<QPointF> &points, const QString &name, const QPen &pen,
                                 bool named)
{
    auto *line = new QLineSeries(chart_);
    line->setName(name);
    line->replace(points);
    chart_->addSeries(line);
    // Styled after adding: the chart's theme restyles what it is given.
    line->setPen(pen);
    // One name in the legend for all the pieces of a line.
    if (!named) {
        for (QLegendMarker *marker : chart_->legend()->markers(line))
            marker->setVisible(false);
        unnamed_.push_back(line);
    }
    return line;
}

QLineSeries *NightPlot::addLine(const std::vector<SeriesPoint> &series, const NightSeries &night,
                                const QString &name, const QPen &pen)
{
    QLineSeries *first = nullptr;
    for (const QList<QPointF> &piece : piecesOf(series, night.breaks)) {
        QLineSeries *line = addPiece(piece, name, pen, !first);
        if (first)
            linePieces_.push_back(line);
        else
            first = line;
    }
    return first;
}

void NightPlot::addSeries(const NightSeries &night)
{
    // On a fitted scale a steady night lies on a grid line as often as
    // not; two pixels keep it blue there.
    mpsasSeries_ =
        addLine(night.mpsas, night, QStringLiteral("mpsas"), QPen(Qt::blue, scale_ == Scale::Fitted ? 2 : 1));
    const std::size_t mpsasPieces = linePieces_.size();
    csfSeries_ = addLine(night.csf, night, QStringLiteral("CSF"), QPen(Qt::red, 1));
    csfPieces_.assign(linePieces_.begin() + static_cast<std::ptrdiff_t>(mpsasPieces), linePieces_.end());
}

void NightPlot::addTimeAxis(const NightSeries &night)
{
    const TimeRange &range = night.range;
    timeAxis_ = new QCategoryAxis(chart_);
    timeAxis_->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    timeAxis_->setStartValue(static_cast<double>(range.first));
    setTimeTicks(kMostTimeTicks);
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

void NightPlot::setTimeTicks(int mostTicks)
{
    for (const QString &label : timeAxis_->categoriesLabels())
        timeAxis_->remove(label);
    for (const TimeTick &tick : timeTicks(range_, stretches_, mostTicks))
        timeAxis_->append(QString::fromStdString(tick.label), static_cast<double>(tick.at));
}

// Fewer, further apart ticks until their labels have room at the width the
// plot is drawn at.
void NightPlot::fitTimeTicks()
{
    const double width = chart_->plotArea().width();
    const auto span = static_cast<double>(std::max<std::int64_t>(1, range_.last - range_.first));
    for (int most = kMostTimeTicks; most > 1; --most) {
        std::vector<PlacedLabel> labels;
        for (const TimeTick &tick : timeTicks(range_, stretches_, most))
            labels.push_back({static_cast<double>(tick.at - range_.first) / span * width,
                              QString::fromStdString(tick.label)});
        if (labelsFit(timeAxis_->labelsFont(), labels)) {
            setTimeTicks(most);
            return;
        }
    }
    setTimeTicks(1);
}

void NightPlot::addMoonAltitude(const std::vector<std::vector<SeriesPoint>> &pieces)
{
    if (pieces.empty())
        return;
    auto *degrees = new QValueAxis(chart_);
    degrees->setRange(0, 90);
    degrees->setVisible(false);
    chart_->addAxis(degrees, Qt::AlignRight);
    const QPen pen(QColor(150, 110, 0), 1.5, Qt::DashLine);
    for (const std::vector<SeriesPoint> &piece : pieces) {
        QList<QPointF> points;
        for (const SeriesPoint &point : piece)
            points.append({static_cast<double>(point.at), point.value});
        // Named by the moon's band in the legend (skybands.cpp), which holds
        // no room for another entry.
        QLineSeries *line = addPiece(points, QStringLiteral("moon altitude"), pen, false);
        line->attachAxis(timeAxis_);
        line->attachAxis(degrees);
        if (!moonSeries_)
            moonSeries_ = line;
    }
}

void NightPlot::setCornerText(const QString &text)
{
    if (!cornerText_) {
        cornerBox_ = new QGraphicsRectItem(chart_);
        cornerBox_->setPen(QPen(QColor(Qt::gray), 1));
        cornerBox_->setBrush(QColor(255, 255, 255, 210));
        cornerText_ = new QGraphicsSimpleTextItem(cornerBox_);
        cornerBox_->setZValue(100);
    }
    cornerLines_ = text.split(QLatin1Char('\n'));
    cornerText_->setText(text);
}

void NightPlot::addValueAxes()
{
    const double low = low_;
    const double high = high_;
    if (scale_ == Scale::Fitted) {
        leftAxis_ = addValueAxis(Qt::AlignLeft, Qt::blue);
        rightAxis_ = addValueAxis(Qt::AlignRight, Qt::red);
        rightAxis_->setGridLineVisible(false);
        leftAxis_->setTitleText(QStringLiteral("mpsas"));
        rightAxis_->setTitleText(QStringLiteral("CSF"));
        leftAxis_->setTitleBrush(QColor(Qt::blue));
        rightAxis_->setTitleBrush(QColor(Qt::red));
        const std::pair<QValueAxis *, std::pair<double, double>> scales[] = {{leftAxis_, {low, high}},
                                                                             {rightAxis_, {0, csfHigh_}}};
        for (const auto &[axis, range] : scales) {
            const double step = valueLabelStep(range.second - range.first);
            axis->setTickInterval(step);
            axis->setLabelFormat(QString::fromStdString(scaleLabelFormat(step)));
            axis->setRange(range.first, range.second);
        }
        for (QAbstractSeries *series : chart_->series()) {
            const bool csf = series == csfSeries_
                             || std::find(csfPieces_.begin(), csfPieces_.end(), series) != csfPieces_.end();
            series->attachAxis(csf ? rightAxis_ : leftAxis_);
        }
        return;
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
    for (QAbstractSeries *series : chart_->series())
        series->attachAxis(leftAxis_);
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

int NightPlot::narrowestWhole()
{
    // Each entry is its swatch, a gap and its name, a line's height for the
    // two, with the legend's margins on either side.
    const QFontMetricsF metrics(chart_->legend()->font());
    double legend = 4 * metrics.height();
    for (QLegendMarker *marker : chart_->legend()->markers()) {
        if (std::find(unnamed_.begin(), unnamed_.end(), marker->series()) == unnamed_.end())
            legend += metrics.horizontalAdvance(marker->label()) + 2 * metrics.height();
    }
    double strip = 0;
    if (cornerText_) {
        // The summary's figures fold onto two lines where one is too wide.
        const QFontMetricsF text(cornerText_->font());
        const auto half = (cornerLines_.size() + 1) / 2;
        const QString first = cornerLines_.mid(0, half).join(QStringLiteral("   "));
        const QString second = cornerLines_.mid(half).join(QStringLiteral("   "));
        strip = std::max(text.horizontalAdvance(first), text.horizontalAdvance(second)) + 36;
    }
    return static_cast<int>(std::ceil(std::max(legend, strip)));
}

bool NightPlot::save(const QString &fileName, PlotFormat format, const QSize &size)
{
    layOut(size);
    return savePicture(fileName, format, size, chart_->title(), [&](QPainter &painter) {
        painter.fillRect(QRect(QPoint(), size), chart_->backgroundBrush().color());
        painter.setRenderHint(QPainter::Antialiasing);
        scene_.render(&painter, QRectF(QPointF(), size), scene_.sceneRect());
    });
}

void NightPlot::layOut(const QSize &size)
{
    chart_->resize(size);
    scene_.setSceneRect(QRectF(QPointF(), size));
    // The chart lays itself out from posted events.
    QCoreApplication::sendPostedEvents();
    fitTimeTicks();
    QCoreApplication::sendPostedEvents();
    if (cornerText_) {
        // In a strip of its own below the time axis, so it covers no reading
        // whatever the night did: the figures on one line, or two when one
        // is too wide for the picture.
        constexpr double kMargin = 6;
        const QStringList figures = cornerLines_;
        const QString oneLine = figures.join(QStringLiteral("   "));
        cornerText_->setText(oneLine);
        if (cornerText_->boundingRect().width() + 4 * kMargin > size.width()) {
            const auto half = (figures.size() + 1) / 2;
            cornerText_->setText(figures.mid(0, half).join(QStringLiteral("   ")) + QLatin1Char('\n')
                                 + figures.mid(half).join(QStringLiteral("   ")));
        }
        const QRectF text = cornerText_->boundingRect();
        cornerBox_->setRect(0, 0, text.width() + 2 * kMargin, text.height() + 2 * kMargin);
        QMargins margins = chart_->margins();
        margins.setBottom(static_cast<int>(std::ceil(cornerBox_->rect().height() + 2 * kMargin)));
        chart_->setMargins(margins);
        QCoreApplication::sendPostedEvents();
        cornerBox_->setPos((size.width() - cornerBox_->rect().width()) / 2,
                           size.height() - cornerBox_->rect().height() - kMargin);
        cornerText_->setPos(kMargin, kMargin);
    }
}
