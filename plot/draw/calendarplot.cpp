/*
 * Paints a grid of nights as a picture: one row a night, one column a cell of time counted from
 * noon, with axes, a colour bar and a legend around the map. The constructor settles the range of
 * cells and nights, and the painting methods only read it. With a site, dusk and dawn are worked
 * out first and the range is then widened to hold them. Hour ticks and twilight lines are both
 * placed through xOf. Hour labels and legend texts come from shared methods, so narrowestWhole()
 * measures the texts that paint() draws.
 */
#include "calendarplot.h"

#include "wholefile.h"

#include "timestamp.h"
#include "wallclock.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QImage>
#include <QPalette>

#include <algorithm>
#include <cmath>

namespace {

// An integer division: the cell length must divide an hour evenly, or the hour marks drift off the
// cells.
constexpr int kCellsPerHour = 3600 / NightGrid::kCellSeconds;
// Ordered from fine to coarse: hourStep takes the first that fits, and the last is both its
// fallback and the step narrowestWhole measures.
constexpr int kHourSteps[] = {1, 2, 3, 4, 6, 12};
// The room beside the map: the nights' dates on the left, the colour bar on
// the right (plotArea).
constexpr int kBesideTheMap = 190;
// Also the left edge of the map, so the legend starts in line with it.
constexpr int kLegendLeft = 90;
constexpr int kLegendSwatch = 18;
constexpr int kLegendGap = 18;
const QColor kCloudy(150, 150, 150);
// paintLegend knows the line entry by this colour; a swatch of the same colour would be drawn as a
// line too.
const QColor kTwilightLine(255, 140, 0);
// Twenty minutes: more than dusk or dawn moves from one night to the next
// short of the polar circles, less than a change of clocks.
constexpr double kMostDriftCells = 20.0 * 60 / NightGrid::kCellSeconds;

// A fixed point of the colour scale. The stops must rise strictly in mpsas, since colourOf divides
// by the difference between neighbours.
struct ColourStop
{
    double mpsas;
    QColor colour;
};

// Pale yellow for a bright sky through orange and purple to a deep blue.
const ColourStop kStops[] = {
    {16.0, QColor(255, 250, 200)}, {18.0, QColor(250, 185, 70)}, {19.5, QColor(210, 80, 90)},
    {20.5, QColor(120, 40, 130)},  {21.3, QColor(40, 30, 110)},  {22.0, QColor(5, 10, 40)},
};

// A night is dated by the noon it starts from, so the hours after midnight carry the date of the
// evening before.
QString dateText(std::int64_t night)
{
    return QString::fromStdString(
        formatTimestamp("YYYY-MM-DD", wallClockAt(NightGrid::noonOf(night)), RegionalSettings{}));
}

} // namespace

// The grid is kept by reference and must outlive the plot; the other arguments are copied. The
// grid must hold readings, which drawCalendar makes sure of before it builds a plot.
CalendarPlot::CalendarPlot(const NightGrid &grid, const LogZone &zone, const std::optional<Site> &site,
                           const SkyRule &rule, const QString &title)
    : grid_(grid), zone_(zone), site_(site), rule_(rule), title_(title)
{
    // Whole hours of the night, at least six.
    firstCell_ = grid.firstCell() / kCellsPerHour * kCellsPerHour;
    // With 12 cells an hour, a first cell of 100 is rounded down to 96. A last cell of 143 ends
    // the range at 144, which is less than six hours, so the end moves to 168.
    int end = (grid.lastCell() / kCellsPerHour + 1) * kCellsPerHour;
    end = std::max(end, firstCell_ + 6 * kCellsPerHour);
    end = std::min(end, static_cast<int>(NightGrid::kCellsPerNight));
    // Where the end of the night cut the six hours short, the start moves back instead: with 288
    // cells a night, a start of 264 becomes 216.
    firstCell_ = std::min(firstCell_, end - 6 * kCellsPerHour);
    cells_ = end - firstCell_;
    nights_ = static_cast<int>(grid.lastNight() - grid.firstNight() + 1);
    // The order matters: findTwilight needs nights_, and widenToTwilight reads what findTwilight
    // stored.
    if (site_) {
        findTwilight();
        widenToTwilight();
    }
}

