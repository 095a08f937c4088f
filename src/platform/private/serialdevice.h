#pragma once

#include "arrival.h"
#include "linesettings.h"
#include "portfault.h"

#include <cstddef>
#include <cstdint>
#include <string>

#ifndef _WIN32
#include <termios.h>
#endif

// One serial device, thinly over the operating system: termios and poll on
// POSIX, a communications handle on Windows. Every call returns the error
// the system reported (0 for success); none raises. The meter's rules about
// lines and bounds live in MeterPort, above this.
class SerialDevice
{
public:
    SerialDevice() = default;
    ~SerialDevice(); // close()
    SerialDevice(const SerialDevice &) = delete;
    SerialDevice &operator=(const SerialDevice &) = delete;

    // Opens the device for reading and writing, held exclusively until
    // close(): a device another program holds (or guards with a live lock
    // file, on POSIX) is refused. `path` is the system's name for it.
    int open(const std::string &path);
    bool isOpen() const;
    // Why the last open() failed, told apart by the step that refused it;
    // kind None after one that succeeded.
    const PortFault &openFault() const { return openFault_; }

    // Applies the settings at once, leaving the device's special characters
    // as they were; DTR and RTS stay as they are.
    int configure(const LineSettings &settings);

    // RTS, then DTR. A device without modem lines (a pty) refuses; that
    // error is the caller's to ignore.
    int raiseModemLines();
    int dropModemLines();

    // Discards whatever is pending in both directions.
    int purge();
    // Discards what is waiting to be sent.
    void purgeOutput();

    // Hands all the bytes to the device within `boundMs`; an error otherwise
    // (the bytes not taken are the caller's to discard).
    int write(const char *bytes, std::size_t size, int boundMs);

    using Arrival = ::Arrival;
    // Waits at most `waitMs` for bytes, then appends what has arrived, at
    // most `maxBytes`. Gone: the device has failed or disappeared, and every
    // later wait would fail as well.
    Arrival readSome(std::string &into, std::size_t maxBytes, int waitMs);

    // Closes; on a closed device it does nothing.
    void close();

    // The error of the last readSome() that gave Gone.
    int lastReadError() const { return lastReadError_; }

private:
#ifdef _WIN32
    void *handle_ = nullptr;
    std::uint32_t readWaitMs_ = 1;
    std::uint32_t writeBoundMs_ = 0;
    bool timeoutsSet_ = false;
#else
    int fd_ = -1;
    termios settingsAtOpen_{};
#endif
    int lastReadError_ = 0;
    PortFault openFault_;
};
