/*
 * Puts each kind of port fault into words for the observer, with a remedy where there is one. The
 * fault's detail is used only for InUse and OpenFailed; the other texts are fixed, save that the
 * hint for a missing device is chosen by platform when the program is built.
 */
#include "portfault.h"

namespace {

// Where the observer finds the names of the serial ports that exist.
#ifdef _WIN32
constexpr const char kWhereThePortsAre[] = "Device Manager, Ports";
#else
constexpr const char kWhereThePortsAre[] = "ls /dev/serial/by-id/";
#endif

// An empty detail adds nothing, so the text never ends in " ()". With "minicom, process 4242" the
// fault reads "in use by another program (minicom, process 4242)".
std::string inParentheses(const std::string &text)
{
    return text.empty() ? std::string() : " (" + text + ")";
}

} // namespace

std::string describePortFault(const PortFault &fault)
{
    // There is no default case, so a compiler that warns about unhandled enumerators can point
    // here when a kind is added.
    switch (fault.kind) {
    case PortFaultKind::None:
        return {};
    case PortFaultKind::NoAnswer:
        return "no answer";
    case PortFaultKind::NotAReading:
        return "its answer is not a reading";
    case PortFaultKind::SerialNumberField:
        return "its answer ends in the meter's serial number as a seventh field (start the monitor with "
               "--accept-serial-field to read such answers)";
    case PortFaultKind::ReadingOverflow:
        return "its reading is beyond range (Floating point overflow)";
    case PortFaultKind::PermissionDenied:
        return "permission denied (add your user to the group dialout, then log in again)";
    case PortFaultKind::NoSuchDevice:
        // The std::string has to come first: two character arrays cannot be joined with +.
        return std::string("no such device (check the cable, or ") + kWhereThePortsAre + ")";
    case PortFaultKind::InUse:
        return "in use by another program" + inParentheses(fault.detail);
    case PortFaultKind::NotASerialPort:
        return "not a serial port";
    case PortFaultKind::OpenFailed:
        return "cannot be opened" + inParentheses(fault.detail);
    case PortFaultKind::BadNetworkName:
        return "not a network address (write tcp://HOST:PORT, HOST:PORT or [IPV6]:PORT)";
    case PortFaultKind::NameUnknown:
        return "the name is not known (check the spelling, or use the address)";
    case PortFaultKind::NameServerUnanswered:
        return "no name server answered (check the network, or use the address)";
    case PortFaultKind::NameLookupPending:
        return "the name is still being looked up (the name server is slow; or use the address)";
    case PortFaultKind::ConnectionRefused:
        return "connection refused (another program may be connected to the meter, or the port number is "
               "wrong)";
    case PortFaultKind::ConnectionUnanswered:
        return "no answer to the connection (check the meter's address, its cable and that it has power)";
    case PortFaultKind::ClosedAtOnce:
        return "the connection was closed at once (another program may be connected to the meter)";
    case PortFaultKind::RequestUnanswered:
        return "no answer to the request (the connection was made, but the meter said nothing)";
    }
    // Reached only by a value that is none of the enumerators; it keeps the function from ending
    // without a result.
    return {};
}
