// The meter port on a network meter: real TCP on loopback against the
// simulated bridge, every way the network can fail, and names looked up
// without any name server being asked. When it may (as root), the test runs
// in a network of its own: only a loopback, and a hosts file, resolver
// configuration and name-service switch of its own; elsewhere the cases
// with names are skipped and the rest run on the machine's loopback. On
// Windows, where the simulated network meter is not built, a bridge in the
// test answers on the machine's loopback (loopbackbridge.h), and the cases
// with names are skipped.

#include "meterport.h"
#include "oneexchange.h"
#include "privatenetwork.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <cstring>
#include <future>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#ifndef Q_OS_WIN
#include "fulllistener.h"
#include "loopbacknameserver.h"
#include "networkmetersimulator.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using NetworkMeter = NetworkMeterSimulator;
#else
#include "loopbackbridge.h"

using NetworkMeter = LoopbackBridge;
#endif

Q_DECLARE_METATYPE(Reply)
Q_DECLARE_METATYPE(TcpBehaviour)

namespace {

const char kNamedMeter[] = "meter.test";
const char kNamedMeter6[] = "meter6.test";
const char kUnknownName[] = "no-such-meter.invalid";
// One name for both loopbacks, as a host with an IPv4 and an IPv6 address.
const char kDualMeter[] = "dual.test";

// Longer than any exchange can take on a loaded machine: only a hang
// exceeds it.
constexpr qint64 kHangMs = MeterPort::kMaxLineMs + 4000;
// What must not wait at all still gets plenty.
constexpr qint64 kAtOnceMs = 400;

using Exchange = TimedExchange;

// The bridge listens again only once it has seen the last connection
// close, a moment after the client closed it; until then it refuses.
Exchange exchangeOnceLetIn(MeterPort &port, const std::string &name)
{
    Exchange exchange = exchangeOnce(port, name);
    for (int attempt = 0; attempt < 100 && exchange.fault == PortFaultKind::ConnectionRefused; ++attempt) {
        QTest::qWait(10);
        exchange = exchangeOnce(port, name);
    }
    return exchange;
}

#ifndef Q_OS_WIN

bool hasIpv6Loopback()
{
    const int probe = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (probe < 0)
        return false;
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_loopback;
    const bool ok = ::bind(probe, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    ::close(probe);
    return ok;
}

// A port on loopback where nobody listens: bound and closed again.
std::uint16_t portWithoutListener()
{
    const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(probe, reinterpret_cast<sockaddr *>(&address), length);
    ::getsockname(probe, reinterpret_cast<sockaddr *>(&address), &length);
    ::close(probe);
    return ntohs(address.sin_port);
}

// Whether a socket listens on the loopback port (the system's own table:
// the simulated bridge listens again a moment after a connection ends).
bool listensOn(int family, std::uint16_t port)
{
    QFile table(family == AF_INET6 ? "/proc/net/tcp6" : "/proc/net/tcp");
    if (!table.open(QIODevice::ReadOnly))
        return false;
    const QByteArray local = ':' + QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
    for (const QByteArray &line : table.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() > 3 && fields[1].endsWith(local) && fields[3] == "0A")
            return true;
    }
    return false;
}

// Before any thread exists: a namespace of one's own is for a process with
// a single thread.
PrivateNetwork isolate(const QTemporaryDir &folder)
{
    return enterPrivateNetworkWithNames(
        folder.path().toStdString(),
        "127.0.0.1 localhost meter.test dual.test\n::1 localhost meter6.test dual.test\n", 1);
}

#else

bool hasIpv6Loopback()
{
    LoopbackBridge probe;
    return probe.start("::1");
}

// A port on loopback where nobody listens: a bridge's, once it has gone.
std::uint16_t portWithoutListener()
{
    LoopbackBridge gone;
    return gone.start() ? gone.port() : 0;
}

PrivateNetwork isolate(const QTemporaryDir & /*folder*/)
{
    const std::string why = "Windows gives no process a network of its own";
    return {why, why};
}

#endif

} // namespace

