/*
 * Builds replies as plain values: the bytes to send, pauses at absolute offsets into them, and
 * what happens at the end. Factories produce the first version, and modifiers change a copy, so a
 * chain leaves its starting reply untouched. Whatever inserts, cuts or joins bytes must also
 * adjust the pauses and the good length, because the sender and isGood() rely on them.
 */
#include "reply.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

const std::string kLineEnd = "\r\n";

std::string zeroPadded(long long value, int width)
{
    std::string digits = std::to_string(value);
    if (static_cast<int>(digits.size()) < width)
        digits.insert(0, static_cast<std::size_t>(width) - digits.size(), '0');
    return digits;
}

} // namespace

// Rounds to whole hundredths first and then uses integers only. -0.05 becomes -5 and prints as
// "-0.05", the sign being added separately because -5 / 100 is 0; -0.004 rounds to 0 and prints as
// "0.00".
std::string fixed2(double value)
{
    const long long hundredths = std::llround(value * 100.0);
    const long long magnitude = std::llabs(hundredths);
    const std::string sign = hundredths < 0 ? "-" : "";
    return sign + std::to_string(magnitude / 100) + "." + zeroPadded(magnitude % 100, 2);
}

namespace {

// The meter's own way: zero-padded to `width` integer digits, a sign or a
// blank in front where `signed_`.
std::string meterNumber(double value, int width, int decimals, bool signed_)
{
    const double scale = std::pow(10.0, decimals);
    // Rounding before the split lets a carry reach the integer digits: 9.999 with two decimals
    // becomes 1000, so 10 and "00".
    const long long scaled = std::llround(std::fabs(value) * scale);
    const auto whole = static_cast<long long>(scaled / static_cast<long long>(scale));
    std::string text = zeroPadded(whole, width);
    if (decimals > 0)
        text += "." + zeroPadded(scaled % static_cast<long long>(scale), decimals);
    // The sign comes on top of `width`. A negative value that rounds to zero gets the blank, so
    // -0.04 with one decimal never shows as minus zero.
    if (signed_)
        text.insert(0, value < 0 && scaled != 0 ? "-" : " ");
    return text;
}

} // namespace

std::string meterLine(const std::string &reading, int fieldCount, double temperatureC, double frequencyHz,
                      int sequence)
{
    // Guards the division: a frequency of zero or below gives a period of zero.
    const double period = frequencyHz > 0 ? 1.0 / frequencyHz : 0.0;
    std::vector<std::string> fields = {"r",
                                       reading,
                                       meterNumber(frequencyHz, 7, 2, false) + "Hz",
                                       zeroPadded(sequence, 10) + "c",
                                       meterNumber(period, 7, 3, false) + "s",
                                       meterNumber(temperatureC, 3, 1, true) + "C"};
    // Fillers are named by position, so a seventh field is "x7". The resize then cuts surplus
    // fields for smaller counts, and a negative count yields an empty line.
    while (static_cast<int>(fields.size()) < fieldCount)
        fields.push_back("x" + std::to_string(fields.size() + 1));
    fields.resize(static_cast<std::size_t>(std::max(fieldCount, 0)));

    std::string text;
    for (std::size_t i = 0; i < fields.size(); ++i)
        text += (i == 0 ? "" : ",") + fields[i];
    return text;
}

Reply Reply::good(const std::string &reading, double temperatureC, double frequencyHz, int sequence)
{
    Reply reply = line(meterLine(reading, 6, temperatureC, frequencyHz, sequence));
    reply.reading_ = reading;
    // Taken after line() has added CR LF, so the good length covers the line end too.
    reply.goodLength_ = reply.bytes_.size();
    return reply;
}

Reply Reply::withFields(int count, const std::string &reading)
{
    // Only six fields go through good(); any other count leaves the good length at 0.
    return count == 6 ? good(reading) : line(meterLine(reading, count));
}

Reply Reply::withSerialField(const std::string &serial) const
{
    Reply reply = *this;
    const std::size_t lineEnd = bytes_.find(kLineEnd);
    if (lineEnd == std::string::npos)
        return reply;
    const std::string field = "," + serial;
    reply.bytes_.insert(lineEnd, field);
    // Pauses behind the insertion point move with their bytes. For "abc\r\n" and serial "42",
    // three bytes go in at offset 3: a pause at 5 moves to 8, one at 3 stays and now precedes the
    // new field.
    for (Pause &pause : reply.pauses_)
        if (pause.offset > lineEnd)
            pause.offset += field.size();
    // Zero means not good and must stay zero.
    if (goodLength_ > 0)
        reply.goodLength_ += field.size();
    return reply;
}

