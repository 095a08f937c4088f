// The log step of the reading cycle as the observer meets it: a log that
// cannot be written costs no line (the reading is still shown,
// charted, published and checked for both alarms), then shows the error
// box, and the line goes in once the cause is gone. Also the Logs button.

#include "meterfixture.h"
#include "skysnapshot.h"
#include "trendchartview.h"

#include <QFileDialog>
#include <QLabel>
#include <QProcess>
#include <QtTest>

#include <csignal>

#include <sys/resource.h>

namespace {

QString logPath(MeterFixture &m)
{
    return m.window->folderPath(QString::fromStdString(m.station().logFileName()));
}

// Whether process `pid` has the file open.
bool holdsOpen(qint64 pid, const QString &path)
{
    const QString file = QFileInfo(path).canonicalFilePath();
    const QDir descriptors(QStringLiteral("/proc/%1/fd").arg(pid));
    for (const QFileInfo &fd : descriptors.entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot))
        if (fd.symLinkTarget() == file)
            return true;
    return false;
}

// Another program that keeps the log open until it is killed: for
// appending, or following it as tail -f does.
class Holder
{
public:
    enum Kind { Writer, Follower };
    explicit Holder(const QString &path, Kind kind = Writer)
    {
        if (kind == Writer)
            process_.start(QStringLiteral("sh"),
                           {QStringLiteral("-c"), QStringLiteral("exec 3>>\"$0\"; exec sleep 60"), path});
        else
            process_.start(QStringLiteral("tail"), {QStringLiteral("-f"), path});
        process_.waitForStarted();
        QTRY_VERIFY(holdsOpen(process_.processId(), path));
    }
    ~Holder() { release(); }
    void release()
    {
        process_.kill();
        process_.waitForFinished();
    }

private:
    QProcess process_;
};

} // namespace

class LogStepTest : public QObject
{
    Q_OBJECT

private slots:
    // The line is lost, nothing else: the reading is charted, the CSF box
    // and the snapshot follow it, the clear alarm sounds, then the box.
    void deletedLogFailsForTheRestOfTheRun()
    {
        MeterFixture m({Reply::good("20.00")}, {"--clear-alarm", "-u=10"}, {}, true);
        QVERIFY(QFile::remove(logPath(m)));
        const struct
        {
            const char *reading;
            const char *csf;
        } cycles[] = {{"19.00", "0.50"}, {"18.00", "0.67"}};
        int cycle = 0;
        for (const auto &c : cycles) {
            QTRY_VERIFY(!m.window->errorBox.isOpen()); // the previous box answered
            m.meter().queue(Reply::good(c.reading));
            m.window->sound.played.clear();
            QVERIFY(m.runCycle());
            QCOMPARE(m.text("readingValue"), QString::fromLatin1(c.reading));
            QVERIFY(m.status().contains(QStringLiteral(",%1,").arg(c.reading)));
            QCOMPARE(m.text("csfValue"), QString::fromLatin1(c.csf));
            QCOMPARE(m.chartPoints(), 2 + cycle);
            QCOMPARE(m.window->sound.played, std::vector<std::string>{"clearalarm.wav"});
            const std::shared_ptr<const SkySnapshot> sky = m.window->board.latest();
            QCOMPARE(sky->readings, std::uint64_t(2 + cycle));
            QCOMPARE(sky->logErrors, std::uint64_t(1 + cycle));
            QCOMPARE(QString::fromStdString(sky->logFailure), "File not found");
            QVERIFY2(
                QString::fromStdString(sky->logNotice).startsWith("Readings are not being logged since "),
                sky->logNotice.c_str());
            ++cycle;
        }
        QTRY_COMPARE(m.window->answerer.texts.size(), 2);
        QVERIFY2(m.window->answerer.texts.constFirst().startsWith("File not found.\n\n"),
                 qPrintable(m.window->answerer.texts.constFirst()));
        QVERIFY(!QFile::exists(logPath(m)));
        QCOMPARE(m.station().history().fillCount(), 3);
    }