class NetworkMeterTest : public QObject
{
    Q_OBJECT

public:
    // Why the cases with names cannot run; empty where they can.
    explicit NetworkMeterTest(PrivateNetwork privateNetwork) : private_(std::move(privateNetwork)) {}

private:
    const PrivateNetwork private_;

private slots:
    void exchanges_data()
    {
        QTest::addColumn<Reply>("reply");
        QTest::addColumn<TcpBehaviour>("behaviour");
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<int>("fault");

        const TcpBehaviour plain;
        const auto pieces = [](std::size_t bytes, int gapMs) {
            TcpBehaviour behaviour;
            behaviour.pieceBytes = bytes;
            behaviour.gapMs = gapMs;
            return behaviour;
        };
        const int none = int(PortFaultKind::None);
        const QByteArray reading = QByteArray::fromStdString(meterLine("21.37"));
        const QByteArray noLine;

        QTest::newRow("a reading") << Reply::good() << plain << reading << none;
        QTest::newRow("in pieces, gaps under the limit") << Reply::good() << pieces(8, 60) << reading << none;
        QTest::newRow("byte by byte, within the line's bound")
            << Reply::good() << pieces(1, 15) << reading << none;
        QTest::newRow("late first byte, as over a VPN")
            << Reply::good().delayed(300) << plain << reading << none;
        QTest::newRow("two lines: the first")
            << Reply::good().then(Reply::good("19.00")) << plain << reading << none;
        QTest::newRow("too late a first byte")
            << Reply::good().delayed(MeterPort::kFirstByteOverNetworkMs + 200) << plain << noLine
            << int(PortFaultKind::RequestUnanswered);
        QTest::newRow("a gap at the limit inside the reply")
            << Reply::good().pausedAfter(5, 150) << plain << noLine << int(PortFaultKind::NotAReading);
        QTest::newRow("byte by byte, too slow for the line's bound")
            << Reply::good() << pieces(1, 60) << noLine << int(PortFaultKind::NotAReading);
        QTest::newRow("4 KiB without a line end")
            << Reply::raw(std::string(MeterPort::kMaxLineBytes + 8, 'a')) << plain << noLine
            << int(PortFaultKind::NotAReading);
        QTest::newRow("an endless stream")
            << Reply::endless() << plain << noLine << int(PortFaultKind::NotAReading);
        QTest::newRow("the bridge hangs up mid-line")
            << Reply::good().vanishAfter(8) << plain << noLine << int(PortFaultKind::NotAReading);
        TcpBehaviour silent;
        silent.connection = TcpBehaviour::Connection::Silent;
        QTest::newRow("takes the connection, says nothing")
            << Reply::good() << silent << noLine << int(PortFaultKind::RequestUnanswered);
        TcpBehaviour closing;
        closing.connection = TcpBehaviour::Connection::CloseAtOnce;
        QTest::newRow("closes at once, as a busy bridge may")
            << Reply::good() << closing << noLine << int(PortFaultKind::ClosedAtOnce);
    }

    // One exchange per case, each with a connection of its own; the line,
    // why none came, and never a hang.
    void exchanges()
    {
        QFETCH(Reply, reply);
        QFETCH(TcpBehaviour, behaviour);
        QFETCH(QByteArray, line);
        QFETCH(int, fault);
        // A case that turns on delays and gaps needs both threads scheduled
        // within tens of milliseconds; a loaded machine can miss that once, a
        // wrong bound misses it every time.
        const bool timed = reply.delayMs() > 0 || !reply.pauses().empty() || behaviour.pieceBytes > 0;
        std::unique_ptr<NetworkMeter> meter;
        MeterPort port;
        Exchange exchange{};
        for (int attempt = 0; attempt < (timed ? 3 : 1); ++attempt) {
            meter = std::make_unique<NetworkMeter>();
            QVERIFY(meter->start());
            meter->setBehaviour(behaviour);
            meter->queue(reply);
            meter->setDefault(Reply::good("18.00"));
            exchange = exchangeOnce(port, meter->endpoint());
            if (QByteArray::fromStdString(exchange.line) == line && int(exchange.fault) == fault)
                break;
        }
        QCOMPARE(QByteArray::fromStdString(exchange.line), line);
        QCOMPARE(int(exchange.fault), fault);
        QVERIFY2(exchange.elapsedMs() < kHangMs, QByteArray::number(exchange.elapsedMs()));
        QVERIFY(!port.isOpen());

        // Nothing of one exchange reaches the next: a fresh connection, a fresh line.
        if (behaviour.connection == TcpBehaviour::Connection::Answer && behaviour.pieceBytes == 0) {
            const Exchange next = exchangeOnceLetIn(port, meter->endpoint());
            QCOMPARE(next.line, meterLine("18.00"));
        }
    }

