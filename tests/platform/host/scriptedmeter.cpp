// noxel-scripted-meter: the simulated meter answering a fixed list of
// replies in order, for a serial test that runs elsewhere (under Wine).
//   noxel-scripted-meter REPLY...
//   REPLY: good | next | silent | lone-cr | too-long | longest
// Prints the pty to open, answers, and ends when its standard input closes
// or after a minute, whichever comes first.
#include "metersimulator.h"

#include <iostream>
#include <optional>
#include <string>
#include <string_view>

#include <poll.h>
#include <unistd.h>

namespace {

constexpr std::size_t kLongestLine = 4096;
constexpr int kLongestRunMs = 60'000;

std::optional<Reply> replyNamed(std::string_view name)
{
    const std::string line = "a,21.37,b,c,d,e";
    if (name == "good")
        return Reply::line(line);
    if (name == "next")
        return Reply::line("next,19.50,b,c,d,e");
    if (name == "silent")
        return Reply::silent();
    if (name == "lone-cr")
        return Reply::line(line).endedBy("\r");
    if (name == "too-long")
        return Reply::line(std::string(kLongestLine + 1, 'x'));
    if (name == "longest")
        return Reply::line(std::string(kLongestLine, 'x'));
    return std::nullopt;
}

} // namespace

int main(int argc, char **argv)
{
    MeterSimulator simulator;
    for (int i = 1; i < argc; ++i) {
        const std::optional<Reply> reply = replyNamed(argv[i]);
        if (!reply) {
            std::cerr << "noxel-scripted-meter: unknown reply " << argv[i] << "\n";
            return 2;
        }
        simulator.queue(*reply);
    }
    simulator.setDefault(Reply::silent());
    if (!simulator.start()) {
        std::cerr << "noxel-scripted-meter: cannot create the pseudo-terminal\n";
        return 1;
    }
    std::cout << simulator.ptyPath() << std::endl;
    pollfd input{STDIN_FILENO, POLLIN, 0};
    ::poll(&input, 1, kLongestRunMs);
    simulator.stop();
    return 0;
}
