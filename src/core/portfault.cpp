#include "portfault.h"

namespace {

// Where the observer finds the names of the serial ports that exist.
#ifdef _WIN32
constexpr const char kWhereThePortsAre[] = "Device Manager, Ports";
#else
constexpr const char kWhereThePortsAre[] = "ls /dev/serial/by-id/";
#endif

std::string inParentheses(const std::string &text)
{
    return text.empty() ? std::string() : " (" + text + ")";
}

} // namespace

std::string describePortFault(const PortFault &fault)
{
    switch (fault.kind) {
    case PortFaultKind::None:
        return {};
    case PortFaultKind::NoAnswer:
        return "no answer";
    case PortFaultKind::NotAReading:
        return "its answer is not a reading";
    case PortFaultKind::PermissionDenied:
        return "permission denied (add your user to the group dialout, then log in again)";
    case PortFaultKind::NoSuchDevice:
        return std::string("no such device (check the cable, or ") + kWhereThePortsAre + ")";
    case PortFaultKind::InUse:
        return "in use by another program" + inParentheses(fault.detail);
    case PortFaultKind::NotASerialPort:
        return "not a serial port";
    case PortFaultKind::OpenFailed:
        return "cannot be opened" + inParentheses(fault.detail);
    }
    return {};
}
