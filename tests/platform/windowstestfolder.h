/*
 * Moves the whole process into a newly made folder, so relative file names used meanwhile land
 * there, and the destructor goes back and deletes it. Check made() first, since the constructor
 * reports failure only through it.
 */
#pragma once

#include <windows.h>

#include <string>

// A fresh folder under the user's temporary folder, made the working folder
// for the life of the object and removed (with its files) afterwards.
class WindowsTestFolder
{
public:
    WindowsTestFolder()
    {
        char temp[MAX_PATH] = {};
        GetTempPathA(MAX_PATH, temp);
        // CreateDirectoryA fails on a name already taken, so each attempt ends the name
        // differently; after 100 failures path_ stays empty.
        for (unsigned attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
            const std::string candidate = std::string(temp) + "noxel-" + std::to_string(GetCurrentProcessId())
                                          + "-" + std::to_string(GetTickCount()) + "-"
                                          + std::to_string(attempt);
            if (CreateDirectoryA(candidate.c_str(), nullptr))
                path_ = candidate;
        }
        GetCurrentDirectoryA(MAX_PATH, before_);
        SetCurrentDirectoryA(path_.c_str());
    }
    ~WindowsTestFolder()
    {
        // Windows won't remove a folder that is still a process's working folder, so leave it
        // first.
        SetCurrentDirectoryA(before_);
        WIN32_FIND_DATAA entry{};
        const HANDLE search = FindFirstFileA((path_ + "\\*").c_str(), &entry);
        if (search != INVALID_HANDLE_VALUE) {
            do {
                const std::string name = path_ + "\\" + entry.cFileName;
                // DeleteFileA refuses read-only files.
                SetFileAttributesA(name.c_str(), FILE_ATTRIBUTE_NORMAL);
                DeleteFileA(name.c_str());
            } while (FindNextFileA(search, &entry));
            // Close the search before removing the folder, which its handle keeps in use.
            FindClose(search);
        }
        RemoveDirectoryA(path_.c_str());
    }
    WindowsTestFolder(const WindowsTestFolder &) = delete;
    WindowsTestFolder &operator=(const WindowsTestFolder &) = delete;

    bool made() const { return !path_.empty(); }

private:
    std::string path_;
    char before_[MAX_PATH] = {};
};
