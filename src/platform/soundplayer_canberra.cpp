#include "soundplayer.h"

// Placeholder until the sound service lands.
namespace {
class SilentPlayer : public SoundPlayer
{
public:
    void play(const std::string &) override {}
};
} // namespace

std::unique_ptr<SoundPlayer> makeSystemSoundPlayer()
{
    return std::make_unique<SilentPlayer>();
}
