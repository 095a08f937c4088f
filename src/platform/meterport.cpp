#include "meterport.h"

#include "clocks.h"
#include "hostresolver.h"
#include "metername.h"
#include "networkconnection.h"
#include "serialdevice.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <thread>

namespace {

// Without flow control two bytes cannot legitimately stall for long; a
// port that does not take them within this time is broken, and the window
// must not freeze for the 30 s a serial library would grant it.
constexpr int kMaxWriteMs = 1000;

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

MeterPort::MeterPort() : device_(std::make_unique<SerialDevice>()), retryWaits_(std::random_device{}()) {}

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
    receiveFault_ = {};
    request_.clear();
    retried_ = false;
    if (portName.empty()) {
        recordError(ENOENT);
        openFault_ = {PortFaultKind::NoSuchDevice, {}};
        return;
    }
    const MeterName name = classifyMeterName(portName);
    if (name.kind == MeterName::Kind::BadNetworkName) {
        recordError(EINVAL);
        openFault_ = {PortFaultKind::BadNetworkName, {}};
        return;
    }
    if (name.kind == MeterName::Kind::Network) {
        if (!resolver_) {
            resolver_ = std::make_unique<HostResolver>();
            connection_ = std::make_unique<NetworkConnection>();
        }
        networkAddress_ = name.address;
        connect();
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

void MeterPort::connect()
{
    const NetworkConnection::Bounds bounds{kNameLookUpWaitMs, kConnectOverNetworkMs};
    openFault_ = connection_->open(networkAddress_, *resolver_, bounds);
    if (openFault_.kind == PortFaultKind::ConnectionRefused && !retried_) {
        waitBeforeRetry();
        openFault_ = connection_->open(networkAddress_, *resolver_, bounds);
    }
    if (openFault_.kind != PortFaultKind::None)
        recordError(ECONNREFUSED);
}

void MeterPort::waitBeforeRetry()
{
    retried_ = true;
    std::uniform_int_distribution<int> waitMs(kRefusedRetryLeastMs, kRefusedRetryMostMs);
    std::this_thread::sleep_for(std::chrono::milliseconds(waitMs(retryWaits_)));
}

// A bridge that closed the connection at once, busy with another
// program: connected again after the wait, the request sent once more.
bool MeterPort::askAgain()
{
    waitBeforeRetry();
    connection_->close();
    openFault_ = connection_->open(networkAddress_, *resolver_, {kNameLookUpWaitMs, kConnectOverNetworkMs});
    if (openFault_.kind != PortFaultKind::None)
        return false;
    receiveFault_ = {};
    return connection_->write(request_.data(), request_.size(), kMaxWriteMs) == 0;
}

void MeterPort::configure(const LineSettings &settings)
{
    if (device_->isOpen())
        recordError(device_->configure(settings));
}

void MeterPort::sendString(const std::string &bytes)
{
    if (bytes.empty())
        return;
    if (connection_ && connection_->isOpen()) {
        request_ = bytes;
        recordError(connection_->write(bytes.data(), bytes.size(), kMaxWriteMs));
        return;
    }
    if (!device_->isOpen())
        return;
    if (const int error = device_->write(bytes.data(), bytes.size(), kMaxWriteMs)) {
        recordError(error);
        device_->purgeOutput();
    }
}

std::string MeterPort::recvString(int timeoutMs)
{
    if (connection_ && connection_->isOpen()) {
        const int firstWaitMs = std::max(timeoutMs, kFirstByteOverNetworkMs);
        std::string line = receiveLine(*connection_, firstWaitMs, timeoutMs, true);
        if (receiveFault_.kind == PortFaultKind::ClosedAtOnce && !retried_ && askAgain())
            line = receiveLine(*connection_, firstWaitMs, timeoutMs, true);
        return line;
    }
    if (device_->isOpen())
        return receiveLine(*device_, timeoutMs, timeoutMs, false);
    return {};
}

// Each wait is the silence limit, never past the line's own deadline. A
// link that has gone ends the receive at once: every later wait would
// return without bytes. Whatever came and made no line is an answer that
// is not a reading; nothing at all is no answer.
template <typename Link>
std::string MeterPort::receiveLine(Link &link, int firstWaitMs, int gapMs, bool overNetwork)
{
    const auto failed = [&](const std::string &collected, Arrival arrival) {
        if (!collected.empty())
            receiveFault_ = {PortFaultKind::NotAReading, {}};
        else if (!overNetwork)
            receiveFault_ = {PortFaultKind::NoAnswer, {}};
        else
            receiveFault_ = {arrival == Arrival::Gone ? PortFaultKind::ClosedAtOnce
                                                      : PortFaultKind::RequestUnanswered,
                             {}};
        return std::string();
    };
    const SteadyTime lineDeadline = steadyNow() + std::chrono::milliseconds(kMaxLineMs);
    // A line longer than the bound can never be taken; one byte more than
    // the bound may still be the CR of a CR LF that completes a full line.
    constexpr std::size_t kMostToCollect = kMaxLineBytes + 2;
    std::string collected;
    collected.reserve(kMostToCollect);
    for (;;) {
        const int waitMs = std::min(collected.empty() ? firstWaitMs : gapMs, millisecondsUntil(lineDeadline));
        if (waitMs <= 0)
            return failed(collected, Arrival::Silence);
        const std::size_t before = collected.size();
        switch (const Arrival arrival = link.readSome(collected, kMostToCollect - before, waitMs)) {
        case Arrival::Bytes:
            break;
        case Arrival::Silence:
            return failed(collected, arrival);
        case Arrival::Gone:
            recordError(link.lastReadError());
            return failed(collected, arrival);
        }
        const std::size_t lineEnd = lineEndIn(collected, before);
        if (lineEnd != std::string::npos) {
            if (lineEnd > kMaxLineBytes)
                return failed(collected, Arrival::Bytes);
            collected.resize(lineEnd);
            return collected;
        }
        if (collected.size() >= kMostToCollect)
            return failed(collected, Arrival::Bytes);
    }
}

void MeterPort::close()
{
    // Bytes after the line, or a late answer, go with the connection.
    if (connection_)
        connection_->close();
    if (!device_->isOpen())
        return;
    device_->purge();
    device_->dropModemLines();
    device_->close();
}

bool MeterPort::isOpen() const
{
    return device_->isOpen() || (connection_ && connection_->isOpen());
}

const PortFault &MeterPort::exchangeFault() const
{
    return openFault_.kind != PortFaultKind::None ? openFault_ : receiveFault_;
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
