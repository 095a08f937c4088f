#pragma once

// Runs steps on a reading log inside a forked child whose rights have been cut
// down (another user, few descriptors, a file-size limit, a tiny filesystem),
// so the failures that root or the test process itself would never meet can
// be met for real. The child has the signals as the monitor has them (a write
// past the file-size limit or into a pipe without reader ends it unless the
// log holds the signal back), so a step that would end the monitor ends the
// child, never the test. The child reports back through a pipe.

#include "readinglogfile.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

using LogStep = std::function<void(ReadingLogFile &)>;
using LogSteps = std::vector<LogStep>;

enum class Restriction {
    None,               // only the signals as the monitor has them
    Unprivileged,       // runs as "nobody" (if we are root), so file modes count
    FewDescriptors,     // RLIMIT_NOFILE at the next free descriptor
    SmallFileSizeLimit, // RLIMIT_FSIZE of kFileSizeLimit bytes
    SmallFilesystem,    // works in a fresh 16 KiB tmpfs in a private mount namespace
};

inline constexpr long kFileSizeLimit = 64;

struct ChildReport
{
    QString skipReason;   // set when the restriction could not be had here
    QStringList outcomes; // per step: "ok" or the RunError message
    int descriptorsBefore = 0;
    int descriptorsAfter = 0;
    QByteArray log; // the bound file's bytes afterwards, "(no file)" or "(not a file)"
};

// The number of open descriptors of this process. Probes with fcntl, so it
// needs neither a free descriptor nor access to /proc.
int openDescriptors();

// prepare runs in the child before the restriction, steps after it; both get
// the same ReadingLogFile.
ChildReport runRestricted(const LogStep &prepare, Restriction restriction, const LogSteps &steps);
