/*
 * Finds the earliest complete request by searching for each known text and keeping the match that
 * ends first.
 */
#include "meterrequest.h"

#include <array>

namespace {

struct KnownRequest
{
    std::string_view text;
    MeterRequest kind;
};

constexpr std::array<KnownRequest, 3> kKnown{{
    {"rx", MeterRequest::Reading},
    {"ix", MeterRequest::Identity},
    {"cx", MeterRequest::Calibration},
}};

} // namespace

std::optional<FoundRequest> firstRequest(std::string_view received)
{
    std::optional<FoundRequest> first;
    for (const KnownRequest &known : kKnown) {
        const std::size_t at = received.find(known.text);
        // In "ixrx", "rx" is found first with end 4, then "ix" replaces it with end 2.
        if (at != std::string_view::npos && (!first || at + known.text.size() < first->end))
            first = FoundRequest{known.kind, at + known.text.size()};
    }
    return first;
}
