#pragma once

#include "httpreply.h"
#include "skysnapshot.h"

#include <cstddef>
#include <cstdint>
#include <string>

// The live page, built into the program.
const std::string &livePageHtml();

// The snapshot as the page reads it (one JSON object), with the age of its
// reading at `nowSteadyMs` and the age at which a reading is stale, so that
// the page needs no clock of the station's.
std::string pageStateJson(const SkySnapshot &sky, std::uint64_t seriesEnd, std::int64_t nowSteadyMs);

// Points one /series answer holds unless the client asks for more: about a
// day and a half at one reading every 2 s, some 2.4 MB of JSON.
inline constexpr std::size_t kSeriesDefaultLimit = 65536;

// The run's series from index `from` on, at most `limit` points, as
// {"end":N,"more":B,"points":[[unixMs,reading,csf],...]}: `end` is the index
// after the last point sent and `more` says whether the run has points
// beyond it, so a client asks again from `end` until `more` is false.
std::string seriesJson(const RunSeries &series, std::uint64_t from, std::size_t limit);

// /series with its query's `from` and `limit` as texts ("" when absent).
HttpReply seriesReply(const RunSeries &series, const std::string &fromText, const std::string &limitText);
