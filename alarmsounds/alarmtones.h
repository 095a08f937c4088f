#pragma once

#include <cstdint>
#include <vector>

// The two default alarm sounds, one second each, synthesized from sine waves
// so that they are our own and sound alike on every platform.
constexpr std::uint32_t kAlarmSampleRate = 44100;

// A falling two-tone warning, high-low twice: the sky has clouded over.
std::vector<std::int16_t> cloudAlarmSamples();

// A rising four-note chime: the sky is clear.
std::vector<std::int16_t> clearAlarmSamples();
