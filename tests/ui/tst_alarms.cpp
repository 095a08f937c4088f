// The cloud and clear checks that end every accepted cycle: the CSF box's
// highlight and which alarm sounds play, in which order.

#include "meterfixture.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QStatusBar>
#include <QtTest>

using Texts = QStringList;

// Lets QVariant hold RegionalSettings, which QtTest needs to carry it in a data column and QFETCH
// it. The macro has to stand at global scope, so it cannot move into the unnamed namespace below.
Q_DECLARE_METATYPE(RegionalSettings)

namespace {

// The parity of count decides how the list ends: an odd count ends on first, an even one on
// second. So ("20.00", "17.50", 12) ends on a fall to 17.50, and 11 ends on a rise to 20.00.
Texts alternating(const QString &first, const QString &second, int count)
{
    Texts readings;
    for (int i = 0; i < count; ++i)
        readings.append(i % 2 == 0 ? first : second);
    return readings;
}

// Reads the highlight from the box's own palette and compares it with the application's palette
// for that kind of widget, which a colour set on the box alone does not change.
bool highlighted(MeterFixture &m)
{
    const QLineEdit *box = m.window->child<QLineEdit>("csfValue");
    const QColor shown = box->palette().color(QPalette::Base);
    const QColor tooltip = QApplication::palette(box).color(QPalette::ToolTipBase);
    const QColor normal = QApplication::palette(box).color(QPalette::Base);
    // If a style gave both roles the same colour, a plain box would pass for a highlighted one.
    Q_ASSERT(tooltip != normal);
    return shown == tooltip;
}

} // namespace

// The tests build a fresh MeterFixture, feed it scripted readings, then look at the recorded
// sounds and the box colour. The rows fix how the two checks interact: the cloud check comes first
// and highlights on a high CSF, then the clear check takes the highlight away unless the reading
// is above its threshold.
class AlarmsTest : public QObject
{
    Q_OBJECT

private slots:
    void checks_data()
    {
        QTest::addColumn<Texts>("readings"); // in arrival order; the last cycle is judged
        QTest::addColumn<QString>("cloudThreshold");
        QTest::addColumn<QString>("clearThreshold");
        QTest::addColumn<Texts>("sounds");
        QTest::addColumn<bool>("highlight");

        const Texts none;
        const Texts cloud{"cloud.wav"};
        const Texts clear{"clear.wav"};
        const Texts both{"cloud.wav", "clear.wav"};

        // The expected CSF is the sum of the steps between the last ten readings, divided by the
        // number of readings: nine steps of 2.50 make 22.50, and 22.50 / 10 = 2.25. Equal is not
        // above, so nothing sounds.
        QTest::newRow("CSF equal to the threshold") << alternating("20.00", "17.50", 10) << "2.25"
                                                    << "19" << none << false;
        // The eleventh reading, 20.00, leaves the box highlighted; the judged 17.50 is below 19,
        // so the clear check removes the highlight although the cloud alarm sounds.
        QTest::newRow("falling, CSF above, reading below clear") << alternating("20.00", "17.50", 12) << "2.0"
                                                                 << "19" << cloud << false;
        // The cloud sound needs a falling reading as well as a high CSF, while the highlight needs
        // no fall.
        QTest::newRow("rising, CSF above, reading above clear") << alternating("20.00", "17.50", 11) << "2.0"
                                                                << "19" << clear << true;
        QTest::newRow("falling, both above") << alternating("22.00", "19.50", 12) << "2.0"
                                             << "19" << both << true;
        // Nine readings are one too few for the cloud check, however large the steps.
        QTest::newRow("history of nine, CSF far above") << alternating("22.00", "10.00", 9) << "2.0"
                                                        << "30" << none << false;
        QTest::newRow("clear works while the history fills") << Texts{"20.00"} << "2.0"
                                                             << "19" << clear << false;
        // The repeated 22.00 adds a step of 0, so the last ten readings hold eight steps of 2.50
        // and the CSF is 20 / 10 = 2.00, still above 1.5. Without a fall there is no cloud sound.
        QTest::newRow("steady reading after a jumpy history, above clear")
            << alternating("22.00", "19.50", 11) + Texts{"22.00"} << "1.5"
            << "19" << clear << true;
        QTest::newRow("steady reading after a jumpy history, below clear")
            << alternating("22.00", "19.50", 11) + Texts{"22.00"} << "1.5"
            << "23" << none << false;
        // These two rows pin a rounding effect. The results match a single-precision reading set
        // against a double-precision threshold: 19.10 becomes about 19.1000004, just above 19.1,
        // while 18.90 becomes about 18.8999996, just below 18.9. Changing either type can flip a
        // row.
        QTest::newRow("19.10 is above 19.1") << Texts{"19.10"} << "2.0"
                                             << "19.1" << clear << false;
        QTest::newRow("18.90 is not above 18.9") << Texts{"18.90"} << "2.0"
                                                 << "18.9" << none << false;
        QTest::newRow("19.00 is not above 19") << Texts{"19.00"} << "2.0"
                                               << "19" << none << false;
        // The steps of 0.10 give a CSF of 0.9 / 10 = 0.09, which exceeds only a threshold that
        // counts as 0.
        QTest::newRow("letters count as 0") << alternating("20.00", "19.90", 12) << "cloudy"
                                            << "x" << both << true;
        QTest::newRow("trailing blank counts as 0") << alternating("20.00", "19.90", 12) << "2.0 "
                                                    << "30" << cloud << false;
    }

