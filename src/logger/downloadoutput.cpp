/*
 * Turns journal entries into records with corrected times and writes them as a CSV and as a
 * standard file. correctionOf() settles how far the meter's clock is ahead, correctedRecords()
 * takes that off each written record, and both writers format the resulting list. Each file is
 * built under a temporary name and then renamed, so a failed write leaves the earlier file as it
 * was.
 */
#include "downloadoutput.h"

#include "clocks.h"
#include "loggingprotocol.h"
#include "meterclock.h"
#include "numberformat.h"
#include "wallclock.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace {

// Fixed settings keep the host's region out of the file; a decimal comma would split a CSV field
// in two.
const RegionalSettings kPointDecimals{".", "", ":"};

// Rounds to whole tenths first, so sign and digits come from one integer: -3.25 becomes -33 tenths
// and "-3.3", while -0.04 becomes 0 and "0.0", without a minus.
std::string oneDecimal(double value)
{
    const long long tenths = std::llround(value * 10.0);
    const long long magnitude = tenths < 0 ? -tenths : tenths;
    return (tenths < 0 ? "-" : "") + std::to_string(magnitude / 10) + "." + std::to_string(magnitude % 10);
}

// Carries no zone mark, since UTC, local and meter times all pass through here; the CSV column
// tells which it is.
std::string isoSeconds(std::int64_t seconds)
{
    const LocalDateTime moment = wallClockAt(seconds);
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", moment.year, moment.month, moment.day,
                  moment.hour, moment.minute, moment.second);
    return text;
}

} // namespace

ClockCorrection correctionOf(const DownloadState &state)
{
    ClockCorrection correction{0, state.aheadAtStart, state.aheadAtEnd};
    // Two measurements are averaged: 4 s ahead at the start and 6 s at the end give 5 s for every
    // record. A single one is used as it is, and with none the times stay unchanged.
    if (state.aheadAtStart && state.aheadAtEnd)
        correction.aheadSeconds = (*state.aheadAtStart + *state.aheadAtEnd) / 2;
    else
        correction.aheadSeconds = state.aheadAtStart.value_or(state.aheadAtEnd.value_or(0));
    return correction;
}

std::string describeCorrection(const ClockCorrection &correction)
{
    std::string measured;
    if (correction.aheadAtStart)
        measured = describeSeconds(*correction.aheadAtStart) + " against UTC at the start of the download";
    if (correction.aheadAtEnd)
        measured += (measured.empty() ? "" : ", ") + describeSeconds(*correction.aheadAtEnd) + " at its end";
    if (measured.empty())
        measured = "not measured";
    // The sign turns here: a clock 5 s ahead means that -5 s was applied.
    return "Clock correction: " + describeSeconds(-correction.aheadSeconds)
           + " applied to the meter's times (its clock " + measured + ")";
}

std::vector<DownloadedRecord> correctedRecords(const std::vector<JournalEntry> &journal,
                                               const ClockCorrection &correction)
{
    // Rounded once to whole milliseconds, so every record moves by exactly the same amount.
    const auto correctionMs = static_cast<std::int64_t>(std::llround(correction.aheadSeconds * 1000.0));
    std::vector<DownloadedRecord> records;
    records.reserve(journal.size());
    for (const JournalEntry &entry : journal) {
        const ParsedRecord parsed = parseRecord(entry.answer);
        if (parsed.state != RecordState::Written)
            continue;
        DownloadedRecord record;
        record.index = entry.index;
        record.meterSeconds = secondsSinceEpoch(parsed.record.stamp);
        // A clock that is ahead gives times that are too late, so the correction is subtracted:
        // 1000 s on a meter 2.5 s ahead becomes 997500 ms.
        record.utcMs = record.meterSeconds * 1000 - correctionMs;
        // Looked up for each record at its corrected time, so a log that spans a change to or from
        // summer time gets both offsets.
        record.localOffsetSeconds = localOffsetSecondsAt(floorDiv(record.utcMs, 1000));
        record.mpsas = parsed.record.mpsas;
        record.temperatureC = parsed.record.temperatureC;
        record.batteryAdc = parsed.record.batteryAdc;
        record.flag = parsed.record.flag;
        records.push_back(record);
    }
    return records;
}

std::string isoMilliseconds(std::int64_t msSinceEpoch)
{
    const std::int64_t seconds = floorDiv(msSinceEpoch, 1000);
    // Adding 1000 and cutting the first digit pads to three places: 7 becomes "1007", then "007".
    // floorDiv() keeps the remainder within 0 to 999 before 1970 too: -1 ms is second -1 and 999
    // ms.
    const std::string millis = std::to_string(1000 + (msSinceEpoch - seconds * 1000)).substr(1);
    return isoSeconds(seconds) + "." + millis;
}

std::string csvHeaderLine()
{
    return "record,utc,local,meter_clock,mpsas,temperature_c,battery_v,flag";
}

// The fields must stay in the order of csvHeaderLine(). A record without a flag ends in an empty
// field, so the number of columns stays the same.
std::string csvLine(const DownloadedRecord &record)
{
    return std::to_string(record.index) + "," + isoMilliseconds(record.utcMs) + ","
           + isoMilliseconds(record.utcMs + std::int64_t{record.localOffsetSeconds} * 1000) + ","
           + isoSeconds(record.meterSeconds) + "," + formatFixed2(record.mpsas, kPointDecimals) + ","
           + oneDecimal(record.temperatureC) + ","
           + formatFixed2(batteryVolts(record.batteryAdc), kPointDecimals) + ","
           + (record.flag ? std::to_string(*record.flag) : std::string());
}

namespace {

// Writes beside `path` and renames over it once every line is out.
template <typename WriteLines> void replaceFile(const std::string &path, WriteLines writeLines)
{
    const std::string fresh = path + ".new";
    {
        std::ofstream out(fresh, std::ios::binary | std::ios::trunc);
        writeLines(out);
        // Flushed before the check, so that an error in buffered output is still seen. The inner
        // block then closes the file before it is renamed.
        out.flush();
        if (!out)
            throw std::runtime_error("cannot write " + fresh);
    }
    std::filesystem::rename(fresh, path);
}

} // namespace

void writeCsv(const std::string &path, const std::vector<DownloadedRecord> &records)
{
    replaceFile(path, [&](std::ofstream &out) {
        // The stream is binary, so these line ends reach the file unchanged on every platform.
        out << csvHeaderLine() << "\r\n";
        for (const DownloadedRecord &record : records)
            out << csvLine(record) << "\r\n";
    });
}

void writeStandardFile(const std::string &path, const SkyglowHeader &header,
                       const std::vector<DownloadedRecord> &records)
{
    // Built before the file is opened, so a failure here leaves no unfinished file behind.
    const std::string headerLines = skyglowHeader(header);
    replaceFile(path, [&](std::ofstream &out) {
        out << headerLines;
        for (const DownloadedRecord &record : records) {
            SkyglowRecord line;
            line.utcMilliseconds = record.utcMs;
            line.localOffsetSeconds = record.localOffsetSeconds;
            line.temperatureCelsius = record.temperatureC;
            line.reading = record.mpsas;
            out << skyglowDataLine(line);
        }
    });
}
