#include "commandline.h"

#include <array>
#include <cctype>
#include <string_view>

namespace {

using Target = std::optional<std::string> CommandLineOptions::*;

struct Option
{
    std::string_view prefix;
    Target target;
};

// Tested in this order for every argument; they differ in their second
// character, so an argument matches at most one.
constexpr std::array<Option, 5> kOptions{{
    {"-t=", &CommandLineOptions::cloudThreshold},
    {"-u=", &CommandLineOptions::clearThreshold},
    {"-1=", &CommandLineOptions::cloudSound},
    {"-2=", &CommandLineOptions::clearSound},
    {"-c=", &CommandLineOptions::portName},
}};

bool startsWithIgnoringCase(const std::string &argument, std::string_view prefix)
{
    if (argument.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        const auto a = static_cast<unsigned char>(argument[i]);
        const auto p = static_cast<unsigned char>(prefix[i]);
        if (std::tolower(a) != std::tolower(p))
            return false;
    }
    return true;
}

} // namespace

CommandLineOptions parseCommandLine(const std::vector<std::string> &arguments)
{
    CommandLineOptions options;
    for (const std::string &argument : arguments) {
        for (const Option &option : kOptions) {
            if (startsWithIgnoringCase(argument, option.prefix))
                options.*option.target = argument.substr(option.prefix.size());
        }
    }
    return options;
}
