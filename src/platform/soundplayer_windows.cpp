#include "soundplayer.h"

#include <windows.h>

// After windows.h, whose types it uses.
#include <mmsystem.h>

namespace {

class WindowsSoundPlayer : public SoundPlayer
{
public:
    // Flags 0 (SND_SYNC): returns when the sound has ended; the name is tried
    // as a sound alias, then as a WAV file, and the default sound plays when
    // neither exists. An empty name is passed as "": a null one would stop
    // sounds instead. The result is of no use to the observer.
    void play(const std::string &name) override { static_cast<void>(PlaySoundA(name.c_str(), nullptr, 0)); }
};

} // namespace

std::unique_ptr<SoundPlayer> makeSystemSoundPlayer()
{
    return std::make_unique<WindowsSoundPlayer>();
}
