// Lone lines out of order told from changes of clocks: a series of lines'
// wall-clock times, and which of them are kept.

#include "strayline.h"

#include <QTest>

#include <vector>

namespace {

using Walls = std::vector<std::int64_t>;

// The indices of the lines kept.
std::vector<int> kept(const Walls &walls)
{
    // A verdict comes one call late: next() judges the line handed in before, because only what
    // follows shows whether a line stands alone. The index therefore waits in `held` until the
    // next call. With three walls, the second and third next() settle indices 0 and 1, and
    // finish() settles 2.
    StrayLineScreen screen;
    std::vector<int> kept;
    // No line is held yet, so a Keep from the first next() would push -1, which no row expects.
    int held = -1;
    const auto settle = [&](StrayLineScreen::Verdict verdict) {
        if (verdict == StrayLineScreen::Verdict::Keep)
            kept.push_back(held);
    };
    for (std::size_t i = 0; i < walls.size(); ++i) {
        settle(screen.next(walls[i]));
        held = static_cast<int>(i);
    }
    // Settles the last line, which has no successor. With no lines at all it must not answer Keep,
    // or -1 would end up in the result.
    settle(screen.finish());
    return kept;
}

} // namespace

class StrayLineTest : public QObject
{
    Q_OBJECT

private slots:
    void screens_data();
    void screens();
};

void StrayLineTest::screens_data()
{
    QTest::addColumn<Walls>("walls");
    QTest::addColumn<std::vector<int>>("kept");

    constexpr std::int64_t h = 3600;
    QTest::newRow("in order") << Walls{0, 2, 4, 6} << std::vector<int>{0, 1, 2, 3};
    QTest::newRow("a lone line an hour early")
        << Walls{10 * h, 10 * h + 2, 9 * h + 4, 10 * h + 6} << std::vector<int>{0, 1, 3};
    QTest::newRow("a lone line an hour late")
        << Walls{10 * h, 10 * h + 2, 11 * h + 4, 10 * h + 6} << std::vector<int>{0, 1, 3};
    // The autumn hour: 02:59:58 summer time, then 02:00:00 winter time on.
    QTest::newRow("the clocks going back")
        << Walls{3 * h - 2, 2 * h, 2 * h + 2, 2 * h + 4} << std::vector<int>{0, 1, 2, 3};
    QTest::newRow("the clocks going forward")
        << Walls{2 * h - 2, 3 * h, 3 * h + 2} << std::vector<int>{0, 1, 2};
    // The same shape as the clocks going forward: a jump ahead that the next line carries on from,
    // so nothing is dropped.
    QTest::newRow("a monitor stopped for an hour") << Walls{0, 2, h, h + 2} << std::vector<int>{0, 1, 2, 3};
    QTest::newRow("a time repeated") << Walls{0, 2, 2, 4} << std::vector<int>{0, 1, 2, 3};
    QTest::newRow("the last line early: kept, nothing follows")
        << Walls{10 * h, 10 * h + 2, 9 * h} << std::vector<int>{0, 1, 2};
    QTest::newRow("the first line early: kept, nothing before")
        << Walls{9 * h, 10 * h, 10 * h + 2} << std::vector<int>{0, 1, 2};
    QTest::newRow("one line") << Walls{5} << std::vector<int>{0};
    QTest::newRow("none") << Walls{} << std::vector<int>{};
}

void StrayLineTest::screens()
{
    QFETCH(Walls, walls);
    QFETCH(std::vector<int>, kept);
    // The fetched column hides the function of the same name, hence the `::`.
    QCOMPARE(::kept(walls), kept);
}

QTEST_GUILESS_MAIN(StrayLineTest)
#include "tst_strayline.moc"
