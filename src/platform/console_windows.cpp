/*
 * Reopens standard streams that lead nowhere on the parent's console and shows start failures in a
 * message box, converting their text from the local code page to UTF-16.
 */
#include "console.h"

#include <windows.h>

#include <cstdio>
#include <string>

namespace {

bool leadsSomewhere(DWORD stream)
{
    const HANDLE handle = GetStdHandle(stream);
    return handle != nullptr && handle != INVALID_HANDLE_VALUE;
}

std::wstring wideFromLocal(const std::string &text)
{
    // The first call only measures; as the length is passed explicitly, no terminating null is
    // counted.
    const int length = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
    return wide;
}

} // namespace

void useParentConsole()
{
    // Both streams are judged before attaching, so only one that led nowhere beforehand is
    // reopened and a redirected one keeps its target.
    const bool output = leadsSomewhere(STD_OUTPUT_HANDLE);
    const bool error = leadsSomewhere(STD_ERROR_HANDLE);
    if ((output && error) || !AttachConsole(ATTACH_PARENT_PROCESS))
        return;
    // The C++ streams write through these, so std::cout and std::cerr
    // follow.
    if (!output)
        static_cast<void>(std::freopen("CONOUT$", "w", stdout));
    if (!error)
        static_cast<void>(std::freopen("CONOUT$", "w", stderr));
}

bool standardErrorIsSeen()
{
    return leadsSomewhere(STD_ERROR_HANDLE) || GetConsoleWindow() != nullptr;
}

void showStartFailure(const std::string &programName, const std::string &message)
{
    MessageBoxW(nullptr, wideFromLocal(message).c_str(), wideFromLocal(programName).c_str(),
                MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}
