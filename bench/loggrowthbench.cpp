// Log growth: the cost of appending one line must not depend on how much
// the log already holds, since it is opened for appending and never read.
// A small and a large log take turns, so both meet the same disk weather.

#include "benches.h"
#include "figures.h"
#include "readinglogfile.h"

#include <QDir>
#include <QTemporaryDir>

#include <cstdio>
#include <exception>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace {

const std::string kLine = "2024-03-05 21:07:09,17.53,0.06";

// A log as the program makes it, filled with earlier nights' lines up to
// `bytes`, those put on disk so the timed appends do not pay for them.
struct FilledLog
{
    FilledLog(const QString &logPath, long long logBytes) : path(logPath), bytes(logBytes) {}

    bool create()
    {
        try {
            log.create([this] { return path.toStdString(); });
        } catch (const std::exception &error) {
            std::fprintf(stderr, "noxel-bench: cannot create %s: %s\n", qPrintable(path), error.what());
            return false;
        }
        return fill();
    }

    bool fill() const
    {
        const int fd = ::open(path.toLocal8Bit().constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
        if (fd < 0)
            return false;
        std::string chunk;
        while (chunk.size() < (1u << 20))
            chunk += kLine + "\r\n";
        bool ok = true;
        for (off_t size = 0; ok && size < bytes; size += static_cast<off_t>(chunk.size()))
            ok = ::write(fd, chunk.data(), chunk.size()) == static_cast<ssize_t>(chunk.size());
        ok = ok && ::fsync(fd) == 0;
        ::close(fd);
        return ok;
    }

    bool append()
    {
        const auto start = BenchClock::now();
        try {
            log.appendLine(kLine);
        } catch (const std::exception &error) {
            std::fprintf(stderr, "noxel-bench: appending failed: %s\n", error.what());
            return false;
        }
        samples.add(millisecondsSince(start));
        return true;
    }

    QString path;
    long long bytes;
    ReadingLogFile log;
    Samples samples;
};

std::string ratioText(const Samples &small, const Samples &large)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.2f", large.median() / small.median());
    return text;
}

} // namespace

int benchLogGrowth(const BenchOptions &options)
{
    const long lines = options.number("lines", 2000);
    const long long largeMiB = options.number("large-mib", 200);
    const QString parent = workingFolderParent(options, QDir::tempPath());
    std::printf("loggrowth: %ld appends each to a log of 1 MiB and one of %lld MiB, taking turns,\n"
                "           log in %s\n",
                lines, largeMiB, qPrintable(folderDescription(parent)));

    QTemporaryDir folder(parent + QStringLiteral("/noxel-bench-XXXXXX"));
    FilledLog small(folder.filePath(QStringLiteral("small.csv")), 1LL << 20);
    FilledLog large(folder.filePath(QStringLiteral("large.csv")), largeMiB << 20);
    if (!small.create() || !large.create())
        return 1;
    for (long i = 0; i < lines; ++i) {
        if (!small.append() || !large.append())
            return 1;
    }
    printFigure("append one line, log at 1 MiB", timingText(small.samples));
    printFigure("append one line, log at " + std::to_string(largeMiB) + " MiB", timingText(large.samples));
    printFigure("median ratio large / small", ratioText(small.samples, large.samples));
    return 0;
}
