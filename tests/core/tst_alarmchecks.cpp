/*
 * Checks the decisions behind the cloud and clear alarms as plain function calls, with tables of
 * input values. Each row holds the inputs, whether the condition should hold, and the action
 * expected from it. The test functions pass the same inputs to the condition function and to the
 * action function, so the two cannot drift apart unnoticed.
 */
#include "alarmchecks.h"

#include <QtTest>

#include <limits>

// Lets the table columns and QFETCH carry these types, which Qt Test stores by meta-type.
Q_DECLARE_METATYPE(CheckAction)
Q_DECLARE_METATYPE(ExtendedReal)

namespace QTest {
// QCOMPARE calls this to print a mismatch, for example "highlight set, sound", and frees the
// result with delete[], which qstrdup allows. The array order must follow the values of Highlight:
// Set 0, Remove 1, Keep 2.
template <> char *toString(const CheckAction &action)
{
    const char *highlights[] = {"set", "remove", "keep"};
    return qstrdup(QByteArray("highlight ") + highlights[static_cast<int>(action.highlight)]
                   + (action.playSound ? ", sound" : ", silent"));
}
} // namespace QTest

namespace {

const CheckAction kSetAndSound{Highlight::Set, true};
const CheckAction kSet{Highlight::Set, false};
const CheckAction kRemove{Highlight::Remove, false};
const CheckAction kKeepAndSound{Highlight::Keep, true};
const CheckAction kKeep{Highlight::Keep, false};

} // namespace

class AlarmChecksTest : public QObject
{
    Q_OBJECT

private slots:
    void cloud_data()
    {
        QTest::addColumn<double>("csf");
        QTest::addColumn<ExtendedReal>("threshold");
        QTest::addColumn<int>("fillCount");
        QTest::addColumn<double>("reading");
        QTest::addColumn<double>("previous");
        QTest::addColumn<bool>("alarmOn");
        QTest::addColumn<bool>("condition");
        QTest::addColumn<CheckAction>("action");

        // The highlight follows the condition alone. Sound also needs the alarm on and a reading
        // below the previous one: 17.5 after 20.0 sounds, while the reverse or an equal pair stays
        // silent.
        QTest::newRow("above, full, sky brightened, alarm on")
            << 2.25 << ExtendedReal(2) << 10 << 17.5 << 20.0 << true << true << kSetAndSound;
        QTest::newRow("above, full, sky brightened, alarm off")
            << 2.25 << ExtendedReal(2) << 10 << 17.5 << 20.0 << false << true << kSet;
        QTest::newRow("above, full, sky darkened")
            << 2.25 << ExtendedReal(2) << 10 << 20.0 << 17.5 << true << true << kSet;
        QTest::newRow("above, full, steady reading")
            << 2.25 << ExtendedReal(2) << 10 << 20.0 << 20.0 << true << true << kSet;
        // The comparison is strict. 2.25 is exact in binary, so both sides are truly equal here.
        QTest::newRow("equal to the threshold")
            << 2.25 << ExtendedReal(2.25L) << 10 << 17.5 << 20.0 << true << false << kRemove;
        // Nine entries are too few even with a CSF far above the threshold; ten are enough.
        QTest::newRow("history of nine")
            << 9.0 << ExtendedReal(2) << 9 << 10.0 << 22.0 << true << false << kRemove;
        QTest::newRow("below") << 1.0 << ExtendedReal(2) << 10 << 17.5 << 20.0 << true << false << kRemove;
        // The threshold keeps its extended precision: a hair above the
        // double 2.25 is not exceeded by it.
        if (std::numeric_limits<ExtendedReal>::digits > std::numeric_limits<double>::digits)
            QTest::newRow("threshold a hair above the CSF")
                << 2.25 << ExtendedReal(2.25L) + ExtendedReal(1e-18L) << 10 << 17.5 << 20.0 << true << false
                << kRemove;
        // Zero is an ordinary threshold, not a way to switch the check off.
        QTest::newRow("threshold 0, CSF above 0")
            << 0.01 << ExtendedReal(0) << 10 << 17.5 << 17.6 << true << true << kSetAndSound;
    }

    void cloud()
    {
        QFETCH(double, csf);
        QFETCH(ExtendedReal, threshold);
        QFETCH(int, fillCount);
        QFETCH(double, reading);
        QFETCH(double, previous);
        QFETCH(bool, alarmOn);
        QFETCH(bool, condition);
        QFETCH(CheckAction, action);
        QCOMPARE(cloudCondition(csf, threshold, fillCount), condition);
        QCOMPARE(cloudCheckAction({csf, threshold, fillCount, reading, previous, alarmOn}), action);
    }

    // Unlike the cloud check, a condition that holds leaves the highlight alone, and the sound
    // depends only on the alarm switch, not on an earlier reading.
    void clear_data()
    {
        QTest::addColumn<double>("reading");
        QTest::addColumn<ExtendedReal>("threshold");
        QTest::addColumn<bool>("alarmOn");
        QTest::addColumn<bool>("condition");
        QTest::addColumn<CheckAction>("action");

        QTest::newRow("above, alarm on: the highlight stays as it was")
            << 19.1 << ExtendedReal(19) << true << true << kKeepAndSound;
        QTest::newRow("above, alarm off") << 19.1 << ExtendedReal(19) << false << true << kKeep;
        QTest::newRow("equal: the highlight goes") << 19.0 << ExtendedReal(19) << true << false << kRemove;
        QTest::newRow("below") << 18.0 << ExtendedReal(19) << true << false << kRemove;
        // The double nearest to 19.1 lies slightly above it and the one nearest to 18.9 slightly
        // below, so against thresholds of higher precision the first exceeds its threshold and the
        // second does not.
        QTest::newRow("19.10 above 19.1 as parsed")
            << 19.10 << ExtendedReal(19.1L) << true << true << kKeepAndSound;
        QTest::newRow("18.90 not above 18.9 as parsed")
            << 18.90 << ExtendedReal(18.9L) << true << false << kRemove;
    }

    void clear()
    {
        QFETCH(double, reading);
        QFETCH(ExtendedReal, threshold);
        QFETCH(bool, alarmOn);
        QFETCH(bool, condition);
        QFETCH(CheckAction, action);
        QCOMPARE(clearCondition(reading, threshold), condition);
        QCOMPARE(clearCheckAction(reading, threshold, alarmOn), action);
    }
};

QTEST_APPLESS_MAIN(AlarmChecksTest)
#include "tst_alarmchecks.moc"