Reply Reply::line(const std::string &text)
{
    return raw(text + kLineEnd);
}

Reply Reply::raw(const std::string &bytes)
{
    Reply reply;
    reply.bytes_ = bytes;
    return reply;
}

Reply Reply::silent()
{
    return Reply();
}

Reply Reply::endless()
{
    Reply reply;
    reply.tail_ = Tail::Endless;
    return reply;
}

Reply Reply::delayed(int ms) const
{
    Reply reply = *this;
    reply.delayMs_ = std::max(ms, 0);
    return reply;
}

Reply Reply::pausedAfter(std::size_t byteCount, int ms) const
{
    Reply reply = *this;
    // PtyAnswerer::answer() subtracts the bytes already sent from each offset, so offsets must
    // ascend and stay within the bytes. The stable sort keeps pauses at the same offset in the
    // order they were added.
    reply.pauses_.push_back({std::min(byteCount, bytes_.size()), std::max(ms, 0)});
    std::stable_sort(reply.pauses_.begin(), reply.pauses_.end(),
                     [](const Pause &a, const Pause &b) { return a.offset < b.offset; });
    return reply;
}

Reply Reply::endedBy(const std::string &lineEnd) const
{
    Reply reply = *this;
    const bool endsWithCrLf = bytes_.size() >= 2 && bytes_.compare(bytes_.size() - 2, 2, kLineEnd) == 0;
    if (!endsWithCrLf)
        return reply;
    reply.bytes_.replace(bytes_.size() - 2, 2, lineEnd);
    if (lineEnd != kLineEnd)
        reply.goodLength_ = 0;
    // A shorter ending could leave a pause beyond the last byte, so it is pulled back to the new
    // end.
    for (Pause &pause : reply.pauses_)
        pause.offset = std::min(pause.offset, reply.bytes_.size());
    return reply;
}

Reply Reply::then(const Reply &next) const
{
    Reply reply = *this;
    if (tail_ != Tail::None)
        return reply; // nothing follows an endless stream or a vanished port
    const std::size_t joint = bytes_.size();
    // The delay of `next` turns into a pause at the joint. After 5 bytes, a delay of 100 ms and a
    // pause at 3 become pauses at 5 and 8; the order stays ascending without sorting.
    if (next.delayMs_ > 0)
        reply.pauses_.push_back({joint, next.delayMs_});
    for (const Pause &pause : next.pauses_)
        reply.pauses_.push_back({joint + pause.offset, pause.ms});
    reply.bytes_ += next.bytes_;
    reply.tail_ = next.tail_;
    reply.vanishDownMs_ = next.vanishDownMs_;
    reply.outlivesClose_ = outlivesClose_ || next.outlivesClose_;
    // A first line of its own decides what the client reads; an empty first
    // part leaves the decision to the next.
    if (bytes_.empty() && tail_ == Tail::None) {
        // The joint is 0 here, so the good length of `next` fits unchanged.
        reply.reading_ = next.reading_;
        reply.goodLength_ = next.goodLength_;
    }
    return reply;
}

Reply Reply::outlivingClose() const
{
    Reply reply = *this;
    reply.outlivesClose_ = true;
    return reply;
}

Reply Reply::vanishAfter(std::size_t byteCount, int downMs) const
{
    Reply reply = *this;
    reply.bytes_.resize(std::min(byteCount, bytes_.size()));
    // A pause exactly at the cut survives and delays the vanishing; later ones have no bytes left
    // to follow.
    reply.pauses_.erase(std::remove_if(reply.pauses_.begin(), reply.pauses_.end(),
                                       [&](const Pause &p) { return p.offset > reply.bytes_.size(); }),
                        reply.pauses_.end());
    reply.tail_ = Tail::Vanish;
    reply.vanishDownMs_ = downMs;
    // The reply stays good only if the cut leaves the whole first line, CR LF included.
    if (goodLength_ > reply.bytes_.size())
        reply.goodLength_ = 0;
    return reply;
}
