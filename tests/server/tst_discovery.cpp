// Alpaca discovery of the running program served on an address of the host
// that is not loopback, in a network of the test's own (as root): a second
// interface pair with a subnet of its own, a client on one end and the
// monitor on the other, as on a LAN. Elsewhere the cases skip and say why.

#include "privatenetwork.h"
#include "station.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The monitor's end of the pair, and the client's, on one /24.
const char kServed[] = "10.77.0.1";
const char kClient[] = "10.77.0.2";
const char kClientInterface[] = "noxelclient";
constexpr std::uint16_t kDiscoveryPort = 32227;

// Sends "alpacadiscovery1" from the client's end to `target` (a broadcast
// address, or the monitor's own) and gives the first answer within
// `timeoutMs`, or nothing.
QByteArray queryFromTheClient(const char *target, int timeoutMs)
{
    const int socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    ::setsockopt(socket, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    // Out of the client's interface, as from another host, not straight to
    // the local address.
    ::setsockopt(socket, SOL_SOCKET, SO_BINDTODEVICE, kClientInterface, sizeof kClientInterface);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    ::inet_pton(AF_INET, kClient, &address.sin_addr);
    ::bind(socket, reinterpret_cast<sockaddr *>(&address), sizeof address);
    ::inet_pton(AF_INET, target, &address.sin_addr);
    address.sin_port = htons(kDiscoveryPort);
    const char query[] = "alpacadiscovery1";
    QByteArray answer;
    if (::sendto(socket, query, sizeof query - 1, 0, reinterpret_cast<sockaddr *>(&address), sizeof address)
        > 0) {
        pollfd ready{socket, POLLIN, 0};
        if (::poll(&ready, 1, timeoutMs) == 1) {
            char buffer[256];
            const ssize_t size = ::recv(socket, buffer, sizeof buffer, 0);
            answer = QByteArray(buffer, size > 0 ? static_cast<qsizetype>(size) : 0);
        }
    }
    ::close(socket);
    return answer;
}

// The pair of interfaces in the test's network; "" or why not.
std::string addTheSubnet()
{
    const std::string commands =
        std::string("ip link add noxelmonitor type veth peer name ") + kClientInterface + " && ip addr add "
        + kServed + "/24 dev noxelmonitor && ip addr add " + kClient + "/24 dev " + kClientInterface
        + " && ip link set noxelmonitor up && ip link set " + kClientInterface + " up";
    return std::system((commands + " 2>/dev/null").c_str()) == 0
               ? std::string()
               : "no interface pair (ip link add ... type veth)";
}

} // namespace

class DiscoveryTest : public QObject
{
    Q_OBJECT

public:
    explicit DiscoveryTest(std::string problem) : problem_(std::move(problem)) {}

private:
    const std::string problem_;

private slots:
    void init()
    {
        if (!problem_.empty())
            QSKIP(("a subnet of the test's own needs a network of the test's own: " + problem_).c_str());
    }

    void onItsSubnet_data()
    {
        QTest::addColumn<QByteArray>("target");
        QTest::newRow("a broadcast to the subnet") << QByteArray("10.77.0.255");
        QTest::newRow("a broadcast to every host") << QByteArray("255.255.255.255");
        QTest::newRow("straight to the address served") << QByteArray(kServed);
    }

    // A monitor served on one of the host's addresses answers a query on
    // that address's subnet with its own port, from that address.
    void onItsSubnet()
    {
        QFETCH(QByteArray, target);
        Station station(Scenario::Steady, {QStringLiteral("--serve=%1:0").arg(kServed)});
        QVERIFY(station.port() > 0);
        const QJsonObject answer =
            QJsonDocument::fromJson(queryFromTheClient(target.constData(), 5000)).object();
        QCOMPARE(answer, (QJsonObject{{"AlpacaPort", station.port()}}));
    }

    // Served on the subnet's address, it does not answer on loopback.
    void notOnOtherInterfaces()
    {
        Station station(Scenario::Steady, {QStringLiteral("--serve=%1:0").arg(kServed)});
        QVERIFY(station.port() > 0);
        QVERIFY(!queryFromTheClient(kServed, 5000).isEmpty()); // it is answering by now
        const int socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in loopback{};
        loopback.sin_family = AF_INET;
        loopback.sin_port = htons(kDiscoveryPort);
        loopback.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::connect(socket, reinterpret_cast<sockaddr *>(&loopback), sizeof loopback);
        QVERIFY(::send(socket, "alpacadiscovery1", 16, 0) == 16);
        // Nothing comes, or the refusal of a port nobody listens on.
        pollfd ready{socket, POLLIN, 0};
        char buffer[256];
        const ssize_t answer =
            ::poll(&ready, 1, 1000) == 1 ? ::recv(socket, buffer, sizeof buffer, MSG_DONTWAIT) : 0;
        ::close(socket);
        QVERIFY2(answer <= 0, QByteArray(buffer, int(std::max<ssize_t>(answer, 0))).constData());
    }
};

int main(int argc, char **argv)
{
    // Before any thread exists: the network, then its second subnet.
    QTemporaryDir names;
    std::string problem = enterPrivateNetwork(names.path().toStdString()).networkProblem;
    if (problem.empty())
        problem = addTheSubnet();
    QCoreApplication app(argc, argv);
    DiscoveryTest test(problem);
    return QTest::qExec(&test, argc, argv);
}

#include "tst_discovery.moc"
