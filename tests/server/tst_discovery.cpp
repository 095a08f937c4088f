// Alpaca discovery of the running program served on an address of the host
// that is not loopback, in networks of the test's own (as root): the
// monitor's, and a client's joined to it by an interface pair with a subnet
// of its own, as two hosts on a LAN. Elsewhere the cases skip and say why.

#include "privatenetwork.h"
#include "station.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

// The monitor's end of the pair, and the client's, on one /24. These
// addresses exist only on the interface pair between the two networks this
// test makes for itself (makeTheTwoHosts); the machine's own network never
// sees them, and a query whose thread cannot enter the client's network is
// never sent.
const char kServed[] = "10.77.0.1";
const char kClient[] = "10.77.0.2";
const char kSubnetBroadcast[] = "10.77.0.255";
const char kClientInterface[] = "noxelclient";
constexpr std::uint16_t kDiscoveryPort = 32227;

// The client host's network, for the thread that asks from there.
int clientNetwork = -1;

// Sends "alpacadiscovery1" from the client host to `target` (a broadcast
// address, or the monitor's own) and gives the first answer within
// `timeoutMs`, or nothing.
QByteArray queryFromTheClient(const char *target, int timeoutMs)
{
    QByteArray answer;
    // A thread enters another network for itself alone; its socket stays
    // there.
    std::thread asker([&] {
        if (::setns(clientNetwork, CLONE_NEWNET) != 0)
            return;
        const int socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        ::setsockopt(socket, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
        // A broadcast to every host needs the interface named: there is no
        // route for it.
        ::setsockopt(socket, SOL_SOCKET, SO_BINDTODEVICE, kClientInterface, sizeof kClientInterface);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        ::inet_pton(AF_INET, target, &address.sin_addr);
        address.sin_port = htons(kDiscoveryPort);
        const char query[] = "alpacadiscovery1";
        if (::sendto(socket, query, sizeof query - 1, 0, reinterpret_cast<sockaddr *>(&address),
                     sizeof address)
            > 0) {
            pollfd ready{socket, POLLIN, 0};
            if (::poll(&ready, 1, timeoutMs) == 1) {
                char buffer[256];
                const ssize_t size = ::recv(socket, buffer, sizeof buffer, 0);
                answer = QByteArray(buffer, size > 0 ? static_cast<qsizetype>(size) : 0);
            }
        }
        ::close(socket);
    });
    asker.join();
    return answer;
}

// The client's network, then the monitor's (this process's from now on)
// joined to it by an interface pair; "" or why not. First thing in main.
std::string makeTheTwoHosts(const std::string &folder)
{
    if (::geteuid() != 0)
        return "networks of its own need root";
    if (::unshare(CLONE_NEWNET) != 0)
        return std::string("a network namespace: ") + std::strerror(errno);
    clientNetwork = ::open("/proc/self/ns/net", O_RDONLY);
    const std::string problem = enterPrivateNetwork(folder).networkProblem;
    if (!problem.empty())
        return problem;
    const std::string client = "/proc/" + std::to_string(::getpid()) + "/fd/" + std::to_string(clientNetwork);
    const std::string commands = std::string("ip link add noxelmonitor type veth peer name ")
                                 + kClientInterface + " netns " + client + " && ip addr add " + kServed
                                 + "/24 dev noxelmonitor && ip link set noxelmonitor up && nsenter --net="
                                 + client + " sh -c 'ip addr add " + kClient + "/24 dev " + kClientInterface
                                 + " && ip link set " + kClientInterface + " up'";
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
        QTest::newRow("a broadcast to the subnet") << QByteArray(kSubnetBroadcast);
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
    const std::string problem = makeTheTwoHosts(names.path().toStdString());
    QCoreApplication app(argc, argv);
    DiscoveryTest test(problem);
    return QTest::qExec(&test, argc, argv);
}

#include "tst_discovery.moc"
