// The reading cycle against a simulated meter: what an accepted reply
// changes, what an unusable one leaves alone, and how failures surface.

#include "elidedlabel.h"
#include "elidingstatusbar.h"
#include "meterfixture.h"
#include "networkmetersimulator.h"
#include "trendchartview.h"

#include "silencenotice.h"

#include <QLabel>
#include <QRegularExpression>
#include <QtTest>

#include <unistd.h>

// Reply and RegionalSettings are columns of the data tables below, so QVariant has to be able to
// hold them for addColumn() and QFETCH.
Q_DECLARE_METATYPE(Reply)
Q_DECLARE_METATYPE(RegionalSettings)

namespace {

// Splits off the timestamp up to the first comma after the time. It expects colons in the time, so
// it does not fit a line written with another time separator.
const QRegularExpression kStatusLine(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d,(.*)$"));

QString valuesOf(const QString &statusLine)
{
    // A line that does not match gives an empty string, so a malformed timestamp fails the
    // comparison of the values as well.
    return kStatusLine.match(statusLine).captured(1);
}

// The label belongs to the fixture's window, so the reference must not outlive the fixture.
const QLabel &notice(MeterFixture &m)
{
    return *m.window->child<QLabel>("SilenceNotice");
}

// Shown whenever the window is.
bool noticeShown(MeterFixture &m)
{
    // Most tests never show the main window, and isVisible() would be false in them whatever the
    // notice does. isVisibleTo() tells whether the label would show if the window did.
    return notice(m).isVisibleTo(&m.mainWindow());
}

} // namespace

// Each test builds its own fixture, hands the simulated meter its replies, runs cycles one by one
// and compares what the window, the log and the station then hold. The fixture runs the start-up
// cycle while it is constructed, so replies for that cycle go into its first argument; a fixture
// built without them begins with a silent cycle and no reading.
class ReadingCycleTest : public QObject
{
    Q_OBJECT

private slots:
    void firstCycleRunsBeforeTheWindowIsShown()
    {
        MeterFixture m({Reply::good("21.37")});
        QVERIFY(!m.mainWindow().isVisible());
        // One request has gone out before the test runs any cycle itself, so the start-up cycle
        // alone has produced the values below.
        QCOMPARE(m.meter().requestCount(), 1);
        QCOMPARE(m.text("readingValue"), "21.37");
        QCOMPARE(m.text("csfValue"), "0.00");
        QCOMPARE(valuesOf(m.status()), "21.37,0.00");
        QCOMPARE(m.bar(), 10);
        // The status line is the last log line without its line end, so the whole file can be
        // built from it: the header, then one line, both ended by CR LF.
        QCOMPARE(m.logBytes(), "Date Time, mpsas, CSF\r\n" + m.status().toLatin1() + "\r\n");
    }

    void unusableRepliesChangeNothing_data()
    {
        QTest::addColumn<Reply>("reply");
        QTest::newRow("no answer") << Reply::silent();
        // The other side of the limit is a row of usableRepliesAreDecoded_data(), where a first
        // byte after 40 ms is still in time.
        QTest::newRow("first byte after 150 ms") << Reply::good("19.00").delayed(150);
        // These three rows carry a good number and the right fields, so it has to be the
        // incomplete line end that gets them refused. CR and LF are both needed.
        QTest::newRow("lone CR") << Reply::good("19.00").endedBy("\r");
        QTest::newRow("lone LF") << Reply::good("19.00").endedBy("\n");
        QTest::newRow("cut short") << Reply::good("19.00").endedBy("");
        // A reading comes in a line of exactly six fields; one fewer or one more is refused even
        // though the number stands in its usual place.
        QTest::newRow("five fields") << Reply::withFields(5, "19.00");
        QTest::newRow("seven fields") << Reply::withFields(7, "19.00");
        // A blank within the field spoils the reading, while a blank before the number is
        // accepted, as the rows cut to five characters show.
        QTest::newRow("blank inside the reading") << Reply::line("a,19.00 m,b,c,d,e");
        // The last comma opens an empty seventh field, so this fails by the count of fields.
        QTest::newRow("trailing comma") << Reply::line("a,19.00,b,c,d,e,");
        // The line never ends, so the cycle has to give up by itself for the test to finish.
        QTest::newRow("endless stream") << Reply::endless();
    }