// Values beyond the end stops take the end colours; those between are mixed linearly from their
// two neighbours. 19.0 lies two thirds of the way from 18.0 to 19.5, which gives (223, 115, 83).
QColor CalendarPlot::colourOf(double mpsas)
{
    if (mpsas <= kStops[0].mpsas)
        return kStops[0].colour;
    for (std::size_t i = 1; i < std::size(kStops); ++i) {
        if (mpsas <= kStops[i].mpsas) {
            const double share = (mpsas - kStops[i - 1].mpsas) / (kStops[i].mpsas - kStops[i - 1].mpsas);
            const QColor &a = kStops[i - 1].colour;
            const QColor &b = kStops[i].colour;
            const auto mix = [share](int from, int to) {
                return static_cast<int>(std::lround(from + share * (to - from)));
            };
            return QColor(mix(a.red(), b.red()), mix(a.green(), b.green()), mix(a.blue(), b.blue()));
        }
    }
    return kStops[std::size(kStops) - 1].colour;
}

// The corners given to QRect both belong to it, so a picture of 1000 by 600 has a map from (90,
// 44) to (900, 540), 811 wide and 497 high.
QRect CalendarPlot::plotArea(const QSize &size) const
{
    return QRect(QPoint(kLegendLeft, 44),
                 QPoint(size.width() - (kBesideTheMap - kLegendLeft), size.height() - 60));
}

// The cell may be a fraction, as dusk and dawn are. firstCell_ falls on the left edge, and the end
// of the range one map width further right.
double CalendarPlot::xOf(const QRect &area, double cell) const
{
    return area.left() + (cell - firstCell_) / cells_ * area.width();
}

