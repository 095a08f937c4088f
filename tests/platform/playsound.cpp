// Plays the sound named by the only argument through the system sound service
// and prints how many milliseconds play() took. A process of its own gives
// every test case a fresh audio configuration from its environment.
#include "soundplayer.h"

#include <chrono>
#include <cstdio>

int main(int argc, char *argv[])
{
    if (argc != 2)
        return 2;
    const auto player = makeSystemSoundPlayer();
    const auto start = std::chrono::steady_clock::now();
    player->play(argv[1]);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    std::printf("%lld\n", static_cast<long long>(
                              std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count()));
    return 0;
}
