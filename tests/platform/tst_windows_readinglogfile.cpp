// The reading log through the Win32 file interface (CreateFileA without
// sharing), under Wine: what it writes, how a taken name moves on to the
// next second, and the texts of its failures.
#include "readinglogfile.h"
#include "runerror.h"
#include "windowstestfolder.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace {

const std::string kHeader = "Date Time, mpsas, CSF";
const std::string kLine = "2024-03-05 21:07:09,17.53,0.06";

std::string contentsOf(const std::string &name)
{
    std::ifstream file(name, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

void writeFile(const std::string &name, const std::string &bytes)
{
    std::ofstream(name, std::ios::binary) << bytes;
}

// The text of the RunError `step` throws; empty when it throws none.
std::string failureOf(const std::function<void()> &step)
{
    try {
        step();
    } catch (const RunError &error) {
        return error.what();
    }
    return {};
}

std::function<std::string()> named(const std::string &name)
{
    return [name] { return name; };
}

// Names name0.csv, name1.csv, ... one per call, as the clock gives a new
// name each second.
std::function<std::string()> clockNames(int &calls)
{
    return [&calls] { return "name" + std::to_string(calls++) + ".csv"; };
}

class WindowsReadingLog : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(folder.made()); }
    WindowsTestFolder folder;
    ReadingLogFile log;
};

TEST_F(WindowsReadingLog, writesEveryLineWithCrLf)
{
    ASSERT_EQ(failureOf([&] { log.create(named("log.csv")); }), "");
    EXPECT_EQ(contentsOf("log.csv"), "");
    for (const std::string &line : {kHeader, kLine, std::string("r\xE9glage,17,53,0,06")})
        ASSERT_EQ(failureOf([&] { log.appendLine(line); }), "");
    EXPECT_EQ(contentsOf("log.csv"), kHeader + "\r\n" + kLine + "\r\nr\xE9glage,17,53,0,06\r\n");
}

// A name that is taken is never overwritten: the log waits for the next
// second's name, a few times, then gives up with the system's error.
TEST_F(WindowsReadingLog, takenNameMovesToTheNextSecond)
{
    struct Case
    {
        int taken;
        std::string failure;
        std::string boundName;
    };
    const Case cases[] = {
        {1, "", "name1.csv"},
        {2, "", "name2.csv"},
        {9, "Unknown Run-Time error : 080", "name3.csv"}, // ERROR_FILE_EXISTS
    };
    for (const Case &c : cases) {
        WindowsTestFolder caseFolder;
        ASSERT_TRUE(caseFolder.made());
        for (int i = 0; i < c.taken; ++i)
            writeFile("name" + std::to_string(i) + ".csv", "earlier run\r\n");
        int calls = 0;
        ReadingLogFile caseLog;
        EXPECT_EQ(failureOf([&] { caseLog.create(clockNames(calls)); }), c.failure) << c.taken << " taken";
        EXPECT_EQ(caseLog.fileName(), c.boundName);
        for (int i = 0; i < c.taken; ++i)
            EXPECT_EQ(contentsOf("name" + std::to_string(i) + ".csv"), "earlier run\r\n");
    }
}

TEST_F(WindowsReadingLog, createFailures)
{
    struct Case
    {
        const char *what;
        std::function<void()> prepare;
        std::string name;
        std::string failure;
        std::string laterAppend;
    };
    const std::string invalid = "Invalid filename";
    const Case cases[] = {
        {"folder on the way missing", [] {}, "missing\\log.csv", invalid, invalid},
        {"folder on the way is a file", [] { writeFile("plain.csv", "x"); }, "plain.csv\\log.csv", invalid,
         invalid},
        {"name too long", [] {}, std::string(300, 'x') + ".csv", invalid, invalid},
        {"a character Windows forbids", [] {}, "log?.csv", invalid, invalid},
    };
    for (const Case &c : cases) {
        c.prepare();
        ReadingLogFile caseLog;
        EXPECT_EQ(failureOf([&] { caseLog.create(named(c.name)); }), c.failure) << c.what;
        EXPECT_EQ(caseLog.fileName(), c.name) << c.what;
        EXPECT_EQ(failureOf([&] { caseLog.appendLine(kLine); }), c.laterAppend) << c.what;
    }
}

