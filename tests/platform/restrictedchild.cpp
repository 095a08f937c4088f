/*
 * Runs a list of log steps in a forked child under one chosen restriction, so that limits, a
 * changed user or a private mount end with the child and never reach the test process. The child
 * prepares the log, restricts itself, runs the steps and writes a text report into a pipe. The
 * parent reads that pipe to its end, reaps the child and parses the text into a ChildReport. The
 * order matters: preparation runs unrestricted, and the descriptor limit is lifted again before
 * the log is read back.
 */
#include "restrictedchild.h"

#include "runerror.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Descriptors numbered from this value up are not counted.
constexpr int kHighestProbedDescriptor = 4096;
constexpr uid_t kNobody = 65534;
constexpr char kNoFile[] = "(no file)";
constexpr char kNotAFile[] = "(not a file)";

std::string failureText(const char *what)
{
    return std::string(what) + ": " + std::strerror(errno);
}

std::string dropToNobody()
{
    if (geteuid() != 0)
        return {}; // already bound by the file modes
    if (chmod(".", 0777) != 0)
        return failureText("chmod of the working folder");
    // The user is changed last: once setuid has given up root, setgroups and setgid would be
    // refused.
    if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0)
        return failureText("dropping to nobody");
    return {};
}

// F_DUPFD from 0 yields the lowest free number, and RLIMIT_NOFILE is one above the highest number
// allowed. With 0 to 4 open, lowestFree is 5 and so is the limit, so the next open fails with
// EMFILE while the open ones keep working. Only the soft limit changes, which lets
// liftDescriptorLimit() raise it again.
std::string limitDescriptors()
{
    const int lowestFree = fcntl(0, F_DUPFD, 0);
    if (lowestFree < 0)
        return failureText("probing the next descriptor");
    close(lowestFree);
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = static_cast<rlim_t>(lowestFree);
    return setrlimit(RLIMIT_NOFILE, &limit) == 0 ? std::string() : failureText("RLIMIT_NOFILE");
}

std::string limitFileSize()
{
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = kFileSizeLimit;
    // A write past the limit raises SIGXFSZ, which childMain() has set back to its default of
    // ending the process.
    return setrlimit(RLIMIT_FSIZE, &limit) == 0 ? std::string() : failureText("RLIMIT_FSIZE");
}

// The mount lives only in this child's namespace and goes with it.
std::string enterSmallFilesystem()
{
    if (unshare(CLONE_NEWNS) != 0)
        return failureText("unshare(CLONE_NEWNS)");
    // Without private propagation, the tmpfs mounted below could also appear in the parent's
    // namespace.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return failureText("making mounts private");
    if (mkdir("small", 0777) != 0 && errno != EEXIST)
        return failureText("mkdir");
    if (mount("tmpfs", "small", "tmpfs", 0, "size=16k") != 0)
        return failureText("mounting a 16k tmpfs");
    // From here on relative names, the log's included, resolve inside the tmpfs.
    return chdir("small") == 0 ? std::string() : failureText("chdir");
}

std::string restrict(Restriction restriction)
{
    switch (restriction) {
    case Restriction::None:
        return {};
    case Restriction::Unprivileged:
        return dropToNobody();
    case Restriction::FewDescriptors:
        return limitDescriptors();
    case Restriction::SmallFileSizeLimit:
        return limitFileSize();
    case Restriction::SmallFilesystem:
        return enterSmallFilesystem();
    }
    return "unknown restriction";
}

// Reading the log back needs a descriptor of its own.
void liftDescriptorLimit()
{
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
}

// Turns a step's result into one field of the report; childReport() compares the preparation's
// result with "ok".
std::string outcomeOf(const LogStep &step, ReadingLogFile &log)
{
    try {
        step(log);
        return "ok";
    } catch (const RunError &error) {
        return error.what();
    } catch (const std::exception &error) {
        return std::string("unexpected: ") + error.what();
    }
}

