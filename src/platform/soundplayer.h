#pragma once

#include <memory>
#include <string>

// Plays a named alarm sound and returns when it has finished. The name is
// looked up as a system event sound first, then as a WAV file (a relative
// name in the working folder first); when neither exists the default sound
// plays. Never reports anything to the observer.
class SoundPlayer
{
public:
    virtual ~SoundPlayer() = default;
    virtual void play(const std::string &name) = 0;
};

// The platform's own sound service.
std::unique_ptr<SoundPlayer> makeSystemSoundPlayer();
