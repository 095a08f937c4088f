#pragma once

#include <string>

// Why a reading cycle got no reading from the meter, in the terms an
// observer can act on. The platform layer tells the causes of a failed open
// apart; the cycle itself tells a silent meter from one whose answer was no
// reading.
enum class PortFaultKind {
    None,              // the port opened and a reading came
    NoAnswer,          // the port opened but the meter said nothing usable in time
    NotAReading,       // an answer came, but not a line of the meter's fields
    SerialNumberField, // the meter's fields and its serial number after them
    ReadingOverflow,   // a reply of six fields whose reading is beyond any number
    PermissionDenied,  // the user may not open the device
    NoSuchDevice,      // nothing by that name (unplugged, a wrong name)
    InUse,             // another program holds the port
    NotASerialPort,    // the name leads to something else (a file, a disk)
    OpenFailed,        // any other refusal of the system

    // A network meter (a serial-to-Ethernet bridge in front of the meter):
    BadNetworkName,       // "tcp://" and no usable host and port
    NameUnknown,          // the name server knows no such host name
    NameServerUnanswered, // no name server answered, or none could be reached
    NameLookupPending,    // the name server has not answered yet
    ConnectionRefused,    // nothing listens there, or the bridge is busy
    ConnectionUnanswered, // no answer to the connection within its time
    ClosedAtOnce,         // accepted, then closed before any answer
    RequestUnanswered,    // connected, but the meter said nothing in time
};

struct PortFault
{
    PortFaultKind kind = PortFaultKind::None;
    // InUse: who holds the port ("minicom, process 4242") when a lock file
    // names it; OpenFailed: the system's own message. Otherwise empty.
    std::string detail;

    bool operator==(const PortFault &other) const { return kind == other.kind && detail == other.detail; }
};

// The cause in plain words, with the remedy where there is one:
// "permission denied (add your user to the group dialout, then log in
// again)". Empty for None.
std::string describePortFault(const PortFault &fault);
