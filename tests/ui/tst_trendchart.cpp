/*
 * Feeds pairs of a reading and a CSF into a chart view and checks the points it keeps, the ranges
 * and labels of its axes, the pixels it paints and how it answers the mouse. addAll() puts the
 * pairs in and lets the events run; small helpers then read points, ranges and label texts back as
 * plain lists that can be compared. The painting and mouse tests need the view on screen first,
 * and they turn fractions of the plot area into viewport positions with plotPoint(). Those
 * positions hold for the layout of that moment, so they are asked for after the adds.
 */
#include "trendaxes.h"
#include "trendchartview.h"

#include <QApplication>
#include <QChart>
#include <QImage>
#include <QRubberBand>
#include <QTest>
#include <QValueAxis>

namespace {

// One add: x is the reading, y the CSF.
using Adds = QList<QPointF>;

// Filled by position in the tests, so the order of the members matters. The y range is read from
// the left axis; verifyExtent() checks the right one against it.
struct Extent
{
    double xMin, xMax, yMin, yMax;
};

Adds steady(int count, QPointF add)
{
    // The parentheses matter: they ask for count copies of the one point. The tables below use the
    // same form, where QList<double>(10, 18) is ten values of 18 and braces would make a list of
    // the two numbers 10 and 18.
    return Adds(count, add);
}

QList<double> numbers(double from, double to)
{
    // Both ends are included: numbers(2, 11) gives ten values. Steps of 1 between whole numbers
    // are exact in a double, so the comparison with the end is reliable.
    QList<double> values;
    for (double value = from; value <= to; ++value)
        values.append(value);
    return values;
}

QList<double> xsOf(const QList<QPointF> &points)
{
    QList<double> xs;
    for (const QPointF &point : points)
        xs.append(point.x());
    return xs;
}

QList<double> ysOf(const QList<QPointF> &points)
{
    QList<double> ys;
    for (const QPointF &point : points)
        ys.append(point.y());
    return ys;
}

Extent extentOf(const TrendChartView &view)
{
    return {view.bottomAxis()->min(), view.bottomAxis()->max(), view.leftAxis()->min(),
            view.leftAxis()->max()};
}

QStringList textsOf(const QValueAxis *axis)
{
    QStringList texts;
    for (const AxisLabel &label : axisLabels(*axis))
        texts.append(label.text);
    return texts;
}

// Pixels of a part of the picture that pass a test of their colour.
template <typename ColourTest> int countPixels(const QImage &image, const QRect &part, ColourTest test)
{
    int count = 0;
    // Clipping lets callers pass rectangles that reach beyond the picture, as the strips right of
    // and below the plot do. An empty intersection counts as 0.
    const QRect inside = part & image.rect();
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            count += test(image.pixelColor(x, y)) ? 1 : 0;
    return count;
}

// Bounds and not one exact colour, so that pixels blended at the edges of lines and letters count
// as long as blue clearly prevails. isRed() works the same way.
bool isBlue(const QColor &colour)
{
    return colour.blue() > 150 && colour.red() < 120 && colour.green() < 120;
}

bool isRed(const QColor &colour)
{
    return colour.red() > 150 && colour.green() < 120 && colour.blue() < 120;
}

// Judged by the brightest channel, so a pure blue or red pixel is not dark although two of its
// channels are 0.
bool isDark(const QColor &colour)
{
    return qMax(colour.red(), qMax(colour.green(), colour.blue())) < 120;
}

// An exact match, because a tolerance could take a grey button face for the grid.
bool isSilver(const QColor &colour)
{
    return colour == QColor(0xC0, 0xC0, 0xC0);
}

// Adds as the reading cycles do, then lets the chart redraw.
void addAll(TrendChartView &view, const Adds &adds)
{
    for (const QPointF &add : adds)
        view.addReading(add.x(), add.y());
    QApplication::processEvents();
}

} // namespace

