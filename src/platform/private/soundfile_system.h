#pragma once

// What the alarm sounds' lookup needs from the operating system, one
// implementation per system beside its sound player.

#include <string>

namespace soundsystem {

// Whether the name leads to a regular file (a relative one in the working folder).
bool isRegularFile(const std::string &name);

// Whether the name is relative to the working folder.
bool isRelativePath(const std::string &name);

// A file name in a folder: the folder, the system's separator, the name.
std::string inFolder(const std::string &folder, const std::string &name);

} // namespace soundsystem
