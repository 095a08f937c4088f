// noxel-plot-bench: noxel-zenitor-plot on a station's 4-week log (1,209,600
// readings, one every 2 s) beside the pandas + matplotlib script a user
// writes instead (bench/pandasplot.py), interleaved round by round: wall
// time, peak resident memory and the picture's size of each; and the same
// PNG with the sun and the moon over the site (--site), and the readings
// exported as a table with them (--export=csv --site), beside the PNG
// without.
//
//   noxel-plot-bench [--rounds=3] [--log=PATH] [--python=/usr/bin/python3]
//
// pandas and matplotlib are not part of the build's packages: install
// python3-pandas and python3-matplotlib to have the reference measured.

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

extern char **environ;

namespace {

// The outcome of one child process. It starts as failed, so an early return from measure() counts
// as a failed run.
struct Run
{
    bool ok = false;
    double seconds = 0;
    long peakKib = 0;
    long long fileBytes = 0;
};

// Runs one command to its end with its output discarded, and takes time, memory and file size from
// it. An empty picture means that no file is expected and the exit status alone decides.
Run measure(const std::vector<std::string> &command, const std::string &picture)
{
    // The pointers lead into the strings of command, which outlive the call. posix_spawn does not
    // search PATH, so the first element must be a path; that holds for --python too.
    std::vector<char *> argv;
    for (const std::string &part : command)
        argv.push_back(const_cast<char *>(part.c_str()));
    argv.push_back(nullptr);
    // Only the pictures in the benchmark's own folder are cleared first.
    if (!picture.empty())
        std::remove(picture.c_str());
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const auto start = std::chrono::steady_clock::now();
    pid_t child = 0;
    Run run;
    if (posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        return run;
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    rusage usage{};
    // wait4 gives the usage of this one child, where getrusage for children would give the largest
    // of all so far and hide a lighter run behind a heavier one. On Linux ru_maxrss is in KiB.
    if (wait4(child, &status, 0, &usage) != child)
        return run;
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.peakKib = usage.ru_maxrss;
    struct stat file
    {
    };
    // Succeeds only if the child exited with 0 and, where a picture is expected, the file is
    // there. The old file was removed beforehand, so a leftover from the last round cannot pass
    // for a new one.
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0
             && (picture.empty() || stat(picture.c_str(), &file) == 0);
    // st_size is read only where stat has filled it in: run.ok with a picture named implies that
    // stat succeeded.
    run.fileBytes = run.ok && !picture.empty() ? static_cast<long long>(file.st_size) : 0;
    return run;
}

std::string option(int argc, char **argv, const std::string &name, const std::string &fallback)
{
    // The '=' belongs to the prefix, so "--log=" does not match a longer name such as "--logs=".
    // The first match wins.
    const std::string prefix = "--" + name + "=";
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument.rfind(prefix, 0) == 0)
            return argument.substr(prefix.size());
    }
    return fallback;
}

// Tries the import in the very interpreter that would run the script, so a missing package shows
// before the rounds start.
bool hasPandas(const std::string &python)
{
    return measure({python, "-c", "import pandas, matplotlib"}, "").ok;
}

struct Figures
{
    std::vector<Run> runs;
    // Smallest value of the chosen field, with 0 standing for nothing seen yet: 2.4, 2.1, 2.6
    // gives 2.4, then 2.1, and stays there. Without that test the starting 0 would win every time.
    double best(double Run::*field) const
    {
        double value = 0;
        for (const Run &run : runs)
            value = value == 0 || run.*field < value ? run.*field : value;
        return value;
    }
    long bestPeak() const
    {
        long value = 0;
        for (const Run &run : runs)
            value = value == 0 || run.peakKib < value ? run.peakKib : value;
        return value;
    }
    long worstPeak() const
    {
        long value = 0;
        for (const Run &run : runs)
            value = run.peakKib > value ? run.peakKib : value;
        return value;
    }
    // Sorts a copy, so runs keeps its order and back() stays the last round. With 3 rounds it
    // takes index 1, the middle; with 4 it takes index 2, the upper of the two middle values.
    double median() const
    {
        std::vector<double> seconds;
        for (const Run &run : runs)
            seconds.push_back(run.seconds);
        std::sort(seconds.begin(), seconds.end());
        return seconds.empty() ? 0 : seconds[seconds.size() / 2];
    }
    double worstSeconds() const
    {
        double value = 0;
        for (const Run &run : runs)
            value = run.seconds > value ? run.seconds : value;
        return value;
    }
};

void report(const char *name, const Figures &figures)
{
    // pandas has no runs when the reference could not be imported, and its row is then left out.
    if (figures.runs.empty())
        return;
    std::printf("%-34s %5.2f-%5.2f s  %5.0f-%5.0f MiB  %9lld bytes\n", name, figures.best(&Run::seconds),
                figures.worstSeconds(), static_cast<double>(figures.bestPeak()) / 1024,
                static_cast<double>(figures.worstPeak()) / 1024, figures.runs.back().fileBytes);
}

} // namespace

