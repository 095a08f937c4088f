// Log growth: the cost of appending one line must not depend on how much
// the log already holds, since it is opened for appending and never read.

#include "benches.h"
#include "benchwindow.h"
#include "figures.h"
#include "meterprocess.h"
#include "readinglogfile.h"

#include <QTemporaryDir>

#include <cstdio>
#include <exception>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace {

const std::string kLine = "2024-03-05 21:07:09,17.53,0.06";

// Fills the log with earlier nights' lines up to `bytes` and puts them on
// disk, so the timed appends do not pay for writing them back.
bool padTo(const QString &path, long long bytes)
{
    const int fd = ::open(path.toLocal8Bit().constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0)
        return false;
    std::string chunk;
    while (chunk.size() < (1u << 20))
        chunk += kLine + "\r\n";
    bool ok = true;
    for (off_t size = ::lseek(fd, 0, SEEK_END); ok && size < bytes; size += static_cast<off_t>(chunk.size()))
        ok = ::write(fd, chunk.data(), chunk.size()) == static_cast<ssize_t>(chunk.size());
    ok = ok && ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

bool timeAppends(ReadingLogFile &log, long lines, Samples &samples)
{
    try {
        for (long i = 0; i < lines; ++i) {
            const auto start = BenchClock::now();
            log.appendLine(kLine);
            samples.add(millisecondsSince(start));
        }
    } catch (const std::exception &error) {
        std::fprintf(stderr, "noxel-bench: appending failed: %s\n", error.what());
        return false;
    }
    return true;
}

bool timeCycles(TForm1 &form, long cycles, Samples &samples)
{
    try {
        for (long i = 0; i < cycles; ++i) {
            const auto start = BenchClock::now();
            form.GetReading();
            samples.add(millisecondsSince(start));
        }
    } catch (const std::exception &error) {
        std::fprintf(stderr, "noxel-bench: the cycle failed: %s\n", error.what());
        return false;
    }
    return true;
}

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
    const long long smallBytes = 1LL << 20;
    const long long largeBytes = options.number("large-mib", 200) << 20;
    std::printf("loggrowth: %ld appends each when the log holds 1 MiB and %lld MiB\n", lines,
                largeBytes >> 20);

    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("growth.csv"));
    ReadingLogFile log;
    Samples smallLog, largeLog;
    try {
        log.create([&] { return path.toStdString(); });
    } catch (const std::exception &error) {
        std::fprintf(stderr, "noxel-bench: cannot create %s: %s\n", qPrintable(path), error.what());
        return 1;
    }
    if (!padTo(path, smallBytes) || !timeAppends(log, lines, smallLog) || !padTo(path, largeBytes)
        || !timeAppends(log, lines, largeLog))
        return 1;
    printFigure("append one line, log at 1 MiB", timingText(smallLog));
    printFigure("append one line, log at " + std::to_string(largeBytes >> 20) + " MiB", timingText(largeLog));
    printFigure("median ratio large / small", ratioText(smallLog, largeLog));

    // The same through the whole reading cycle of the real window.
    QTemporaryDir meterFolder;
    MeterProcess meter(options.meterSim(), meterFolder.filePath(QStringLiteral("meter")));
    if (!meter.isReady())
        return 1;
    BenchWindow window(meter.portPath());
    Samples smallCycles, largeCycles;
    if (!padTo(window.logPath(), smallBytes) || !timeCycles(window.form(), lines, smallCycles)
        || !padTo(window.logPath(), largeBytes) || !timeCycles(window.form(), lines, largeCycles))
        return 1;
    printFigure("cycle, log at 1 MiB", timingText(smallCycles));
    printFigure("cycle, log at " + std::to_string(largeBytes >> 20) + " MiB", timingText(largeCycles));
    printFigure("median ratio large / small", ratioText(smallCycles, largeCycles));
    return 0;
}
