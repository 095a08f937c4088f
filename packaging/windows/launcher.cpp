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
//
// The meter's port: a -c= given is remembered for the next start (in the
// user's own registry, HKCU\Software\Noxel Zenitor, "Port"); without one
// the remembered port is passed on while it is there, or else, when
// exactly one USB serial port is there, that one. The launcher says which on standard error (the
// console it was started from, if any). The program's own default stays
// as it is: this is the Start menu's convenience.
#include <windows.h>

#include <shellapi.h>
#include <shlobj.h>

#include <algorithm>
#include <cwctype>
#include <optional>
#include <string>
#include <vector>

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

constexpr wchar_t kSettingsKey[] = L"Software\\Noxel Zenitor";
constexpr wchar_t kPortValue[] = L"Port";

// The value of the last -c= among the arguments, as the program takes it
// (the prefix in either case); none when no -c= is there.
std::optional<std::wstring> givenPort(const std::wstring &arguments)
{
    std::optional<std::wstring> port;
    std::size_t start = 0;
    while (start < arguments.size()) {
        std::size_t end = start;
        bool quoted = false;
        for (; end < arguments.size(); ++end) {
            if (arguments[end] == L'"')
                quoted = !quoted;
            else if (!quoted && (arguments[end] == L' ' || arguments[end] == L'\t'))
                break;
        }
        std::wstring argument = arguments.substr(start, end - start);
        argument.erase(std::remove(argument.begin(), argument.end(), L'"'), argument.end());
        if (argument.size() >= 3 && argument[0] == L'-' && (argument[1] == L'c' || argument[1] == L'C')
            && argument[2] == L'=')
            port = argument.substr(3);
        start = arguments.find_first_not_of(L" \t", end);
    }
    return port;
}

std::optional<std::wstring> rememberedPort()
{
    wchar_t port[256] = {};
    DWORD size = sizeof port;
    if (RegGetValueW(HKEY_CURRENT_USER, kSettingsKey, kPortValue, RRF_RT_REG_SZ, nullptr, port, &size)
            != ERROR_SUCCESS
        || port[0] == L'\0')
        return std::nullopt;
    return std::wstring(port);
}

void rememberPort(const std::wstring &port)
{
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, kSettingsKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr)
        != ERROR_SUCCESS)
        return;
    RegSetValueExW(key, kPortValue, 0, REG_SZ, reinterpret_cast<const BYTE *>(port.c_str()),
                   static_cast<DWORD>((port.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
}

// Whether a serial device's kernel name is one of a USB adapter's: the
// drivers of the usual USB serial chips (FTDI's VCP, Windows' own usbser for
// CDC ACM, Silicon Labs, Prolific, WCH) name their devices so; the
// computer's own ports are \Device\Serial0 and so on.
bool isUsbSerialDevice(std::wstring device)
{
    std::transform(device.begin(), device.end(), device.begin(), ::towlower);
    for (const wchar_t *mark : {L"usb", L"vcp", L"silabser", L"prolific", L"ch341", L"wchser"})
        if (device.find(mark) != std::wstring::npos)
            return true;
    return false;
}

// The serial ports there are now, from the list Windows keeps of every one
// present (HARDWARE\\DEVICEMAP\\SERIALCOMM): each one's COM name, and
// whether it is a USB adapter's.
struct SerialPort
{
    std::wstring name;
    bool usb = false;
};

std::vector<SerialPort> serialPorts()
{
    std::vector<SerialPort> ports;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key)
        != ERROR_SUCCESS)
        return ports;
    for (DWORD index = 0;; ++index) {
        wchar_t device[256];
        DWORD deviceLength = 256;
        wchar_t port[64];
        DWORD portBytes = sizeof port;
        DWORD type = 0;
        const LONG result = RegEnumValueW(key, index, device, &deviceLength, nullptr, &type,
                                          reinterpret_cast<BYTE *>(port), &portBytes);
        if (result == ERROR_NO_MORE_ITEMS)
            break;
        if (result != ERROR_SUCCESS || type != REG_SZ)
            continue;
        port[std::min<std::size_t>(portBytes / sizeof(wchar_t), 63)] = L'\0';
        if (port[0] != L'\0')
            ports.push_back({port, isUsbSerialDevice(device)});
    }
    RegCloseKey(key);
    return ports;
}

bool sameName(std::wstring a, std::wstring b)
{
    return CompareStringOrdinal(a.c_str(), -1, b.c_str(), -1, TRUE) == CSTR_EQUAL;
}

// Where the launcher says which port it chose: the console of the program
// that started it, when there is one.
void say(const std::wstring &text)
{
    if (!AttachConsole(ATTACH_PARENT_PROCESS))
        return;
    const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    const std::wstring line = L"noxel-zenitor-start: " + text + L"\r\n";
    DWORD written = 0;
    if (!WriteConsoleW(error, line.c_str(), static_cast<DWORD>(line.size()), &written, nullptr)) {
        const std::string bytes(line.begin(), line.end()); // a redirection: the ASCII of it
        WriteFile(error, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    }
    FreeConsole();
}

// The -c= to add to the arguments, if any, and what to say about it.
std::wstring portArgument(const std::wstring &arguments)
{
    if (const std::optional<std::wstring> given = givenPort(arguments)) {
        rememberPort(*given);
        return {};
    }
    // The port given last time while it is there; a network meter's
    // address is never in the list, and is taken as it stands.
    const std::vector<SerialPort> ports = serialPorts();
    if (const std::optional<std::wstring> remembered = rememberedPort()) {
        const bool isComName = remembered->size() > 3 && sameName(remembered->substr(0, 3), L"COM");
        const bool present = std::any_of(ports.begin(), ports.end(), [&](const SerialPort &port) {
            return sameName(port.name, *remembered);
        });
        if (present || !isComName) {
            say(L"reading the meter at " + *remembered + L", the port given last time");
            return L"-c=" + *remembered;
        }
    }
    std::vector<std::wstring> usb;
    for (const SerialPort &port : ports)
        if (port.usb)
            usb.push_back(port.name);
    if (usb.size() == 1) {
        say(L"reading the meter at " + usb.front() + L", the one USB serial port there is");
        return L"-c=" + usb.front();
    }
    say(usb.empty() ? L"no USB serial port is there: the monitor starts on its default port"
                    : L"more than one USB serial port is there: the monitor starts on its default port");
    return {};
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
    const std::wstring port = portArgument(arguments);
    std::wstring commandLine = L"\"" + programFolder + L"\\noxel-zenitor.exe\" " + port
                               + (port.empty() || arguments.empty() ? L"" : L" ") + arguments;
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
