/*
 * Checks whether axis labels fit side by side in a given font, and turns down a picture size too
 * narrow for its words with a usage error.
 */
#include "labelfit.h"

#include "exitcodes.h"

#include <QFontMetricsF>

bool labelsFit(const QFont &font, const std::vector<PlacedLabel> &labels)
{
    const QFontMetricsF metrics(font);
    // Room for the chart's padding on either side of a label.
    const double gap = metrics.height();
    for (std::size_t i = 1; i < labels.size(); ++i) {
        // The wider label stands in for half of each: widths 40 and 60 with a gap of 15 ask for 75
        // pixels, not 65.
        const double widest = std::max(metrics.horizontalAdvance(labels[i - 1].text),
                                       metrics.horizontalAdvance(labels[i].text));
        if (widest + gap > labels[i].x - labels[i - 1].x)
            return false;
    }
    return true;
}

std::optional<int> refusedAsTooNarrow(const PlotRequest &request, int narrowest, const QString &words)
{
    if (request.size.width() >= narrowest)
        return std::nullopt;
    complain(QStringLiteral("--size=%1x%2 is too narrow for %3 to show whole: give at least %4 pixels across")
                 .arg(request.size.width())
                 .arg(request.size.height())
                 .arg(words)
                 .arg(narrowest));
    return kUsageError;
}
