#pragma once

#include "hostport.h"

#include <string>

// The TCP port a network meter's serial bridge listens on unless it was set
// up otherwise.
inline constexpr std::uint16_t kDefaultMeterTcpPort = 10001;

// What the text of the port box names: a serial port, or a network meter.
struct MeterName
{
    enum class Kind {
        Serial,        // anything that is not a network name, exactly as typed
        Network,       // `address` holds the host and the port
        BadNetworkName // "tcp://" followed by no usable host and port
    };
    Kind kind = Kind::Serial;
    HostAndPort address;
};

// A network meter is "HOST:PORT", "[IPV6]:PORT" or "[IPV6]", or
// "tcp://HOST[:PORT]" (letter case of "tcp" ignored, one trailing slash
// allowed), the port 10001 where none is given. A name with a slash or a
// backslash before any "tcp://" is a device path, whatever colons it holds
// ("/dev/serial/by-path/pci-0000:00:14.0-usb-0:1:1.0-port0"), and so is
// anything else ("COM7", "ttyUSB0"): a serial device whose bare name ends
// in a colon and digits is reached by its full path instead.
MeterName classifyMeterName(const std::string &portName);
