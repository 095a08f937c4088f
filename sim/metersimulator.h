#pragma once

#include "ptyanswerer.h"
#include "reply.h"
#include "replyscript.h"
#include "skyscenario.h"

#include <cstdint>
#include <string>
#include <vector>

// A simulated Noxel meter on a pseudo-terminal: a ReplyScript that decides
// each answer and a PtyAnswerer that sends it. It answers every request
// "rx" (the two bytes may arrive split) with one Reply, on a thread of its
// own, so the thread that drives the real serial port may block in it.
// Every member may be called from any thread (start() and stop() from one
// thread at a time).
//
// Typical use in a test:
//
//     QTemporaryDir dir;
//     MeterSimulator sim(dir.filePath("meter").toStdString());
//     QVERIFY(sim.start());
//     // the program under test opens sim.portPath()
//     sim.queue(Reply::good("17.25"));      // answers the next request
//     sim.queue(Reply::silent());           // and the one after
//     sim.setDefault(Reply::good("21.37")); // every request after those
//     QTRY_COMPARE(sim.requestCount(), 3);
//     sim.unplug();                         // the port disappears
//     sim.plugIn();                         // and comes back behind the link
//
// Requests are answered from the queue first, in order; once it is empty,
// by the default reply if one is set, else by the scenario (Steady, seed 1,
// until setScenario() says otherwise).
class MeterSimulator
{
public:
    // `linkPath`: where to keep a symlink that always points at the current
    // pty, so the port keeps its name across unplug and plugIn; empty for
    // none. An existing symlink there is replaced, any other file refused.
    explicit MeterSimulator(std::string linkPath = {});
    ~MeterSimulator(); // stop()
    MeterSimulator(const MeterSimulator &) = delete;
    MeterSimulator &operator=(const MeterSimulator &) = delete;

    // Creates the pty (and the link) and starts answering. False when no pty
    // or link could be made. Starting a running simulator does nothing.
    bool start();
    // Stops answering, closes the pty and removes the link.
    void stop();
    bool isRunning() const;

    // The name to open: the link when there is one, else the current pty.
    std::string portPath() const;
    // The current pty itself (/dev/pts/N); empty while unplugged.
    std::string ptyPath() const;

    // Scripts the reply to the next request not yet scripted.
    void queue(const Reply &reply);
    void clearQueue();
    std::size_t queuedCount() const;
    // Answers every unscripted request with `reply` instead of the scenario.
    void setDefault(const Reply &reply);
    // Answers unscripted requests from the scenario, restarted with `seed`;
    // `replyDelayMs` delays the first byte of each of its replies. Undoes
    // setDefault().
    void setScenario(Scenario scenario, std::uint64_t seed = 1, int replyDelayMs = 0);

    // The answers to "ix" (identity) and "cx" (calibration), kDefaultIdentity
    // and kDefaultCalibration at first; none: the unit stays silent.
    void setIdentity(const std::optional<std::string> &answer) { script_.setIdentity(answer); }
    void setCalibration(const std::optional<std::string> &answer) { script_.setCalibration(answer); }
    // Every reading's line ends in the identity's serial number as a
    // seventh field, as some units send it.
    void setSerialField(bool on) { script_.setSerialField(on); }
    int identityRequestCount() const { return script_.identityRequestCount(); }
    int calibrationRequestCount() const { return script_.calibrationRequestCount(); }

    // Requests "rx" received so far.
    int requestCount() const;
    // Blocks the calling thread until requestCount() >= count; false on
    // timeout. Processes no Qt events: a test whose client runs in the same
    // thread (a window) uses QTRY_COMPARE(sim.requestCount(), n) instead.
    bool waitForRequests(int count, int timeoutMs) const;
    // Blocks until the reply to every request so far is over (sent in full,
    // or abandoned); false on timeout. Wait for it before the next exchange
    // when the meter may still be writing: a reply that outlives the one it
    // answers (Reply::outlivingClose), or a burst the client stopped reading,
    // whose write under way as the client reopens can land after the
    // client's flush, in the next exchange.
    bool waitUntilAnswered(int timeoutMs) const;
    // The reading text of every good reply (Reply::isGood) whose line went
    // out whole, in order: one entry for each reading a client can take.
    std::vector<std::string> sentReadings() const;

    // The meter is unplugged: the pty closes (a client's open port fails at
    // once) and the link is removed, so opening the port name fails.
    void unplug();
    // The meter is back: a new pty, the link pointed at it. Also ends an
    // absence begun by Reply::vanishAfter.
    void plugIn();
    bool isPluggedIn() const;

private:
    ReplyScript script_;
    PtyAnswerer answerer_; // after the script it reads from
};
