#pragma once

#include "nightseries.h"

#include <QBrush>
#include <QColor>
#include <QGraphicsScene>
#include <QPen>
#include <QSize>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

class QAbstractSeries;
class QAreaSeries;
class QCategoryAxis;
class QChart;
class QGraphicsRectItem;
class QGraphicsSimpleTextItem;
class QLineSeries;
class QValueAxis;

enum class PlotFormat { Png, Svg };

// PNG or SVG by the file name's extension, in either letter case.
std::optional<PlotFormat> plotFormatFor(const QString &fileName);

// Stretches of the drawn line shaded in one colour behind the readings
// (twilight, the moon above the horizon), named in the legend.
struct ShadedBand
{
    QString name;
    QBrush brush;
    std::vector<TimeRange> spans;
};

// A whole night of readings drawn in the main window's colours: mpsas in
// blue and CSF in red, over true elapsed time labelled in local wall-clock
// time, on the button-face colour with dotted silver grid lines. On the
// main window's scale both share one vertical scale that spans at least 6
// to 22 (labels blue on the left, red on the right); fitted, the mpsas
// scale spans the readings shown to whole magnitudes with a margin, and the
// CSF has its own scale on the right, from 0. Needs a QApplication; draws
// without a display.
class NightPlot
{
public:
    enum class Scale { MainWindow, Fitted };

    NightPlot(const NightSeries &night, const QString &title, const std::vector<ShadedBand> &bands = {},
              Scale scale = Scale::MainWindow);

    // Lines shown below the plot, under its time axis (the night's summary),
    // where they cover no reading.
    void setCornerText(const QString &text);
    // The moon's altitude over the night (skybands.h), on a scale of its own
    // from the horizon at the foot of the plot to the zenith at its top.
    void addMoonAltitude(const std::vector<std::vector<SeriesPoint>> &pieces);
    const QLineSeries *moonSeries() const { return moonSeries_; }

    const QChart *chart() const { return chart_; }
    const QLineSeries *mpsasSeries() const { return mpsasSeries_; }
    const QLineSeries *csfSeries() const { return csfSeries_; }
    const QCategoryAxis *timeAxis() const { return timeAxis_; }
    const QValueAxis *leftAxis() const { return leftAxis_; }
    const QValueAxis *rightAxis() const { return rightAxis_; }
    const std::vector<QAreaSeries *> &bandSeries() const { return bandSeries_; }

    // Draws the plot at the given size into a PNG or SVG file; false when
    // the file cannot be written.
    bool save(const QString &fileName, PlotFormat format, const QSize &size);
    // The narrowest picture whose legend and summary strip show every word
    // whole (Qt's chart cuts a label that has no room, silently).
    int narrowestWhole();

private:
    void findScale(const NightSeries &night);
    void fitScales(const NightSeries &night);
    void addBands(const std::vector<ShadedBand> &bands, const TimeRange &range);
    void addSeries(const NightSeries &night);
    QLineSeries *addPiece(const QList<QPointF> &points, const QString &name, const QPen &pen, bool named);
    QLineSeries *addLine(const std::vector<SeriesPoint> &series, const NightSeries &night,
                         const QString &name, const QPen &pen);
    void addTimeAxis(const NightSeries &night);
    void setTimeTicks(int mostTicks);
    void fitTimeTicks();
    void addValueAxes();
    QValueAxis *addValueAxis(Qt::Alignment alignment, const QColor &labelColour);
    void layOut(const QSize &size);

    QGraphicsScene scene_; // owns the chart
    QChart *chart_ = nullptr;
    QLineSeries *mpsasSeries_ = nullptr;
    QLineSeries *csfSeries_ = nullptr;
    QLineSeries *moonSeries_ = nullptr;
    // The pieces after the first of a line broken at gaps.
    std::vector<QLineSeries *> linePieces_;
    std::vector<QLineSeries *> csfPieces_;
    std::vector<QAbstractSeries *> unnamed_; // pieces without a legend entry of their own
    std::vector<QAreaSeries *> bandSeries_;
    QCategoryAxis *timeAxis_ = nullptr;
    QValueAxis *leftAxis_ = nullptr;
    QValueAxis *rightAxis_ = nullptr;
    QGraphicsRectItem *cornerBox_ = nullptr;
    QGraphicsSimpleTextItem *cornerText_ = nullptr;
    QStringList cornerLines_;
    Scale scale_;
    TimeRange range_;
    std::vector<ClockStretch> stretches_;
    double low_ = 0;
    double high_ = 0;
    double csfHigh_ = 0; // the top of the CSF's own scale, fitted
};
