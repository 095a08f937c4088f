#include "trendchartview.h"

// Placeholder until the chart lands.
TrendChartView::TrendChartView(QWidget *parent) : QChartView(parent) {}

void TrendChartView::addReading(double, double) {}
