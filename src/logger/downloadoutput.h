#pragma once

#include "downloadstate.h"
#include "skyglowfile.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The files a download leaves for people and their programs, written anew
// from the journal at the end of every run: the community standard file
// (BASE.dat) and a CSV for spreadsheets (BASE.csv). Each is written beside
// its old self and renamed over it, so a reader never sees half a file.

// The clock correction the files apply: the meter's clock was `aheadSeconds`
// ahead of UTC, so that much is taken off each of its times.
struct ClockCorrection
{
    double aheadSeconds = 0;
    std::optional<double> aheadAtStart;
    std::optional<double> aheadAtEnd;
};
ClockCorrection correctionOf(const DownloadState &state);
// "Clock correction: -40.012 s applied to the meter's times (its clock
// +40.010 s against UTC at the start of the download, +40.014 s at its end)"
std::string describeCorrection(const ClockCorrection &correction);

// A record as the files give it.
struct DownloadedRecord
{
    std::uint64_t index = 0;
    std::int64_t meterSeconds = 0; // the meter's own stamp, since 1970
    std::int64_t utcMs = 0;        // corrected
    std::int32_t localOffsetSeconds = 0;
    double mpsas = 0;
    double temperatureC = 0;
    int batteryAdc = 0;
    std::optional<int> flag;
};

// The journal's records, corrected; entries that are not a written record
// are left out.
std::vector<DownloadedRecord> correctedRecords(const std::vector<JournalEntry> &journal,
                                               const ClockCorrection &correction);

// The CSV's first line, and one record: "17,2026-12-18T04:56:03.000,
// 2026-12-18T05:56:03.000,2026-12-18T04:56:43,18.46,6.7,4.94,1". A point
// for decimals and a comma between fields in every region: the columns a
// spreadsheet's import takes apart.
std::string csvHeaderLine();
std::string csvLine(const DownloadedRecord &record);

void writeCsv(const std::string &path, const std::vector<DownloadedRecord> &records);

// The community standard file: `header`, then a line a record with the
// meter's reading and temperature (it tells no counts or frequency for a
// stored record, so those stay blank).
void writeStandardFile(const std::string &path, const SkyglowHeader &header,
                       const std::vector<DownloadedRecord> &records);

// "2026-12-18T04:56:03.000"
std::string isoMilliseconds(std::int64_t msSinceEpoch);
