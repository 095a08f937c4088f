// The reading cycle's time with and without the community standard skyglow
// file, side by side in one run: the same station code on the same
// simulated meter, each cycle on the calling thread from the exchange to
// the published snapshot, in alternating blocks so that a machine that
// slows down meanwhile slows both alike.

#include "benches.h"
#include "figures.h"
#include "meterprocess.h"
#include "skysnapshot.h"
#include "station.h"

#include <QDir>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>

namespace {

constexpr long kBlock = 25;

// A station in a working folder of its own, with or without the file.
class BenchStation
{
public:
    explicit BenchStation(bool skyglow) : previous_(QDir::currentPath())
    {
        QDir::setCurrent(folder_.path());
        StationSettings settings;
        if (skyglow) {
            settings.skyglow.folder = std::string();
            settings.skyglow.timeZone = "Europe/Berlin";
            settings.skyglow.header.instrumentId = "Bench-1";
        }
        station_ =
            std::make_unique<Station>(StationServices{RegionalSettings{}, &board_, std::move(settings)});
        station_->createReadingLog();
        QDir::setCurrent(previous_);
    }

    // One whole cycle; its time in ms, or a negative one without a reading.
    double cycle(const std::string &port)
    {
        QDir::setCurrent(folder_.path());
        const auto start = BenchClock::now();
        const StationCycle done = station_->completeCycle(station_->exchangeNow(port), {"2", "19"});
        const double ms = millisecondsSince(start);
        QDir::setCurrent(previous_);
        return done.outcome && !done.logFailure ? ms : -1;
    }

private:
    QString previous_;
    QTemporaryDir folder_;
    SnapshotBoard board_;
    std::unique_ptr<Station> station_;
};

} // namespace

int benchSkyglow(const BenchOptions &options)
{
    const long cycles = options.number("cycles", 400);
    QTemporaryDir meterFolder;
    MeterProcess meter(options.meterSim(), meterFolder.filePath(QStringLiteral("meter")));
    if (!meter.isReady()) {
        std::fprintf(stderr, "noxel-bench skyglow: the simulated meter did not start\n");
        return 1;
    }
    const std::string port = meter.portPath().toStdString();
    BenchStation plain(false);
    BenchStation withFile(true);
    Samples without, with;
    for (long done = 0; done < cycles; done += kBlock) {
        for (long i = 0; i < kBlock; ++i) {
            const double a = plain.cycle(port);
            const double b = withFile.cycle(port);
            if (a < 0 || b < 0) {
                std::fprintf(stderr, "noxel-bench skyglow: a cycle took no reading\n");
                return 1;
            }
            without.add(a);
            with.add(b);
        }
    }
    std::printf("skyglow: %ld reading cycles on the simulated meter, each from the exchange to the\n"
                "         published snapshot, without and with the standard file, in turns\n",
                cycles);
    printFigure("reference: reading log only", timingText(without));
    printFigure("with the skyglow file", timingText(with));
    char difference[64];
    std::snprintf(difference, sizeof difference, "%+.3f ms", with.median() - without.median());
    printFigure("median difference", difference);
    return 0;
}
