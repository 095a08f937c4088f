#pragma once

#include <QChartView>

// The trend chart: the last ten readings (blue) and CSF values (red).
class TrendChartView : public QChartView
{
    Q_OBJECT

public:
    explicit TrendChartView(QWidget *parent = nullptr);

    // Adds one point to each series, the readings first, keeping ten.
    void addReading(double currentReading, double csf);
};
