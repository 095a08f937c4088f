#pragma once

#include "portfault.h"

#include <memory>
#include <string>

class SerialDevice;

// The meter's serial port, opened and closed for every exchange. It records
// its failures and never raises them: a failed open makes every later call
// up to close() do nothing, and a failed receive gives an empty line.
class MeterPort
{
public:
    MeterPort();
    ~MeterPort();
    MeterPort(const MeterPort &) = delete;
    MeterPort &operator=(const MeterPort &) = delete;

    // Opens the named port exclusively for reading and writing; on success
    // raises RTS, then DTR, and discards whatever is pending both ways.
    // On Windows "COMn" (any case) opens port n, also above 9; elsewhere the
    // name is the device path or bare device name.
    void open(const std::string &portName);

    enum class Parity { None, Odd, Even };
    // Line settings; DTR and RTS stay raised while the port is open.
    void configure(int baudRate, int dataBits, Parity parity, int stopBitCode, bool softwareFlow,
                   bool hardwareFlow);

    // Writes exactly these bytes and returns once they are written.
    void sendString(const std::string &bytes);

    // The next line without its CR LF; empty when timeoutMs of silence pass
    // before a CR LF, when the line grows beyond kMaxLineBytes or takes longer
    // than kMaxLineMs in all, or when the port fails.
    std::string recvString(int timeoutMs);

    // Discards everything pending both ways, drops RTS then DTR, closes.
    void close();

    bool isOpen() const;
    // Why the last open() failed, in the observer's terms; kind None once
    // the port opened.
    const PortFault &openFault() const { return openFault_; }
    // The last failure, as the platform reported it; for diagnosis only.
    int lastError() const;

    static constexpr std::size_t kMaxLineBytes = 4096;
    static constexpr int kMaxLineMs = 1000;

    // The device path that open() uses on Windows: "COM" and a decimal number
    // n >= 1, in any letter case, becomes "\\.\COM" + n (so COM12 opens);
    // any other name is returned unchanged.
    static std::string windowsDevicePath(const std::string &portName);

    // The device path that open() uses on POSIX: a bare name is a device in
    // /dev ("ttyUSB0"); a name with a slash is a path as it stands.
    static std::string posixDevicePath(const std::string &portName);

private:
    void recordError(int error);

    std::unique_ptr<SerialDevice> device_;
    int lastError_ = 0;
    PortFault openFault_;
};