    void unusableRepliesChangeNothing()
    {
        QFETCH(Reply, reply);
        MeterFixture m({Reply::good("21.37")});
        // Kept whole, timestamp included, so that a refused reply may not even refresh the time.
        const QString status = m.status();
        m.cycle(reply);
        QCOMPARE(m.text("readingValue"), "21.37");
        QCOMPARE(m.text("csfValue"), "0.00");
        QCOMPARE(m.status(), status);
        QCOMPARE(m.bar(), 10);
        QCOMPARE(m.station().history().fillCount(), 1);
        QCOMPARE(m.logLines().size(), 1);
        QCOMPARE(m.chartPoints(), 1);

        // The next usable reply carries on as if nothing had happened.
        m.cycle(Reply::good("20.37"));
        QCOMPARE(m.text("readingValue"), "20.37");
        // |20.37 - 21.37| / 2 = 0.50. Had the refused reply been counted as a reading, the sum
        // would be divided by 3 and the result would differ.
        QCOMPARE(m.text("csfValue"), "0.50");
        QCOMPARE(m.logLines().size(), 2);
    }

    void usableRepliesAreDecoded_data()
    {
        QTest::addColumn<Reply>("reply");
        QTest::addColumn<RegionalSettings>("regional");
        QTest::addColumn<QString>("shown");
        const RegionalSettings point;
        // The first member is the decimal separator and the third the separator within the time.
        const RegionalSettings comma{",", ".", ":"};
        QTest::newRow("plain") << Reply::good("17.53") << point << "17.53";
        // Cut, not rounded: 19.8765 becomes 19.87, where rounding would give 19.88. The leading
        // blank does not count among the five characters, or " 19.8" would be left and 19.80
        // shown.
        QTest::newRow("cut to five characters") << Reply::line("a, 19.8765,1,2,3,4") << point << "19.87";
        QTest::newRow("quoted") << Reply::line("a,\"21.37\",b,c,d,e") << point << "21.37";
        // The line has the right shape, so it is an accepted reading of 0 and gets logged, unlike
        // the replies refused for their shape.
        QTest::newRow("not a number counts as 0") << Reply::good("abc") << point << "0.00";
        QTest::newRow("negative") << Reply::good("-3.5") << point << "-3.50";
        // The wait for the first byte and the pause inside the line add up to 100 ms, and the
        // reply is still taken.
        QTest::newRow("60 ms pause inside")
            << Reply::good("18.25").delayed(40).pausedAfter(5, 60) << point << "18.25";
        QTest::newRow("two lines in one burst")
            << Reply::good("18.00").then(Reply::good("19.00")) << point << "18.00";
        QTest::newRow("comma region: the meter's point") << Reply::good("21.37") << comma << "21,37";
        // The quotes keep the comma inside the field from being taken for a field separator, so
        // the line still has six fields.
        QTest::newRow("comma region: quoted decimal comma")
            << Reply::line("a,\"21,37\",b,c,d,e") << comma << "21,37";
        QTest::newRow("comma region: cut to five characters")
            << Reply::line("a, 19.8765,1,2,3,4") << comma << "19,87";
        QTest::newRow("comma region: not a number counts as 0") << Reply::good("abc") << comma << "0,00";
    }

    void usableRepliesAreDecoded()
    {
        QFETCH(Reply, reply);
        QFETCH(RegionalSettings, regional);
        QFETCH(QString, shown);
        // The start-up cycle gets no reply here, so the row's reply is the first reading and the
        // log holds exactly one line after it.
        MeterFixture m({}, {}, regional);
        m.cycle(reply);
        QCOMPARE(m.text("readingValue"), shown);
        QCOMPARE(m.logLines().size(), 1);
        // Whatever followed the first line never reaches the next cycle.
        m.cycle(Reply::silent());
        QCOMPARE(m.logLines().size(), 1);
    }

