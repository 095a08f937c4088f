// Clients that try to wear the server out: requests trickled in a byte at a
// time, header lines without end, lengths that are none, bodies beyond the
// limit, more connections than it serves, kept-alive connections by the
// hundred, and clients that hang up mid-answer. Others keep their answers
// and the readings go on throughout, over real loopback sockets: against
// the running program on Linux, against the server in this process on
// Windows (servedstation.h).

#include "servedstation.h"

#include <atomic>
#include <future>
#include <memory>
#include <thread>
#include <vector>

namespace {

const QByteArray kSkyQuality = "/api/v1/observingconditions/0/skyquality";

// Clients by the dozen come from many hosts, as on a LAN: each of them
// within its share of the workers. Host 2 and 3 are the test's own.
std::uint8_t manyHosts(int client, int hosts)
{
    return static_cast<std::uint8_t>(10 + client % hosts);
}
const QByteArray kClose = "Connection: close\r\n\r\n";

// Sends `head` at once, then `drip` a byte every `stepMs` until the server
// times the request out (or the drip runs out); gives what the server sent.
QByteArray trickle(int port, const QByteArray &head, const QByteArray &drip, int stepMs,
                   std::uint8_t fromHost)
{
    LoopbackSocket socket(port, fromHost);
    if (!socket.send(head))
        return "not sent";
    QByteArray answer;
    for (const char byte : drip) {
        answer += socket.receiveAll(stepMs);
        if (answer.contains("HTTP/1.1 408") || !socket.send(QByteArray(1, byte)))
            return answer;
    }
    return "dripped to the end: " + answer.left(20);
}

// Closes without waiting for the answer, with a reset when `abort` is set.
void hangUp(int port, const QByteArray &request, bool abort)
{
    LoopbackSocket socket(port);
    socket.send(request);
    if (abort)
        socket.resetOnClose();
}

// Asks every 1.5 s on one kept-alive connection, as a dashboard polls,
// opening a new one when the server has closed it; counts its answers.
void pollAsADashboard(int port, std::uint8_t fromHost, const std::atomic<bool> &done,
                      std::atomic<int> &answered)
{
    std::unique_ptr<LoopbackSocket> socket;
    for (int round = 0; round < 60 && !done; ++round) {
        if (!socket)
            socket = std::make_unique<LoopbackSocket>(port, fromHost);
        socket->send("GET " + kSkyQuality + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        if (parseHttp(socket->receiveAnswer(10000)).status == 200)
            ++answered;
        else
            socket.reset();
        for (int step = 0; step < 15 && !done; ++step)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

// A refresh whose body is `form`, announced as `length` bytes.
HttpResult putRefresh(int port, const QByteArray &length, const QByteArray &form)
{
    return exchange(port, "PUT /api/v1/observingconditions/0/refresh HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                          "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: "
                              + length + "\r\n" + kClose + form);
}

QByteArray headerLines(int count)
{
    QByteArray lines;
    for (int i = 0; i < count; ++i)
        lines += "X-Line-" + QByteArray::number(i) + ": some value\r\n";
    return lines;
}

} // namespace

class HostileClientsTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<ServedStation> station;
    int port() const { return station->port(); }
    int readings() const { return station->readings(); }

    void stillServing()
    {
        QCOMPARE(httpGet(port(), kSkyQuality).status, 200);
        QVERIFY(station->isRunning());
    }

private slots:
    void initTestCase()
    {
        station = std::make_unique<ServedStation>();
        QVERIFY2(station->isServing(), "the monitor did not serve its readings");
    }

    void trickledRequests_data()
    {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<QByteArray>("drip");
        const QByteArray endless(80, 'x'); // 20 s at 4 bytes a second
        QTest::newRow("request line") << QByteArray("GE") << endless;
        QTest::newRow("header lines")
            << QByteArray("GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ") << endless;
        QTest::newRow("body") << QByteArray(
            "PUT /api/v1/observingconditions/0/refresh HTTP/1.1\r\n"
            "Host: 127.0.0.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
            "Content-Length: 200\r\n\r\nA=")
                              << endless;
        QTest::newRow("after a kept-alive request")
            << "GET " + kSkyQuality + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\nGET /metrics HTTP/1.1\r\nX-Slow: "
            << endless;
    }

    // More trickling clients than the server has workers for the usual load:
    // each is answered 408 and dropped long before its drip ends, and
    // meanwhile every other request is answered and the readings go on.
    void trickledRequests()
    {
        QFETCH(QByteArray, head);
        QFETCH(QByteArray, drip);
        const int before = readings();
        std::vector<std::future<QByteArray>> drippers;
        for (int i = 0; i < 32; ++i)
            drippers.push_back(
                std::async(std::launch::async, trickle, port(), head, drip, 250, manyHosts(i, 4)));
        for (int i = 0; i < 10; ++i)
            QCOMPARE(httpGet(port(), kSkyQuality).status, 200);
        QVERIFY(station->waitForReadings(before + 2, 15000));
        for (auto &dripper : drippers) {
            QByteArray answer = dripper.get();
            // A kept-alive connection first has its complete request answered.
            if (answer.startsWith("HTTP/1.1 200 "))
                answer = answer.mid(answer.indexOf("HTTP/1.1 408"));
            QVERIFY2(answer.startsWith("HTTP/1.1 408"), answer.left(60).constData());
        }
        stillServing();
    }

    void headerSize_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<int>("status");
        const QByteArray get = "GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\n";
        QTest::newRow("fifty header lines") << get + headerLines(50) + kClose << 200;
        QTest::newRow("two thousand header lines") << get + headerLines(2000) + kClose << 431;
        QTest::newRow("a hundred thousand header lines") << get + headerLines(100000) + kClose << 431;
        QTest::newRow("empty names without end") << get + QByteArray(60000, ':') + kClose << 431;
        QTest::newRow("many lines before a small body")
            << "PUT /api/v1/observingconditions/0/refresh HTTP/1.1\r\nHost: 127.0.0.1\r\n" + headerLines(2000)
                   + "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 3\r\n" + kClose
                   + "A=1"
            << 431;
    }

    void headerSize()
    {
        QFETCH(QByteArray, request);
        QFETCH(int, status);
        const HttpResult result = exchange(port(), request);
        QVERIFY2(result.status == status, result.head.left(60).constData());
        stillServing();
    }

    void bodySize_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("status");
        QTest::newRow("8 KiB") << 8192 << 200;
        QTest::newRow("beyond 8 KiB") << 100000 << 413;
    }

