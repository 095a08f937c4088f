// The sound service through PlaySoundA under Wine (no sound device here): a
// sound that cannot be found or played returns, and nothing hangs.
#include "soundplayer.h"
#include "windowstestfolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <future>
#include <string>

namespace {

// Far beyond any of the sounds here; only a hang reaches it.
constexpr auto kHang = std::chrono::seconds(20);

// A valid WAV file of `ms` milliseconds of silence, 8 kHz mono 8 bit.
void writeSilence(const std::string &name, std::uint32_t ms)
{
    const std::uint32_t samples = 8 * ms;
    std::ofstream file(name, std::ios::binary);
    const auto u32 = [&](std::uint32_t value) {
        for (int shift = 0; shift < 32; shift += 8)
            file.put(static_cast<char>((value >> shift) & 0xFF));
    };
    const auto u16 = [&](std::uint16_t value) {
        file.put(static_cast<char>(value & 0xFF));
        file.put(static_cast<char>(value >> 8));
    };
    file << "RIFF";
    u32(36 + samples);
    file << "WAVEfmt ";
    u32(16);
    u16(1);
    u16(1);
    u32(8000);
    u32(8000);
    u16(1);
    u16(8);
    file << "data";
    u32(samples);
    for (std::uint32_t i = 0; i < samples; ++i)
        file.put(static_cast<char>(0x80));
}

TEST(WindowsSoundPlayer, everyNameReturns)
{
    WindowsTestFolder folder;
    ASSERT_TRUE(folder.made());
    writeSilence("short.wav", 200);
    std::ofstream("noise.wav", std::ios::binary) << "not a sound at all";
    const std::unique_ptr<SoundPlayer> player = makeSystemSoundPlayer();
    for (const char *name : {"short.wav", "missing-cloudalarm.wav", "noise.wav", "", "SystemAsterisk",
                             "C:\\no\\such\\folder\\clearalarm.wav"}) {
        auto played = std::async(std::launch::async, [&] { player->play(name); });
        if (played.wait_for(kHang) != std::future_status::ready) {
            ADD_FAILURE() << "play(\"" << name << "\") did not return";
            std::_Exit(1); // the sound thread cannot be stopped
        }
    }
}

} // namespace
