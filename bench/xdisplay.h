#pragma once

#include "figures.h"

#include <QString>

#include <optional>
#include <string>

#include <sys/types.h>

struct xcb_connection_t;

// A private X server (Xvfb) for the programs a benchmark starts, with no
// window manager: a window is shown when the server maps it.
class VirtualDisplay
{
public:
    VirtualDisplay();
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay &) = delete;
    VirtualDisplay &operator=(const VirtualDisplay &) = delete;

    bool isReady() const { return !name_.isEmpty(); }
    // ":N", for DISPLAY.
    const QString &name() const { return name_; }
    pid_t processId() const { return pid_; }

private:
    pid_t pid_ = -1;
    QString name_;
};

// Watches a display, from outside the watched program, for top-level
// windows being mapped. Start it before the program, so no map is missed.
class MapWatcher
{
public:
    explicit MapWatcher(const QString &display);
    ~MapWatcher();
    MapWatcher(const MapWatcher &) = delete;
    MapWatcher &operator=(const MapWatcher &) = delete;

    bool isReady() const { return connection_ != nullptr; }
    // The moment a top-level window with exactly this title was seen mapped;
    // nothing when none was within `timeoutMs`.
    std::optional<BenchClock::time_point> waitForWindow(const std::string &title, int timeoutMs);

private:
    std::string titleOf(unsigned window);
    std::string propertyText(unsigned window, unsigned property);

    xcb_connection_t *connection_ = nullptr;
    unsigned root_ = 0;
    unsigned netWmName_ = 0;
};