    void logHoldsEveryAcceptedReadingByteForByte()
    {
        MeterFixture m;
        for (const char *reading : {"17.25", "17.50", "-0.00", "-1", "abc"})
            m.cycle(Reply::good(reading));
        m.cycle(Reply::silent());
        const QByteArray log = m.logBytes();
        QVERIFY(log.startsWith("Date Time, mpsas, CSF\r\n"));
        QVERIFY(log.endsWith("\r\n"));
        // The header and five readings; the silent cycle adds no line. The equal count of bare LF
        // below shows that no line ends without its CR.
        QCOMPARE(log.count("\r\n"), 6);
        QCOMPARE(log.count('\n'), 6);
        QStringList values;
        for (const QByteArray &line : m.logLines())
            values.append(valuesOf(QString::fromLatin1(line)));
        // CSF: 0; 0.25/2 = 0.125, an exact half, rounds up; (17.5+0.25)/3;
        // (1+17.5+0.25)/4; (1+1+17.5+0.25)/5. "-0.00" shows without its sign.
        QCOMPARE(values, (QStringList{"17.25,0.00", "17.50,0.13", "0.00,5.92", "-1.00,4.69", "0.00,3.95"}));
        // The silent cycle came last, so the status line still shows the reading before it.
        QCOMPARE(m.logLines().constLast(), m.status().toLatin1());
    }

    // Ten points of the bar per accepted reading, full with the history and
    // staying full; a reply without a reading leaves it where it is.
    void barFollowsTheHistory()
    {
        MeterFixture m;
        QList<int> bars;
        // Eleven cycles go one past the full history of ten. With the silent cycle after them
        // there are twelve samples, the last three at 100.
        for (int cycle = 0; cycle < 11; ++cycle) {
            m.cycle(Reply::good("20.00"));
            bars.append(m.bar());
        }
        m.cycle(Reply::silent());
        bars.append(m.bar());
        QCOMPARE(bars, (QList<int>{10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 100, 100}));
    }

    void decimalCommaRegion()
    {
        MeterFixture m({}, {}, RegionalSettings{",", ".", ":"});
        m.cycle(Reply::good("21.37"));
        QCOMPARE(m.text("readingValue"), "21,37");
        m.cycle(Reply::good("17"));
        QCOMPARE(m.text("readingValue"), "17,00");
        const QByteArray line = m.logLines().constLast();
        // One comma follows the timestamp, one stands between the two values and one inside each
        // of them. The decimal comma is the same character as the separator, so such a line cannot
        // be taken apart by splitting at commas.
        QCOMPARE(line.count(','), 4);
        QVERIFY2(line.endsWith(",17,00,2,19"), line.constData()); // |17 - 21.37| / 2, on the binary values
        // Typed thresholds still follow the region: "17.5" is not a number
        // there and counts as 0, "17,5" is 17.5.
        m.setChecked("clearAlarmCheck");
        m.setText("clearThresholdEdit", "17.5");
        m.cycle(Reply::good("17.00"));
        // A threshold of 0 is met by 17.00 and one sound is played. The list of sounds is
        // cumulative: against 17.5 the same reading falls short, and the size checked below stays
        // at 1.
        QCOMPARE(m.window->sound.played.size(), std::size_t{1});
        m.setText("clearThresholdEdit", "17,5");
        m.cycle(Reply::good("17.00"));
        QCOMPARE(m.window->sound.played.size(), std::size_t{1});
    }