    void checks()
    {
        QFETCH(Texts, readings);
        QFETCH(QString, cloudThreshold);
        QFETCH(QString, clearThreshold);
        QFETCH(Texts, sounds);
        QFETCH(bool, highlight);

        MeterFixture m({}, {"-1=cloud.wav", "-2=clear.wav"});
        m.setText("cloudThresholdEdit", cloudThreshold);
        m.setText("clearThresholdEdit", clearThreshold);
        // Taken off the list so that the loop below only builds up history; the boxes are ticked
        // after it, which keeps earlier cycles out of the recorded sounds.
        const QString judged = readings.takeLast();
        for (const QString &reading : readings)
            m.cycle(Reply::good(reading.toStdString()));
        m.setChecked("cloudAlarmCheck");
        m.setChecked("clearAlarmCheck");
        m.cycle(Reply::good(judged.toStdString()));

        Texts played;
        for (const std::string &name : m.window->sound.played)
            played.append(QString::fromStdString(name));
        // Compares the order too: cloud before clear when both sound.
        QCOMPARE(played, sounds);
        QCOMPARE(highlighted(m), highlight);
    }

    void defaultThresholdsHoldInEveryRegion_data()
    {
        QTest::addColumn<RegionalSettings>("regional");
        QTest::addColumn<QString>("cloudThreshold");
        QTest::newRow("decimal point") << RegionalSettings{".", ",", ":"} << "2.0";
        QTest::newRow("decimal comma") << RegionalSettings{",", ".", ":"} << "2,0";
    }

    // A steady sky with the meter's usual noise, with nothing given: the
    // default cloud threshold is 2 wherever the monitor runs, so no cloud
    // alarm, no highlight and no sign that a threshold counts as 0.
    void defaultThresholdsHoldInEveryRegion()
    {
        QFETCH(RegionalSettings, regional);
        QFETCH(QString, cloudThreshold);
        MeterFixture m({}, {"--cloud-alarm"}, regional);
        QCOMPARE(m.text("cloudThresholdEdit"), cloudThreshold);
        QCOMPARE(m.text("clearThresholdEdit"), "19");
        // Steps of 0.02 give a CSF of 0.18 / 10 = 0.018, and the last step is a fall. That is far
        // below 2 but above 0, so a default the region could not read would sound the alarm and
        // highlight the box.
        for (const QString &reading : alternating("20.02", "20.00", 12))
            m.cycle(Reply::good(reading.toStdString()));
        QVERIFY(m.window->sound.played.empty());
        QVERIFY(!highlighted(m));
        // isVisibleTo asks whether the label would show if the window did, so the answer does not
        // depend on the window being on screen.
        QVERIFY(!m.window->child<QLabel>("ThresholdNotice")->isVisibleTo(&m.mainWindow()));
    }

    // A threshold the region cannot read still counts as 0, as it always
    // did, but no longer silently: a quiet sign says how to write it, and
    // follows the typing.
    void thresholdThatCountsAsZeroSaysHowToWriteIt()
    {
        MeterFixture m({Reply::good("20.00")}, {}, RegionalSettings{",", ".", ":"});
        const QLabel *sign = m.window->child<QLabel>("ThresholdNotice");
        m.setText("cloudThresholdEdit", "2.5");
        QVERIFY(sign->isVisibleTo(&m.mainWindow()));
        QCOMPARE(sign->text(), "Cloud threshold \"2.5\" counts as 0 here: write 2,5");
        QCOMPARE(sign->parentWidget(), m.window->child<QStatusBar>("statusBar"));
        m.setText("cloudThresholdEdit", "2,5");
        QVERIFY(!sign->isVisibleTo(&m.mainWindow()));
    }

    void untickedBoxesSilenceTheSounds()
    {
        MeterFixture m({Reply::good("20.00")}); // start-up cycle, above the clear threshold
        // With the start-up reading this makes twelve, ending on a fall to 19.50: CSF 2.25 above
        // the default 2.0 and a reading above 19. Both sounds would be due, so only the unticked
        // boxes keep them quiet.
        for (const QString &reading : alternating("19.50", "22.00", 11))
            m.cycle(Reply::good(reading.toStdString()));
        QVERIFY(m.window->sound.played.empty());
        QVERIFY(highlighted(m));
    }

