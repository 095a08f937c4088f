#include "serialdevice.h"

#include <string>

#include <windows.h>

namespace {

HANDLE handleOf(void *handle)
{
    return static_cast<HANDLE>(handle);
}

int lastErrorOr(DWORD fallback)
{
    const DWORD error = GetLastError();
    return static_cast<int>(error != 0 ? error : fallback);
}

BYTE parityFor(Parity parity)
{
    switch (parity) {
    case Parity::Odd:
        return ODDPARITY;
    case Parity::Even:
        return EVENPARITY;
    case Parity::None:
        break;
    }
    return NOPARITY;
}

BYTE stopBitsFor(StopBits stopBits)
{
    switch (stopBits) {
    case StopBits::OneAndHalf:
        return ONE5STOPBITS;
    case StopBits::Two:
        return TWOSTOPBITS;
    case StopBits::One:
        break;
    }
    return ONESTOPBIT;
}

// What CreateFile may answer for a port, in the observer's terms.
PortFault faultOfOpening(DWORD error)
{
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH:
        return {PortFaultKind::NoSuchDevice, {}};
    case ERROR_ACCESS_DENIED: // no sharing: another program has it open
    case ERROR_SHARING_VIOLATION:
        return {PortFaultKind::InUse, {}};
    default:
        return {PortFaultKind::OpenFailed, "system error " + std::to_string(error)};
    }
}

} // namespace

SerialDevice::~SerialDevice()
{
    close();
}

// No sharing: while another program has the port open, CreateFile fails
// with ERROR_ACCESS_DENIED, and nobody else opens it while we hold it.
int SerialDevice::open(const std::string &path)
{
    close();
    openFault_ = {};
    const HANDLE handle = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const int error = lastErrorOr(ERROR_FILE_NOT_FOUND);
        openFault_ = faultOfOpening(static_cast<DWORD>(error));
        return error;
    }
    DCB state{};
    state.DCBlength = sizeof state;
    if (!GetCommState(handle, &state)) {
        const int error = lastErrorOr(ERROR_INVALID_HANDLE);
        CloseHandle(handle); // a file or another device, not a serial port
        openFault_ = {PortFaultKind::NotASerialPort, {}};
        return error;
    }
    handle_ = handle;
    timeoutsSet_ = false;
    return 0;
}

bool SerialDevice::isOpen() const
{
    return handle_ != nullptr;
}

// The error, end-of-file and event characters stay as GetCommState found
// them. DTR and RTS stay raised; with hardware flow RTS follows the input.
int SerialDevice::configure(const LineSettings &settings)
{
    DCB state{};
    state.DCBlength = sizeof state;
    if (!GetCommState(handleOf(handle_), &state))
        return lastErrorOr(ERROR_INVALID_HANDLE);
    state.BaudRate = static_cast<DWORD>(settings.baudRate);
    state.ByteSize = static_cast<BYTE>(settings.dataBits);
    state.Parity = parityFor(settings.parity);
    state.StopBits = stopBitsFor(settings.stopBits);
    state.fBinary = TRUE;
    state.fParity = settings.parity != Parity::None;
    state.fOutxCtsFlow = settings.hardwareFlow;
    state.fRtsControl = settings.hardwareFlow ? RTS_CONTROL_HANDSHAKE : RTS_CONTROL_ENABLE;
    state.fOutxDsrFlow = FALSE;
    state.fDsrSensitivity = FALSE;
    state.fDtrControl = DTR_CONTROL_ENABLE;
    state.fOutX = settings.softwareFlow;
    state.fInX = settings.softwareFlow;
    state.fAbortOnError = FALSE;
    state.fNull = FALSE;
    return SetCommState(handleOf(handle_), &state) ? 0 : lastErrorOr(ERROR_INVALID_PARAMETER);
}