    // A form of up to 8 KiB is taken; a larger one is refused.
    void bodySize()
    {
        QFETCH(int, length);
        QFETCH(int, status);
        const HttpResult result = putRefresh(port(), QByteArray::number(length), QByteArray(length, 'A'));
        QVERIFY2(result.status == status, result.head.left(60).constData());
        stillServing();
    }

    void unreadableLength_data()
    {
        QTest::addColumn<QByteArray>("length");
        QTest::newRow("negative") << QByteArray("-5");
        QTest::newRow("not a number") << QByteArray("five");
        QTest::newRow("a number and more") << QByteArray("5x");
        QTest::newRow("empty") << QByteArray("");
    }

    // A body whose length is no length is not waited for (that would end
    // in 408 once its time is over): it is refused with 400 at once.
    void unreadableLength()
    {
        QFETCH(QByteArray, length);
        const HttpResult result = putRefresh(port(), length, "A=1");
        QVERIFY2(result.status == 400, result.head.left(60).constData());
        stillServing();
    }

    void keptAliveClients_data()
    {
        QTest::addColumn<int>("clients");
        QTest::newRow("as many as the workers") << 48;
        QTest::newRow("twice the workers") << 96;
        QTest::newRow("beyond the idle connections kept") << 560;
    }

    // Kept-alive clients polling, at the limits and beyond them: an idle
    // connection holds no worker, so a new client is answered within a
    // second (a functional deadline: it waited past 10 s when it did).
    void keptAliveClients()
    {
        QFETCH(int, clients);
        if (const char *why = ServedStation::cannotCarryPollers(clients))
            QSKIP(why);
        std::atomic<bool> done{false};
        std::atomic<int> answered{0};
        std::vector<std::thread> pollers;
        for (int i = 0; i < clients; ++i)
            pollers.emplace_back(pollAsADashboard, port(), manyHosts(i, 64), std::cref(done),
                                 std::ref(answered));
        QTRY_VERIFY_WITH_TIMEOUT(answered >= 2 * clients, 60000);
        for (int i = 0; i < 5; ++i) {
            QElapsedTimer clock;
            clock.start();
            const HttpResult result = httpGet(port(), kSkyQuality);
            const qint64 waited = clock.elapsed();
            QVERIFY2(result.status == 200 && waited < 1000,
                     qPrintable(QStringLiteral("status %1 after %2 ms").arg(result.status).arg(waited)));
            QTest::qWait(300);
        }
        done = true;
        for (std::thread &poller : pollers)
            poller.join();
        stillServing();
    }

    void silentConnectionsBeyondTheCap_data()
    {
        QTest::addColumn<int>("hosts");
        QTest::newRow("from one host") << 1;
        QTest::newRow("from many hosts") << 32;
    }

