/*
 * Reads the machine GUID from the registry and falls back to the computer's name when that read
 * gives nothing.
 */
#include "machineidentity.h"

#include <windows.h>

namespace {

std::string machineGuid()
{
    HKEY key = nullptr;
    // The 64-bit view, where Windows keeps it, even for a 32-bit build.
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Cryptography", 0,
                      KEY_QUERY_VALUE | KEY_WOW64_64KEY, &key)
        != ERROR_SUCCESS)
        return {};
    char value[128] = {};
    DWORD size = sizeof value;
    // The flag makes a value that is not a string fail, and RegGetValueA ends the text with a
    // zero, so it can be read as a C string.
    const LSTATUS status = RegGetValueA(key, nullptr, "MachineGuid", RRF_RT_REG_SZ, nullptr, value, &size);
    RegCloseKey(key);
    return status == ERROR_SUCCESS ? std::string(value) : std::string();
}

} // namespace

std::string computerName()
{
    char name[MAX_COMPUTERNAME_LENGTH + 1] = {};
    // Goes in as the buffer's size and comes back as the name's length without the closing zero.
    DWORD size = sizeof name;
    return GetComputerNameA(name, &size) ? std::string(name, size) : std::string();
}

std::string machineIdentity()
{
    const std::string guid = machineGuid();
    return guid.empty() ? computerName() : guid;
}
