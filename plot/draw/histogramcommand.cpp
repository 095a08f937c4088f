/*
 * Counts the judged readings of the logs into bins of brightness and draws them as stacked bars,
 * with the clear sky's peak as a dashed line. drawHistogram reads the logs one after another and
 * passes the readings that qualify to DarkSkyCounts; HistogramPicture then paints from those
 * counts through savePicture. The counts have to hold a reading before a share, a peak or a
 * picture is asked of them, which the early return for an empty total sees to. A log that fails is
 * passed over, but the first such exit code is returned even when the picture was drawn.
 */
#include "histogramcommand.h"

#include "darksky.h"
#include "exitcodes.h"
#include "nightcommand.h"
#include "sitelevels.h"
#include "wholefile.h"

#include <QApplication>
#include <QPainter>
#include <QPalette>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

namespace {

constexpr double kBinWidth = 0.05; // mag

// The dark sky's readings counted by their level, a twentieth of a
// magnitude to a bin.
struct DarkSkyCounts
{
    struct Bin
    {
        std::size_t clear = 0;
        std::size_t cloudy = 0;
    };
    // The key is the level divided by the bin width, rounded down: 21.02 / 0.05 is 420.4, so bin
    // 420 holds 21.00 up to 21.05. The map's order makes its first and last keys the ends of the
    // drawn range.
    std::map<long, Bin> bins;
    std::size_t clear = 0;
    std::size_t cloudy = 0;

    void add(double mpsas, SkyJudgement judgement)
    {
        // Unjudged readings are dropped here, so the total can be zero even where logs were read.
        if (judgement == SkyJudgement::Unjudged)
            return;
        Bin &bin = bins[std::lround(std::floor(mpsas / kBinWidth))];
        if (judgement == SkyJudgement::Clear) {
            ++bin.clear;
            ++clear;
        } else {
            ++bin.cloudy;
            ++cloudy;
        }
    }
    std::size_t total() const { return clear + cloudy; }
    double cloudyShare() const { return static_cast<double>(cloudy) / static_cast<double>(total()); }
    // The clear readings' most common level: the clear sky where no site
    // taught one.
    double clearPeak() const
    {
        // Reads the first bin, so the map must not be empty; with no clear reading at all that
        // lowest bin stays the answer. On a tie the lower level wins, as a later bin has to hold
        // more.
        long best = bins.begin()->first;
        std::size_t most = 0;
        for (const auto &[index, bin] : bins) {
            if (bin.clear > most) {
                most = bin.clear;
                best = index;
            }
        }
        // The middle of the bin stands for it: index 432 gives 432.5 * 0.05, or 21.625.
        return (static_cast<double>(best) + 0.5) * kBinWidth;
    }
};

class HistogramPicture
{
public:
    HistogramPicture(const DarkSkyCounts &counts, double peak, const QString &title)
        : counts_(counts), peak_(peak), title_(title)
    {}

