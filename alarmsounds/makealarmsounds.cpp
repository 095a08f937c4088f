// Writes the default alarm sounds "cloudalarm.wav" and "clearalarm.wav" into
// the folder given as the only argument. Run by the build.
#include "alarmtones.h"
#include "wavewriter.h"

#include <cstdio>
#include <string>

int main(int argc, char *argv[])
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT-FOLDER\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    const bool written = writeMonoWave(folder + "/cloudalarm.wav", kAlarmSampleRate, cloudAlarmSamples())
                         && writeMonoWave(folder + "/clearalarm.wav", kAlarmSampleRate, clearAlarmSamples());
    if (!written) {
        std::fprintf(stderr, "%s: cannot write the alarm sounds to %s\n", argv[0], folder.c_str());
        return 1;
    }
    return 0;
}
