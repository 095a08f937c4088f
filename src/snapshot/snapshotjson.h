#pragma once

// The snapshot as JSON: what /state and each event of /events carry, and
// what the INDI driver reads back. One table of keys for both directions,
// so the writer and the reader cannot drift apart.

#include "skysnapshot.h"

#include <nlohmann/json.hpp>

#include <optional>

// Every field but the monotonic time, which means nothing on another host,
// in the order the page lists them.
nlohmann::ordered_json toJson(const SkySnapshot &sky);

// The snapshot a state carries; no value when it is no object, a key that
// every reader needs is missing, or a key holds the wrong type. Keys added
// since the first monitors (the log's state, the cloud alarm's condition,
// the texts) keep their defaults when absent, so a driver newer than its
// monitor still follows it. `lastReadingSteadyMs` is left at 0.
std::optional<SkySnapshot> snapshotFromJson(const nlohmann::json &state);
