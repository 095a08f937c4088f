#pragma once

#include "readinglog.h"

#include <QGraphicsScene>
#include <QSize>
#include <QString>

#include <optional>
#include <vector>

class QCategoryAxis;
class QChart;
class QLineSeries;
class QValueAxis;

enum class PlotFormat { Png, Svg };

// PNG or SVG by the file name's extension, in either letter case.
std::optional<PlotFormat> plotFormatFor(const QString &fileName);

// A whole night of readings drawn the way the main window draws its ten:
// mpsas in blue and CSF in red against one vertical scale that spans at
// least 6 to 22 (labels blue on the left, red on the right), over local
// time, on the button-face colour with dotted silver grid lines. Needs a
// QApplication; draws without a display.
class NightPlot
{
public:
    NightPlot(const std::vector<LogReading> &readings, const QString &title);

    const QChart *chart() const { return chart_; }
    const QLineSeries *mpsasSeries() const { return mpsasSeries_; }
    const QLineSeries *csfSeries() const { return csfSeries_; }
    const QCategoryAxis *timeAxis() const { return timeAxis_; }
    const QValueAxis *leftAxis() const { return leftAxis_; }
    const QValueAxis *rightAxis() const { return rightAxis_; }

    // Draws the plot at the given size into a PNG or SVG file; false when
    // the file cannot be written.
    bool save(const QString &fileName, PlotFormat format, const QSize &size);

private:
    void addSeries(const std::vector<LogReading> &readings);
    void addTimeAxis(const std::vector<LogReading> &readings);
    void addValueAxes();
    QValueAxis *addValueAxis(Qt::Alignment alignment, const QColor &labelColour);
    void layOut(const QSize &size);
    bool savePng(const QString &fileName, const QSize &size);
    bool saveSvg(const QString &fileName, const QSize &size);

    QGraphicsScene scene_; // owns the chart
    QChart *chart_ = nullptr;
    QLineSeries *mpsasSeries_ = nullptr;
    QLineSeries *csfSeries_ = nullptr;
    QCategoryAxis *timeAxis_ = nullptr;
    QValueAxis *leftAxis_ = nullptr;
    QValueAxis *rightAxis_ = nullptr;
};
