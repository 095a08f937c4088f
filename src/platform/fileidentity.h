#pragma once

#include <cstdint>

// Which file a name leads to: the same while the file is renamed or moved
// within its filesystem, another one when something else takes its name.
// The creation time tells a new file apart from a deleted one whose number
// the filesystem handed out again.
struct FileIdentity
{
    std::uint64_t volume = 0;
    std::uint64_t file = 0;
    std::uint64_t created = 0; // 0 where the filesystem keeps no creation time

    bool operator==(const FileIdentity &other) const
    {
        return volume == other.volume && file == other.file && created == other.created;
    }
    bool operator!=(const FileIdentity &other) const { return !(*this == other); }
};
