// The live page in a real browser: Debian's headless Chromium loads it from
// the running monitor over loopback and the DOM it ends with is read back.

#include "station.h"

#include <QJsonArray>
#include <QStandardPaths>

namespace {

// Chromium as a test may run it: no sandbox (tests run as root), nothing
// that reaches beyond this machine, a profile of its own.
QStringList chromiumArguments(const QString &profile, int stopAfterMs)
{
    return {"--headless",
            "--no-sandbox",
            "--disable-gpu",
            "--disable-quic",
            "--no-first-run",
            "--disable-background-networking",
            "--disable-component-update",
            "--disable-sync",
            "--user-data-dir=" + profile,
            "--timeout=" + QString::number(stopAfterMs),
            "--dump-dom"};
}

QString elementText(const QString &dom, const QString &id)
{
    const QRegularExpression element("id=\"" + id + "\"[^>]*>([^<]*)<");
    return element.match(dom).captured(1);
}

} // namespace

class LivePageTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (QStandardPaths::findExecutable("chromium").isEmpty())
            QSKIP("chromium is not installed");
    }

    void darkFromTheFirstByte()
    {
        Station station;
        const HttpResult page = httpGet(station.port(), "/");
        QCOMPARE(page.status, 200);
        QVERIFY(page.head.contains("Content-Type: text/html; charset=utf-8"));
        QVERIFY(page.body.contains("<html lang=\"en\" style=\"background:#000\">"));
        QVERIFY(!page.body.contains("http://")
                && !page.body.contains("https://")); // nothing fetched from elsewhere
    }

    void showsTheLiveReading()
    {
        Station station;
        QVERIFY(station.waitForReadings(2));
        const int readingsBefore = station.state().value("readings").toInt();
        // Chromium dumps the DOM at the load event when the page's own
        // requests are still on their way (a loaded machine); a few
        // attempts, each in a fresh profile.
        // The stream may open before its first state has been drawn, so an
        // attempt counts only once the reading is there too.
        const QRegularExpression readingPattern("^\\d\\d\\.\\d\\d$");
        const auto shown = [&](const QString &page) {
            return elementText(page, "conn") == QLatin1String("live")
                   && readingPattern.match(elementText(page, "reading")).hasMatch();
        };
        QString dom;
        for (int attempt = 0; attempt < 6 && !shown(dom); ++attempt) {
            QTemporaryDir profile;
            QProcess browser;
            browser.start("chromium", chromiumArguments(profile.path(), 15000)
                                          << "http://127.0.0.1:" + QString::number(station.port()) + "/");
            QVERIFY(browser.waitForStarted());
            QVERIFY(browser.waitForFinished(60000));
            dom = QString::fromUtf8(browser.readAllStandardOutput());
        }
        const QString reading = elementText(dom, "reading");
        const QString connection = elementText(dom, "conn");

        QVERIFY2(QRegularExpression("^\\d\\d\\.\\d\\d$").match(reading).hasMatch(),
                 qPrintable(dom.left(2000)));
        QVERIFY(QRegularExpression("^\\d+\\.\\d\\d$").match(elementText(dom, "csf")).hasMatch());
        QVERIFY(elementText(dom, "status").endsWith("," + reading + "," + elementText(dom, "csf")));
        QVERIFY(elementText(dom, "history").endsWith(" of 10"));
        QCOMPARE(connection, "live");
        // The page shows a reading the monitor took, and at least as many
        // readings as there were when it was opened.
        const QJsonArray points = httpGet(station.port(), "/series").json().value("points").toArray();
        QStringList texts;
        for (const QJsonValue &point : points)
            texts << QString::number(point.toArray().at(1).toDouble(), 'f', 2);
        QVERIFY2(texts.contains(reading), qPrintable(reading));
        QVERIFY(elementText(dom, "count").toInt() >= readingsBefore);
    }
};

QTEST_GUILESS_MAIN(LivePageTest)
#include "tst_livepage.moc"
