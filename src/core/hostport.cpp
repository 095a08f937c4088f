/*
 * Turns address texts into a host and a port, and back into text. A text has to fit as a whole;
 * otherwise the parsers give no value. parseListenAddress and the overload with a default port
 * only fill in AddressRules and hand over to the parser that takes them, which splits off the port
 * first and then checks the host with the literal tests. No name is looked up here.
 */
#include "hostport.h"

#include <algorithm>
#include <cctype>

std::optional<std::uint16_t> parsePortNumber(std::string_view text)
{
    // Five digits are enough for 65535, and the limit keeps the sum at 99999 or below, so it
    // cannot overflow. Leading zeros count too: "00080" is 80, "000080" is refused.
    if (text.empty() || text.size() > 5)
        return std::nullopt;
    unsigned value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value > 65535)
        return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

bool isIpv4Literal(std::string_view text)
{
    int parts = 0;
    std::size_t start = 0;
    // The bound is inclusive so that a trailing dot still yields a last, empty part, which fails
    // as a number: "1.2.3." is refused.
    while (start <= text.size()) {
        const std::size_t dot = std::min(text.find('.', start), text.size());
        const std::string_view part = text.substr(start, dot - start);
        const auto number = parsePortNumber(part);
        if (part.size() > 3 || !number || *number > 255)
            return false;
        ++parts;
        start = dot + 1;
    }
    return parts == 4;
}

namespace {

// RFC 6874's characters of a zone id: enough for Linux's interface names
// ("eth0", "enp3s0", "wlan0.5") and Windows' interface numbers.
bool isZoneId(std::string_view text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_' || c == '~';
    });
}

} // namespace

bool isIpv6Literal(std::string_view text)
{
    const std::size_t percent = text.find('%');
    if (percent != std::string_view::npos && !isZoneId(text.substr(percent + 1)))
        return false;
    const std::string_view address = text.substr(0, percent);
    if (address.size() < 2 || address.find(':') == std::string_view::npos)
        return false;
    return std::all_of(address.begin(), address.end(), [](char c) {
        return std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.';
    });
}

std::optional<HostAndPort> parseHostAndPort(const std::string &text, const AddressRules &rules)
{
    std::string host = text;
    std::optional<std::uint16_t> port = rules.defaultPort;
    const std::size_t colon = text.rfind(':');
    const bool bracketed = !text.empty() && text.front() == '[';
    // Within brackets the last colon may belong to the address: in "[::1]" it follows ':', so
    // there is no port; in "[::1]:80" it follows ']'. The bracket at index 0 keeps colon - 1 in
    // range.
    const bool hasPort = colon != std::string::npos && (!bracketed || text[colon - 1] == ']');
    if (hasPort) {
        host = text.substr(0, colon);
        // An unreadable port replaces the default with no value, so "host:" is refused even when a
        // default exists.
        port = parsePortNumber(std::string_view(text).substr(colon + 1));
    }
    if (!port || (*port == 0 && !rules.anyPort))
        return std::nullopt;
    if (bracketed) {
        if (host.size() < 3 || host.back() != ']' || !isIpv6Literal(host.substr(1, host.size() - 2)))
            return std::nullopt;
        host = host.substr(1, host.size() - 2);
    } else if (host.empty() || host.find_first_of(":[]/ \t") != std::string::npos) {
        return std::nullopt; // an IPv6 literal needs its brackets
    } else if (rules.literalOnly && !isIpv4Literal(host)) {
        return std::nullopt;
    }
    return HostAndPort{host, *port};
}

std::optional<HostAndPort> parseHostAndPort(const std::string &text, std::uint16_t defaultPort)
{
    AddressRules rules;
    if (defaultPort != 0)
        rules.defaultPort = defaultPort;
    return parseHostAndPort(text, rules);
}

std::optional<HostAndPort> parseListenAddress(const std::string &text)
{
    // A bare number has to be tried first: the rules below set no default port, so "8080" would be
    // refused there.
    if (const std::optional<std::uint16_t> port = parsePortNumber(text))
        return HostAndPort{"127.0.0.1", *port};
    AddressRules rules;
    rules.anyPort = true;
    rules.literalOnly = true;
    return parseHostAndPort(text, rules);
}

std::string hostWithBrackets(const std::string &host)
{
    return host.find(':') != std::string::npos ? "[" + host + "]" : host;
}

std::string describeHostAndPort(const HostAndPort &address)
{
    return hostWithBrackets(address.host) + ":" + std::to_string(address.port);
}
