#pragma once

#include <QString>

#include <optional>
#include <vector>

// A sound file as libsndfile reads it: an independent check of what our own
// writer and the ALSA capture produce.
struct WaveData
{
    int format = 0; // libsndfile's SF_FORMAT_* bits
    int sampleRate = 0;
    int channels = 0;
    std::vector<short> samples; // interleaved

    double seconds() const { return double(samples.size()) / channels / sampleRate; }
    bool samePcm(const WaveData &other) const
    {
        return sampleRate == other.sampleRate && channels == other.channels && samples == other.samples;
    }
};

std::optional<WaveData> readWave(const QString &path);

// A mono 16-bit PCM sine tone.
bool writeTone(const QString &path, double frequency, double seconds);