    void logHeldByAnotherProgramResumesOnceReleased()
    {
        MeterFixture m({Reply::good("20.00")}, {}, {}, true);
        {
            Holder holder(logPath(m));
            m.meter().queue(Reply::good("19.00"));
            QVERIFY(m.runCycle());
            QTRY_COMPARE(m.window->answerer.texts.size(), 1);
            QVERIFY(m.window->answerer.texts.constFirst().startsWith("Access denied.\n\n"));
            QCOMPARE(m.chartPoints(), 2);
            QCOMPARE(QString::fromStdString(m.window->board.latest()->logFailure), "Access denied");
            const QLabel *notice = m.window->child<QLabel>("LogNotice");
            QVERIFY(!notice->isHidden());
            QCOMPARE(notice->text(), "1 reading waits for the log: Access denied");
        }
        QTRY_VERIFY(!m.window->errorBox.isOpen());
        m.cycle(Reply::good("18.00"));
        QVERIFY(m.window->child<QLabel>("LogNotice")->isHidden());
        // The line refused while it was held went in first, with its own time.
        const QList<QByteArray> lines = m.logLines();
        QCOMPARE(lines.size(), 3);
        QVERIFY(lines.at(0).endsWith(",20.00,0.00"));
        QVERIFY(lines.at(1).endsWith(",19.00,0.50"));
        QVERIFY(lines.at(2).endsWith(",18.00,0.67")); // (1 + 1) / 3
        QCOMPARE(m.chartPoints(), 3);
        // Logging again: the snapshot says so, and keeps the count.
        const std::shared_ptr<const SkySnapshot> sky = m.window->board.latest();
        QVERIFY(sky->logFailure.empty());
        QVERIFY(sky->logNotice.empty());
        QCOMPARE(sky->logFailingSinceUnixMs, std::int64_t(0));
        QCOMPARE(sky->logErrors, std::uint64_t(1));
    }

    // A threshold beyond range still raises its own box at its check; the
    // lost line is in the snapshot all the same.
    void overflowBoxKeepsItsPlaceWhenTheLogFails()
    {
        MeterFixture m({Reply::good("20.00")}, {}, {}, true);
        QVERIFY(QFile::remove(logPath(m)));
        m.setText("cloudThresholdEdit", "1e5000");
        m.meter().queue(Reply::good("19.00"));
        QVERIFY(m.runCycle());
        QTRY_COMPARE(m.window->answerer.texts.size(), 1);
        QVERIFY2(m.window->answerer.texts.constFirst().startsWith("Floating point overflow.\n\n"),
                 qPrintable(m.window->answerer.texts.constFirst()));
        QCOMPARE(m.chartPoints(), 2);
        QCOMPARE(QString::fromStdString(m.window->board.latest()->logFailure), "File not found");
    }

    // A program that follows the log as it grows costs no line.
    void logFollowedByTailLosesNothing()
    {
        MeterFixture m({Reply::good("20.00")});
        Holder follower(logPath(m), Holder::Follower);
        for (const char *reading : {"19.00", "18.00", "17.00"})
            m.cycle(Reply::good(reading));
        QCOMPARE(m.logLines().size(), 4);
        QVERIFY(m.window->answerer.texts.isEmpty());
    }

