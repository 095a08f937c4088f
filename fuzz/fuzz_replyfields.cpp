// Splits arbitrary bytes as a meter reply and decodes the reading under a
// point and a comma region. Beyond not crashing: a reply without quotes
// must split as an independent reference does, and only the overflow error
// may escape the decode.
#include "fuzzcheck.h"
#include "replyfields.h"

#include <cmath>
#include <cstdint>

namespace {

bool isBlank(char c)
{
    return static_cast<unsigned char>(c) <= 32;
}

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

// Without quotes: the trimmed text cut at every comma, each piece cut again
// at its runs of blanks, a piece of blanks only standing for one empty field.
ReplyFields referenceSplitWithoutQuotes(std::string_view reply)
{
    ReplyFields fields;
    std::string_view rest = trimmed(reply);
    if (rest.empty())
        return fields;
    for (;;) {
        const std::size_t comma = rest.find(',');
        std::string_view piece = trimmed(rest.substr(0, comma));
        if (piece.empty())
            fields.emplace_back();
        while (!piece.empty()) {
            std::size_t end = 0;
            while (end < piece.size() && !isBlank(piece[end]))
                ++end;
            fields.emplace_back(piece.substr(0, end));
            piece = trimmed(piece.substr(end));
        }
        if (comma == std::string_view::npos)
            return fields;
        rest = rest.substr(comma + 1);
    }
}

void checkSplit(std::string_view reply, const ReplyFields &fields)
{
    if (reply.find('"') == std::string_view::npos) {
        require(fields == referenceSplitWithoutQuotes(reply), "split agrees with the reference");
        return;
    }
    std::size_t bytes = 0;
    for (const std::string &field : fields)
        bytes += field.size();
    require(bytes <= reply.size(), "fields hold no more than the reply");
    require(fields.size() <= reply.size() + 1, "no more fields than separators allow");
}

void checkDecode(const ReplyFields &fields, const RegionalSettings &regional)
{
    try {
        const std::optional<double> reading = decodeReading(fields, regional);
        require(reading.has_value() == (fields.size() == kReplyFieldCount),
                "a reading exactly for six fields");
        require(!reading || std::isfinite(*reading), "a reading is finite");
    } catch (const RunError &error) {
        requireOverflowError(error);
        require(fields.size() == kReplyFieldCount, "overflow only from a usable reply");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view reply(reinterpret_cast<const char *>(data), size);
    const ReplyFields fields = splitReply(reply);
    checkSplit(reply, fields);
    checkDecode(fields, RegionalSettings{".", ",", ":"});
    checkDecode(fields, RegionalSettings{",", ".", ":"});
    return 0;
}
