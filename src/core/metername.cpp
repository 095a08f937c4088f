#include "metername.h"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace {

constexpr std::string_view kTcpScheme = "tcp://";

bool startsWithTcpScheme(const std::string &name)
{
    // Only the name's characters are lowered, so kTcpScheme must stay in lower case. The size
    // check keeps std::equal inside the name.
    return name.size() >= kTcpScheme.size()
           && std::equal(kTcpScheme.begin(), kTcpScheme.end(), name.begin(),
                         [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); });
}

} // namespace

MeterName classifyMeterName(const std::string &portName)
{
    if (startsWithTcpScheme(portName)) {
        std::string rest = portName.substr(kTcpScheme.size());
        if (!rest.empty() && rest.back() == '/')
            rest.pop_back();
        const std::optional<HostAndPort> address = parseHostAndPort(rest, kDefaultMeterTcpPort);
        if (!address)
            return {MeterName::Kind::BadNetworkName, {}};
        return {MeterName::Kind::Network, *address};
    }
    if (portName.find_first_of("/\\") != std::string::npos || portName.find(':') == std::string::npos)
        return {};
    // A colon was found above, so the name is not empty and front() is valid.
    const bool bracketed = portName.front() == '[';
    const std::optional<HostAndPort> address =
        parseHostAndPort(portName, bracketed ? kDefaultMeterTcpPort : std::uint16_t{0});
    if (!address)
        return {};
    return {MeterName::Kind::Network, *address};
}
