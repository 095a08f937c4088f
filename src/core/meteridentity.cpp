/*
 * Turns a unit's answers to the identity and calibration requests into structs. Each parser splits
 * the answer with splitReply, goes on only if the first field is the expected tag, and then reads
 * the other fields by position. A field that is missing or unreadable leaves just its own member
 * without a value.
 */
#include "meteridentity.h"

#include "replyfields.h"

namespace {

// Index 0 is the tag, so data starts at 1; an answer cut short gives no value here instead of
// reading past the end.
std::optional<std::uint64_t> wholeField(const ReplyFields &fields, std::size_t index)
{
    return index < fields.size() ? meterWholeNumber(fields[index]) : std::nullopt;
}

std::optional<double> measuredField(const ReplyFields &fields, std::size_t index,
                                    const RegionalSettings &regional)
{
    return index < fields.size() ? meterMeasurement(fields[index], regional) : std::nullopt;
}

// The comparison is exact, letter case included; the check for no fields must come first because
// front() needs one.
bool answersWith(const ReplyFields &fields, std::string_view tag)
{
    return !fields.empty() && fields.front() == tag;
}

} // namespace

std::optional<MeterIdentity> parseIdentity(std::string_view answer)
{
    const ReplyFields fields = splitReply(answer);
    if (!answersWith(fields, "i"))
        return std::nullopt;
    MeterIdentity identity;
    // The view belongs to the caller, so the text is copied to outlive it.
    identity.answer = std::string(answer);
    identity.protocol = wholeField(fields, 1);
    identity.model = wholeField(fields, 2);
    identity.featureLevel = wholeField(fields, 3);
    identity.serialNumber = wholeField(fields, 4);
    return identity;
}

std::string firmwareText(const MeterIdentity &identity)
{
    // The fields were read as numbers, so leading zeros are gone: "00000002", "00000003" and
    // "00000001" give "2-3-1".
    if (!identity.protocol || !identity.model || !identity.featureLevel)
        return {};
    return std::to_string(*identity.protocol) + "-" + std::to_string(*identity.model) + "-"
           + std::to_string(*identity.featureLevel);
}

std::optional<MeterCalibration> parseCalibration(std::string_view answer, const RegionalSettings &regional)
{
    const ReplyFields fields = splitReply(answer);
    if (!answersWith(fields, "c"))
        return std::nullopt;
    MeterCalibration calibration;
    calibration.answer = std::string(answer);
    calibration.lightOffset = measuredField(fields, 1, regional);
    calibration.darkPeriodSeconds = measuredField(fields, 2, regional);
    calibration.lightTemperatureCelsius = measuredField(fields, 3, regional);
    calibration.meterOffset = measuredField(fields, 4, regional);
    calibration.darkTemperatureCelsius = measuredField(fields, 5, regional);
    return calibration;
}
