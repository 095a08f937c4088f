#pragma once

#include "downloadstate.h"
#include "skyglowfile.h"

#include <cstdint>
#include <cstdio>
#include <string>

class MeterClient;

// How a download ended.
enum class DownloadEnd {
    Whole,     // every record asked for; the files hold every one that was written
    Partial,   // every record asked for, but some never answered readably
    MeterLost, // the meter stopped answering: run again to continue
};

struct DownloadReport
{
    DownloadEnd end = DownloadEnd::Whole;
    std::uint64_t recordsOnMeter = 0;
    std::uint64_t fetched = 0; // records asked for in this run
    std::uint64_t written = 0; // records in the files
    std::uint64_t unwritten = 0;
    std::uint64_t unreadable = 0;
    std::uint64_t lostAt = 0; // MeterLost: the record it was asked for
    std::string correction;   // as the files' header states it
};

// What the download needs besides the meter: where its files go, the
// identity the meter gave, and where to show its progress.
struct DownloadSetup
{
    std::string base;
    std::int64_t serial = 0;
    int feature = 0;
    // The owner's part of the standard file's header; the meter's own lines
    // and the clock correction are filled in here.
    SkyglowHeader header;
    std::FILE *progressTo = stderr;
};

// Takes every record the meter stores that an earlier run has not, from the
// record after the last one written: a second run after a pulled cable
// duplicates nothing. Each record is asked for at most MeterClient::kAttempts
// times, so its time is bounded; one that never answers readably is counted
// and left out, never written as a reading. Throws std::runtime_error when
// the files belong to another meter or to records since erased.
DownloadReport downloadRecords(MeterClient &client, const DownloadSetup &setup, std::uint64_t recordsOnMeter);

// Whether `state` is a whole download of the records the meter now holds:
// the same meter, as many records, and its first and last record answered
// as before. What is wrong when not; empty when it is.
std::string whyNotDownloadedWhole(MeterClient &client, const DownloadState &state, std::int64_t serial,
                                  std::uint64_t recordsOnMeter);
