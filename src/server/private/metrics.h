#pragma once

#include "skysnapshot.h"

#include <string>

// The snapshot in the Prometheus text exposition format, version 0.0.4.
// The reading gauges are absent before the first reading.
std::string metricsText(const SkySnapshot &sky);
