// The server's calls into the system beside its sockets: its threads' lower
// priority, and the machine's identity its Alpaca IDs come from.
#include "machineidentity.h"
#include "threadpriority.h"

#include <QtTest>

#include <thread>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#endif

namespace {

// How the system ranks the calling thread against the process's others:
// a higher precedence runs first on a busy computer.
#ifdef Q_OS_WIN

int callingThreadPrecedence()
{
    return GetThreadPriority(GetCurrentThread());
}

constexpr int kLowestPrecedence = THREAD_PRIORITY_IDLE;

QString startCallingThreadNicer(int steps)
{
    if (steps == 0)
        return {};
    return QStringLiteral("a Windows thread starts at normal priority, whatever the thread that starts it "
                          "has; a program started at low priority has a lower class, not lower threads");
}

// What Windows keeps for the machine, as any program reads it.
QString systemMachineIdentity()
{
    const QSettings cryptography(QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Cryptography"),
                                 QSettings::Registry64Format);
    return cryptography.value(QStringLiteral("MachineGuid")).toString();
}

// xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx in hexadecimal digits.
constexpr const char *kSystemIdentityForm =
    "^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$";

#else

// Linux keeps a niceness per thread; the nicer runs later.
constexpr int kNicest = 19;

int callingThreadPrecedence()
{
    return -getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
}

constexpr int kLowestPrecedence = -kNicest;

// As if the program had been started with `nice -n steps`: its threads,
// started from this one, inherit the niceness.
QString startCallingThreadNicer(int steps)
{
    const int niceness = std::min(-callingThreadPrecedence() + steps, kNicest);
    if (setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), niceness) != 0)
        return QStringLiteral("cannot make the thread nicer");
    return {};
}

// The system's machine ID, or the computer's name on a system without one
// (a container, a fresh image).
QString systemMachineIdentity()
{
    QFile file(QStringLiteral("/etc/machine-id"));
    if (file.open(QIODevice::ReadOnly)) {
        const QString id = QString::fromLatin1(file.readLine().trimmed());
        if (!id.isEmpty())
            return id;
    }
    return QSysInfo::machineHostName();
}

// The identity a process sees when /etc has been changed for it by a shell
// command (which finds a folder of its own in $3), in a mount and host-name
// namespace of its own named `hostName`.
// A mount namespace whose mounts stay its own. Inside a chroot whose root
// is no mount point (a fresh machine's tree in CI) unshare cannot make it so.
bool privateMountsPossible()
{
    QProcess process;
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(QStringLiteral("unshare"), {QStringLiteral("--mount"), QStringLiteral("--propagation"),
                                              QStringLiteral("private"), QStringLiteral("true")});
    return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit
           && process.exitCode() == 0;
}

QString identityInAViewOfItsOwn(const QString &changeEtc, const QString &hostName, const QString &folder)
{
    QProcess process;
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(QStringLiteral("unshare"),
                  {QStringLiteral("--mount"), QStringLiteral("--uts"), QStringLiteral("--propagation"),
                   QStringLiteral("private"), QStringLiteral("sh"), QStringLiteral("-ec"),
                   QStringLiteral("hostname \"$1\"; %1; exec \"$2\"").arg(changeEtc), QStringLiteral("sh"),
                   hostName, QStringLiteral(NOXEL_PRINT_MACHINE_IDENTITY), folder});
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0)
        return QStringLiteral("(no identity: unshare, mount or the program failed)");
    return QString::fromLatin1(process.readAllStandardOutput().trimmed());
}

// 32 hexadecimal digits (machine-id(5)), or a host name.
constexpr const char *kSystemIdentityForm = "^([0-9a-f]{32}|[0-9A-Za-z.-]+)$";

#endif

struct Precedences
{
    int starting = 0;   // of the thread that starts the server's thread
    int lowered = 0;    // of the server's thread, once lowered
    int afterwards = 0; // of the starting thread again
    QString skipped;
};

