/*
 * Writes a 44-byte header and then the samples, each number passing through putLittleEndian. The
 * header carries the data size, so that is worked out from the sample count beforehand. Stream
 * errors stick, which lets one check at the end cover every write.
 */
#include "wavewriter.h"

#include <fstream>

namespace {

// WAVE fields are little-endian whatever the host's byte order.
void putLittleEndian(std::ofstream &out, std::uint32_t value, int bytes)
{
    // Lowest byte first: 44100 is 0xAC44 and goes out in four bytes as 44 AC 00 00.
    for (int i = 0; i < bytes; ++i)
        out.put(static_cast<char>((value >> (8 * i)) & 0xFF));
}

void putHeader(std::ofstream &out, std::uint32_t sampleRate, std::uint32_t dataBytes)
{
    constexpr std::uint32_t kChannels = 1;
    constexpr std::uint32_t kBytesPerSample = 2;
    out.write("RIFF", 4);
    // Counts the bytes after this field: 36 more of header plus the data, so 88200 data bytes give
    // 88236.
    putLittleEndian(out, 36 + dataBytes, 4);
    out.write("WAVE", 4);
    out.write("fmt ", 4);
    putLittleEndian(out, 16, 4); // size of the PCM format block
    putLittleEndian(out, 1, 2);  // format tag: integer PCM
    putLittleEndian(out, kChannels, 2);
    putLittleEndian(out, sampleRate, 4);
    putLittleEndian(out, sampleRate * kChannels * kBytesPerSample, 4);
    putLittleEndian(out, kChannels * kBytesPerSample, 2);
    putLittleEndian(out, 8 * kBytesPerSample, 2);
    out.write("data", 4);
    putLittleEndian(out, dataBytes, 4);
}

} // namespace

bool writeMonoWave(const std::string &path, std::uint32_t sampleRate,
                   const std::vector<std::int16_t> &samples)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    putHeader(out, sampleRate, static_cast<std::uint32_t>(2 * samples.size()));
    for (std::int16_t sample : samples)
        putLittleEndian(out, static_cast<std::uint16_t>(sample), 2);
    // Closing flushes what is still buffered, so a failure there shows in the result too.
    out.close();
    return !out.fail();
}
