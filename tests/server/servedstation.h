#pragma once

// The server a test wears out over loopback, with readings coming in
// meanwhile. On Linux the running monitor reading the simulated meter; on
// Windows, where the cross build has no monitor program, the real server
// in this process, fed readings through its board as the cycle feeds it.

#include "rawhttp.h"

#include <QtTest>

#include <memory>

#ifdef Q_OS_WIN

#include "inprocessstation.h"

class ServedStation
{
public:
    // Serving on a port of its own, with the first readings taken.
    bool isServing()
    {
        if (!station_.problem().empty())
            return false;
        station_.publishReadings(3, 21.5, 0.25);
        return true;
    }
    int port() const { return station_.port(); }
    int readings() const { return station_.readings(); }
    // The readings up to `count` arrive: published here, as the cycle would.
    bool waitForReadings(int count, int /*timeoutMs*/)
    {
        station_.publishReadings(count - station_.readings(), 21.5, 0.25);
        return true;
    }
    // In this process: a server that ended would have ended the test.
    bool isRunning() { return true; }
    // Why `clients` kept-alive pollers cannot be carried here with a new
    // client answered within a second; nullptr where they can.
    static const char *cannotCarryPollers(int clients)
    {
        // Wine's one wineserver process takes part in every socket call:
        // with 400 pollers it already runs at full load and a new client
        // may wait 3 s; with 300 it is answered within the second.
        return clients > 300 ? "under Wine, this many pollers keep the wineserver, which every socket call "
                               "passes through, at full load: a new client waits seconds"
                             : nullptr;
    }

private:
    InProcessStation station_;
};

#else

#include "station.h"

class ServedStation
{
public:
    bool isServing() { return station_.isServing(); }
    int port() const { return station_.port(); }
    int readings() const { return station_.state().value(QStringLiteral("readings")).toInt(); }
    // Waits (bounded) until the monitor has taken `count` readings.
    bool waitForReadings(int count, int timeoutMs) { return station_.waitForReadings(count, timeoutMs); }
    bool isRunning() { return station_.monitor().state() == QProcess::Running; }
    static const char *cannotCarryPollers(int /*clients*/) { return nullptr; }

private:
    Station station_{Scenario::Steady};
};

#endif