// A thread, started `steps` nicer than this one, starts a thread that lowers itself.
Precedences lowerAThreadStartedNicer(int steps)
{
    Precedences result;
    std::thread([&result, steps] {
        result.skipped = startCallingThreadNicer(steps);
        if (!result.skipped.isEmpty())
            return;
        result.starting = callingThreadPrecedence();
        std::thread([&result] {
            lowerCallingThreadPriority();
            result.lowered = callingThreadPrecedence();
        }).join();
        result.afterwards = callingThreadPrecedence();
    }).join();
    return result;
}

} // namespace

class ServerPlatformTest : public QObject
{
    Q_OBJECT

private slots:
    void lowersOnlyTheCallingThread_data()
    {
        QTest::addColumn<int>("nicer"); // steps the program was started nicer by

        QTest::newRow("started as usual") << 0;
        QTest::newRow("started nicer") << 5;
        QTest::newRow("started nicer than the server's threads would be") << 15;
        QTest::newRow("started the nicest") << 100;
    }

    // Behind the program's other threads, however it was started, and never
    // ahead of them; the others keep their place.
    void lowersOnlyTheCallingThread()
    {
        QFETCH(int, nicer);
        const int before = callingThreadPrecedence();
        const Precedences precedences = lowerAThreadStartedNicer(nicer);
        if (!precedences.skipped.isEmpty())
            QSKIP(qPrintable(precedences.skipped));
        if (precedences.starting == kLowestPrecedence)
            QCOMPARE(precedences.lowered, precedences.starting);
        else
            QVERIFY2(precedences.lowered < precedences.starting,
                     qPrintable(
                         QStringLiteral("%1 against %2").arg(precedences.lowered).arg(precedences.starting)));
        QCOMPARE(precedences.afterwards, precedences.starting);
        QCOMPARE(callingThreadPrecedence(), before);
    }

    // The Alpaca IDs stay the same from run to run and across restarts
    // because the system keeps what they come from.
    void machineIdentityIsTheSystems()
    {
        const QString identity = QString::fromStdString(machineIdentity());
        QVERIFY(!identity.isEmpty());
        QCOMPARE(identity, systemMachineIdentity());
        QVERIFY2(QRegularExpression(QLatin1String(kSystemIdentityForm)).match(identity).hasMatch(),
                 qPrintable(identity));
        QCOMPARE(QString::fromStdString(machineIdentity()), identity);
    }

    void withoutMachineIdTheHostName_data()
    {
        QTest::addColumn<QString>("changeEtc"); // a shell command, in a mount namespace of its own

        QTest::newRow("empty machine ID")
            << QStringLiteral("touch \"$3/empty\"; mount --bind \"$3/empty\" /etc/machine-id");
        QTest::newRow("no machine ID") << QStringLiteral("mount -t tmpfs none /etc");
    }

    // A container, or an image before its first boot, has no machine ID; its
    // name is what stays the same there.
    void withoutMachineIdTheHostName()
    {
#ifdef Q_OS_WIN
        QSKIP("every Windows keeps a MachineGuid, and taking it away would change the machine for good");
#else
        QFETCH(QString, changeEtc);
        if (geteuid() != 0)
            QSKIP("a view of /etc of the test's own takes root (a mount namespace)");
        if (!QFileInfo::exists(QStringLiteral("/etc/machine-id")))
            QSKIP(
                "this system has no machine ID: machineIdentityIsTheSystems shows the host name standing in");
        if (!privateMountsPossible())
            QSKIP("no private mount namespace here: the root is no mount point (a chroot)");
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        QCOMPARE(identityInAViewOfItsOwn(changeEtc, QStringLiteral("noxel-station"), folder.path()),
                 QStringLiteral("noxel-station"));
#endif
    }
};

QTEST_GUILESS_MAIN(ServerPlatformTest)
#include "tst_serverplatform.moc"