    void names_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("host");
        QTest::newRow("IPv4 address and port") << "127.0.0.1:%1"
                                               << "127.0.0.1";
        QTest::newRow("tcp:// with the port") << "tcp://127.0.0.1:%1"
                                              << "127.0.0.1";
        QTest::newRow("TCP:// in capitals, a slash after") << "TCP://127.0.0.1:%1/"
                                                           << "127.0.0.1";
        QTest::newRow("IPv6 in brackets") << "[::1]:%1"
                                          << "::1";
        QTest::newRow("a name from the hosts file") << QString(kNamedMeter) + ":%1"
                                                    << "127.0.0.1";
        QTest::newRow("a name with only an IPv6 address") << QString("tcp://") + kNamedMeter6 + ":%1"
                                                          << "::1";
    }

    // Every way to name a network meter reaches it.
    void names()
    {
        QFETCH(QString, name);
        QFETCH(QString, host);
        if (host.contains(':') && !hasIpv6Loopback())
            QSKIP("no IPv6 loopback here");
        if (name.contains(".test") && !private_.namesProblem.empty())
            QSKIP(("a name needs a hosts file and a network of the test's own, so no name server is asked: "
                   + private_.namesProblem)
                      .c_str());
        NetworkMeter meter;
        QVERIFY(meter.start(host.toStdString()));
        meter.setDefault(Reply::good("19.25"));
        MeterPort port;
        const Exchange exchange = exchangeOnce(port, name.arg(meter.port()).toStdString());
        QCOMPARE(exchange.line, meterLine("19.25"));
        QCOMPARE(meter.requestCount(), 1);
    }

    void hostWithADeadAddress_data()
    {
        QTest::addColumn<int>("deadFamily");
        QTest::newRow("its IPv6 address dead") << int(AF_INET6);
        QTest::newRow("its IPv4 address dead") << int(AF_INET);
    }

    // A host whose address the resolver gives first is dead (a stale AAAA
    // record, a host whose IPv6 is broken) is reached on its other address
    // within the connect's bound; the address that answered is tried first
    // from then on, even once the other answers too.
    void hostWithADeadAddress()
    {
#ifdef Q_OS_WIN
        QSKIP("a name with two addresses needs a hosts file of the test's own: Windows gives no process one");
#else
        QFETCH(int, deadFamily);
        if (!private_.namesProblem.empty())
            QSKIP(("a name with two addresses needs a hosts file of the test's own: " + private_.namesProblem)
                      .c_str());
        if (!hasIpv6Loopback())
            QSKIP("no IPv6 loopback here");
        const bool deadIsIpv6 = deadFamily == AF_INET6;
        const int liveFamily = deadIsIpv6 ? AF_INET : AF_INET6;
        NetworkMeter meter;
        QVERIFY(meter.start(deadIsIpv6 ? "127.0.0.1" : "::1"));
        meter.setDefault(Reply::good("19.50"));
        auto dead = std::make_unique<FullListener>(deadFamily, meter.port());
        if (dead->port() == 0)
            QSKIP("the system here answers every handshake");
        const std::string name = std::string(kDualMeter) + ":" + std::to_string(meter.port());
        MeterPort port;
        const Exchange first = exchangeOnce(port, name);
        QCOMPARE(first.line, meterLine("19.50"));
        QVERIFY2(first.elapsedMs() < kHangMs, QByteArray::number(first.elapsedMs()));

        dead.reset();
        NetworkMeter other;
        QVERIFY(other.start(deadIsIpv6 ? "::1" : "127.0.0.1", meter.port()));
        other.setDefault(Reply::good("10.00"));
        QTRY_VERIFY(listensOn(liveFamily, meter.port()));
        QCOMPARE(exchangeOnce(port, name).line, meterLine("19.50"));
        QCOMPARE(other.requestCount(), 0);
#endif
    }

    // "tcp://HOST" alone is the bridge's usual port.
    void defaultPort()
    {
        NetworkMeter meter;
        if (!meter.start("127.0.0.1", 10001))
            QSKIP("port 10001 is taken on this machine");
        meter.setDefault(Reply::good("20.50"));
        MeterPort port;
        QCOMPARE(exchangeOnce(port, "tcp://127.0.0.1").line, meterLine("20.50"));
        meter.stop();
        if (!hasIpv6Loopback())
            QSKIP("no IPv6 loopback here");
        NetworkMeter meter6;
        if (!meter6.start("::1", 10001))
            QSKIP("port 10001 is taken on the IPv6 loopback");
        meter6.setDefault(Reply::good("20.75"));
        QCOMPARE(exchangeOnce(port, "[::1]").line, meterLine("20.75"));
    }

    // An IPv6 address with its zone, as a link-local one needs it, reaches
    // the meter on that interface.
    void addressWithAZone()
    {
#ifdef Q_OS_WIN
        QSKIP("the zone is an interface's number, which this test knows only on Linux");
#else
        if (!hasIpv6Loopback())
            QSKIP("no IPv6 loopback here");
        // The loopback is interface 1 in every Linux network namespace.
        for (const std::string before : {"[::1%1]:", "tcp://[::1%1]:"}) {
            NetworkMeter meter; // one each: the bridge takes one connection at a time
            QVERIFY(meter.start("::1"));
            meter.setDefault(Reply::good("19.50"));
            MeterPort port;
            QCOMPARE(exchangeOnce(port, before + std::to_string(meter.port())).line, meterLine("19.50"));
        }
#endif
    }

    // Refused and unanswered connections, unknown names: no line, the
    // reason, and at most the connect's bound.
    void connectionsThatFail()
    {
        MeterPort port;
        const Exchange refused = exchangeOnce(port, "127.0.0.1:" + std::to_string(portWithoutListener()));
        QCOMPARE(int(refused.fault), int(PortFaultKind::ConnectionRefused));
        // A refusal is tried once more, after the wait a busy bridge gets.
        QVERIFY2(refused.elapsedMs() < kAtOnceMs + MeterPort::kRefusedRetryMostMs,
                 QByteArray::number(refused.elapsedMs()));

        const Exchange badName = exchangeOnce(port, "tcp://");
        QCOMPARE(int(badName.fault), int(PortFaultKind::BadNetworkName));

#ifdef Q_OS_WIN
        QSKIP("refused and badly named connections passed; a listener whose full backlog leaves handshakes "
              "unanswered is built on POSIX sockets only");
#else
        FullListener full;
        if (full.port() == 0)
            QSKIP("the system here answers every handshake");
        const Exchange unanswered = exchangeOnce(port, "127.0.0.1:" + std::to_string(full.port()));
        QCOMPARE(int(unanswered.fault), int(PortFaultKind::ConnectionUnanswered));
        QVERIFY2(unanswered.elapsedMs() >= MeterPort::kConnectOverNetworkMs - 100
                     && unanswered.elapsedMs() < kHangMs,
                 QByteArray::number(unanswered.elapsedMs()));
#endif
    }