class TrendChartTest : public QObject
{
    Q_OBJECT

private slots:
    void addRuleAndExtent_data();
    void addRuleAndExtent();
    void aLongNightKeepsTheStorageOfTenPoints();
    void labelsFollowTheScale_data();
    void labelsFollowTheScale();
    void axesArePaintedAroundThePlot();
    void linesArePaintedOnTheScale();
    void dragDownRightZoomsAndHolds();
    void otherGesturesRestoreTheFit_data();
    void otherGesturesRestoreTheFit();

private:
    // A point of the plot area, as fractions of its width and height, in
    // viewport coordinates.
    static QPoint plotPoint(TrendChartView &view, double fx, double fy);
    static bool showAtItsSize(TrendChartView &view);
    static void drag(TrendChartView &view, QPoint from, QPoint to);
    static void verifyRightMirrorsLeft(const TrendChartView &view);
    static void verifyExtent(const TrendChartView &view, Extent expected);
};

// fy runs downwards: 0 is the top edge, where the largest y value lies. A value y is therefore
// found at (max - y) / (max - min). The plot area is in the chart's coordinates and goes through
// the scene to reach the viewport, ending on a whole pixel.
QPoint TrendChartTest::plotPoint(TrendChartView &view, double fx, double fy)
{
    QApplication::processEvents(); // lets the chart lay out its new labels
    const QRectF plot = view.chart()->plotArea();
    const QPointF inChart = plot.topLeft() + QPointF(fx * plot.width(), fy * plot.height());
    return view.mapFromScene(view.chart()->mapToScene(inChart));
}

// As large as in the main window, and on screen.
bool TrendChartTest::showAtItsSize(TrendChartView &view)
{
    view.resize(315, 194);
    view.show();
    // False if the window does not appear in time. Callers check this, since grabbing and dragging
    // depend on a view that is laid out.
    return QTest::qWaitForWindowExposed(&view);
}

// The events go to the viewport, in its coordinates. With from equal to to this amounts to a
// click.
void TrendChartTest::drag(TrendChartView &view, QPoint from, QPoint to)
{
    QTest::mousePress(view.viewport(), Qt::LeftButton, {}, from);
    QTest::mouseMove(view.viewport(), to);
    QTest::mouseRelease(view.viewport(), Qt::LeftButton, {}, to);
}

void TrendChartTest::verifyRightMirrorsLeft(const TrendChartView &view)
{
    QCOMPARE(view.rightAxis()->min(), view.leftAxis()->min());
    QCOMPARE(view.rightAxis()->max(), view.leftAxis()->max());
}

// A failed QCOMPARE leaves just this function. The test is marked as failed, but the calling
// function carries on with its next line.
void TrendChartTest::verifyExtent(const TrendChartView &view, Extent expected)
{
    const Extent shown = extentOf(view);
    QCOMPARE(shown.xMin, expected.xMin);
    QCOMPARE(shown.xMax, expected.xMax);
    QCOMPARE(shown.yMin, expected.yMin);
    QCOMPARE(shown.yMax, expected.yMax);
    verifyRightMirrorsLeft(view);
}

