#pragma once

#include <QChartView>
#include <QList>
#include <QPoint>
#include <QPointF>

#include <memory>

class QRubberBand;
class QValueAxis;
class TrendAxes;

// The trend chart: the last ten readings (blue) and CSF values (red) over a
// running sample number, on one vertical scale that fits itself to the data.
// A left-button drag from upper left to lower right zooms in and holds that
// view while points keep arriving; a click, or a drag in any other
// direction, brings back the self-fitting view.
class TrendChartView : public QChartView
{
    Q_OBJECT

public:
    explicit TrendChartView(QWidget *parent = nullptr);
    ~TrendChartView() override;

    // Adds one point to each series, the readings first, keeping ten, and
    // fits the axes to them unless zoomed in. They show at the next redraw.
    void addReading(double currentReading, double csf);

    // The points each line shows, the oldest first.
    const QList<QPointF> &readingPoints() const { return readingPoints_; }
    const QList<QPointF> &csfPoints() const { return csfPoints_; }
    const QValueAxis *bottomAxis() const { return bottomAxis_; }
    const QValueAxis *leftAxis() const { return leftAxis_; }
    const QValueAxis *rightAxis() const { return rightAxis_; }
    bool isZoomed() const { return zoomed_; }

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void changeEvent(QEvent *event) override;
    void drawBackground(QPainter *painter, const QRectF &rect) override;
    void drawForeground(QPainter *painter, const QRectF &rect) override;

private:
    void buildChart();
    QValueAxis *addAxis(Qt::Alignment alignment, const QColor &labelColour, const QColor &gridColour);
    void applyButtonFaceColour();
    void fitToData();
    void fitTo(const QList<QPointF> &readings, const QList<QPointF> &csfValues);
    void zoomInto(const QRect &viewRect);
    void showRange(double xMin, double xMax, double yMin, double yMax);
    QRectF plotInScene() const;
    void paintLine(QPainter &painter, const QRectF &plot, const QList<QPointF> &points,
                   const QColor &colour) const;

    QList<QPointF> readingPoints_;
    QList<QPointF> csfPoints_;
    QValueAxis *bottomAxis_ = nullptr;
    QValueAxis *leftAxis_ = nullptr;
    QValueAxis *rightAxis_ = nullptr;
    std::unique_ptr<TrendAxes> axes_;
    QRubberBand *rubberBand_ = nullptr;
    QPoint dragOrigin_;
    bool dragging_ = false;
    bool zoomed_ = false;
};
