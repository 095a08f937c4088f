#pragma once

#include <string>

// What a program that has a window to show says before it has one: --help,
// --version, and why it cannot start.
//
// On Windows such a program gets no console of its own: what it writes to
// standard output and error goes nowhere unless it was redirected. Started
// from cmd or PowerShell, it can still print into theirs.

// Connects standard output and error to the console of the program that
// started this one, where they lead nowhere yet. Leaves them as they are
// where they lead to a file, a pipe or a terminal, and on systems other than
// Windows.
void useParentConsole();

// Whether what is written to standard error can reach someone.
bool standardErrorIsSeen();

// Shows why the program cannot start in the system's own message box with
// an error icon, titled with the program's name, and returns once it is
// answered (Windows). Elsewhere does nothing: a program started from a
// desktop's menu there has its standard error kept in the session's log.
void showStartFailure(const std::string &programName, const std::string &message);