// Wine run by root opens a read-only file for writing all the same (root
// may write any file); Windows itself refuses it.
bool readOnlyIsEnforced()
{
    const HANDLE probe = CreateFileA("log.csv", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (probe == INVALID_HANDLE_VALUE)
        return true;
    CloseHandle(probe);
    return false;
}

// Each append opens the file anew: what happened to it since shows at once,
// and the line goes in again once the cause is gone.
TEST_F(WindowsReadingLog, appendFailures)
{
    struct Case
    {
        const char *what;
        std::function<void()> spoil;
        std::string failure;
        std::function<void()> mend;
        bool (*applies)() = [] { return true; };
    };
    const Case cases[] = {
        {"deleted", [] { DeleteFileA("log.csv"); }, "File not found",
         [] { writeFile("log.csv", kHeader + "\r\n"); }},
        {"read-only", [] { SetFileAttributesA("log.csv", FILE_ATTRIBUTE_READONLY); }, "Access denied",
         [] { SetFileAttributesA("log.csv", FILE_ATTRIBUTE_NORMAL); }, readOnlyIsEnforced},
        {"replaced by a folder",
         [] {
             DeleteFileA("log.csv");
             CreateDirectoryA("log.csv", nullptr);
         },
         "Access denied",
         [] {
             RemoveDirectoryA("log.csv");
             writeFile("log.csv", kHeader + "\r\n");
         }},
    };
    for (const Case &c : cases) {
        WindowsTestFolder caseFolder;
        ASSERT_TRUE(caseFolder.made());
        ReadingLogFile caseLog;
        ASSERT_EQ(failureOf([&] { caseLog.create(named("log.csv")); }), "");
        ASSERT_EQ(failureOf([&] { caseLog.appendLine(kHeader); }), "");
        c.spoil();
        if (!c.applies()) {
            std::printf("skipped \"%s\": not enforced here\n", c.what);
            c.mend();
            continue;
        }
        EXPECT_EQ(failureOf([&] { caseLog.appendLine(kLine); }), c.failure) << c.what;
        EXPECT_EQ(failureOf([&] { caseLog.appendLine(kLine); }), c.failure) << c.what << ", again";
        c.mend();
        EXPECT_EQ(failureOf([&] { caseLog.appendLine(kLine); }), "") << c.what << ", mended";
        EXPECT_EQ(contentsOf("log.csv"), kHeader + "\r\n" + kLine + "\r\n") << c.what;
    }
}

// While another program writes to the log, or reads it without letting
// others write, the line is refused whole ("Access denied") and goes in once
// the holder lets go. A follower that reads and shares writing does no harm.
TEST_F(WindowsReadingLog, heldByAnotherHandle)
{
    struct Case
    {
        const char *what;
        DWORD access;
        DWORD sharing;
        const char *failure;
    };
    const Case cases[] = {
        {"follower reads, shares everything", GENERIC_READ,
         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, ""},
        {"holder reads, shares reading", GENERIC_READ, FILE_SHARE_READ, "Access denied"},
        {"holder appends, shares reading", FILE_APPEND_DATA, FILE_SHARE_READ, "Access denied"},
        {"holder appends, shares everything", FILE_APPEND_DATA,
         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, "Access denied"},
        {"holder shares nothing", GENERIC_READ, 0, "Access denied"},
    };
    ASSERT_EQ(failureOf([&] { log.create(named("log.csv")); }), "");
    ASSERT_EQ(failureOf([&] { log.appendLine(kHeader); }), "");
    std::string expected = kHeader + "\r\n";
    for (const Case &c : cases) {
        const HANDLE holder = CreateFileA("log.csv", c.access, c.sharing, nullptr, OPEN_EXISTING,
                                          FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(holder, INVALID_HANDLE_VALUE) << c.what;
        EXPECT_EQ(failureOf([&] { log.appendLine("while held"); }), c.failure) << c.what;
        CloseHandle(holder);
        if (std::string(c.failure).empty())
            expected += "while held\r\n";
        EXPECT_EQ(contentsOf("log.csv"), expected) << c.what;
    }
    EXPECT_EQ(failureOf([&] { log.appendLine(kLine); }), "");
    EXPECT_EQ(contentsOf("log.csv"), expected + kLine + "\r\n");
}

} // namespace
