#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// The real noxel-zenitor program on a display (offscreen when `display` is
// empty), reading `portPath`, in a
// fresh working folder of its own (two starts within one second in the same
// folder would make the second wait for the next second's log name).
class ZenitorProcess
{
public:
    ZenitorProcess(const QString &executable, const QString &display, const QString &portPath);
    ~ZenitorProcess();
    ZenitorProcess(const ZenitorProcess &) = delete;
    ZenitorProcess &operator=(const ZenitorProcess &) = delete;

    void start();
    bool isRunning() const { return process_.state() == QProcess::Running; }
    qint64 processId() const { return process_.processId(); }
    // Lines in the reading log after the header.
    int loggedReadings() const;

private:
    QTemporaryDir folder_;
    QTemporaryDir runtimeFolder_;
    QString executable_;
    QString portPath_;
    QProcess process_;
};