    void readingBeyondADoubleReachesTheErrorBox()
    {
        MeterFixture m({Reply::good("20.00")});
        QVERIFY(m.runCycle()); // as a tick would, answered below
        // The text is just five characters long, so the cut to five leaves it whole and the
        // conversion meets a number beyond the largest double, about 1.8e308.
        m.meter().queue(Reply::good("9e999"));
        QVERIFY(m.runCycle());
        // The box may come up after runCycle() has returned, so the check waits for it with the
        // event loop running.
        QTRY_COMPARE(m.window->answerer.texts.size(), 1);
        QVERIFY(m.window->answerer.texts.constFirst().startsWith("Floating point overflow.\n\n"));
        // The failed reading must not be half applied: the value, the history and the log all stay
        // as the first reading left them.
        QCOMPARE(m.text("readingValue"), "20.00");
        QCOMPARE(m.station().history().fillCount(), 1);
        QCOMPARE(m.logLines().size(), 1);
        QVERIFY(!m.window->cancelled);
    }

    void meterUnpluggedAndBack()
    {
        MeterFixture m({Reply::good("20.00")});
        m.meter().unplug();
        QVERIFY(m.runCycle());
        QVERIFY(m.runCycle());
        m.meter().plugIn();
        m.cycle(Reply::good("19.50"));
        QCOMPARE(m.text("readingValue"), "19.50");
        // A missing device is part of normal running and must not open an error box, in contrast
        // to the overflow above.
        QVERIFY(m.window->answerer.texts.isEmpty());
    }

    void meterVanishingMidReplyLeavesNoTrace()
    {
        MeterFixture m({Reply::good("20.00")});
        m.cycle(Reply::good("19.00").vanishAfter(8, 50));
        QCOMPARE(m.text("readingValue"), "20.00");
        // The meter comes back by itself. The next cycle has to wait for that, or it would find no
        // device and leave its reply unread.
        QTRY_VERIFY(m.meter().isPluggedIn());
        m.cycle(Reply::good("19.25"));
        QCOMPARE(m.text("readingValue"), "19.25");
        QVERIFY(m.window->answerer.texts.isEmpty());
    }

    void silenceNoticeComesAndGoes_data()
    {
        QTest::addColumn<QString>("silence");
        QTest::addColumn<QString>("why");
        // A stopped meter and an unplugged one look the same from here, since the device is gone
        // in both cases, so they share one reason.
        const QString gone = QStringLiteral("no such device (check the cable, or ls /dev/serial/by-id/)");
        QTest::newRow("meter stopped") << "stop" << gone;
        QTest::newRow("meter unplugged") << "unplug" << gone;
        QTest::newRow("meter answering nothing") << "mute"
                                                 << "no answer";
        QTest::newRow("meter answering garbage") << "garble"
                                                 << "its answer is not a reading";
    }

    void silenceNoticeComesAndGoes()
    {
        QFETCH(QString, silence);
        QFETCH(QString, why);
        // A point as time separator shows that the notice writes its time as the log does and not
        // in a fixed format.
        MeterFixture m({Reply::good("20.00")}, {}, RegionalSettings{".", ",", "."});
        const QString port = m.text("portNameEdit");
        // The date takes positions 0 to 9 and a blank position 10, so the eight characters of the
        // time begin at 11.
        const QString lastTime = m.status().mid(11, 8); // hh.nn.ss, as the log has it
        QVERIFY(!noticeShown(m));

        if (silence == "stop")
            m.meter().stop();
        else if (silence == "unplug")
            m.meter().unplug();
        else
            m.meter().setDefault(silence == "mute" ? Reply::silent() : Reply::withFields(5, "19.00"));
        // Runs one silent cycle fewer than the limit, checking after each that the notice is still
        // hidden; the cycle after the loop reaches the limit.
        for (int cycle = 1; cycle < kSilentCycles; ++cycle) {
            QVERIFY(m.runCycle());
            QVERIFY(!noticeShown(m));
        }
        QVERIFY(m.runCycle());
        QVERIFY(noticeShown(m));
        QCOMPARE(notice(m).text(), "No reply from " + port + " since " + lastTime + ": " + why);
        QCOMPARE(m.status().mid(11, 8), lastTime); // the status line stays the last log line
        QCOMPARE(m.station().cyclesWithoutReading(), kSilentCycles);

        // The mute and garbling meters need nothing undone: a queued reply goes before the default
        // one.
        if (silence == "stop")
            QVERIFY(m.meter().start());
        else if (silence == "unplug")
            m.meter().plugIn();
        m.cycle(Reply::good("19.00"));
        QVERIFY(!noticeShown(m));
        QCOMPARE(m.station().cyclesWithoutReading(), 0);
        QVERIFY(m.window->answerer.texts.isEmpty());
    }

