#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

// The requests the simulated meter knows: "rx" for a reading, "ix" for its
// identity, "cx" for its calibration.
enum class MeterRequest { Reading, Identity, Calibration };

struct FoundRequest
{
    MeterRequest kind = MeterRequest::Reading;
    std::size_t end = 0; // just past its two bytes in what was searched
};

// The earliest whole request in what the client has sent so far.
std::optional<FoundRequest> firstRequest(std::string_view received);

// The longest tail of received bytes that may still begin a request.
inline constexpr std::size_t kRequestLength = 2;