#ifndef Q_OS_WIN
    void unknownName_data()
    {
        QTest::addColumn<bool>("serverListens");
        QTest::addColumn<int>("fault");
        QTest::newRow("name server knows no such name") << true << int(PortFaultKind::NameUnknown);
        // The private resolver's name server is on loopback and refuses:
        // nobody to ask, which is no answer either.
        QTest::newRow("no name server listens") << false << int(PortFaultKind::NameServerUnanswered);
    }
#endif

    void unknownName()
    {
#ifdef Q_OS_WIN
        QSKIP("a name server of the test's own needs a network and a resolver set-up of the test's own: "
              "Windows gives no process a network of its own");
#else
        QFETCH(bool, serverListens);
        QFETCH(int, fault);
        if (!private_.namesProblem.empty())
            QSKIP(("a name server of the test's own needs a network and a resolver set-up of the test's own: "
                   + private_.namesProblem)
                      .c_str());
        std::optional<LoopbackNameServer> server;
        if (serverListens) {
            server.emplace(LoopbackNameServer::Knows::NoName);
            QVERIFY(server->listening());
        }
        MeterPort port;
        Exchange exchange = exchangeOnce(port, std::string(kUnknownName) + ":10001");
        for (int cycle = 0; cycle < 50 && exchange.fault == PortFaultKind::NameLookupPending; ++cycle) {
            if (!server || server->answerWithin(100) == 0)
                QTest::qWait(20);
            exchange = exchangeOnce(port, std::string(kUnknownName) + ":10001");
        }
        QCOMPARE(int(exchange.fault), fault);
        QVERIFY(exchange.elapsedMs() < kAtOnceMs);
#endif
    }

    // A name server that never answers holds no exchange longer than the
    // look-up's short wait; the answer, when the resolver gives up, serves
    // the cycles after.
    void nameServerThatNeverAnswers()
    {
#ifdef Q_OS_WIN
        QSKIP("a name server of the test's own needs a network and a resolver set-up of the test's own: "
              "Windows gives no process a network of its own");
#else
        if (!private_.namesProblem.empty())
            QSKIP(("a name server of the test's own needs a network and a resolver set-up of the test's own: "
                   + private_.namesProblem)
                      .c_str());
        const LoopbackNameServer server;
        QVERIFY(server.listening());
        MeterPort port;
        const Exchange first = exchangeOnce(port, "slow-name.example:10001");
        QCOMPARE(int(first.fault), int(PortFaultKind::NameLookupPending));
        QVERIFY2(first.elapsedMs() < kAtOnceMs, QByteArray::number(first.elapsedMs()));
        // The private resolver gives up after one try of one second; a slow
        // machine (qemu, a small board) may take many times that.
        Exchange later = first;
        QElapsedTimer waited;
        waited.start();
        while (later.fault == PortFaultKind::NameLookupPending && waited.elapsed() < 60000) {
            QTest::qWait(100);
            later = exchangeOnce(port, "slow-name.example:10001");
            QVERIFY2(later.elapsedMs() < kAtOnceMs, QByteArray::number(later.elapsedMs()));
        }
        QCOMPARE(int(later.fault), int(PortFaultKind::NameServerUnanswered));
#endif
    }

    void busyBridge_data()
    {
        QTest::addColumn<int>("closedAtOnce");
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<int>("fault");
        QTest::newRow("busy once") << 1 << QByteArray::fromStdString(meterLine("21.10"))
                                   << int(PortFaultKind::None);
        QTest::newRow("busy twice") << 2 << QByteArray() << int(PortFaultKind::ClosedAtOnce);
    }

    // A bridge that takes the connection and closes it at once, busy with
    // another program, is asked once more within the exchange.
    void busyBridge()
    {
        QFETCH(int, closedAtOnce);
        QFETCH(QByteArray, line);
        QFETCH(int, fault);
        NetworkMeter meter;
        QVERIFY(meter.start());
        meter.setDefault(Reply::good("21.10"));
        TcpBehaviour busy;
        busy.closeNext = closedAtOnce;
        meter.setBehaviour(busy);
        MeterPort port;
        const Exchange exchange = exchangeOnce(port, meter.endpoint());
        QCOMPARE(QByteArray::fromStdString(exchange.line), line);
        QCOMPARE(int(exchange.fault), fault);
        QCOMPARE(meter.connectionCount(), 2);
    }

    // Two programs that ask the bridge at the same moment both get the
    // reading: the one refused asks again after its wait.
    void twoProgramsAtOnce()
    {
        NetworkMeter meter;
        QVERIFY(meter.start());
        meter.setDefault(Reply::good("21.10").delayed(20));
        // Each round starts both together; a loaded machine may start one
        // late, which is no collision, or delay the first past the other's
        // wait once.
        bool bothRead = false;
        for (int round = 0; round < 3 && !bothRead; ++round) {
            std::atomic<int> ready{0};
            const auto exchangeTogether = [&] {
                MeterPort port;
                ++ready;
                while (ready < 2)
                    std::this_thread::yield();
                return exchangeOnce(port, meter.endpoint());
            };
            auto other = std::async(std::launch::async, exchangeTogether);
            const Exchange mine = exchangeTogether();
            bothRead = !mine.line.empty() && !other.get().line.empty();
            QTest::qWait(50);
        }
        QVERIFY(bothRead);
    }

    // The bridge takes one connection at a time: a second while one is
    // open is refused, and is let in once the first is closed.
    void oneConnectionAtATime()
    {
        NetworkMeter meter;
        QVERIFY(meter.start());
        meter.setDefault(Reply::good("21.00"));
        MeterPort holder;
        holder.open(meter.endpoint());
        QVERIFY(holder.isOpen());
        QTRY_COMPARE(meter.connectionCount(), 1);
        MeterPort other;
        const Exchange refused = exchangeOnce(other, meter.endpoint());
        QCOMPARE(int(refused.fault), int(PortFaultKind::ConnectionRefused));
        holder.close();
        QCOMPARE(exchangeOnceLetIn(other, meter.endpoint()).line, meterLine("21.00"));
    }
};

int main(int argc, char **argv)
{
    // The name files stay for the whole run.
    QTemporaryDir folder;
    const PrivateNetwork isolation = isolate(folder);
    QCoreApplication app(argc, argv);
    NetworkMeterTest test(isolation);
    return QTest::qExec(&test, argc, argv);
}

#include "tst_networkmeter.moc"