// The rows spell out the rule. x numbers the adds from 1 and the last ten are kept; the x range
// starts at the oldest kept point and spans 9. The y range covers at least 6 to 22 and widens to
// take in the kept values of both lines. With 0.5 as the lowest kept CSF it runs from 0.5 to 22.
void TrendChartTest::addRuleAndExtent_data()
{
    QTest::addColumn<Adds>("adds");
    QTest::addColumn<QList<double>>("xs");
    QTest::addColumn<QList<double>>("mpsasYs");
    QTest::addColumn<QList<double>>("csfYs");
    QTest::addColumn<double>("xMin");
    QTest::addColumn<double>("xMax");
    QTest::addColumn<double>("yMin");
    QTest::addColumn<double>("yMax");

    // The first add alone has a CSF of 0, so the lower end of the y range moving from 0 to 0.5
    // shows that this point has gone.
    const QPointF first(18, 0);
    const QPointF later(18, 0.5);
    QTest::newRow("empty") << Adds{} << QList<double>{} << QList<double>{} << QList<double>{} << 8.0 << 10.0
                           << 6.0 << 22.0;
    QTest::newRow("one add") << Adds{{18.5, 0}} << QList<double>{1} << QList<double>{18.5} << QList<double>{0}
                             << 1.0 << 10.0 << 0.0 << 22.0;
    QTest::newRow("ten adds") << Adds{first} + steady(9, later) << numbers(1, 10) << QList<double>(10, 18)
                              << QList<double>{0} + QList<double>(9, 0.5) << 1.0 << 10.0 << 0.0 << 22.0;
    QTest::newRow("eleven adds drop the first")
        << Adds{first} + steady(10, later) << numbers(2, 11) << QList<double>(10, 18)
        << QList<double>(10, 0.5) << 2.0 << 11.0 << 0.5 << 22.0;
    // x keeps counting although points are dropped: after 100 adds the oldest kept one is 100 - 9
    // = 91.
    QTest::newRow("a hundred adds") << Adds{first} + steady(99, later) << numbers(91, 100)
                                    << QList<double>(10, 18) << QList<double>(10, 0.5) << 91.0 << 100.0 << 0.5
                                    << 22.0;
    // The reading is drawn at 0 and not at -3.5, so it pulls the lower end to 0 and no further.
    QTest::newRow("negative reading at 0")
        << Adds{first, {-3.5, 1.25}} << QList<double>{1, 2} << QList<double>{18, 0} << QList<double>{0, 1.25}
        << 1.0 << 10.0 << 0.0 << 22.0;
    // The lowest value, 6.5, lies above 6, so the lower end stays at 6. The upper end is the
    // larger of the two lines' maxima, 25 and 23.
    QTest::newRow("high readings widen, low ones keep 6")
        << Adds{{25, 6.5}, {7.5, 23}} << QList<double>{1, 2} << QList<double>{25, 7.5}
        << QList<double>{6.5, 23} << 1.0 << 10.0 << 6.0 << 25.0;
    QTest::newRow("25 widens while among the ten")
        << Adds{{25, 0}} + steady(9, later) << numbers(1, 10) << QList<double>{25} + QList<double>(9, 18)
        << QList<double>{0} + QList<double>(9, 0.5) << 1.0 << 10.0 << 0.0 << 25.0;
    // One add more than in the row before pushes the 25 out, and the range falls back to 22 at
    // once.
    QTest::newRow("25 gone with its point")
        << Adds{{25, 0}} + steady(10, later) << numbers(2, 11) << QList<double>(10, 18)
        << QList<double>(10, 0.5) << 2.0 << 11.0 << 0.5 << 22.0;
}

void TrendChartTest::addRuleAndExtent()
{
    QFETCH(Adds, adds);
    QFETCH(QList<double>, xs);
    QFETCH(QList<double>, mpsasYs);
    QFETCH(QList<double>, csfYs);
    QFETCH(double, xMin);
    QFETCH(double, xMax);
    QFETCH(double, yMin);
    QFETCH(double, yMax);

    TrendChartView view;
    addAll(view, adds);

    // Both lines are trimmed together, so they must hold the same x values.
    QCOMPARE(xsOf(view.readingPoints()), xs);
    QCOMPARE(xsOf(view.csfPoints()), xs);
    QCOMPARE(ysOf(view.readingPoints()), mpsasYs);
    QCOMPARE(ysOf(view.csfPoints()), csfYs);
    verifyExtent(view, {xMin, xMax, yMin, yMax});
}

