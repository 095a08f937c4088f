// noxel-zenitor-start: how the Start menu starts the monitor on Windows.
//
// The monitor writes its reading log into the folder it is started in and
// looks there first for its alarm sounds. From the Start menu that folder
// would be the installation's, which an observer cannot write to, so this
// starts it in "Noxel Zenitor" in the observer's Documents folder, created
// when missing. The default alarm sounds are copied there once; replace
// them by sounds of the same names to hear your own. Arguments are handed
// on to noxel-zenitor.exe unchanged, but for --logs alone, which opens that
// folder in Explorer instead (the Start menu's "Noxel Zenitor logs").
#include <windows.h>

#include <shellapi.h>
#include <shlobj.h>

#include <string>

namespace {

std::wstring folderOfThisProgram()
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0)
            return {};
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(path.size() * 2);
    }
    return path.substr(0, path.find_last_of(L"\\/"));
}

std::wstring documentsFolder()
{
    PWSTR found = nullptr;
    std::wstring folder;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Documents, KF_FLAG_CREATE, nullptr, &found)))
        folder = found;
    CoTaskMemFree(found);
    return folder;
}

// The command line after the program's own name, as it was given.
std::wstring argumentsAfterProgramName()
{
    const wchar_t *rest = GetCommandLineW();
    bool quoted = false;
    for (; *rest != L'\0'; ++rest) {
        if (*rest == L'"')
            quoted = !quoted;
        else if (!quoted && (*rest == L' ' || *rest == L'\t'))
            break;
    }
    while (*rest == L' ' || *rest == L'\t')
        ++rest;
    return rest;
}

int fail(const std::wstring &text)
{
    MessageBoxW(nullptr, text.c_str(), L"Noxel Zenitor", MB_OK | MB_ICONERROR);
    return 1;
}

} // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    const std::wstring programFolder = folderOfThisProgram();
    const std::wstring documents = documentsFolder();
    if (programFolder.empty() || documents.empty())
        return fail(L"Cannot find the Documents folder to keep the logs in.");
    const std::wstring logFolder = documents + L"\\Noxel Zenitor";
    if (!CreateDirectoryW(logFolder.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
        return fail(L"Cannot create the folder for the logs, " + logFolder);
    const std::wstring arguments = argumentsAfterProgramName();
    if (arguments == L"--logs") {
        // The Documents folder each user has, wherever it was moved to:
        // no shortcut made for every user could name it.
        ShellExecuteW(nullptr, L"open", logFolder.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
        return 0;
    }
    for (const wchar_t *sound : {L"cloudalarm.wav", L"clearalarm.wav"}) {
        // Never over a sound of the observer's own.
        CopyFileW((programFolder + L"\\sounds\\" + sound).c_str(), (logFolder + L"\\" + sound).c_str(), TRUE);
    }
    std::wstring commandLine =
        L"\"" + programFolder + L"\\noxel-zenitor.exe\" " + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, logFolder.c_str(),
                        &startup, &process))
        return fail(L"Cannot start " + programFolder + L"\\noxel-zenitor.exe");
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return 0;
}
