#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// A host by name or address, and a port: how the server, the MQTT broker,
// the INDI driver's monitor and a network meter are all named.
struct HostAndPort
{
    std::string host; // an IPv6 literal without its brackets
    std::uint16_t port = 0;
};

// Reads "HOST:PORT", "HOST" (with `defaultPort`, when it is not 0) or
// "[IPV6]:PORT", the port from 1 to 65535. Gives no value for anything else.
std::optional<HostAndPort> parseHostAndPort(const std::string &text, std::uint16_t defaultPort = 0);

// The host as it stands before ":PORT": an IPv6 literal in brackets.
std::string hostWithBrackets(const std::string &host);
// "HOST:PORT" or "[IPV6]:PORT", as parseHostAndPort reads it back.
std::string describeHostAndPort(const HostAndPort &address);

// A port number in decimal, 0 to 65535, digits only.
std::optional<std::uint16_t> parsePortNumber(std::string_view text);
// "A.B.C.D", each part a decimal from 0 to 255.
bool isIpv4Literal(std::string_view text);
// Hexadecimal digits, colons and dots with at least one colon: a plausible
// IPv6 literal (the system checks it in full when it is used).
bool isIpv6Literal(std::string_view text);