// A week of readings must not grow the chart's memory by one point each.
void TrendChartTest::aLongNightKeepsTheStorageOfTenPoints()
{
    TrendChartView view;
    addAll(view, steady(2000, {18, 0.5}));

    // Pointers to the view's own lists, not copies, whose capacity would say nothing about the
    // chart's storage.
    for (const QList<QPointF> *points : {&view.readingPoints(), &view.csfPoints()}) {
        QCOMPARE(points->size(), 10);
        // Ten points could still sit in storage grown for all 2000, so the size alone proves
        // nothing and the capacity is checked as well.
        QVERIFY2(points->capacity() <= 16, qPrintable(QString::number(points->capacity())));
    }
}

void TrendChartTest::labelsFollowTheScale_data()
{
    QTest::addColumn<Adds>("adds");
    QTest::addColumn<QStringList>("bottom");
    QTest::addColumn<QStringList>("upright");

    // Labels stand at multiples of a round step that lie within the range. From 8 to 10 the step
    // is 0.5, which needs one decimal; from 6 to 22 it is 5, so the first label is 10 and the ends
    // of the range get none.
    QTest::newRow("empty") << Adds{} << QStringList{"8.0", "8.5", "9.0", "9.5", "10.0"}
                           << QStringList{"10", "15", "20"};
    QTest::newRow("eleven adds") << steady(11, {18, 0.5}) << QStringList{"2", "4", "6", "8", "10"}
                                 << QStringList{"5", "10", "15", "20"};
    QTest::newRow("a reading of 25") << Adds{{25, 0}} << QStringList{"2", "4", "6", "8", "10"}
                                     << QStringList{"0", "5", "10", "15", "20", "25"};
    // A step of a million is written with an exponent, while 0 stays plain.
    QTest::newRow("a reading of three million") << Adds{{3e6, 0}} << QStringList{"2", "4", "6", "8", "10"}
                                                << QStringList{"0", "1e+06", "2e+06", "3e+06"};
}

void TrendChartTest::labelsFollowTheScale()
{
    QFETCH(Adds, adds);
    QFETCH(QStringList, bottom);
    QFETCH(QStringList, upright);

    TrendChartView view;
    addAll(view, adds);

    QCOMPARE(textsOf(view.bottomAxis()), bottom);
    QCOMPARE(textsOf(view.leftAxis()), upright);
    QCOMPARE(textsOf(view.rightAxis()), upright);
}

// The labels in their colours beside the plot, the grid dotted across it,
// all on the button face.
void TrendChartTest::axesArePaintedAroundThePlot()
{
    TrendChartView view;
    QVERIFY(showAtItsSize(view));
    addAll(view, steady(11, {18, 0.5}));
    const QImage picture = view.grab().toImage();
    const QRect plot = QRect(plotPoint(view, 0, 0), plotPoint(view, 1, 1));

    // The corner lies outside the plot and the labels, so it shows the bare background.
    QCOMPARE(picture.pixelColor(0, 0), view.palette().color(QPalette::Button));
    // The strips keep about two pixels away from the plot, so that its edge is not counted as part
    // of a label.
    const QRect leftOfPlot(0, plot.top(), plot.left() - 2, plot.height());
    const QRect rightOfPlot(plot.right() + 2, plot.top(), picture.width(), plot.height());
    const QRect belowPlot(plot.left(), plot.bottom() + 2, plot.width(), picture.height());
    QVERIFY(countPixels(picture, leftOfPlot, isBlue) > 20);
    QVERIFY(countPixels(picture, rightOfPlot, isRed) > 20);
    QVERIFY(countPixels(picture, belowPlot, isDark) > 20);

    // The right axis' black grid over the left's at 10; the bottom axis'
    // silver one at 4. Dotted: about every third pixel.
    const auto dottedAcross = [&](QRect line, auto colourTest) {
        int best = 0;
        for (int shift = -1; shift <= 1; ++shift)
            best = qMax(
                best, countPixels(picture,
                                  line.translated(line.width() > 1 ? 0 : shift, line.width() > 1 ? shift : 0),
                                  colourTest));
        const int length = qMax(line.width(), line.height());
        // Tells dots from a solid line and from none: over a length of 200 the count must lie
        // between 40 and 120, and every third pixel gives about 67.
        return best > length / 5 && best < length * 3 / 5;
    };
    // The y range is 0.5 to 22, so 10 lies 9.5 / 21.5, about 0.44, up from the bottom; taking it
    // from 1 gives the fraction from the top. Below, x runs from 2 to 11, and 4 is 2/9 of the way
    // across.
    const int yOfTen = plotPoint(view, 0, 1 - (10 - 0.5) / (22 - 0.5)).y();
    const int xOfFour = plotPoint(view, (4 - 2) / 9.0, 0).x();
    QVERIFY(dottedAcross(QRect(plot.left() + 2, yOfTen, plot.width() - 4, 1), isDark));
    QVERIFY(dottedAcross(QRect(xOfFour, plot.top() + 2, 1, plot.height() - 4), isSilver));
}