// Opening a pipe to read it would wait for a writer: only a regular file is read.
std::string fileBytes(const std::string &name)
{
    struct stat status = {};
    if (stat(name.c_str(), &status) != 0)
        return kNoFile;
    if (!S_ISREG(status.st_mode))
        return kNotAFile;
    std::ifstream in(name, std::ios::binary);
    if (!in)
        return kNoFile;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Report: "skip:<why>\n", or "<outcomes joined by \t>\n<before> <after>\n<log bytes>".
std::string childReport(const LogStep &prepare, Restriction restriction, const LogSteps &steps)
{
    ReadingLogFile log;
    if (prepare) {
        const std::string prepared = outcomeOf(prepare, log);
        if (prepared != "ok")
            return "preparation: " + prepared + "\n0 0\n";
    }
    const std::string reason = restrict(restriction);
    if (!reason.empty())
        return "skip:" + reason + "\n";

    std::string outcomes;
    // Counted after the restriction is in place, so a difference from the second count comes from
    // the steps alone.
    const int before = openDescriptors();
    for (const LogStep &step : steps)
        outcomes += (outcomes.empty() ? "" : "\t") + outcomeOf(step, log);
    const int after = openDescriptors();
    liftDescriptorLimit();
    return outcomes + "\n" + std::to_string(before) + " " + std::to_string(after) + "\n"
           + fileBytes(log.fileName());
}

// Leaves through _exit, so neither the exit handlers nor the stdio buffers copied from the parent
// run or flush a second time.
[[noreturn]] void childMain(int channel, const LogStep &prepare, Restriction restriction,
                            const LogSteps &steps)
{
    // Whatever happens, this child must not return into the test runner.
    for (const int signal : {SIGPIPE, SIGXFSZ})
        std::signal(signal, SIG_DFL);
    std::string report;
    try {
        report = childReport(prepare, restriction, steps);
    } catch (...) {
        report = "child threw\n0 0\n";
    }
    std::size_t sent = 0;
    // A pipe may take only part of a long report at once; if the rest cannot be sent, the exit
    // status 1 tells the parent.
    while (sent < report.size()) {
        const ssize_t n = write(channel, report.data() + sent, report.size() - sent);
        if (n <= 0)
            break;
        sent += static_cast<std::size_t>(n);
    }
    _exit(sent == report.size() ? 0 : 1);
}

QByteArray readAll(int fd)
{
    QByteArray bytes;
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n > 0)
            bytes.append(buffer, static_cast<qsizetype>(n));
        else if (n == 0 || errno != EINTR)
            return bytes;
    }
}

// Only the first two newlines separate fields, so the log may hold its own. "ok\tok\n5 5\nabc"
// gives two outcomes, the counts 5 and 5, and the log "abc".
ChildReport parseReport(const QByteArray &report)
{
    ChildReport parsed;
    const qsizetype firstEnd = report.indexOf('\n');
    if (firstEnd < 0) {
        parsed.skipReason = QStringLiteral("no report from the child");
        return parsed;
    }
    const QByteArray first = report.left(firstEnd);
    if (first.startsWith("skip:")) {
        parsed.skipReason = QString::fromLocal8Bit(first.mid(5));
        return parsed;
    }
    parsed.outcomes = QString::fromLocal8Bit(first).split(QLatin1Char('\t'));
    const qsizetype secondEnd = report.indexOf('\n', firstEnd + 1);
    const QList<QByteArray> counts = report.mid(firstEnd + 1, secondEnd - firstEnd - 1).split(' ');
    // value() yields an empty array for a missing count, which becomes 0.
    parsed.descriptorsBefore = counts.value(0).toInt();
    parsed.descriptorsAfter = counts.value(1).toInt();
    parsed.log = report.mid(secondEnd + 1);
    return parsed;
}

} // namespace

// F_GETFD only queries a descriptor, so counting opens nothing and works at the descriptor limit.
int openDescriptors()
{
    int count = 0;
    for (int fd = 0; fd < kHighestProbedDescriptor; ++fd)
        count += fcntl(fd, F_GETFD) != -1 ? 1 : 0;
    return count;
}

ChildReport runRestricted(const LogStep &prepare, Restriction restriction, const LogSteps &steps)
{
    int channel[2];
    if (pipe2(channel, O_CLOEXEC) != 0) {
        ChildReport failed;
        failed.outcomes = QStringList{QStringLiteral("pipe2 failed")};
        return failed;
    }
    const pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        childMain(channel[1], prepare, restriction, steps);
    }
    // The parent's copy of the write end must go first, or readAll() would never see the end of
    // the pipe.
    close(channel[1]);
    // Reading comes before waitpid: a child with a report larger than the pipe's buffer would
    // block in write and never exit.
    const QByteArray report = child > 0 ? readAll(channel[0]) : QByteArray();
    close(channel[0]);
    int status = 0;
    if (child > 0)
        waitpid(child, &status, 0);
    if (child < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        ChildReport failed;
        failed.outcomes =
            QStringList{WIFSIGNALED(status) ? QStringLiteral("child ended by signal %1").arg(WTERMSIG(status))
                                            : QStringLiteral("child failed, status %1").arg(status)};
        // Keeps whatever arrived before the failure, unparsed.
        failed.log = report;
        return failed;
    }
    return parseReport(report);
}
