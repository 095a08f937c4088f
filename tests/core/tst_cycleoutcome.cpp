/*
 * Checks what one measuring cycle yields from a moment, the history of readings, the user's
 * settings and the regional separators. cycleOutcome works out the texts, the state of the sky and
 * the actions of the cloud and clear checks in one call, and the tests read them from the returned
 * object. A threshold too large for a double does not stop that call: its action stays empty, and
 * the error comes only when the matching check is run.
 */
#include "cycleoutcome.h"
#include "runerror.h"

#include <QtTest>

Q_DECLARE_METATYPE(RegionalSettings)

namespace {

// The first text is the decimal separator, which is what makes 17.50 and 17,50 in the rows below.
const RegionalSettings kPoint{".", ",", ":"};
const RegionalSettings kComma{",", ".", ":"};
// Month, hour and second come out padded as 02:30:05 in the log line, which the single digits here
// bring to light.
const LocalDateTime kMoment{2026, 10, 25, 2, 30, 5};

// The history after these readings, the oldest first.
ReadingHistory historyOf(std::initializer_list<double> oldestFirst)
{
    // The order matters, because the last reading entered is the newest and the alarm depends on
    // how it differs from the one before.
    ReadingHistory readings;
    for (const double reading : oldestFirst)
        readings.enter(reading);
    return readings;
}

// A full history: `newest` entered after `previous` and eight of 20.00.
ReadingHistory fullHistory(double newest, double previous)
{
    return historyOf({20, 20, 20, 20, 20, 20, 20, 20, previous, newest});
}

// Turns an action into a short text for the tables, with "overflow" for an empty one. The array is
// indexed by the enum's value, so its words must stay in the order of the enumerators.
std::string describe(const std::optional<CheckAction> &action)
{
    if (!action)
        return "overflow";
    const char *highlights[] = {"set", "remove", "keep"};
    return std::string(highlights[static_cast<int>(action->highlight)]) + (action->playSound ? "+sound" : "");
}

} // namespace

class CycleOutcomeTest : public QObject
{
    Q_OBJECT

private slots:
    // The texts the window, the log and the snapshot take, in each region.
    void textsFollowTheRegion_data()
    {
        QTest::addColumn<RegionalSettings>("regional");
        QTest::addColumn<QByteArray>("reading");
        QTest::addColumn<QByteArray>("csf");
        QTest::addColumn<QByteArray>("logLine");
        // The CSF fits the sum of the steps between successive readings divided by the number of
        // readings: from 18.5 to 17.5 is one step of 1, and 1 / 2 gives 0.50.
        QTest::newRow("decimal point") << kPoint << QByteArray("17.50") << QByteArray("0.50")
                                       << QByteArray("2026-10-25 02:30:05,17.50,0.50");
        // Only the decimal separator follows the region; the date's form and the comma between the
        // fields of the log stay as they are.
        QTest::newRow("decimal comma") << kComma << QByteArray("17,50") << QByteArray("0,50")
                                       << QByteArray("2026-10-25 02:30:05,17,50,0,50");
    }

    void textsFollowTheRegion()
    {
        QFETCH(RegionalSettings, regional);
        QFETCH(QByteArray, reading);
        QFETCH(QByteArray, csf);
        QFETCH(QByteArray, logLine);
        const CycleOutcome outcome =
            cycleOutcome(kMoment, historyOf({18.5, 17.5}), {"2", "19", true, true}, regional);
        QCOMPARE(QByteArray::fromStdString(outcome.readingText), reading);
        QCOMPARE(QByteArray::fromStdString(outcome.csfText), csf);
        QCOMPARE(QByteArray::fromStdString(outcome.logLine), logLine);
        QCOMPARE(outcome.fillCount, 2);
    }