void TrendChartTest::linesArePaintedOnTheScale()
{
    TrendChartView view;
    QVERIFY(showAtItsSize(view));
    // x from 1 to 10, y from 1 to 22: the readings flat at 18, the CSF at 3
    // after a first 1.
    addAll(view, Adds{{18, 1}} + steady(9, {18, 3}));
    verifyExtent(view, {1, 10, 1, 22});
    const QImage picture = view.grab().toImage();
    const QRect plot = QRect(plotPoint(view, 0, 0), plotPoint(view, 1, 1));
    const auto row = [&](double y, auto colourTest) {
        int best = 0;
        // For 18 this is 4 / 21, about 0.19 of the height from the top.
        const int at = plotPoint(view, 0, (22 - y) / (22 - 1)).y();
        for (int shift = -1; shift <= 1; ++shift)
            best =
                qMax(best, countPixels(picture, QRect(plot.left(), at + shift, plot.width(), 1), colourTest));
        return best;
    };
    QVERIFY(row(18, isBlue) > plot.width() * 9 / 10);
    // The CSF climbs from 1 to 3 over the first ninth of the width, so its flat part covers 8/9,
    // about 89 percent, and the 90 percent asked of the readings would be too much here.
    QVERIFY(row(3, isRed) > plot.width() * 8 / 10);
    // 14 lies between the two lines, so any blue or red there would mean a line off its scale.
    QCOMPARE(row(14, isBlue) + row(14, isRed), 0);
    // Nothing of either line outside the plot.
    const QRect leftOfPlot(0, plot.top(), plot.left() - 2, plot.height());
    // Only red can be tested on this side, because the labels of the left axis are themselves
    // blue.
    QCOMPARE(countPixels(picture, leftOfPlot, isRed), 0);
}