    // Connections beyond the cap that say nothing: those beyond it are told
    // 503 at once, the others are closed when they stay silent; none is
    // served made-up data and the readings go on.
    void silentConnectionsBeyondTheCap()
    {
        QFETCH(int, hosts);
        const int before = readings();
        std::vector<std::unique_ptr<LoopbackSocket>> sockets;
        for (int i = 0; i < 320; ++i) {
            sockets.push_back(std::make_unique<LoopbackSocket>(port(), manyHosts(i, hosts)));
            QVERIFY(sockets.back()->isOpen());
        }
        std::vector<std::future<QByteArray>> answers;
        for (auto &socket : sockets)
            answers.push_back(
                std::async(std::launch::async, [&socket] { return socket->receiveAll(60000); }));
        int refused = 0;
        for (auto &answer : answers) {
            const QByteArray text = answer.get();
            QVERIFY2(text.isEmpty() || text.startsWith("HTTP/1.1 503"), text.left(40).constData());
            refused += text.isEmpty() ? 0 : 1;
        }
        qInfo() << "refused at once" << refused << "of" << sockets.size();
        QVERIFY(refused > 0);
        QVERIFY(station->waitForReadings(before + 2, 15000));
        stillServing();
    }

    void oneHostHoldsOnlyItsShare_data()
    {
        QTest::addColumn<QByteArray>("hold"); // what each of the host's connections sends
        QTest::newRow("silent connections") << QByteArray();
        QTest::newRow("slowloris") << QByteArray("GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ");
    }

    // A host that opens connections by the hundred holds its share of the
    // workers, and is told 503 for every one beyond it at once; another
    // host's Alpaca client, page and INDI driver (its event stream) are
    // answered meanwhile.
    void oneHostHoldsOnlyItsShare()
    {
        QFETCH(QByteArray, hold);
        constexpr std::uint8_t kGreedy = 3;
        constexpr std::uint8_t kOther = 2;
        std::vector<std::unique_ptr<LoopbackSocket>> greedy;
        for (int i = 0; i < 300; ++i) {
            greedy.push_back(std::make_unique<LoopbackSocket>(port(), kGreedy));
            QVERIFY(greedy.back()->isOpen());
            if (!hold.isEmpty())
                greedy.back()->send(hold);
        }
        // The last of them has been taken when its refusal comes.
        QVERIFY(greedy.back()->receiveAll(5000).startsWith("HTTP/1.1 503"));
        for (const QByteArray &target : {kSkyQuality, QByteArray("/api/v1/safetymonitor/0/issafe"),
                                         QByteArray("/state"), QByteArray("/")})
            QVERIFY2(httpGet(port(), target, kOther).status == 200, target.constData());
        LoopbackSocket events(port(), kOther);
        QVERIFY(events.send("GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
        const QByteArray stream = events.receiveAll(1000);
        QVERIFY2(stream.startsWith("HTTP/1.1 200"), stream.left(40).constData());
        int refused = 0;
        for (auto &socket : greedy)
            refused += socket->receiveAll(50).contains("503 Too many connections") ? 1 : 0;
        qInfo() << "refused at once" << refused << "of" << greedy.size();
        QVERIFY(refused >= int(greedy.size()) - 48);
        stillServing();
    }

    // Every connection asks at once: each gets its answer or a 503, none
    // is left without one.
    void busyConnectionsBeyondTheCap()
    {
        const int before = readings();
        std::vector<std::unique_ptr<LoopbackSocket>> sockets;
        for (int i = 0; i < 400; ++i) {
            sockets.push_back(std::make_unique<LoopbackSocket>(port(), manyHosts(i, 32)));
            QVERIFY(sockets.back()->isOpen());
            QVERIFY(sockets.back()->send("GET " + kSkyQuality + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + kClose));
        }
        std::vector<std::future<int>> answers;
        for (auto &socket : sockets)
            answers.push_back(std::async(std::launch::async,
                                         [&socket] { return parseHttp(socket->receiveAll(60000)).status; }));
        QMap<int, int> statuses;
        for (auto &answer : answers)
            ++statuses[answer.get()];
        qInfo() << "statuses" << statuses;
        QCOMPARE(statuses.value(200) + statuses.value(503), 400);
        QVERIFY(statuses.value(200) >= 200);
        QVERIFY(station->waitForReadings(before + 2, 15000));
        stillServing();
    }

    void hangingUp_data()
    {
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<bool>("abort");
        for (const bool abort : {false, true}) {
            const char *how = abort ? " with a reset" : "";
            QTest::newRow(QByteArray("page" + QByteArray(how)).constData()) << QByteArray("/") << abort;
            QTest::newRow(QByteArray("events" + QByteArray(how)).constData())
                << QByteArray("/events") << abort;
            QTest::newRow(QByteArray("series" + QByteArray(how)).constData())
                << QByteArray("/series") << abort;
        }
    }

    // A client gone before its answer is written never ends the monitor.
    void hangingUp()
    {
        QFETCH(QByteArray, target);
        QFETCH(bool, abort);
        for (int i = 0; i < 30; ++i)
            hangUp(port(), "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", abort);
        // Live pages that went away are noticed at the next reading.
        const int before = readings();
        QVERIFY(station->waitForReadings(before + 2, 15000));
        stillServing();
    }
};

QTEST_GUILESS_MAIN(HostileClientsTest)

#include "tst_hostileclients.moc"
