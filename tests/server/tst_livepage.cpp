// The live page in a real browser: Debian's headless Chromium loads it from
// the running monitor over loopback and the DOM it shows is read back.

#include "station.h"

#include <QFile>
#include <QJsonArray>
#include <QStandardPaths>

#include <unistd.h>

namespace {

QByteArray jsonBody(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Headless Chromium driven through Debian's ChromeDriver on a loopback port
// of its own, so that a test can wait inside the page until it shows what
// the test looks for, however slowly the monitor answers (a loaded machine,
// an emulated one), rather than reading the page at its load event.
class Browser
{
public:
    Browser()
    {
        driver_.setProcessChannelMode(QProcess::SeparateChannels);
        driver_.start("chromedriver", {"--port=0"});
        const QRegularExpression started("started successfully on port (\\d+)");
        while (port_ == 0 && driver_.waitForReadyRead(15000)) {
            while (driver_.canReadLine())
                if (const auto match = started.match(QString::fromUtf8(driver_.readLine())); match.hasMatch())
                    port_ = match.captured(1).toInt();
        }
        // Nothing that reaches beyond this machine. Chromium will not start
        // as root with its sandbox; any other user keeps it.
        QJsonArray arguments{"--headless",
                             "--disable-gpu",
                             "--disable-quic",
                             "--no-first-run",
                             "--disable-background-networking",
                             "--disable-component-update",
                             "--disable-sync"};
        if (::geteuid() == 0)
            arguments.append("--no-sandbox");
        const QJsonObject chrome{{"goog:chromeOptions", QJsonObject{{"args", arguments}}}};
        const QJsonObject answer =
            command("/session", {{"capabilities", QJsonObject{{"alwaysMatch", chrome}}}}).toObject();
        session_ = answer.value("sessionId").toString().toUtf8();
        refusal_ = answer.value("message").toString();
    }
    ~Browser()
    {
        if (!session_.isEmpty())
            exchange(port_, "DELETE /session/" + session_
                                + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
        driver_.terminate();
        if (!driver_.waitForFinished(10000))
            driver_.kill();
        driver_.waitForFinished();
    }
    Browser(const Browser &) = delete;
    Browser &operator=(const Browser &) = delete;

    bool isReady() const { return !session_.isEmpty(); }
    // What ChromeDriver said when it gave no session.
    const QString &refusal() const { return refusal_; }

    void open(const QString &url) { command("/session/" + session_ + "/url", {{"url", url}}); }

    // Lays pages out as a phone (below 600 px: touch, twice the pixels) or a
    // desktop of this width shows them.
    void emulateWidth(int width)
    {
        const bool phone = width < 600;
        command("/session/" + session_ + "/goog/cdp/execute",
                {{"cmd", "Emulation.setDeviceMetricsOverride"},
                 {"params", QJsonObject{{"width", width},
                                        {"height", phone ? 780 : 900},
                                        {"deviceScaleFactor", phone ? 2 : 1},
                                        {"mobile", phone}}}});
    }

    // What a script run in the page returns.
    QJsonValue evaluate(const QString &script)
    {
        return command("/session/" + session_ + "/execute/sync",
                       {{"script", script}, {"args", QJsonArray{}}});
    }

    // The page as it is seen, as PNG.
    QByteArray screenshot()
    {
        const HttpResult result = exchange(port_,
                                           "GET /session/" + session_
                                               + "/screenshot HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                                 "Connection: close\r\n\r\n",
                                           60000);
        return QByteArray::fromBase64(result.json().value("value").toString().toLatin1());
    }

    // Waits in the page, at most `timeoutMs`, until the text of each element
    // named in `patternsById` matches its pattern, and gives the page's DOM
    // as it then stands.
    QString domOnceShown(const QJsonObject &patternsById, int timeoutMs)
    {
        command("/session/" + session_ + "/timeouts", {{"script", timeoutMs + 5000}});
        const QString script = QStringLiteral(R"(
            const [patterns, timeoutMs, done] = arguments;
            const end = Date.now() + timeoutMs;
            const shown = ([id, pattern]) => {
                const element = document.getElementById(id);
                return element && new RegExp(pattern).test(element.textContent);
            };
            (function poll() {
                if (Object.entries(patterns).every(shown) || Date.now() > end)
                    done(document.documentElement.outerHTML);
                else
                    setTimeout(poll, 100);
            })();)");
        return command("/session/" + session_ + "/execute/async",
                       {{"script", script}, {"args", QJsonArray{patternsById, timeoutMs}}})
            .toString();
    }

private:
    QJsonValue command(const QByteArray &target, const QJsonObject &body)
    {
        const QByteArray json = jsonBody(body);
        const HttpResult result = exchange(port_,
                                           "POST " + target
                                               + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
                                                 "Content-Type: application/json\r\nContent-Length: "
                                               + QByteArray::number(json.size()) + "\r\n\r\n" + json,
                                           60000);
        return result.json().value("value");
    }

    QProcess driver_;
    int port_ = 0;
    QByteArray session_;
    QString refusal_;
};

// Screenshots go beside the build's other test output, to be looked at.
void keepScreenshot(Browser &browser, const QString &name)
{
    const QString folder = QDir(qEnvironmentVariable("NOXEL_BUILD_DIR")).filePath("test-output/livepage");
    QDir().mkpath(folder);
    QFile file(folder + "/" + name + ".png");
    const QByteArray png = browser.screenshot();
    QVERIFY2(png.startsWith("\x89PNG") && file.open(QIODevice::WriteOnly) && file.write(png) == png.size(),
             qPrintable(file.fileName()));
}

// How the page's big numbers look, and the age line under them.
struct Looks
{
    bool struck = false;
    double opacity = 0;
    QString age;
};

Looks looksOf(Browser &browser)
{
    const QJsonObject seen =
        browser
            .evaluate(R"(const style = getComputedStyle(document.getElementById("reading"));
                                   return {struck: style.textDecorationLine.includes("line-through"),
                                           opacity: Number(style.opacity),
                                           age: document.getElementById("age").textContent};)")
            .toObject();
    return {seen.value("struck").toBool(), seen.value("opacity").toDouble(), seen.value("age").toString()};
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
        if (QStandardPaths::findExecutable("chromium").isEmpty()
            || QStandardPaths::findExecutable("chromedriver").isEmpty())
            QSKIP("chromium or chromedriver is not installed");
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
        QVERIFY(station.isServing());
        const int readingsBefore = station.state().value("readings").toInt();
        Browser browser;
        // ChromeDriver reaches the browser it starts through the name
        // localhost: a machine whose /etc/hosts lacks it gets "unable to
        // connect to renderer".
        QVERIFY2(browser.isReady(), qPrintable("ChromeDriver gave no browser session: " + browser.refusal()));
        browser.open("http://127.0.0.1:" + QString::number(station.port()) + "/");
        const QString dom =
            browser.domOnceShown({{"reading", "^\\d\\d\\.\\d\\d$"}, {"conn", "^live$"}}, 30000);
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
        // Read a point at a time, as the page follows a long run, the
        // series is the same (a few readings may have come since).
        QJsonArray pieces;
        for (qint64 from = 0, round = 0; round < 1000; ++round) {
            const QJsonObject piece =
                httpGet(station.port(), "/series?limit=1&from=" + QByteArray::number(from)).json();
            for (const QJsonValue &point : piece.value("points").toArray())
                pieces.append(point);
            from = piece.value("end").toInteger();
            if (!piece.value("more").toBool())
                break;
        }
        QVERIFY(pieces.size() >= points.size());
        for (qsizetype i = 0; i < points.size(); ++i)
            QCOMPARE(pieces.at(i), points.at(i));
    }

    // At the widths of small and large phones and of a desktop: the two
    // numbers stay apart and within their boxes, nothing scrolls sideways,
    // and the facts' values stay on one line each.
    void laidOutForPhonesAndDesktops()
    {
        Station station;
        QVERIFY(station.isServing());
        Browser browser;
        QVERIFY2(browser.isReady(), qPrintable("ChromeDriver gave no browser session: " + browser.refusal()));
        for (const int width : {320, 360, 390, 414, 1280}) {
            browser.emulateWidth(width);
            browser.open("http://127.0.0.1:" + QString::number(station.port()) + "/");
            browser.domOnceShown({{"reading", "^\\d\\d\\.\\d\\d$"}, {"conn", "^live$"}, {"csf", "\\d"}},
                                 30000);
            const QJsonObject layout =
                browser
                    .evaluate(R"(const box = id => document.getElementById(id).getBoundingClientRect();
                      const within = id => box(id).right <= document.getElementById(id).parentElement
                                                                .getBoundingClientRect().right + 0.5;
                      const reading = box("reading"), csf = box("csf");
                      const oneLine = id => {
                        const text = document.createRange();
                        text.selectNodeContents(document.getElementById(id));
                        return text.getBoundingClientRect().height
                            < 1.8 * parseFloat(getComputedStyle(document.getElementById(id)).fontSize);
                      };
                      return {width: window.innerWidth,
                              apart: reading.right <= csf.left || reading.bottom <= csf.top,
                              within: within("reading") && within("csf"),
                              noSideScroll: document.documentElement.scrollWidth <= window.innerWidth,
                              oneLine: ["history", "count", "cloudAlarm", "clearAlarm", "cloudThreshold",
                                        "clearThreshold"].every(oneLine)};)")
                    .toObject();
            const QByteArray seen = QJsonDocument(layout).toJson(QJsonDocument::Compact);
            QCOMPARE(layout.value("width").toInt(), width);
            QVERIFY2(layout.value("apart").toBool(), seen.constData());
            QVERIFY2(layout.value("within").toBool(), seen.constData());
            QVERIFY2(layout.value("noSideScroll").toBool(), seen.constData());
            QVERIFY2(layout.value("oneLine").toBool(), seen.constData());
            keepScreenshot(browser, QStringLiteral("live-%1px").arg(width));
        }
    }

    // A meter that falls silent, then a monitor that stops: the numbers
    // dim and are struck through, and their age is said in words.
    void staleAndLostAtAGlance()
    {
        Station station;
        QVERIFY(station.isServing());
        Browser browser;
        QVERIFY2(browser.isReady(), qPrintable("ChromeDriver gave no browser session: " + browser.refusal()));
        browser.emulateWidth(360);
        browser.open("http://127.0.0.1:" + QString::number(station.port()) + "/");
        browser.domOnceShown({{"reading", "^\\d\\d\\.\\d\\d$"}, {"conn", "^live$"}, {"age", "^Last reading"}},
                             30000);
        const Looks live = looksOf(browser);
        QVERIFY2(!live.struck && live.opacity == 1.0, qPrintable(live.age));
        QVERIFY2(QRegularExpression("^Last reading (just now|\\d seconds? ago)$").match(live.age).hasMatch(),
                 qPrintable(live.age));

        station.meter().stop();
        // Stale once older than the safety rule's 6 s.
        browser.domOnceShown({{"age", "^Last reading ([7-9]|[1-8]\\d) seconds ago$"}}, 60000);
        const Looks stale = looksOf(browser);
        QVERIFY2(stale.struck && stale.opacity < 1.0, qPrintable(stale.age));
        QVERIFY2(stale.age.contains(QRegularExpression("^Last reading \\d+ seconds ago$")),
                 qPrintable(stale.age));
        keepScreenshot(browser, QStringLiteral("stale-360px"));

        station.monitor().kill();
        const QString dom = browser.domOnceShown(
            {{"conn", "^connection lost"}, {"age", "^Connection to the monitor lost \u2013 last reading"}},
            30000);
        const Looks lost = looksOf(browser);
        QVERIFY2(lost.struck && lost.opacity < 1.0, qPrintable(lost.age));
        QVERIFY2(lost.age.startsWith("Connection to the monitor lost \u2013 last reading "),
                 qPrintable(dom.left(3000)));
        keepScreenshot(browser, QStringLiteral("lost-360px"));
    }
};

QTEST_GUILESS_MAIN(LivePageTest)
#include "tst_livepage.moc"
