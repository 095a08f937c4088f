#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

#include <memory>

// The simulated meter as a program of its own (noxel-meter-sim), reachable
// through a link that keeps its name. Ended when this object goes.
class MeterProcess
{
public:
    MeterProcess(const QString &executable, const QString &linkPath, const QStringList &extraArguments = {});
    ~MeterProcess();
    // The simulator as a network meter on loopback, with the TCP fault
    // named (none when empty); `linkFolder` only keeps the pty's link, which
    // it makes none of.
    static std::unique_ptr<MeterProcess> overTcp(const QString &executable, const QString &linkFolder,
                                                 const QString &fault = {});
    MeterProcess(const MeterProcess &) = delete;
    MeterProcess &operator=(const MeterProcess &) = delete;

    // False when the program did not start or printed no port.
    bool isReady() const { return ready_; }
    QString portPath() const { return portPath_; }
    qint64 processId() const { return process_.processId(); }

private:
    QProcess process_;
    QString portPath_;
    bool ready_ = false;
};