    // One judgement of the sky for the checks, the snapshot and the safety
    // rule; the ticks change only what the checks sound.
    void oneJudgementOfTheSky_data()
    {
        QTest::addColumn<QByteArray>("cloudText");
        QTest::addColumn<QByteArray>("clearText");
        QTest::addColumn<bool>("ticked");
        QTest::addColumn<double>("newest");
        QTest::addColumn<QByteArray>("cloudAction");
        QTest::addColumn<QByteArray>("clearAction");
        // "above" and "cloudy" part only when the cloud threshold is beyond range: the CSF then
        // counts as above it, although the sky is not called cloudy.
        QTest::addColumn<bool>("above");
        QTest::addColumn<bool>("cloudy");
        QTest::addColumn<bool>("cloudAlarm");
        QTest::addColumn<bool>("clear");

        // Eight of 20.00, then 22.00 and 17.50: a CSF of 0.65.
        QTest::newRow("cloud, brightened, ticked")
            << QByteArray("0.5") << QByteArray("19") << true << 17.5 << QByteArray("set+sound")
            << QByteArray("remove") << true << true << true << false;
        // By the same sum as above, the steps 2 and 4.5 over ten readings give 0.65, more than
        // 0.5. Without the tick only "+sound" goes; the alarm condition stays true.
        QTest::newRow("cloud, brightened, unticked: silent, still cloudy")
            << QByteArray("0.5") << QByteArray("19") << false << 17.5 << QByteArray("set")
            << QByteArray("remove") << true << true << true << false;
        // Ten equal readings give a CSF of 0, and 20 reaches the clear threshold of 19, so the sky
        // is clear. When it is not, the clear check removes its highlight.
        QTest::newRow("steady and clear, ticked")
            << QByteArray("2.0") << QByteArray("19") << true << 20.0 << QByteArray("remove")
            << QByteArray("keep+sound") << false << false << false << true;
        // Still cloudy while the sky darkens again; only the alarm's
        // condition, which needs a fall, lets go.
        QTest::newRow("cloud, darkened: cloudy, the alarm silent")
            << QByteArray("0.2") << QByteArray("25") << true << 23.0 << QByteArray("set")
            << QByteArray("remove") << true << true << false << false;
        // With the threshold taken as 0, the CSF of 0.65 lies above it, so unreadable text leads
        // to cloudy and not to clear.
        QTest::newRow("a threshold that is no number counts as 0")
            << QByteArray("abc") << QByteArray("19") << false << 17.5 << QByteArray("set")
            << QByteArray("remove") << true << true << true << false;
        // 1e5000 exceeds the largest double, about 1.8e308. The clear check has its own threshold
        // and still gives its normal result.
        QTest::newRow("cloud threshold beyond range: never safe, never sounds")
            << QByteArray("1e5000") << QByteArray("19") << true << 20.0 << QByteArray("overflow")
            << QByteArray("keep+sound") << true << false << false << true;
        // The sky is not called clear when the clear threshold cannot be used, while everything
        // taken from the cloud threshold is the same as in the first row.
        QTest::newRow("clear threshold beyond range: the cloud check still decides")
            << QByteArray("0.5") << QByteArray("1e5000") << true << 17.5 << QByteArray("set+sound")
            << QByteArray("overflow") << true << true << true << false;
    }

    void oneJudgementOfTheSky()
    {
        QFETCH(QByteArray, cloudText);
        QFETCH(QByteArray, clearText);
        QFETCH(bool, ticked);
        QFETCH(double, newest);
        // The reading before the newest decides the direction: 22 before 17.5 makes a fall of 4.5,
        // while 20 before 20 or 23 makes no change or a rise of 3, a CSF of 0.30.
        const ReadingHistory readings = fullHistory(newest, newest < 20 ? 22.0 : 20.0);
        const CycleSettings settings{cloudText.toStdString(), clearText.toStdString(), ticked, ticked};
        // This call stands outside any exception check, so it must return even for a threshold
        // beyond range.
        const CycleOutcome outcome = cycleOutcome(kMoment, readings, settings, kPoint);
        // QTEST fetches the expected value from the named column itself. The types must agree
        // exactly, hence the change from std::string to QByteArray.
        QTEST(QByteArray::fromStdString(describe(outcome.cloudAction)), "cloudAction");
        QTEST(QByteArray::fromStdString(describe(outcome.clearAction)), "clearAction");
        QTEST(outcome.csfAboveCloudThreshold, "above");
        QTEST(outcome.cloudy, "cloudy");
        QTEST(outcome.cloudAlarmCondition, "cloudAlarm");
        QTEST(outcome.clear, "clear");
        // A check whose threshold is beyond range raises the overflow in its turn.
        if (!outcome.cloudAction)
            QVERIFY_THROWS_EXCEPTION(RunError, outcome.cloudCheck());
        if (!outcome.clearAction)
            QVERIFY_THROWS_EXCEPTION(RunError, outcome.clearCheck());
    }
};

QTEST_APPLESS_MAIN(CycleOutcomeTest)
#include "tst_cycleoutcome.moc"
