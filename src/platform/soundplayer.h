#pragma once

#include <memory>
#include <optional>
#include <string>

// Plays a named alarm sound and returns when it has finished. The name is
// looked up as a system event sound first, then as a WAV file (findSoundFile);
// when neither exists the default sound plays. Never reports anything to the
// observer.
class SoundPlayer
{
public:
    virtual ~SoundPlayer() = default;
    virtual void play(const std::string &name) = 0;
};

// The platform's own sound service.
std::unique_ptr<SoundPlayer> makeSystemSoundPlayer();

// The file a sound name plays from: the name itself when it leads to a file
// (a relative name in the working folder), else, for a relative name, the
// file of that name in the program's own sound folder; none otherwise (an
// event sound's name, or a name found nowhere).
std::optional<std::string> findSoundFile(const std::string &name, const std::string &programSoundFolder);

// The alarm sounds that come with the program, found from the executable so
// that it can be moved as a whole: <prefix>/share/noxel-zenitor beside its
// bin/ on Linux, sounds\ beside the .exe on Windows. Empty when the
// executable cannot be found.
std::string programSoundFolder();
