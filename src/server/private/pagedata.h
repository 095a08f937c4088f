#pragma once

#include "skysnapshot.h"

#include <cstdint>
#include <string>

// The live page, built into the program.
const std::string &livePageHtml();

// The snapshot as the page reads it (one JSON object), and the run's series
// from index `from` on as {"end":N,"points":[[unixMs,reading,csf],...]}.
std::string pageStateJson(const SkySnapshot &sky, std::uint64_t seriesEnd);
std::string seriesJson(const RunSeries &series, std::uint64_t from);
