#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// A host by name or address, and a port: how the server, the MQTT broker,
// the INDI driver's monitor and a network meter are all named.
struct HostAndPort
{
    std::string host; // an IPv6 literal without its brackets, its zone id kept ("fe80::1%eth0")
    std::uint16_t port = 0;
};

// What a text may name beyond "HOST:PORT" and "[IPV6]:PORT".
struct AddressRules
{
    std::optional<std::uint16_t> defaultPort; // the port of a bare "HOST" or "[IPV6]"; none: a port is needed
    bool anyPort = false;                     // port 0 too: the system picks a free one
    bool literalOnly = false;                 // an IPv4 or IPv6 literal, never a name
};

// Reads "HOST:PORT", "HOST" or "[IPV6]:PORT" (an IPv6 literal may carry a
// zone id, "[fe80::1%eth0]:10001") by `rules`, the port from 1 to 65535.
// Gives no value for anything else.
std::optional<HostAndPort> parseHostAndPort(const std::string &text, const AddressRules &rules);
// The same with `defaultPort` for a text without a port, when it is not 0.
std::optional<HostAndPort> parseHostAndPort(const std::string &text, std::uint16_t defaultPort = 0);

// Where a server listens: "PORT" (loopback only), "A.B.C.D:PORT" or
// "[IPV6]:PORT", the port in decimal from 0 to 65535.
std::optional<HostAndPort> parseListenAddress(const std::string &text);

// The host as it stands before ":PORT": an IPv6 literal in brackets.
std::string hostWithBrackets(const std::string &host);
// "HOST:PORT" or "[IPV6]:PORT", as parseHostAndPort reads it back.
std::string describeHostAndPort(const HostAndPort &address);

// A port number in decimal, 0 to 65535, digits only.
std::optional<std::uint16_t> parsePortNumber(std::string_view text);
// "A.B.C.D", each part a decimal from 0 to 255.
bool isIpv4Literal(std::string_view text);
// Hexadecimal digits, colons and dots with at least one colon, then perhaps
// "%" and a zone id (an interface's name or number): a plausible IPv6
// literal (the system checks it in full when it is used).
bool isIpv6Literal(std::string_view text);