    void silenceNoticeWhenNoReadingEverCame()
    {
        MeterFixture m; // silent from the start-up cycle on
        // The start-up cycle counts as silent too, so this is the second silent cycle and the next
        // one brings the notice up.
        QVERIFY(m.runCycle());
        QVERIFY(!noticeShown(m));
        QVERIFY(m.runCycle());
        QVERIFY(noticeShown(m));
        // Without any reading there is no time to name, so the wording is "yet" in place of
        // "since".
        QCOMPARE(notice(m).text(), "No reply from " + m.text("portNameEdit") + " yet: no answer");
        QVERIFY(m.status().isEmpty());
        // Shown beside the status line, in the status bar.
        m.mainWindow().show();
        QVERIFY(QTest::qWaitForWindowExposed(&m.mainWindow()));
        QCOMPARE(notice(m).parentWidget(), m.window->child<QStatusBar>("statusBar"));
        QVERIFY(notice(m).isVisible());
    }

    // A notice longer than the window keeps the window's size: it is
    // shortened with an ellipsis, and the whole of it is its tooltip.
    void longSilenceNoticeIsShortenedVisibly()
    {
        MeterFixture m;
        m.mainWindow().show();
        QVERIFY(QTest::qWaitForWindowExposed(&m.mainWindow()));
        // Taken before the long name is entered, so any growth caused by the name or by the notice
        // would show.
        const QSize size = m.mainWindow().size();
        m.setText("portNameEdit", "/dev/serial/by-id/usb-Noxel_Zenitor_meter_with_a_very_long_serial_"
                                  "number_0123456789abcdef0123456789abcdef-if00-port0");
        for (int cycle = 0; cycle < kSilentCycles; ++cycle)
            QVERIFY(m.runCycle());
        // The cast is unchecked and relies on the window making its notice an ElidedLabel. text()
        // holds the whole notice, shownText() what is painted of it.
        const auto &label = static_cast<const ElidedLabel &>(notice(m));
        QTRY_VERIFY(label.isVisible());
        QCOMPARE(m.mainWindow().size(), size);
        QVERIFY2(label.text().endsWith(QStringLiteral("(check the cable, or ls /dev/serial/by-id/)")),
                 qPrintable(label.text()));
        QCOMPARE(label.toolTip(), label.text());
        QVERIFY2(label.shownText().endsWith(QChar(0x2026)), qPrintable(label.shownText()));
        QVERIFY(label.shownText().startsWith(QStringLiteral("No reply from ")));
        // An unchanged window size is not enough, as the label could still reach past the edge, so
        // its rectangle is compared in window coordinates.
        const QRect inWindow(label.mapTo(&m.mainWindow(), QPoint(0, 0)), label.size());
        QVERIFY(m.mainWindow().rect().contains(inWindow));
    }

    // The status line beside a long notice is shortened visibly too, and
    // its whole text, as the log has it, is the bar's tooltip; so is the
    // port's whole name the port box's.
    void statusLineBesideANoticeIsShortenedVisibly()
    {
        // A first reading is needed here, or the status line would be empty and have nothing to
        // shorten.
        MeterFixture m({Reply::good("20.00")});
        m.mainWindow().show();
        QVERIFY(QTest::qWaitForWindowExposed(&m.mainWindow()));
        const QString longName = QStringLiteral("/dev/serial/by-id/usb-Noxel_Zenitor_meter_with_a_very_long_"
                                                "serial_number_0123456789abcdef-if00-port0");
        m.setText("portNameEdit", longName);
        QCOMPARE(m.window->child<QLineEdit>("portNameEdit")->toolTip(), longName);
        for (int cycle = 0; cycle < kSilentCycles; ++cycle)
            QVERIFY(m.runCycle());
        QTRY_VERIFY(notice(m).isVisible());
        const auto *bar = m.window->child<ElidingStatusBar>("statusBar");
        QVERIFY(!bar->currentMessage().isEmpty());
        QCOMPARE(bar->toolTip(), bar->currentMessage());
        const QString shown = bar->shownMessage();
        QVERIFY(bar->fontMetrics().horizontalAdvance(shown) <= bar->messageRect().width());
        // How much fits depends on the font, so the whole line is accepted as well as one ending
        // in an ellipsis.
        QVERIFY2(shown == bar->currentMessage() || shown.endsWith(QChar(0x2026)), qPrintable(shown));
        QVERIFY2(shown.startsWith(bar->currentMessage().left(4)), qPrintable(shown)); // readable, not gone
        // The message must end left of the notice, so the two texts never overlap.
        QVERIFY(bar->messageRect().right() < notice(m).x());
    }

