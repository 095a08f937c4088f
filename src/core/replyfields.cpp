#include "replyfields.h"

// Placeholder until the splitter lands.
ReplyFields splitReply(std::string_view)
{
    return {};
}

std::optional<double> decodeReading(const ReplyFields &, const RegionalSettings &)
{
    return std::nullopt;
}
