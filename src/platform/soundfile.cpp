/*
 * Tries the places for a sound in order and returns a path only after checking that a regular file
 * is there.
 */
#include "soundplayer.h"

#include "soundfile_system.h"

using namespace soundsystem;

std::optional<std::string> findSoundFile(const std::string &name, const std::string &programSoundFolder)
{
    if (name.empty())
        return std::nullopt;
    if (isRegularFile(name))
        return name;
    // An absolute name already says where its file is, so no folder is put before it.
    if (!isRelativePath(name) || programSoundFolder.empty())
        return std::nullopt;
    std::string own = inFolder(programSoundFolder, name);
    if (isRegularFile(own))
        return own;
    return std::nullopt;
}
