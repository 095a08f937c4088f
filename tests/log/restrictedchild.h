#pragma once

// Runs steps on a reading log inside a forked child whose rights have been cut
// down (another user, few descriptors, a file-size limit, a tiny filesystem),
// so the failures that root or the test process itself would never meet can
// be met for real. The child reports back through a pipe.

#include "readinglogfile.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

using LogStep = std::function<void(ReadingLogFile &)>;
using LogSteps = std::vector<LogStep>;

enum class Restriction {
    Unprivileged,       // runs as "nobody" (if we are root), so file modes count
    FewDescriptors,     // RLIMIT_NOFILE at the next free descriptor
    SmallFileSizeLimit, // RLIMIT_FSIZE of kFileSizeLimit bytes, SIGXFSZ ignored
    SmallFilesystem,    // works in a fresh 16 KiB tmpfs in a private mount namespace
};

inline constexpr long kFileSizeLimit = 64;

struct ChildReport
{
    QString skipReason;   // set when the restriction could not be had here
    QStringList outcomes; // per step: "ok" or the RunError message
    int descriptorsBefore = 0;
    int descriptorsAfter = 0;
    QByteArray log; // the bound file's bytes afterwards, or "(no file)"
};

// The number of open descriptors of this process. Probes with fcntl, so it
// needs neither a free descriptor nor access to /proc.
int openDescriptors();

// prepare runs in the child before the restriction, steps after it; both get
// the same ReadingLogFile.
ChildReport runRestricted(const LogStep &prepare, Restriction restriction, const LogSteps &steps);
