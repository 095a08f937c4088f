#pragma once

#include <cstddef>
#include <string>
#include <vector>

// What the simulated meter sends back for one request "rx": bytes, when they
// go out, and what happens after them. Build one with a factory, refine it
// with the modifiers, hand it to MeterSimulator::queue():
//
//     Reply::good("17.25")                        a usable line with 17.25
//     Reply::good().delayed(150)                  first byte after 150 ms
//     Reply::good().pausedAfter(5, 60)            a 60 ms gap after 5 bytes
//     Reply::good().endedBy("\r")                 a lone CR instead of CR LF
//     Reply::good("21.37").then(Reply::good("19.00"))   two lines, one burst
//     Reply::good().vanishAfter(8)                8 bytes, then the port goes
//
// A reply still going out when the client flushes or closes the port, or
// when its next request arrives, is abandoned (unless outlivingClose()):
// the next exchange then starts clean.
class Reply
{
public:
    // A usable line: six fields, `reading` (any text, "21.37", "9e999",
    // "abc") as the second, CR LF at the end. The other fields are invented
    // (see meterLine) and change only when given.
    static Reply good(const std::string &reading = "21.37", double temperatureC = 12.3,
                      double frequencyHz = 3.31, int sequence = 1);
    // The same line with `count` fields; five or seven make it unusable.
    static Reply withFields(int count, const std::string &reading = "21.37");
    // The same reply with `serial` as one more field at the end of its first
    // line, as some units send every reading.
    Reply withSerialField(const std::string &serial) const;
    // `text` followed by CR LF.
    static Reply line(const std::string &text);
    // Exactly these bytes, nothing added.
    static Reply raw(const std::string &bytes);
    // No answer at all.
    static Reply silent();
    // Bytes without any CR LF, a few every 10 ms, until abandoned (see
    // above), or the port is unplugged, or a minute has passed.
    static Reply endless();

    // The first byte goes out `ms` after the request.
    Reply delayed(int ms) const;
    // A silent gap of `ms` after the first `byteCount` bytes.
    Reply pausedAfter(std::size_t byteCount, int ms) const;
    // The final CR LF replaced by `lineEnd` ("\r", "\n", "" ...).
    Reply endedBy(const std::string &lineEnd) const;
    // `next` follows at once, in the same write where it can; nothing follows
    // an endless stream or a vanished port.
    Reply then(const Reply &next) const;
    // Goes out in full even when the client gives up and closes the port:
    // what is sent while the port is closed waits for its next open, like a
    // late answer that a USB adapter buffers.
    Reply outlivingClose() const;
    // Only the first `byteCount` bytes go out, then the port disappears as if
    // the meter were unplugged. It comes back `downMs` later, or only through
    // MeterSimulator::plugIn() when `downMs` is negative.
    Reply vanishAfter(std::size_t byteCount, int downMs = -1) const;

    // The bytes this reply sends before any endless tail.
    const std::string &bytes() const { return bytes_; }
    // True when a correct client takes a reading from this reply: it comes
    // from good() and its first line goes out whole with CR LF.
    bool isGood() const { return goodLength_ > 0; }
    // The reading text of a good reply.
    const std::string &reading() const { return reading_; }

    struct Pause
    {
        std::size_t offset;
        int ms;
    };
    enum class Tail { None, Endless, Vanish };

    int delayMs() const { return delayMs_; }
    const std::vector<Pause> &pauses() const { return pauses_; }
    Tail tail() const { return tail_; }
    int vanishDownMs() const { return vanishDownMs_; }
    bool outlivesClose() const { return outlivesClose_; }
    // Bytes up to and including the CR LF of the good line; 0 when not good.
    std::size_t goodLength() const { return goodLength_; }

private:
    std::string bytes_;
    int delayMs_ = 0;
    std::vector<Pause> pauses_;
    Tail tail_ = Tail::None;
    int vanishDownMs_ = -1;
    bool outlivesClose_ = false;
    std::string reading_;
    std::size_t goodLength_ = 0;
};

// The six fields of a usable line around the reading, in the meter's order:
// "r", the reading as given, the frequency ("0000003.31Hz"), the counts (the
// sequence number, "0000000001c"), the period ("0000000.302s") and the
// temperature (" 012.3C").
std::string meterLine(const std::string &reading, int fieldCount = 6, double temperatureC = 12.3,
                      double frequencyHz = 3.31, int sequence = 1);

// What the simulated unit answers to "ix" and "cx" unless told otherwise.
inline constexpr char kDefaultIdentity[] = "i,00000002,00000003,00000001,00000413";
inline constexpr char kDefaultCalibration[] = "c,00000017.60m,0000000.000s, 039.4C,00000008.71m, 039.4C";

// A value with exactly two decimals and a point, whatever the C locale says.
std::string fixed2(double value);