void CalendarPlot::paint(QPainter &painter, const QSize &size) const
{
    painter.fillRect(QRect(QPoint(), size), QApplication::palette().color(QPalette::Button));
    const QRect area = plotArea(size);
    painter.setPen(Qt::black);
    painter.drawText(QRect(0, 8, size.width(), 24), Qt::AlignCenter, title_);
    // Later steps paint over earlier ones: the twilight lines must follow the cells, and the frame
    // comes after both so that neither hides it.
    paintCells(painter, area);
    if (site_)
        paintTwilight(painter, area);
    painter.setPen(QPen(Qt::gray, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(area);
    paintTimeAxis(painter, area);
    paintNightAxis(painter, area);
    paintColourBar(painter, area);
    paintLegend(painter, size);
}

void CalendarPlot::paintCells(QPainter &painter, const QRect &area) const
{
    // One pixel a cell, stretched over the map in a single drawImage. Cells without readings stay
    // transparent and let the background through.
    QImage cells(cells_, nights_, QImage::Format_ARGB32);
    cells.fill(Qt::transparent);
    for (int row = 0; row < nights_; ++row) {
        for (int column = 0; column < cells_; ++column) {
            const NightGrid::Cell *cell = grid_.cell(grid_.firstNight() + row, firstCell_ + column);
            // The mean is taken only of a cell that is not cloudy, so each such cell must have
            // one.
            if (cell)
                cells.setPixelColor(column, row, isCloudy(*cell) ? kCloudy : colourOf(*meanOf(*cell)));
        }
    }
    painter.save();
    // Smoothing would blend neighbouring cells into colours that stand for no reading.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(area, cells);
    painter.restore();
}

std::vector<PlacedLabel> CalendarPlot::hourLabels(const QRect &area, int step) const
{
    // Cell 0 is noon, hence the 12 added to the hour. The loop includes the right edge: a map from
    // 18:00 to 06:00 at step 3 gets 18:00, 21:00, 00:00, 03:00 and 06:00. The hours are right only
    // while firstCell_ lies on a whole hour.
    std::vector<PlacedLabel> labels;
    for (int hour = 0; hour <= cells_ / kCellsPerHour; hour += step) {
        const int cell = firstCell_ + hour * kCellsPerHour;
        const int clock = (12 + cell / kCellsPerHour) % 24;
        labels.push_back({xOf(area, cell), QStringLiteral("%1:00").arg(clock, 2, 10, QLatin1Char('0'))});
    }
    return labels;
}

// The finest whole-hour step whose labels have room.
int CalendarPlot::hourStep(const QFont &font, const QRect &area) const
{
    for (const int step : kHourSteps) {
        if (labelsFit(font, hourLabels(area, step)))
            return step;
    }
    // No step fits, so the coarsest is used even though its labels are crowded.
    return kHourSteps[std::size(kHourSteps) - 1];
}

void CalendarPlot::paintTimeAxis(QPainter &painter, const QRect &area) const
{
    painter.setPen(Qt::black);
    // The step is chosen with the painter's own font, the one the labels are then drawn in.
    for (const PlacedLabel &label : hourLabels(area, hourStep(painter.font(), area))) {
        const auto x = static_cast<int>(label.x);
        painter.drawLine(x, area.bottom(), x, area.bottom() + 4);
        painter.drawText(QRect(x - 30, area.bottom() + 6, 60, 16), Qt::AlignCenter, label.text);
    }
    painter.drawText(QRect(area.left(), area.bottom() + 22, area.width(), 16), Qt::AlignCenter,
                     QStringLiteral("local time of night (%1)").arg(zone_.name));
}

int CalendarPlot::narrowestWhole() const
{
    const QFont font = QApplication::font();
    const QFontMetricsF metrics(font);
    // One gap is taken off at the start because the loop adds one after the last text too. Two
    // texts of 100 pixels give 72 + 2 * 136 = 344, exactly where the second one ends.
    double legend = kLegendLeft - kLegendGap;
    for (const QString &text : legendTexts())
        legend += kLegendSwatch + metrics.horizontalAdvance(text) + kLegendGap;
    // The title is centred, so two line heights leave one free on either side.
    const double title = metrics.horizontalAdvance(title_) + 2 * metrics.height();
    // The hours at the coarsest step, on a map just wide enough for them.
    int hours = 0;
    // Tries widths 8 pixels apart. With kBesideTheMap added, plotArea yields a map one pixel wider
    // than the one that fitted.
    while (!labelsFit(font, hourLabels(QRect(0, 0, hours, 1), kHourSteps[std::size(kHourSteps) - 1])))
        hours += 8;
    return static_cast<int>(std::ceil(std::max({legend, title, static_cast<double>(hours + kBesideTheMap)})));
}

void CalendarPlot::paintNightAxis(QPainter &painter, const QRect &area) const
{
    // Room for one date every 16 pixels, with the step rounded up so that the dates never exceed
    // it. A map 497 high has room for 31, so 100 nights are dated every 4th row.
    const int most = std::max(2, area.height() / 16);
    const int step = std::max(1, (nights_ + most - 1) / most);
    const double rowHeight = static_cast<double>(area.height()) / nights_;
    painter.setPen(Qt::black);
    for (int row = 0; row < nights_; row += step) {
        const auto y = static_cast<int>(area.top() + (row + 0.5) * rowHeight);
        painter.drawText(QRect(0, y - 8, area.left() - 6, 16), Qt::AlignRight | Qt::AlignVCenter,
                         dateText(grid_.firstNight() + row));
    }
}

// The astronomical dusk and dawn of each night with readings, in cells from
// its noon in its local time.
void CalendarPlot::findTwilight()
{
    Ephemeris sky(*site_);
    // One entry for each row, since paintTwilight looks nights up by row; those left empty have no
    // line.
    twilight_.assign(static_cast<std::size_t>(nights_), std::nullopt);
    for (int row = 0; row < nights_; ++row) {
        const std::int64_t noon = NightGrid::noonOf(grid_.firstNight() + row);
        const ZoneYear offsets = zone_.years(wallClockAt(noon).year);
        // The noon is local time, so the offset is subtracted: at an offset of 3600, 12:00 is
        // 11:00 UTC.
        const std::int64_t noonUtc = noon - offsetAt(offsets, noon).utcOffset;
        // Looks at the 24 hours from noon and uses the first dark span. No span means the sun does
        // not sink that far; a span touching either end of the day has no dusk or no dawn within
        // it.
        const std::vector<TimeRange> below = sky.sunBelow({noonUtc, noonUtc + 86400}, kAstronomicalDark);
        // No line runs through a night without readings.
        if (!grid_.hasReadings(grid_.firstNight() + row) || below.empty() || below.front().first <= noonUtc
            || below.front().last >= noonUtc + 86400)
            continue;
        // The offset is looked up at the moment itself, as clocks may change overnight. With noon
        // at 3600 and dawn at 04:00 UTC under 7200, dawn is 06:00, 18 hours from noon.
        const auto cellOf = [&](std::int64_t utc) {
            const std::int64_t wall = utc + offsetAt(offsets, utc).utcOffset;
            return static_cast<double>(wall - noon) / NightGrid::kCellSeconds;
        };
        twilight_[static_cast<std::size_t>(row)] =
            std::pair{cellOf(below.front().first), cellOf(below.front().last)};
    }
}

// The hours shown take in every night's dusk and dawn, so that no line
// leaves the map where the readings began after dusk or ended before dawn.
void CalendarPlot::widenToTwilight()
{
    // Taken before the loop, which moves firstCell_ while cells_ still holds the old width.
    int end = firstCell_ + cells_;
    for (const auto &night : twilight_) {
        if (!night)
            continue;
        firstCell_ =
            std::min(firstCell_, static_cast<int>(std::floor(night->first)) / kCellsPerHour * kCellsPerHour);
        // Rounded up to a whole hour: with 12 cells an hour, a dawn at 205.3 becomes 206 and then
        // 216.
        end = std::max(end, (static_cast<int>(std::ceil(night->second)) + kCellsPerHour - 1) / kCellsPerHour
                                * kCellsPerHour);
    }
    // The start is limited first, because the width on the next line is counted from it.
    firstCell_ = std::max(firstCell_, 0);
    cells_ = std::min(end, static_cast<int>(NightGrid::kCellsPerNight)) - firstCell_;
}

void CalendarPlot::paintTwilight(QPainter &painter, const QRect &area) const
{
    const double rowHeight = static_cast<double>(area.height()) / nights_;
    const double cellWidth = static_cast<double>(area.width()) / cells_;
    QPolygonF dusk, dawn;
    // Each run of rows is drawn from the top of its first row to the foot of
    // its last, so a night alone shows its line too.
    const auto flush = [&painter, rowHeight](QPolygonF &line) {
        if (!line.isEmpty()) {
            // Half a row is added at either end, as the points lie in the middle of their rows; a
            // single point becomes a line one row high.
            line.prepend(line.front() - QPointF(0, rowHeight / 2));
            line.append(line.back() + QPointF(0, rowHeight / 2));
            painter.drawPolyline(line);
        }
        line.clear();
    };
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(kTwilightLine, 1.5));
    painter.setClipRect(area);
    for (int row = 0; row < nights_; ++row) {
        const auto &night = twilight_[static_cast<std::size_t>(row)];
        // A night without twilight ends both lines, so they do not run across the gap.
        if (!night) {
            flush(dusk);
            flush(dawn);
            continue;
        }
        const double y = area.top() + (row + 0.5) * rowHeight;
        // From one night to the next dusk and dawn move by minutes; a jump
        // (the clocks changed) is a break in the line, not a slant across
        // the row.
        const auto extend = [&](QPolygonF &line, double cell) {
            const QPointF point(xOf(area, cell), y);
            // Compared in pixels: where a minute is one pixel wide, the limit is 20, so a drift of
            // 2 continues the line and a clock change of 60 breaks it. flush empties the line, and
            // the point then starts the next one.
            if (!line.isEmpty() && std::abs(point.x() - line.back().x()) > kMostDriftCells * cellWidth)
                flush(line);
            line << point;
        };
        extend(dusk, night->first);
        extend(dawn, night->second);
    }
    flush(dusk);
    flush(dawn);
    painter.restore();
}

void CalendarPlot::paintColourBar(QPainter &painter, const QRect &area) const
{
    const QRect bar(area.right() + 16, area.top(), 16, area.height());
    for (int y = 0; y < bar.height(); ++y) {
        // Runs from 22 at the top to 16 at the bottom, the ends of kStops. The max avoids a
        // division by zero on a bar one pixel high.
        const double mpsas = 22.0 - 6.0 * y / std::max(1, bar.height() - 1);
        painter.setPen(colourOf(mpsas));
        painter.drawLine(bar.left(), bar.top() + y, bar.right(), bar.top() + y);
    }
    painter.setPen(Qt::black);
    for (int mpsas = 16; mpsas <= 22; ++mpsas) {
        // The inverse of the formula above, so each number stands beside its colour: on a bar 497
        // high, 19 is 248 pixels down.
        const auto y = static_cast<int>(bar.top() + (22.0 - mpsas) / 6.0 * (bar.height() - 1));
        painter.drawText(QRect(bar.right() + 4, y - 8, 40, 16), Qt::AlignLeft | Qt::AlignVCenter,
                         QString::number(mpsas));
    }
    painter.drawText(QRect(bar.left() - 10, bar.top() - 20, 60, 16), Qt::AlignLeft, QStringLiteral("mpsas"));
}

QStringList CalendarPlot::legendTexts() const
{
    // The order must match the swatches in paintLegend, which pairs texts and colours by index.
    QStringList texts{rule_.csfOnly
                          ? QStringLiteral("cloudy (CSF above %1)").arg(rule_.cloudThreshold)
                          : QStringLiteral("cloudy (varying over 5 minutes, or off a clear sky's level)"),
                      QStringLiteral("no reading")};
    if (site_)
        texts.append(QStringLiteral("astronomical dusk and dawn"));
    return texts;
}

void CalendarPlot::paintLegend(QPainter &painter, const QSize &size) const
{
    // The swatch for no reading is slightly darker than the background, on which it could not be
    // seen otherwise.
    const QColor swatches[] = {kCloudy, QApplication::palette().color(QPalette::Button).darker(105),
                               kTwilightLine};
    double x = kLegendLeft;
    const int y = size.height() - 18;
    const QStringList texts = legendTexts();
    const QFontMetricsF metrics(painter.font());
    for (qsizetype i = 0; i < texts.size(); ++i) {
        const QColor &colour = swatches[i];
        const auto left = static_cast<int>(x);
        if (colour == kTwilightLine) {
            painter.setPen(QPen(colour, 2));
            painter.drawLine(left, y + 6, left + 14, y + 6);
        } else {
            painter.fillRect(QRect(left, y, 14, 12), colour);
        }
        painter.setPen(Qt::black);
        // The baseline that centres the text on the middle of the swatch, y + 6: an ascent of 12
        // and a descent of 4 put it at y + 10.
        painter.drawText(QPointF(x + kLegendSwatch, y + 6 + (metrics.ascent() - metrics.descent()) / 2),
                         texts[i]);
        // narrowestWhole adds up the same widths; change both together.
        x += kLegendSwatch + metrics.horizontalAdvance(texts[i]) + kLegendGap;
    }
}

bool CalendarPlot::save(const QString &fileName, PlotFormat format, const QSize &size) const
{
    // The lambda refers to size and this plot, so it must be run before savePicture returns.
    return savePicture(fileName, format, size, title_, [&](QPainter &painter) { paint(painter, size); });
}
