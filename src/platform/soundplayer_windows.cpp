#include "soundplayer.h"

#include "soundfile_system.h"

#include <windows.h>

// After windows.h, whose types they use.
#include <mmsystem.h>
#include <shlwapi.h>

namespace {

class WindowsSoundPlayer : public SoundPlayer
{
public:
    // Flags 0 (SND_SYNC): returns when the sound has ended; the name is tried
    // as a sound alias, then as a WAV file, and the default sound plays when
    // neither exists. Before that, a name that PlaySound would look for only
    // in the working folder and the system's folders is first looked for in
    // the program's own sounds\, where the portable zip keeps its alarms. An
    // empty name is passed as "": a null one would stop sounds instead. The
    // result is of no use to the observer.
    void play(const std::string &name) override
    {
        const std::string file = findSoundFile(name, soundFolder_).value_or(name);
        static_cast<void>(PlaySoundA(file.c_str(), nullptr, 0));
    }

private:
    const std::string soundFolder_ = programSoundFolder();
};

} // namespace

std::unique_ptr<SoundPlayer> makeSystemSoundPlayer()
{
    return std::make_unique<WindowsSoundPlayer>();
}

std::string programSoundFolder()
{
    // In the ANSI code page, as PlaySoundA takes the name.
    char path[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    if (length == 0 || length == MAX_PATH)
        return {};
    std::string folder(path, length);
    folder.erase(folder.find_last_of("\\/") + 1);
    return folder + "sounds";
}

namespace soundsystem {

bool isRegularFile(const std::string &name)
{
    const DWORD attributes = GetFileAttributesA(name.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool isRelativePath(const std::string &name)
{
    return PathIsRelativeA(name.c_str()) != FALSE;
}

std::string inFolder(const std::string &folder, const std::string &name)
{
    return folder + "\\" + name;
}

} // namespace soundsystem
