// The main window when something takes its log's name mid-run: the reading
// that would have gone there shows the error box and writes nowhere, and the
// log resumes once the run's own file is back in place.

#include "meterfixture.h"

#include <QApplication>
#include <QtTest>

#include <unistd.h>

namespace {

QString logPath(MeterFixture &m)
{
    return m.window->folderPath(QString::fromStdString(m.station().logFileName()));
}

QByteArray bytesOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool tickWith(MeterFixture &m, const char *reading)
{
    m.meter().queue(Reply::good(reading));
    return m.runCycle();
}

} // namespace

class LogTakeoverTest : public QObject
{
    Q_OBJECT

private slots:
    void swappedForALinkThenPutBack()
    {
        MeterFixture m({Reply::good("20.00")});
        const QString log = logPath(m);
        const QString aside = log + QStringLiteral(".orig");
        QTemporaryDir elsewhere;
        const QString decoy = elsewhere.filePath(QStringLiteral("decoy"));
        {
            QFile file(decoy);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("keep me\n");
        }
        QVERIFY(QFile::rename(log, aside));
        QVERIFY(symlink(decoy.toLocal8Bit().constData(), log.toLocal8Bit().constData()) == 0);

        QVERIFY(tickWith(m, "19.00"));
        QTRY_COMPARE(m.window->answerer.texts.size(), 1);
        QVERIFY2(m.window->answerer.texts.constFirst().startsWith(QLatin1String("Access denied.\n\n")),
                 qPrintable(m.window->answerer.texts.constFirst()));
        QVERIFY(m.status().contains(QLatin1String(",19.00,")));
        QCOMPARE(bytesOf(decoy), QByteArray("keep me\n"));
        QVERIFY(!m.window->cancelled);
        QTRY_VERIFY(!QApplication::activeModalWidget()); // answered with OK

        QVERIFY(QFile::remove(log));
        QVERIFY(QFile::rename(aside, log));
        QVERIFY(tickWith(m, "18.00"));
        QCOMPARE(m.window->answerer.texts.size(), 1);
        const QList<QByteArray> lines = m.logLines();
        QCOMPARE(lines.size(), 3);
        QVERIFY(lines.at(0).endsWith(",20.00,0.00"));
        QVERIFY(lines.at(1).endsWith(",19.00,0.50")); // waited while the link was there
        QVERIFY(lines.at(2).endsWith(",18.00,0.67"));
        QCOMPARE(bytesOf(decoy), QByteArray("keep me\n"));
    }
};

QTEST_MAIN(LogTakeoverTest)
#include "tst_logtakeover.moc"