    void paint(QPainter &painter, const QSize &size) const
    {
        painter.fillRect(QRect(QPoint(), size), QApplication::palette().color(QPalette::Button));
        const QRect area(QPoint(70, 44), QPoint(size.width() - 30, size.height() - 60));
        painter.setPen(Qt::black);
        painter.drawText(QRect(0, 8, size.width(), 24), Qt::AlignCenter, title_);
        // A few empty bins on either side, so no bar stands on the frame.
        const long first = counts_.bins.begin()->first - 4;
        const long last = counts_.bins.rbegin()->first + 4;
        std::size_t tallest = 1;
        for (const auto &[index, bin] : counts_.bins)
            tallest = std::max(tallest, bin.clear + bin.cloudy);
        const double binWidth = static_cast<double>(area.width()) / static_cast<double>(last - first + 1);
        const auto heightOf = [&](std::size_t count) {
            return static_cast<double>(count) / static_cast<double>(tallest) * area.height();
        };
        for (const auto &[index, bin] : counts_.bins) {
            const double x = area.left() + static_cast<double>(index - first) * binWidth;
            const double clear = heightOf(bin.clear);
            const double cloudy = heightOf(bin.cloudy);
            // Pixel rows grow downwards, so a bar's top is the bottom less its height. The cloudy
            // part starts where the clear one ends, and the two together fill the area's height in
            // the tallest bin.
            painter.fillRect(QRectF(x, area.bottom() - clear, binWidth, clear), QColor(40, 70, 200));
            painter.fillRect(QRectF(x, area.bottom() - clear - cloudy, binWidth, cloudy),
                             QColor(150, 150, 150));
        }
        painter.setPen(QPen(Qt::gray, 1));
        painter.drawRect(area);
        paintAxis(painter, area, first, last);
        // The same scale as the bars, but with the fraction kept: 21.625 / 0.05 is 432.5, and from
        // a first bin of 428 that is 4.5 columns, the middle of the bar for bin 432.
        const double peakX = area.left() + (peak_ / kBinWidth - static_cast<double>(first)) * binWidth;
        painter.setPen(QPen(QColor(255, 140, 0), 2, Qt::DashLine));
        painter.drawLine(QPointF(peakX, area.top()), QPointF(peakX, area.bottom()));
        painter.setPen(Qt::black);
        // The label beside the line, on the side with room for it.
        constexpr double kLabelWidth = 220;
        const bool toTheLeft = peakX + 4 + kLabelWidth > area.right();
        painter.drawText(
            QRectF(toTheLeft ? peakX - 4 - kLabelWidth : peakX + 4, area.top() + 4, kLabelWidth, 18),
            toTheLeft ? Qt::AlignRight : Qt::AlignLeft,
            QStringLiteral("clear-sky peak %1 mpsas").arg(peak_, 0, 'f', 2));
        painter.drawText(
            QRect(0, size.height() - 20, size.width(), 18), Qt::AlignCenter,
            QStringLiteral("clear in blue, cloudy in grey: %1 % of the dark sky's readings cloudy")
                .arg(std::lround(counts_.cloudyShare() * 100)));
    }

private:
    void paintAxis(QPainter &painter, const QRect &area, long first, long last) const
    {
        const double low = static_cast<double>(first) * kBinWidth;
        const double high = static_cast<double>(last + 1) * kBinWidth;
        // Coarser steps for wider ranges: 0.45 mag across gets a tick at each 0.1, 3 mag at each
        // 0.5 and 10 mag at each 1.
        const double step = high - low > 8 ? 1 : high - low > 2 ? 0.5 : 0.1;
        painter.setPen(Qt::black);
        // Whole steps counted, so that a tenth's rounding does not add up.
        for (auto tick = static_cast<long>(std::ceil(low / step)); static_cast<double>(tick) * step <= high;
             ++tick) {
            // Counting starts at the first whole step inside the range: from 21.25 with steps of
            // 0.5, ceil(42.5) is 43 and the first tick 21.5.
            const double mpsas = static_cast<double>(tick) * step;
            const double x = area.left() + (mpsas - low) / (high - low) * area.width();
            painter.drawLine(QPointF(x, area.bottom()), QPointF(x, area.bottom() + 4));
            painter.drawText(QRectF(x - 30, area.bottom() + 6, 60, 16), Qt::AlignCenter,
                             QString::number(mpsas, 'f', 1));
        }
        painter.drawText(QRect(area.left(), area.bottom() + 22, area.width(), 16), Qt::AlignCenter,
                         QStringLiteral("mpsas"));
    }

    // Held by reference: the counts must outlive the picture, and in drawHistogram they are
    // declared before it.
    const DarkSkyCounts &counts_;
    double peak_;
    QString title_;
};

} // namespace

int drawHistogram(const PlotRequest &request)
{
    // dark is built from the ephemeris in sky, so sky is filled first, and declared first to be
    // destroyed last.
    std::optional<Ephemeris> sky;
    std::optional<DarkSkyClock> dark;
    if (request.site) {
        sky.emplace(*request.site);
        dark.emplace(*sky);
    }
    SiteSkyLevels levels(request, sky ? &*sky : nullptr);
    DarkSkyCounts counts;
    std::optional<int> firstFailure;
    int logs = 0;
    for (qsizetype index = 0; index < request.logPaths.size(); ++index) {
        LogTally tally;
        const std::optional<int> failure = readJudged(
            request, index, levels,
            [&](const PlacedReading &reading, SkyJudgement judgement) {
                // With the site known, the dark sky is the moonless
                // astronomical night; without, every reading is counted.
                if (reading.mpsas >= 0 && (!dark || dark->isDarkAndMoonless(reading.utc)))
                    counts.add(reading.mpsas, judgement);
            },
            tally);
        if (failure)
            firstFailure = firstFailure.value_or(*failure);
        else
            ++logs;
    }
    if (counts.total() == 0) {
        complain(request.site ? QStringLiteral("the logs hold no judged readings of a dark, moonless sky")
                              : QStringLiteral("the logs hold no judged readings"));
        return firstFailure.value_or(kNoReadings);
    }
    // clearPeak() is worked out even when the site's own level is used, since value_or takes its
    // argument ready made; the check above makes sure there is a bin to read.
    const double peak = levels.clearSky().value_or(counts.clearPeak());
    const QString title =
        QStringLiteral("%1 readings of the %2 from %3 log(s)")
            .arg(counts.total())
            .arg(request.site ? QStringLiteral("dark, moonless sky") : QStringLiteral("sky"))
            .arg(logs);
    const HistogramPicture picture(counts, peak, title);
    if (!savePicture(request.plotPath, request.format, request.size, title,
                     [&](QPainter &painter) { picture.paint(painter, request.size); })) {
        complain(QStringLiteral("cannot write %1").arg(request.plotPath));
        return kFileError;
    }
    // With a decimal point whatever the region, as scripts read it.
    const QString said = QStringLiteral("%1: %2 readings drawn, clear-sky peak %3 mpsas, cloudy %4 %")
                             .arg(request.plotPath)
                             .arg(counts.total())
                             .arg(peak, 0, 'f', 2)
                             .arg(std::lround(counts.cloudyShare() * 100));
    // Printed through %s, as the text holds a percent sign of its own that printf would take for a
    // format.
    std::printf("%s\n", qPrintable(said));
    return firstFailure.value_or(kPlotted);
}
