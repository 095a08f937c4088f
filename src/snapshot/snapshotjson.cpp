/*
 * Turns a snapshot into a JSON object and back. Both directions walk the one list in
 * visitFields(), so a field added there is written and read under the same key. The kind of a key
 * matters only for reading: an absent optional field keeps its default, while an absent required
 * one, or a value that does not convert, gives no snapshot at all. `lastReadingSteadyMs` is not in
 * the list, so it is 0 in a snapshot read back.
 */
#include "snapshotjson.h"

#include <type_traits>

namespace {

enum class Key { Required, Optional };

// Each field with its key on the wire; `Snapshot` is const for writing.
template <typename Snapshot, typename Visit> void visitFields(Snapshot &sky, Visit &&visit)
{
    // These keys are the format itself and some differ from the member, as "status" for
    // `statusLine`; renaming a required one makes snapshotFromJson() turn down objects written
    // with the old key.
    visit("hasReading", sky.hasReading, Key::Required);
    visit("reading", sky.reading, Key::Required);
    visit("csf", sky.csf, Key::Required);
    visit("readingText", sky.readingText, Key::Optional);
    visit("csfText", sky.csfText, Key::Optional);
    visit("status", sky.statusLine, Key::Optional);
    visit("port", sky.portName, Key::Optional);
    visit("portState", sky.portState, Key::Required);
    visit("readingProblem", sky.readingProblem, Key::Optional);
    visit("historyCount", sky.historyCount, Key::Required);
    visit("cloudThreshold", sky.cloudThresholdText, Key::Optional);
    visit("clearThreshold", sky.clearThresholdText, Key::Optional);
    visit("thresholdNotice", sky.thresholdNotice, Key::Optional);
    visit("cloudAlarmTicked", sky.cloudAlarmTicked, Key::Optional);
    visit("clearAlarmTicked", sky.clearAlarmTicked, Key::Optional);
    visit("csfAboveCloudThreshold", sky.csfAboveCloudThreshold, Key::Required);
    visit("cloudy", sky.cloudy, Key::Required);
    visit("cloudAlarmCondition", sky.cloudAlarmCondition, Key::Optional);
    visit("clear", sky.clear, Key::Optional);
    visit("readings", sky.readings, Key::Optional);
    visit("failedExchanges", sky.failedExchanges, Key::Optional);
    visit("logErrors", sky.logErrors, Key::Optional);
    visit("logFailure", sky.logFailure, Key::Optional);
    visit("logFailingSinceMs", sky.logFailingSinceUnixMs, Key::Optional);
    visit("logNotice", sky.logNotice, Key::Optional);
    visit("lastReadingMs", sky.lastReadingUnixMs, Key::Required);
    visit("sequence", sky.sequence, Key::Required);
}

} // namespace

nlohmann::ordered_json toJson(const SkySnapshot &sky)
{
    nlohmann::ordered_json state = nlohmann::ordered_json::object();
    // The ordered object keeps its keys as inserted, so the output follows the list's order.
    visitFields(sky, [&](const char *key, const auto &value, Key) { state[key] = value; });
    return state;
}

std::optional<SkySnapshot> snapshotFromJson(const nlohmann::json &state)
{
    if (!state.is_object())
        return std::nullopt;
    SkySnapshot sky;
    bool complete = true;
    try {
        visitFields(sky, [&](const char *key, auto &value, Key kind) {
            const auto found = state.find(key);
            if (found == state.end()) {
                // One absent required key settles it: `complete` cannot become true again at a
                // later field.
                complete = complete && kind == Key::Optional;
                return;
            }
            // `value` is a reference, so its type is stripped to the plain one for get(). Text
            // where a number belongs throws, which ends the walk and is caught below.
            value = found->template get<std::decay_t<decltype(value)>>();
        });
    } catch (const nlohmann::json::exception &) {
        return std::nullopt;
    }
    if (!complete)
        return std::nullopt;
    return sky;
}
