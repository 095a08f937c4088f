// Reading cycles behind an open error box: whichever handler opened it, the
// timer keeps asking the meter, and the good readings behind the box reach
// the log and the status line; OK carries on, and a lasting failure keeps
// exactly one box on screen.

#include "meterfixture.h"

#include <QPushButton>
#include <QtTest>

namespace {

// A short tick, so that several tick periods pass while a test waits.
constexpr int kTickMs = 50;
constexpr int kTicksBehindTheBox = 4;

enum class Trigger { Tick, StartUp, TestButton };

} // namespace

Q_DECLARE_METATYPE(Trigger)

class BehindTheBoxTest : public QObject
{
    Q_OBJECT

private slots:
    void cyclesGoOnBehindTheBox_data()
    {
        QTest::addColumn<Trigger>("trigger");
        QTest::addColumn<QString>("message");
        QTest::newRow("a tick's cycle") << Trigger::Tick << "Floating point overflow";
        QTest::newRow("the start-up cycle") << Trigger::StartUp << "Floating point overflow";
        QTest::newRow("a Test button") << Trigger::TestButton << "Access denied";
    }

    void cyclesGoOnBehindTheBox()
    {
        QFETCH(Trigger, trigger);
        QFETCH(QString, message);
        std::vector<Reply> startReplies{Reply::good(trigger == Trigger::StartUp ? "9e999" : "20.00")};
        MeterFixture m(startReplies);
        m.window->answerer.hold();
        m.meter().setDefault(Reply::good("19.00"));
        QTimer *timer = m.mainWindow().readingTimer();
        timer->setInterval(kTickMs);

        if (trigger == Trigger::Tick) {
            m.meter().queue(Reply::good("9e999"));
        } else if (trigger == Trigger::TestButton) {
            m.window->sound.failure = "Access denied";
            QTest::mouseClick(m.window->child<QPushButton>("testCloudAlarmButton"), Qt::LeftButton);
        }
        QTRY_COMPARE(openErrorBoxes().size(), 1);
        const int requests = m.meter().requestCount();
        const qsizetype lines = m.logLines().size();

        QTRY_VERIFY(m.meter().requestCount() >= requests + kTicksBehindTheBox);
        QTRY_VERIFY(m.logLines().size() >= lines + kTicksBehindTheBox);
        QVERIFY(m.window->errorBox.isOpen());
        QCOMPARE(openErrorBoxes().size(), 1);
        QCOMPARE(m.text("readingValue"), "19.00");
        QCOMPARE(m.status().toLatin1(), m.logLines().constLast());
        QVERIFY(m.logLines().constLast().contains(",19.00,"));

        // OK: the program goes on.
        m.window->answerer.release();
        QTRY_VERIFY(!m.window->errorBox.isOpen());
        const qsizetype linesAfterOk = m.logLines().size();
        QTRY_VERIFY(m.logLines().size() >= linesAfterOk + 2);
        QCOMPARE(m.window->answerer.texts, QStringList{ErrorBox::textFor(message)});
        QVERIFY(!m.window->cancelled);
    }

    void aLastingFailureKeepsOneBox()
    {
        MeterFixture m({Reply::good("20.00")});
        m.window->answerer.hold();
        m.meter().setDefault(Reply::good("19.00"));
        m.mainWindow().readingTimer()->setInterval(kTickMs);
        QVERIFY(QFile::remove(m.window->folderPath(QString::fromStdString(m.station().logFileName()))));

        QTRY_VERIFY(m.window->errorBox.suppressedWhileOpen() >= kTicksBehindTheBox);
        QCOMPARE(openErrorBoxes().size(), 1);
        // Each failing cycle still shows its reading and status line first.
        QCOMPARE(m.text("readingValue"), "19.00");
        QVERIFY(m.status().contains(",19.00,"));

        // After OK the next tick fails the same way: again one box.
        m.window->answerer.answerOneThenHold();
        QTRY_COMPARE(m.window->answerer.texts.size(), 2);
        QTRY_VERIFY(m.window->errorBox.isOpen());
        QCOMPARE(openErrorBoxes().size(), 1);
        QVERIFY(m.window->answerer.texts.constLast().startsWith("File not found.\n\n"));
        QVERIFY(!m.window->cancelled);
    }
};

QTEST_MAIN(BehindTheBoxTest)
#include "tst_behindthebox.moc"