void TrendChartTest::dragDownRightZoomsAndHolds()
{
    TrendChartView view;
    QVERIFY(showAtItsSize(view));
    addAll(view, Adds{{18, 0}} + steady(4, {18, 0.5}));
    const Extent full = extentOf(view);

    const QPoint from = plotPoint(view, 0.25, 0.25);
    const QPoint to = plotPoint(view, 0.75, 0.75);
    // The band is looked up before the drag. The events are sent one by one here, without drag(),
    // so that its visibility can be checked between move and release.
    const auto *band = view.viewport()->findChild<QRubberBand *>();
    QVERIFY(band);
    QTest::mousePress(view.viewport(), Qt::LeftButton, {}, from);
    QTest::mouseMove(view.viewport(), to);
    QVERIFY(band->isVisible());
    QTest::mouseRelease(view.viewport(), Qt::LeftButton, {}, to);
    QVERIFY(!band->isVisible());

    // The middle half of the view, to within a pixel's worth of value.
    QVERIFY(view.isZoomed());
    const Extent zoomed = extentOf(view);
    // The value that one pixel stands for. Mouse positions are whole pixels, so the zoomed range
    // can be off by that much.
    const double xPixel = (full.xMax - full.xMin) / view.chart()->plotArea().width();
    const double yPixel = (full.yMax - full.yMin) / view.chart()->plotArea().height();
    // With a full view of 1 to 10 by 0 to 22 the results should be near 3.25 and 7.75 for x and
    // 5.5 and 16.5 for y. The y values are taken down from the maximum because the drag was
    // measured from the top.
    QVERIFY(qAbs(zoomed.xMin - (full.xMin + 0.25 * (full.xMax - full.xMin))) <= xPixel);
    QVERIFY(qAbs(zoomed.xMax - (full.xMin + 0.75 * (full.xMax - full.xMin))) <= xPixel);
    QVERIFY(qAbs(zoomed.yMax - (full.yMax - 0.25 * (full.yMax - full.yMin))) <= yPixel);
    QVERIFY(qAbs(zoomed.yMin - (full.yMax - 0.75 * (full.yMax - full.yMin))) <= yPixel);
    verifyRightMirrorsLeft(view);

    // Points keep arriving and being trimmed, the view stays put.
    addAll(view, steady(15, {30, 0.5}));
    // 5 + 15 = 20 adds, of which 11 to 20 are kept. The readings of 30 lie above the zoomed range
    // and must not widen it.
    QCOMPARE(xsOf(view.readingPoints()), numbers(11, 20));
    QCOMPARE(xsOf(view.csfPoints()), numbers(11, 20));
    QVERIFY(view.isZoomed());
    verifyExtent(view, zoomed);

    // A click brings back the self-fitting view of the points now shown.
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, plotPoint(view, 0.5, 0.5));
    QVERIFY(!view.isZoomed());
    verifyExtent(view, {11, 20, 0.5, 30});
    addAll(view, steady(1, {18, 0.5}));
    // One more add moves the range on, so the view is following again. Nine readings of 30 remain,
    // which keeps the upper end.
    verifyExtent(view, {12, 21, 0.5, 30});
}

// The points are fractions of the plot, with y growing downwards. Zooming takes a drag that goes
// both right and down; the last two rows have no height or no width and so restore the fit like a
// click.
void TrendChartTest::otherGesturesRestoreTheFit_data()
{
    QTest::addColumn<QPointF>("from");
    QTest::addColumn<QPointF>("to");

    QTest::newRow("click") << QPointF(0.5, 0.5) << QPointF(0.5, 0.5);
    QTest::newRow("up and left") << QPointF(0.75, 0.75) << QPointF(0.25, 0.25);
    QTest::newRow("up and right") << QPointF(0.25, 0.75) << QPointF(0.75, 0.25);
    QTest::newRow("down and left") << QPointF(0.75, 0.25) << QPointF(0.25, 0.75);
    QTest::newRow("straight right") << QPointF(0.25, 0.5) << QPointF(0.75, 0.5);
    QTest::newRow("straight down") << QPointF(0.5, 0.25) << QPointF(0.5, 0.75);
}

void TrendChartTest::otherGesturesRestoreTheFit()
{
    QFETCH(QPointF, from);
    QFETCH(QPointF, to);

    TrendChartView view;
    QVERIFY(showAtItsSize(view));
    addAll(view, Adds{{18, 0}} + steady(2, {17, 1.5}));
    drag(view, plotPoint(view, 0.2, 0.2), plotPoint(view, 0.6, 0.6));
    QVERIFY(view.isZoomed());
    // Added while zoomed, so the fit restored below has to come from the present points: returning
    // to the range from before the zoom would give 22 at the top and not 24.
    addAll(view, steady(1, {24, 1}));

    // The view is still zoomed, which does not matter to the positions: they are fractions of the
    // plot area and not values on its axes.
    drag(view, plotPoint(view, from.x(), from.y()), plotPoint(view, to.x(), to.y()));
    QVERIFY(!view.isZoomed());
    verifyExtent(view, {1, 10, 0, 24});
}

QTEST_MAIN(TrendChartTest)
#include "tst_trendchart.moc"