int SerialDevice::raiseModemLines()
{
    const bool rts = EscapeCommFunction(handleOf(handle_), SETRTS);
    const int rtsError = rts ? 0 : lastErrorOr(ERROR_NOT_SUPPORTED);
    const bool dtr = EscapeCommFunction(handleOf(handle_), SETDTR);
    return rtsError != 0 ? rtsError : (dtr ? 0 : lastErrorOr(ERROR_NOT_SUPPORTED));
}

int SerialDevice::dropModemLines()
{
    const bool rts = EscapeCommFunction(handleOf(handle_), CLRRTS);
    const int rtsError = rts ? 0 : lastErrorOr(ERROR_NOT_SUPPORTED);
    const bool dtr = EscapeCommFunction(handleOf(handle_), CLRDTR);
    return rtsError != 0 ? rtsError : (dtr ? 0 : lastErrorOr(ERROR_NOT_SUPPORTED));
}

int SerialDevice::purge()
{
    const DWORD everything = PURGE_RXABORT | PURGE_RXCLEAR | PURGE_TXABORT | PURGE_TXCLEAR;
    return PurgeComm(handleOf(handle_), everything) ? 0 : lastErrorOr(ERROR_INVALID_HANDLE);
}

void SerialDevice::purgeOutput()
{
    PurgeComm(handleOf(handle_), PURGE_TXABORT | PURGE_TXCLEAR);
}

// One set of timeouts serves both directions: a read returns as soon as any
// byte is there, or with nothing after readWaitMs; a write gives up after
// writeBoundMs. They are set again only when a wait or bound changes.
int SerialDevice::write(const char *bytes, std::size_t size, int boundMs)
{
    COMMTIMEOUTS timeouts{MAXDWORD, MAXDWORD, readWaitMs_, 0, static_cast<DWORD>(boundMs)};
    if (!timeoutsSet_ || writeBoundMs_ != timeouts.WriteTotalTimeoutConstant) {
        if (!SetCommTimeouts(handleOf(handle_), &timeouts))
            return lastErrorOr(ERROR_INVALID_HANDLE);
        writeBoundMs_ = timeouts.WriteTotalTimeoutConstant;
        timeoutsSet_ = true;
    }
    DWORD written = 0;
    if (!WriteFile(handleOf(handle_), bytes, static_cast<DWORD>(size), &written, nullptr))
        return lastErrorOr(ERROR_WRITE_FAULT);
    return written == size ? 0 : static_cast<int>(ERROR_TIMEOUT);
}

SerialDevice::Arrival SerialDevice::readSome(std::string &into, std::size_t maxBytes, int waitMs)
{
    // MAXDWORD for both the interval and the multiplier with a non-zero
    // constant: ReadFile returns at once with what is there, else with the
    // first bytes to arrive, else with nothing after the constant.
    const DWORD wait = waitMs > 0 ? static_cast<DWORD>(waitMs) : 1;
    if (!timeoutsSet_ || readWaitMs_ != wait) {
        COMMTIMEOUTS timeouts{MAXDWORD, MAXDWORD, wait, 0, writeBoundMs_};
        if (!SetCommTimeouts(handleOf(handle_), &timeouts)) {
            lastReadError_ = lastErrorOr(ERROR_INVALID_HANDLE);
            return Arrival::Gone;
        }
        readWaitMs_ = wait;
        timeoutsSet_ = true;
    }
    const std::size_t start = into.size();
    into.resize(start + maxBytes);
    DWORD got = 0;
    const bool read = ReadFile(handleOf(handle_), &into[start], static_cast<DWORD>(maxBytes), &got, nullptr);
    into.resize(start + got);
    if (!read) {
        lastReadError_ = lastErrorOr(ERROR_READ_FAULT);
        return Arrival::Gone;
    }
    return got > 0 ? Arrival::Bytes : Arrival::Silence;
}

void SerialDevice::close()
{
    if (handle_ == nullptr)
        return;
    CloseHandle(handleOf(handle_));
    handle_ = nullptr;
}
