/*
 * Reads a sound file whole into 16-bit samples and writes test tones, both through libsndfile,
 * with the open file held by a SoundFile so that each return path closes it.
 */
#include "wavedata.h"

#include <sndfile.h>

#include <cmath>
#include <memory>

namespace {

struct SndfileCloser
{
    void operator()(SNDFILE *file) const { sf_close(file); }
};

using SoundFile = std::unique_ptr<SNDFILE, SndfileCloser>;

} // namespace

std::optional<WaveData> readWave(const QString &path)
{
    SF_INFO info{};
    SoundFile file(sf_open(path.toLocal8Bit().constData(), SFM_READ, &info));
    if (!file || info.channels <= 0)
        return std::nullopt;
    WaveData wave;
    wave.format = info.format;
    wave.sampleRate = info.samplerate;
    wave.channels = info.channels;
    // A frame holds one sample per channel, so 100 stereo frames need room for 200 shorts.
    wave.samples.resize(static_cast<size_t>(info.frames * info.channels));
    if (sf_readf_short(file.get(), wave.samples.data(), info.frames) != info.frames)
        return std::nullopt;
    return wave;
}

bool writeTone(const QString &path, double frequency, double seconds)
{
    constexpr int kRate = 44100;
    SF_INFO info{};
    info.samplerate = kRate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SoundFile file(sf_open(path.toLocal8Bit().constData(), SFM_WRITE, &info));
    if (!file)
        return false;
    std::vector<short> samples(static_cast<size_t>(seconds * kRate));
    // At 441 Hz a period spans 100 samples, so sample 25 is the crest, 12000, well inside a
    // short's 32767.
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] =
            static_cast<short>(std::lround(12000.0 * std::sin(2.0 * M_PI * frequency * double(i) / kRate)));
    const auto count = static_cast<sf_count_t>(samples.size());
    // With one channel, items equal frames; a partial write gives false.
    return sf_write_short(file.get(), samples.data(), count) == count;
}
