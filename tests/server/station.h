#pragma once

// The real monitor serving on a free loopback port, reading the simulated
// meter in this process.

#include "metersimulator.h"
#include "rawhttp.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

inline QString builtProgram(const QString &relativePath)
{
    return QDir(qEnvironmentVariable("NOXEL_BUILD_DIR")).filePath(relativePath);
}

class Station
{
public:
    // `locale`: the region the monitor runs in (LC_ALL), the test's own when
    // empty; `workFolder`: the monitor's working folder, its own when empty.
    explicit Station(Scenario scenario = Scenario::Steady, const QStringList &extra = {},
                     const QString &locale = {}, const QString &workFolder = {})
        : sim_(folder_.filePath(QStringLiteral("meter")).toStdString()),
          workFolder_(workFolder.isEmpty() ? folder_.path() : workFolder)
    {
        sim_.setScenario(scenario);
        sim_.start();
        if (!locale.isEmpty()) {
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QStringLiteral("LC_ALL"), locale);
            monitor_.setProcessEnvironment(environment);
        }
        monitor_.setWorkingDirectory(workFolder_);
        monitor_.setProcessChannelMode(QProcess::SeparateChannels);
        monitor_.start(builtProgram(QStringLiteral("src/app/noxel-zenitor")),
                       QStringList{"-c=" + QString::fromStdString(sim_.portPath()), "--serve=0"} + extra);
        if (monitor_.waitForReadyRead(15000)) {
            const QString line = QString::fromLocal8Bit(monitor_.readLine());
            port_ = QRegularExpression(QStringLiteral(":(\\d+)/$")).match(line.trimmed()).captured(1).toInt();
        }
    }
    ~Station()
    {
        monitor_.terminate();
        if (!monitor_.waitForFinished(10000))
            monitor_.kill();
        monitor_.waitForFinished();
    }

    int port() const { return port_; }
    QString folder() const { return workFolder_; } // the monitor's working folder, with its log
    MeterSimulator &meter() { return sim_; }
    QProcess &monitor() { return monitor_; }

    QJsonObject state() const { return httpGet(port_, "/state").json(); }
    // Waits (bounded) until the monitor has taken `count` readings.
    bool waitForReadings(int count, int timeoutMs = 60000) const
    {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < timeoutMs) {
            if (state().value(QStringLiteral("readings")).toInt() >= count)
                return true;
            QTest::qWait(250);
        }
        return false;
    }
    // Serving on a port of its own, with the first readings taken.
    bool isServing(int readings = 2) const { return port_ > 0 && waitForReadings(readings); }
    QJsonObject alpaca(const QByteArray &target) const { return httpGet(port_, target).json(); }
    void connectDevices() const
    {
        httpPut(port_, "/api/v1/observingconditions/0/connect", {});
        httpPut(port_, "/api/v1/safetymonitor/0/connect", {});
    }

private:
    QTemporaryDir folder_;
    MeterSimulator sim_;
    QString workFolder_;
    QProcess monitor_;
    int port_ = 0;
};