    void highlightHoldsUntilACheckRemovesIt()
    {
        MeterFixture m;
        for (const QString &reading : alternating("22.00", "19.50", 11))
            m.cycle(Reply::good(reading.toStdString()));
        QVERIFY(highlighted(m));
        // A cycle without a reply brings no reading to judge, so neither check touches the box.
        m.cycle(Reply::silent());
        QVERIFY(highlighted(m));
        // The CSF stays at 2.25, above 2.0; raising the clear threshold over 19.50 is what makes
        // the next clear check remove the highlight.
        m.setText("clearThresholdEdit", "25");
        m.cycle(Reply::good("19.50"));
        QVERIFY(!highlighted(m));
    }

    void thresholdBeyondRangeEndsTheCycleAtItsCheck()
    {
        MeterFixture m({Reply::good("20.00")}, {"-u=1e5000"});
        // The start-up cycle already failed at the clear check, after showing the CSF.
        QTRY_COMPARE(m.window->answerer.texts.size(), 1);
        // The first box must be gone before the next failure, or that failure would be suppressed
        // instead of getting its own answer.
        QTRY_VERIFY(!m.window->errorBox.isOpen());
        QVERIFY(m.window->answerer.texts.constFirst().startsWith("Floating point overflow.\n\n"));
        QCOMPARE(m.text("csfValue"), "0.00");
        QCOMPARE(m.logLines().size(), 1);

        // Moves the overflow from the clear threshold to the cloud threshold. 21.00 is above 19
        // with the clear alarm ticked, so a clear check that ran would be heard.
        m.setText("clearThresholdEdit", "19");
        m.setText("cloudThresholdEdit", "1e5000");
        m.setChecked("clearAlarmCheck");
        m.meter().queue(Reply::good("21.00"));
        QVERIFY(m.runCycle());
        QTRY_COMPARE(m.window->answerer.texts.size(), 2);
        QVERIFY(m.window->sound.played.empty()); // the clear check never ran
    }

    // Serving or not, a clear threshold beyond range stops the cycle at the
    // clear check: the cloud check and the snapshot have had their turn.
    void clearThresholdBeyondRangeStopsOnlyTheClearCheck_data()
    {
        QTest::addColumn<bool>("serving");
        QTest::newRow("alone") << false;
        QTest::newRow("serving") << true;
    }

    void clearThresholdBeyondRangeStopsOnlyTheClearCheck()
    {
        QFETCH(bool, serving);
        MeterFixture m({}, {"-1=cloud.wav", "-2=clear.wav"}, {}, serving);
        for (const QString &reading : alternating("20.00", "17.50", 11))
            m.cycle(Reply::good(reading.toStdString()));
        m.setChecked("cloudAlarmCheck");
        // Set only after eleven good cycles, so that the twelfth is the first to fail.
        m.setText("clearThresholdEdit", "1e5000");
        m.meter().queue(Reply::good("17.50")); // falling, CSF 2.25 above 2.0
        QVERIFY(m.runCycle());
        QTRY_COMPARE(m.window->answerer.texts.size(), 1);
        QVERIFY(m.window->answerer.texts.constFirst().startsWith("Floating point overflow.\n\n"));
        QCOMPARE(m.window->sound.played, std::vector<std::string>{"cloud.wav"});
        // 17.50 would normally lose the highlight at the clear check; it stays because that check
        // stopped.
        QVERIFY(highlighted(m));
        if (serving) {
            const auto sky = m.window->board.latest();
            QCOMPARE(sky->readings, 12u);
            QVERIFY(sky->cloudy);
            QVERIFY(!sky->clear);
        }
    }

    void testButtonsPlayWhateverTheBoxesSay()
    {
        // The empty name after "-2=" shows that the clear button still asks for a sound when none
        // is named.
        MeterFixture m({Reply::good("18.00")}, {"-1=cloud.wav", "-2="});
        const QString csf = m.text("csfValue");
        QTest::mouseClick(m.window->child<QPushButton>("testCloudAlarmButton"), Qt::LeftButton);
        QTest::mouseClick(m.window->child<QPushButton>("testClearAlarmButton"), Qt::LeftButton);
        QCOMPARE(m.window->sound.played, (std::vector<std::string>{"cloud.wav", ""}));
        QCOMPARE(m.text("csfValue"), csf);
        QVERIFY(!highlighted(m));
        // One history entry and one log line, both from the start-up cycle: the buttons run no
        // reading cycle.
        QCOMPARE(m.station().history().fillCount(), 1);
        QCOMPARE(m.logLines().size(), 1);
    }
};

QTEST_MAIN(AlarmsTest)
#include "tst_alarms.moc"