    // The log is made but its header does not go in (a file-size limit of
    // nothing stands for a full disk): the box reports it, and the first
    // reading that can be logged carries the header in front of it.
    void headerThatFailsAtStartUpLeadsTheFirstLoggedLine()
    {
        rlimit previous{};
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &previous), 0);
        rlimit nothing = previous;
        nothing.rlim_cur = 0;
        const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &nothing), 0);
        MeterFixture m; // no start-up cycle follows a failed log
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &previous), 0);
        std::signal(SIGXFSZ, previousHandler);

        QTRY_COMPARE(m.window->answerer.texts.size(), 1);
        QVERIFY2(m.window->answerer.texts.constFirst().startsWith("Disk Full.\n\n"),
                 qPrintable(m.window->answerer.texts.constFirst()));
        QCOMPARE(m.logBytes(), QByteArray());
        QTRY_VERIFY(!m.window->errorBox.isOpen());
        m.cycle(Reply::good("19.00"));
        const QList<QByteArray> lines = m.logBytes().split('\n');
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines.at(0), "Date Time, mpsas, CSF\r");
        QVERIFY2(lines.at(1).endsWith(",19.00,0.00\r"), lines.at(1).constData());
    }

    void startUpWithoutAWritableFolder()
    {
        QTemporaryDir linkFolder;
        MeterSimulator meter(linkFolder.filePath("meter").toStdString());
        meter.setDefault(Reply::good("20.00"));
        QVERIFY(meter.start());

        QTemporaryDir parent;
        const QString gone = parent.filePath("gone");
        QVERIFY(QDir().mkdir(gone));
        const QString previous = QDir::currentPath();
        QVERIFY(QDir::setCurrent(gone));
        QVERIFY(QDir().rmdir(gone));
        {
            WindowFixture f({"-c=" + meter.portPath()}, {}, false);
            // No header and no first cycle; the window still comes up whole.
            QCOMPARE(meter.requestCount(), 0);
            QVERIFY(f.errorBox.isOpen());
            QTRY_COMPARE(f.answerer.texts.size(), 1);
            QVERIFY(!f.mainWindow->isVisible());
            QVERIFY(f.child<QLineEdit>("readingValue")->text().isEmpty());
            QCOMPARE(f.child<QLineEdit>("portNameEdit")->text(),
                     QString::fromStdString("" + meter.portPath()));
            QVERIFY(!f.cancelled);
        }
        QDir::setCurrent(previous);
    }

    void cyclesGoOnBehindTheLogsDialog()
    {
        MeterFixture m({Reply::good("20.00")});
        m.meter().setDefault(Reply::good("19.00"));
        m.mainWindow().readingTimer()->setInterval(20);
        const QString folder = QDir::currentPath();
        int linesWhileOpen = 0;
        QTimer::singleShot(0, [&] {
            auto *dialog = m.mainWindow().findChild<QFileDialog *>("LogsDialog");
            QTRY_VERIFY(dialog->isVisible());
            QCOMPARE(dialog->windowTitle(), "Open existing file");
            QTRY_VERIFY(m.logLines().size() >= 3);
            linesWhileOpen = static_cast<int>(m.logLines().size());
            dialog->reject();
        });
        m.mainWindow().openLogsFolder();
        QVERIFY(linesWhileOpen >= 3);
        QVERIFY(m.window->answerer.texts.isEmpty());
        QCOMPARE(QDir::currentPath(), folder);
        QVERIFY(!m.mainWindow().findChild<QMessageBox *>("LogsMessage"));
    }

    void logsButtonShowsTheChosenPath()
    {
        MeterFixture m;
        QTemporaryDir elsewhere;
        // Shown as typed, not as markup.
        const QString chosen = elsewhere.filePath("<b>night</b> & day.csv");
        QVERIFY(QDir().mkpath(QFileInfo(chosen).path()));
        QVERIFY(QFile(chosen).open(QIODevice::WriteOnly));
        QString shown;
        QString title;
        Qt::TextFormat format = Qt::AutoText;
        QTimer::singleShot(0, [&] {
            auto *dialog = m.mainWindow().findChild<QFileDialog *>("LogsDialog");
            QTRY_VERIFY(dialog->isVisible());
            dialog->selectFile(chosen);
            static_cast<QDialog *>(dialog)->done(QDialog::Accepted);
        });
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto *message = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!message || message->objectName() != QLatin1String("LogsMessage"))
                return;
            shown = message->text();
            title = message->windowTitle();
            format = message->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"))->textFormat();
            message->accept();
        });
        poll.start(10);
        m.mainWindow().openLogsFolder();
        QCOMPARE(shown, chosen);
        QCOMPARE(format, Qt::PlainText);
        QCOMPARE(title, QCoreApplication::applicationName());
        m.cycle(Reply::good("19.00"));
        QCOMPARE(m.logLines().size(), 1);
    }
};

QTEST_MAIN(LogStepTest)
#include "tst_logstep.moc"
