#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The requests and replies of the meter's data-logging model, as text: what
// to send and what an answer means. Every request ends in "x"; every reply
// is one line, without its CR LF here. Replies are taken apart by commas,
// since the number of fields grows with the firmware's feature level.

// The meter's identity ("ix") is read by meteridentity.h. Feature levels from 27 on count records with 10
// digits, older ones with 6.
int recordIndexDigits(int feature);

// "L1,0000000000" (records stored) and "LZ,0000032768" (capacity).
std::optional<std::uint64_t> parseRecordCount(std::string_view line, std::string_view tag);

// The meter's clock and record stamps: "YY-MM-DD W HH:MM:SS", the weekday
// 1 for Sunday. The zone is not documented; this program keeps it in UTC.
struct MeterDateTime
{
    int year = 2000; // 2000 to 2099
    int month = 1;
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;
};
std::optional<MeterDateTime> parseMeterDateTime(std::string_view text);
std::string formatMeterDateTime(const MeterDateTime &moment);
// Seconds since 1970-01-01 00:00:00 UTC, and back.
std::int64_t secondsSinceEpoch(const MeterDateTime &moment);
MeterDateTime meterDateTimeAt(std::int64_t secondsSinceEpoch);

// "Lc,11-01-06 5 11:51:00"; also the answer to a setting of the clock ("LC,...").
std::optional<MeterDateTime> parseClock(std::string_view line);
// "LC" + the moment + "x".
std::string setClockRequest(const MeterDateTime &moment);

// One record: "L4,11-01-06 5 11:51:00,10.44, 023.8C,234,1". A record the
// flash holds no reading in answers with a date of fives.
struct LoggedRecord
{
    MeterDateTime stamp;
    double mpsas = 0;
    double temperatureC = 0;
    int batteryAdc = 0;
    std::optional<int> flag; // feature 49 on
};
enum class RecordState { Written, Unwritten, Unreadable };
struct ParsedRecord
{
    RecordState state = RecordState::Unreadable;
    LoggedRecord record;
};
ParsedRecord parseRecord(std::string_view line);
// "L4" + the index in the feature level's digits + "x".
std::string recordRequest(std::uint64_t index, int feature);

// "L6,000": the flash status register; bit 0 set while an erase runs.
std::optional<bool> parseFlashBusy(std::string_view line);

// "L5,238": the battery's ADC reading, and its voltage V = 2.048 + 3.3 ADC / 256.
std::optional<int> parseBatteryAdc(std::string_view line);
double batteryVolts(int adc);

// "LM,0": the trigger mode.
enum class TriggerMode {
    Off,
    EverySeconds,
    EveryMinutes,
    Every5Min,
    Every10Min,
    Every15Min,
    Every30Min,
    Every60Min
};
std::optional<TriggerMode> parseTriggerMode(std::string_view line);
std::string triggerModeRequest(TriggerMode mode);
std::string describeTriggerMode(TriggerMode mode);
// "off", "seconds", "minutes", "5min", "10min", "15min", "30min", "60min".
std::optional<TriggerMode> triggerModeFromName(std::string_view name);

// "LI,0000000360s,0000000005m,0000000121s,0000000004m,00000017.60m": the
// intervals kept over a power cycle (EEPROM) and in use now (RAM), and the
// threshold below which nothing is logged.
struct LoggingIntervals
{
    std::uint64_t savedSeconds = 0;
    std::uint64_t savedMinutes = 0;
    std::uint64_t seconds = 0;
    std::uint64_t minutes = 0;
    std::string threshold; // "17.60"
};
std::optional<LoggingIntervals> parseIntervals(std::string_view line);
// "LPS" / "LPM" + 10 digits + "x".
std::string intervalSecondsRequest(std::uint64_t seconds);
std::string intervalMinutesRequest(std::uint64_t minutes);
// "LT" + eight digits, a point, two digits + "x"; nothing for a value that
// does not fit (negative, too large, not finite).
std::optional<std::string> thresholdRequest(double mpsas);
