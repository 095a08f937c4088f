/*
 * Runs the simulated meter as a child process: the constructor blocks until the child prints its
 * port or a wait fails, the destructor ends it, and overTcp only adds arguments to that same
 * start.
 */
#include "meterprocess.h"

namespace {

constexpr int kStartMs = 10000;

} // namespace

MeterProcess::MeterProcess(const QString &executable, const QString &linkPath,
                           const QStringList &extraArguments)
{
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start(executable,
                   QStringList{QStringLiteral("--scenario=steady"), QStringLiteral("--link=") + linkPath}
                       + extraArguments);
    if (!process_.waitForStarted(kStartMs))
        return;
    // The simulator prints the name to open once the pty is ready.
    while (!process_.canReadLine() && process_.waitForReadyRead(kStartMs)) {
    }
    portPath_ = QString::fromLocal8Bit(process_.readLine()).trimmed();
    ready_ = !portPath_.isEmpty();
}

MeterProcess::~MeterProcess()
{
    if (process_.state() == QProcess::NotRunning)
        return;
    process_.terminate();
    // Killed only if it is still running 10 s after the request to end; the last wait then reaps
    // it before process_ is destroyed.
    if (!process_.waitForFinished(kStartMs))
        process_.kill();
    process_.waitForFinished(kStartMs);
}

std::unique_ptr<MeterProcess> MeterProcess::overTcp(const QString &executable, const QString &linkFolder,
                                                    const QString &fault)
{
    // Port 0 lets the system pick a free one, which comes back in the printed line.
    QStringList extra{QStringLiteral("--tcp=127.0.0.1:0")};
    if (!fault.isEmpty())
        extra << QStringLiteral("--tcp-fault=") + fault;
    return std::make_unique<MeterProcess>(executable, linkFolder + QStringLiteral("/none"), extra);
}
