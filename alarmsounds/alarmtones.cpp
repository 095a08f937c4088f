#include "alarmtones.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <iterator>

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kLengthSeconds = 1.0;
// Loud enough to wake a dozing observer, with headroom for the summed notes.
constexpr double kPeak = 0.7;

using Signal = std::vector<double>;

Signal silence()
{
    return Signal(static_cast<std::size_t>(kLengthSeconds * kAlarmSampleRate), 0.0);
}

double seconds(std::size_t index)
{
    return static_cast<double>(index) / kAlarmSampleRate;
}

// Short raised-cosine ramps at both ends keep the tones free of clicks.
double ramp(double t, double length)
{
    constexpr double kRamp = 0.005;
    const double edge = std::min(t, length - t);
    if (edge <= 0.0)
        return 0.0;
    return edge >= kRamp ? 1.0 : 0.5 - 0.5 * std::cos(kPi * edge / kRamp);
}

// A steady tone with a touch of its third harmonic, which sounds more urgent
// than a pure sine.
void addWarningTone(Signal &signal, double start, double length, double frequency)
{
    for (std::size_t i = 0; i < signal.size(); ++i) {
        const double t = seconds(i) - start;
        if (t < 0.0 || t >= length)
            continue;
        const double phase = 2.0 * kPi * frequency * t;
        signal[i] += ramp(t, length) * (std::sin(phase) + 0.25 * std::sin(3.0 * phase)) / 1.25;
    }
}

// A struck note that dies away like a small bell, with its octave for brightness.
void addChimeNote(Signal &signal, double start, double frequency)
{
    constexpr double kDecaySeconds = 0.22;
    const double length = kLengthSeconds - start;
    for (std::size_t i = 0; i < signal.size(); ++i) {
        const double t = seconds(i) - start;
        if (t < 0.0)
            continue;
        const double phase = 2.0 * kPi * frequency * t;
        const double tone = (std::sin(phase) + 0.3 * std::sin(2.0 * phase)) / 1.3;
        signal[i] += ramp(t, length) * std::exp(-t / kDecaySeconds) * tone;
    }
}

std::vector<std::int16_t> toPcm(const Signal &signal)
{
    double loudest = 0.0;
    for (double value : signal)
        loudest = std::max(loudest, std::abs(value));
    const double scale = loudest > 0.0 ? kPeak * 32767.0 / loudest : 0.0;
    std::vector<std::int16_t> pcm;
    pcm.reserve(signal.size());
    for (double value : signal)
        pcm.push_back(static_cast<std::int16_t>(std::lround(value * scale)));
    return pcm;
}

} // namespace

std::vector<std::int16_t> cloudAlarmSamples()
{
    constexpr double kHigh = 880.0; // A5
    constexpr double kLow = 587.33; // D5, a fifth below
    constexpr double kTone = 0.25;
    Signal signal = silence();
    for (int i = 0; i < 4; ++i)
        addWarningTone(signal, i * kTone, kTone, i % 2 == 0 ? kHigh : kLow);
    return toPcm(signal);
}

std::vector<std::int16_t> clearAlarmSamples()
{
    constexpr double kNotes[] = {523.25, 659.26, 783.99, 1046.50}; // C5 E5 G5 C6
    constexpr double kStep = 0.14;
    Signal signal = silence();
    for (std::size_t i = 0; i < std::size(kNotes); ++i)
        addChimeNote(signal, static_cast<double>(i) * kStep, kNotes[i]);
    return toPcm(signal);
}
