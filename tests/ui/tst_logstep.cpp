// The log step of the reading cycle as the observer meets it: a log that
// cannot be written stops the cycle after the status line, shows the error
// box, and resumes by itself once the cause is gone. Also the Logs button.

#include "meterfixture.h"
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
    return m.window->folderPath(QString::fromStdString(m.form().logFileName()));
}

// Another program that keeps the log open until it is killed.
class Holder
{
public:
    explicit Holder(const QString &path)
    {
        process_.setStandardInputFile(path);
        process_.start(QStringLiteral("sleep"), {QStringLiteral("60")});
        process_.waitForStarted();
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
    void deletedLogFailsForTheRestOfTheRun()
    {
        MeterFixture m({Reply::good("20.00")});
        QVERIFY(QFile::remove(logPath(m)));
        for (const char *reading : {"19.00", "18.00"}) {
            QTRY_VERIFY(!m.window->errorBox.isOpen()); // the previous box answered
            m.meter().queue(Reply::good(reading));
            m.form().onReadingTimer();
            QCOMPARE(m.text("readingValue"), QString::fromLatin1(reading));
            QVERIFY(m.status().contains(QStringLiteral(",%1,").arg(reading)));
            QCOMPARE(m.text("csfValue"), "0.00"); // the start-up cycle's
            QCOMPARE(m.chartPoints(), 1);
        }
        QTRY_COMPARE(m.window->answerer.texts.size(), 2);
        QVERIFY2(m.window->answerer.texts.constFirst().startsWith("File not found.\n\n"),
                 qPrintable(m.window->answerer.texts.constFirst()));
        QVERIFY(!QFile::exists(logPath(m)));
        QCOMPARE(m.form().fillCount(), 3);
    }

    void logHeldByAnotherProgramResumesOnceReleased()
    {
        MeterFixture m({Reply::good("20.00")});
        {
            Holder holder(logPath(m));
            m.meter().queue(Reply::good("19.00"));
            m.form().onReadingTimer();
            QTRY_COMPARE(m.window->answerer.texts.size(), 1);
            QVERIFY(m.window->answerer.texts.constFirst().startsWith("Access denied.\n\n"));
            QCOMPARE(m.chartPoints(), 1);
        }
        QTRY_VERIFY(!m.window->errorBox.isOpen());
        m.cycle(Reply::good("18.00"));
        const QList<QByteArray> lines = m.logLines();
        QCOMPARE(lines.size(), 2);
        QVERIFY(lines.constFirst().endsWith(",20.00,0.00"));
        QVERIFY(lines.constLast().endsWith(",18.00,0.67")); // (1 + 1) / 3; the 19.00 line is missing
        QCOMPARE(m.chartPoints(), 2);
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
            QVERIFY(!f.form->isVisible());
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
        m.form().readingTimer()->setInterval(20);
        const QString folder = QDir::currentPath();
        int linesWhileOpen = 0;
        QTimer::singleShot(0, [&] {
            auto *dialog = m.form().findChild<QFileDialog *>("OpenDialog1");
            QTRY_VERIFY(dialog->isVisible());
            QCOMPARE(dialog->windowTitle(), "Open existing file");
            QTRY_VERIFY(m.logLines().size() >= 3);
            linesWhileOpen = static_cast<int>(m.logLines().size());
            dialog->reject();
        });
        m.form().openLogsFolder();
        QVERIFY(linesWhileOpen >= 3);
        QVERIFY(m.window->answerer.texts.isEmpty());
        QCOMPARE(QDir::currentPath(), folder);
        QVERIFY(!m.form().findChild<QMessageBox *>("LogsMessage"));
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
            auto *dialog = m.form().findChild<QFileDialog *>("OpenDialog1");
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
        m.form().openLogsFolder();
        QCOMPARE(shown, chosen);
        QCOMPARE(format, Qt::PlainText);
        QCOMPARE(title, QCoreApplication::applicationName());
        m.cycle(Reply::good("19.00"));
        QCOMPARE(m.logLines().size(), 1);
    }
};

QTEST_MAIN(LogStepTest)
#include "tst_logstep.moc"