    // A network meter typed into the port box is read like a serial one, and
    // its silence says why in the network's words; an emptied box is named
    // in words.
    void networkMeterAndItsReasons()
    {
        MeterFixture m;
        NetworkMeterSimulator bridge;
        QVERIFY(bridge.start());
        m.setText("portNameEdit", QString::fromStdString(bridge.endpoint()));
        bridge.queue(Reply::good("19.50"));
        QVERIFY(m.runCycle());
        QCOMPARE(m.text("readingValue"), "19.50");
        const QString lastTime = m.status().mid(11, 8);

        // The bridge listens again only once it has seen the last connection
        // close: a cycle that comes sooner is refused, as it would be at a
        // busy bridge. The real cadence leaves it 2 s; here a few tries.
        const auto silentFor = [&m, &lastTime](const QString &port, const QString &why) {
            const QString expected = "No reply from " + port + " since " + lastTime + ": " + why;
            for (int cycle = 0; cycle < kSilentCycles + 10; ++cycle) {
                QTest::qWait(20);
                if (!m.runCycle())
                    return false;
                // Counts the cycles run so far, so a text that is right too early does not pass.
                // Until the tries run out, a notice with another reason is passed over, since a
                // refused connection may come first.
                if (cycle + 1 >= kSilentCycles && noticeShown(m) && notice(m).text() == expected)
                    return true;
            }
            return false;
        };
        const QString endpoint = QString::fromStdString(bridge.endpoint());
        TcpBehaviour closing;
        closing.connection = TcpBehaviour::Connection::CloseAtOnce;
        bridge.setBehaviour(closing);
        QVERIFY2(silentFor(endpoint, "the connection was closed at once (another program may be connected to "
                                     "the meter)"),
                 qPrintable(notice(m).text()));
        // Nothing listens any more. The notice is already up with the earlier reason, so this also
        // checks that it is reworded while it stays shown.
        bridge.stop();
        QVERIFY2(silentFor(endpoint,
                           "connection refused (another program may be connected to the meter, or the "
                           "port number is wrong)"),
                 qPrintable(notice(m).text()));
        m.setText("portNameEdit", QString());
        QVERIFY2(silentFor("an unnamed port", "no such device (check the cable, or ls /dev/serial/by-id/)"),
                 qPrintable(notice(m).text()));
    }

    void portNameIsReadAfreshEveryCycle()
    {
        MeterFixture m({Reply::good("20.00")});
        const QString port = m.text("portNameEdit");
        m.setText("portNameEdit", "/nonexistent/meter");
        m.cycle(Reply::good("19.00"));
        QCOMPARE(m.text("readingValue"), "20.00");
        // The reply handed to the cycle with the wrong name was never fetched. It has to go, or
        // the next cycle would be answered by it and not by its own.
        m.meter().clearQueue();
        m.setText("portNameEdit", port);
        m.cycle(Reply::good("19.00"));
        QCOMPARE(m.text("readingValue"), "19.00");
    }
};

// Widgets need a QApplication, which this macro creates before the tests run. The moc output is
// included below because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(ReadingCycleTest)
#include "tst_readingcycle.moc"
