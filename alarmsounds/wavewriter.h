#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Writes mono 16-bit PCM as a canonical RIFF/WAVE file, the plain form that
// every player (PlaySound, libcanberra) reads. Returns false on any write error.
bool writeMonoWave(const std::string &path, std::uint32_t sampleRate,
                   const std::vector<std::int16_t> &samples);
