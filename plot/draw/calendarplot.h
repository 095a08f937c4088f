#pragma once

#include "labelfit.h"
#include "logzone.h"
#include "nightgrid.h"
#include "nightplot.h"
#include "sky.h"
#include "skyjudge.h"

#include <QPainter>
#include <QSize>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

// The heat map observers of the night sky use for long series: one row per
// night, the local time of night across, the colour the reading (pale where
// the sky is bright, deep blue where it is dark), cloudy cells grey; with a
// site the astronomical dusk and dawn as lines down the nights. Drawn with
// QPainter, without a display.
class CalendarPlot
{
public:
    CalendarPlot(const NightGrid &grid, const LogZone &zone, const std::optional<Site> &site,
                 const SkyRule &rule, const QString &title);

    bool save(const QString &fileName, PlotFormat format, const QSize &size) const;
    void paint(QPainter &painter, const QSize &size) const;

    // The narrowest picture whose title, hours and legend show whole.
    int narrowestWhole() const;

    // The colour of a reading on the map.
    static QColor colourOf(double mpsas);

private:
    QRect plotArea(const QSize &size) const;
    void paintCells(QPainter &painter, const QRect &area) const;
    void paintTimeAxis(QPainter &painter, const QRect &area) const;
    void paintNightAxis(QPainter &painter, const QRect &area) const;
    void findTwilight();
    void widenToTwilight();
    void paintTwilight(QPainter &painter, const QRect &area) const;
    void paintColourBar(QPainter &painter, const QRect &area) const;
    void paintLegend(QPainter &painter, const QSize &size) const;
    double xOf(const QRect &area, double cell) const;
    std::vector<PlacedLabel> hourLabels(const QRect &area, int step) const;
    int hourStep(const QFont &font, const QRect &area) const;
    QStringList legendTexts() const;

    const NightGrid &grid_;
    LogZone zone_;
    std::optional<Site> site_;
    SkyRule rule_;
    QString title_;
    int firstCell_ = 0;
    int cells_ = 1;
    int nights_ = 1;
    // Each night's astronomical dusk and dawn in cells from its noon, where
    // it has readings and the sun sets that far.
    std::vector<std::optional<std::pair<double, double>>> twilight_;
};
