#include "meterport.h"

#include "clocks.h"
#include "serialdevice.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>

namespace {

// Without flow control two bytes cannot legitimately stall for long; a
// port that does not take them within this time is broken, and the window
// must not freeze for the 30 s a serial library would grant it.
constexpr int kMaxWriteMs = 1000;

using Clock = std::chrono::steady_clock;

SerialDevice::StopBits stopBitsFor(int stopBitCode)
{
    switch (stopBitCode) {
    case 1:
        return SerialDevice::StopBits::OneAndHalf;
    case 2:
        return SerialDevice::StopBits::Two;
    default:
        return SerialDevice::StopBits::One;
    }
}

std::string devicePathFor(const std::string &portName)
{
#ifdef _WIN32
    return MeterPort::windowsDevicePath(portName);
#else
    return MeterPort::posixDevicePath(portName);
#endif
}

// Where the first CR LF of `collected` starts, looking only where bytes
// added since the last look (from `newFrom`) can complete one.
std::size_t lineEndIn(const std::string &collected, std::size_t newFrom)
{
    return collected.find("\r\n", newFrom > 0 ? newFrom - 1 : 0);
}

} // namespace

MeterPort::MeterPort() : device_(std::make_unique<SerialDevice>()) {}

MeterPort::~MeterPort()
{
    close();
}

std::string MeterPort::windowsDevicePath(const std::string &portName)
{
    const auto isDigit = [](unsigned char c) { return std::isdigit(c) != 0; };
    const bool comPrefix =
        portName.size() > 3 && std::equal(portName.begin(), portName.begin() + 3, "COM", [](char a, char b) {
            return std::toupper(static_cast<unsigned char>(a)) == b;
        });
    if (!comPrefix || !std::all_of(portName.begin() + 3, portName.end(), isDigit))
        return portName;
    const auto firstSignificant =
        std::find_if(portName.begin() + 3, portName.end(), [](char c) { return c != '0'; });
    const std::string number(firstSignificant, portName.end());
    return number.empty() ? portName : "\\\\.\\COM" + number;
}

std::string MeterPort::posixDevicePath(const std::string &portName)
{
    return portName.find('/') == std::string::npos ? "/dev/" + portName : portName;
}

void MeterPort::open(const std::string &portName)
{
    close();
    lastError_ = 0;
    openFault_ = {};
    if (portName.empty()) {
        recordError(ENOENT);
        openFault_ = {PortFaultKind::NoSuchDevice, {}};
        return;
    }
    if (const int error = device_->open(devicePathFor(portName))) {
        recordError(error);
        openFault_ = device_->openFault();
        return;
    }
    // A pty has no modem lines and refuses these; the port works all the same.
    device_->raiseModemLines();
    recordError(device_->purge());
}

void MeterPort::configure(int baudRate, int dataBits, Parity parity, int stopBitCode, bool softwareFlow,
                          bool hardwareFlow)
{
    if (!isOpen())
        return;
    SerialDevice::LineSettings settings;
    settings.baudRate = baudRate;
    settings.dataBits = dataBits;
    settings.parity = parity;
    settings.stopBits = stopBitsFor(stopBitCode);
    settings.softwareFlow = softwareFlow;
    settings.hardwareFlow = hardwareFlow;
    recordError(device_->configure(settings));
}

void MeterPort::sendString(const std::string &bytes)
{
    if (!isOpen() || bytes.empty())
        return;
    if (const int error = device_->write(bytes.data(), bytes.size(), kMaxWriteMs)) {
        recordError(error);
        device_->purgeOutput();
    }
}

// Each wait is the silence limit, never past the line's own deadline. A
// device that has gone ends the receive at once: every later wait would
// return without bytes.
std::string MeterPort::recvString(int timeoutMs)
{
    if (!isOpen())
        return {};
    const Clock::time_point lineDeadline = Clock::now() + std::chrono::milliseconds(kMaxLineMs);
    // A line longer than the bound can never be taken; one byte more than
    // the bound may still be the CR of a CR LF that completes a full line.
    constexpr std::size_t kMostToCollect = kMaxLineBytes + 2;
    std::string collected;
    collected.reserve(kMostToCollect);
    for (;;) {
        const int waitMs = std::min(timeoutMs, millisecondsUntil(lineDeadline));
        if (waitMs <= 0)
            return {};
        const std::size_t before = collected.size();
        switch (device_->readSome(collected, kMostToCollect - before, waitMs)) {
        case SerialDevice::Arrival::Bytes:
            break;
        case SerialDevice::Arrival::Silence:
            return {};
        case SerialDevice::Arrival::Gone:
            recordError(device_->lastReadError());
            return {};
        }
        const std::size_t lineEnd = lineEndIn(collected, before);
        if (lineEnd != std::string::npos) {
            if (lineEnd > kMaxLineBytes)
                return {};
            collected.resize(lineEnd);
            return collected;
        }
        if (collected.size() >= kMostToCollect)
            return {};
    }
}

void MeterPort::close()
{
    if (!isOpen())
        return;
    device_->purge();
    device_->dropModemLines();
    device_->close();
}

bool MeterPort::isOpen() const
{
    return device_->isOpen();
}

int MeterPort::lastError() const
{
    return lastError_;
}

// Keeps the first failure of an exchange for diagnosis; nothing else reads it.
void MeterPort::recordError(int error)
{
    if (error != 0 && lastError_ == 0)
        lastError_ = error;
}