int main(int argc, char **argv)
{
    const int rounds = std::atoi(option(argc, argv, "rounds", "3").c_str());
    const std::string python = option(argc, argv, "python", "/usr/bin/python3");
    // The process id keeps two benchmarks running at once out of each other's files.
    const std::string folder = "/tmp/noxel-plot-bench-" + std::to_string(getpid());
    mkdir(folder.c_str(), 0700);
    std::string log = option(argc, argv, "log", "");
    // A log is generated only when none is given. It goes into the benchmark's folder and is
    // removed at the end, while a log named with --log stays where it is.
    if (log.empty()) {
        log = folder + "/station.csv";
        std::printf("generating a 4-week station log (one reading every 2 s)...\n");
        if (!measure({NOXEL_STATION_LOG_EXE, log, "--days=28", "--every=2"}, "").ok) {
            std::fprintf(stderr, "noxel-plot-bench: cannot write %s\n", log.c_str());
            return 1;
        }
    }
    const bool reference = hasPandas(python);
    if (!reference) {
        std::printf("pandas + matplotlib: NOT MEASURED, %s cannot import pandas and matplotlib\n"
                    "  (install them: sudo apt-get install python3-pandas python3-matplotlib)\n",
                    python.c_str());
    }

    const std::string site = "--site=52.52,13.40,34";
    Figures png, svg, pandas, withSite, table;
    for (int round = 0; round < rounds; ++round) {
        // Each round runs every variant once before the next round begins, so a slow spell of the
        // machine falls on all of them and not on one alone.
        png.runs.push_back(measure({NOXEL_PLOT_EXE, log, "-o", folder + "/plot.png"}, folder + "/plot.png"));
        svg.runs.push_back(measure({NOXEL_PLOT_EXE, log, "-o", folder + "/plot.svg"}, folder + "/plot.svg"));
        withSite.runs.push_back(
            measure({NOXEL_PLOT_EXE, log, "-o", folder + "/site.png", site}, folder + "/site.png"));
        table.runs.push_back(measure({NOXEL_PLOT_EXE, log, "--export=csv", "-o", folder + "/table.csv", site},
                                     folder + "/table.csv"));
        if (reference)
            pandas.runs.push_back(
                measure({python, NOXEL_PANDAS_SCRIPT, log, folder + "/pandas.png"}, folder + "/pandas.png"));
    }
    // Checked before any figure is printed: a failed run may have stopped early, and its short
    // time would pass for a good one.
    for (const Figures *figures : {&png, &svg, &pandas, &withSite, &table}) {
        for (const Run &run : figures->runs) {
            if (!run.ok) {
                std::fprintf(stderr, "noxel-plot-bench: a run failed\n");
                return 1;
            }
        }
    }
    struct stat file
    {
    };
    stat(log.c_str(), &file);
    std::printf("log: %s, %.1f MB; %d rounds, interleaved; best-worst of the rounds\n", log.c_str(),
                static_cast<double>(file.st_size) / 1e6, rounds);
    std::printf("%-34s %-15s %-17s %s\n", "", "wall time", "peak memory", "picture");
    report("noxel-zenitor-plot, PNG", png);
    report("noxel-zenitor-plot, SVG", svg);
    report("pandas + matplotlib, PNG", pandas);
    report("noxel-zenitor-plot, PNG, --site", withSite);
    report("--export=csv --site", table);
    if (reference) {
        // Sets the slowest and largest run of the plot against the fastest and smallest of pandas,
        // the least favourable pairing. Worst 2.0 s against best 10.0 s gives 0.20, and no other
        // pair of rounds gives a higher ratio.
        std::printf("PNG time / pandas: %.2f (target <= 0.25); memory / pandas: %.2f (target <= 0.33)\n",
                    png.worstSeconds() / pandas.best(&Run::seconds),
                    static_cast<double>(png.worstPeak()) / static_cast<double>(pandas.bestPeak()));
    }
    std::printf("SVG: %.2f MB (target <= 2 MB)\n", static_cast<double>(svg.runs.back().fileBytes) / 1e6);
    // The median of each against the median of the PNG without: the rounds
    // are interleaved, so a busy moment of the machine weighs on both.
    std::printf("PNG with --site / without: %.2f (target <= 1.5); --export=csv --site / PNG without: %.2f\n",
                withSite.median() / png.median(), table.median() / png.median());
    // The folder must be empty before rmdir can remove it. Names that were not written in this
    // run, such as pandas.png without the reference, just fail to be removed.
    for (const char *name :
         {"/plot.png", "/plot.svg", "/pandas.png", "/site.png", "/table.csv", "/station.csv"})
        std::remove((folder + name).c_str());
    rmdir(folder.c_str());
    return 0;
}
