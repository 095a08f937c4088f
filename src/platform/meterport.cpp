#include "meterport.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QSerialPort>
#include <QString>

#include <algorithm>
#include <cctype>

#ifdef Q_OS_UNIX
#include <sys/file.h>
#endif

namespace {

// Without flow control two bytes cannot legitimately stall for long; a
// port that does not take them within this time is broken, and the window
// must not freeze for the 30 s a serial library would grant it.
constexpr int kMaxWriteMs = 1000;

const QByteArray kLineEnd("\r\n");

QSerialPort::DataBits dataBitsFor(int dataBits)
{
    switch (dataBits) {
    case 5:
        return QSerialPort::Data5;
    case 6:
        return QSerialPort::Data6;
    case 7:
        return QSerialPort::Data7;
    default:
        return QSerialPort::Data8;
    }
}

QSerialPort::Parity parityFor(MeterPort::Parity parity)
{
    switch (parity) {
    case MeterPort::Parity::Odd:
        return QSerialPort::OddParity;
    case MeterPort::Parity::Even:
        return QSerialPort::EvenParity;
    case MeterPort::Parity::None:
        break;
    }
    return QSerialPort::NoParity;
}

QSerialPort::StopBits stopBitsFor(int stopBitCode)
{
    switch (stopBitCode) {
    case 1:
        return QSerialPort::OneAndHalfStop;
    case 2:
        return QSerialPort::TwoStop;
    default:
        return QSerialPort::OneStop;
    }
}

QSerialPort::FlowControl flowControlFor(bool softwareFlow, bool hardwareFlow)
{
    if (hardwareFlow)
        return QSerialPort::HardwareControl;
    return softwareFlow ? QSerialPort::SoftwareControl : QSerialPort::NoFlowControl;
}

// A line longer than the bound can never be taken; one byte more than the
// bound may still be the CR of a CR LF that completes a line of full length.
bool tooLongForALine(const QByteArray &collected)
{
    return collected.size() > static_cast<qsizetype>(MeterPort::kMaxLineBytes) + 1;
}

} // namespace

MeterPort::MeterPort() : port_(std::make_unique<QSerialPort>()) {}

MeterPort::~MeterPort()
{
    closeSocket();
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

void MeterPort::open(const std::string &portName)
{
    closeSocket();
    lastError_ = QSerialPort::NoError;
    if (portName.empty()) {
        lastError_ = QSerialPort::DeviceNotFoundError;
        return;
    }
#ifdef Q_OS_WIN
    port_->setPortName(QString::fromStdString(windowsDevicePath(portName)));
#else
    port_->setPortName(QString::fromLocal8Bit(portName.data(), static_cast<qsizetype>(portName.size())));
#endif
    if (!port_->open(QIODevice::ReadWrite)) {
        fail();
        port_->clearError();
        return;
    }
    if (!lockExclusively()) {
        lastError_ = QSerialPort::PermissionError;
        port_->close();
        return;
    }
    // A pty has no modem lines and refuses these; the port works all the same.
    port_->setRequestToSend(true);
    port_->setDataTerminalReady(true);
    port_->clear(QSerialPort::AllDirections);
    port_->clearError();
}

// QSerialPort's own lock file is named after the path string, and root
// passes TIOCEXCL, so a symlink or a second root program could share the
// port. An flock on the open device is shared by every name of it.
bool MeterPort::lockExclusively()
{
#ifdef Q_OS_UNIX
    return ::flock(port_->handle(), LOCK_EX | LOCK_NB) == 0;
#else
    return true; // Windows opens a serial port without sharing
#endif
}

void MeterPort::configure(int baudRate, int dataBits, Parity parity, int stopBitCode, bool softwareFlow,
                          bool hardwareFlow)
{
    if (!isOpen())
        return;
    const bool applied = port_->setBaudRate(baudRate) && port_->setDataBits(dataBitsFor(dataBits))
                         && port_->setParity(parityFor(parity))
                         && port_->setStopBits(stopBitsFor(stopBitCode))
                         && port_->setFlowControl(flowControlFor(softwareFlow, hardwareFlow));
    if (!applied)
        fail();
    port_->clearError();
}

void MeterPort::sendString(const std::string &bytes)
{
    if (!isOpen() || bytes.empty())
        return;
    const auto size = static_cast<qint64>(bytes.size());
    if (port_->write(bytes.data(), size) != size) {
        abandonOutput();
        return;
    }
    const QDeadlineTimer deadline(kMaxWriteMs);
    while (port_->bytesToWrite() > 0) {
        if (!port_->waitForBytesWritten(static_cast<int>(deadline.remainingTime()))) {
            abandonOutput();
            return;
        }
    }
}

std::string MeterPort::recvString(int timeoutMs)
{
    if (!isOpen())
        return {};
    const QDeadlineTimer lineDeadline(kMaxLineMs);
    QByteArray collected;
    for (;;) {
        if (port_->bytesAvailable() == 0 && !waitForBytes(timeoutMs, lineDeadline))
            return {};
        collected += port_->readAll();
        const qsizetype lineEnd = collected.indexOf(kLineEnd);
        if (lineEnd >= 0) {
            if (lineEnd > static_cast<qsizetype>(kMaxLineBytes))
                return {};
            return collected.left(lineEnd).toStdString();
        }
        if (tooLongForALine(collected) || lineDeadline.hasExpired())
            return {};
    }
}

// Waits for the next chunk: at most the silence limit, never past the line's
// deadline. Either failure ends the receive: a timeout means nothing came;
// any other error means the far end has gone, and every later wait would
// return at once without bytes.
bool MeterPort::waitForBytes(int silenceMs, const QDeadlineTimer &lineDeadline)
{
    const int waitMs = static_cast<int>(std::min<qint64>(silenceMs, lineDeadline.remainingTime()));
    if (waitMs <= 0)
        return false;
    if (port_->waitForReadyRead(waitMs))
        return true;
    fail();
    port_->clearError();
    return false;
}

void MeterPort::closeSocket()
{
    if (!isOpen())
        return;
    port_->clear(QSerialPort::AllDirections);
    port_->setRequestToSend(false);
    port_->setDataTerminalReady(false);
    port_->close();
    port_->clearError();
}

bool MeterPort::isOpen() const
{
    return port_->isOpen();
}

int MeterPort::lastError() const
{
    return lastError_;
}

void MeterPort::fail()
{
    if (port_->error() != QSerialPort::NoError)
        lastError_ = port_->error();
}

void MeterPort::abandonOutput()
{
    fail();
    port_->clear(QSerialPort::Output);
    port_->clearError();
}
