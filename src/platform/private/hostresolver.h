#pragma once

#include "hostport.h"
#include "tcpcalls.h"

#include <memory>
#include <vector>

// Looks host names up on a thread of its own, so that a name server that is
// slow or out of reach never holds the caller longer than it chooses to
// wait, and keeps what it found for a while. Numeric addresses never come
// here: they need no resolver.
class HostResolver
{
public:
    enum class State {
        Found,
        Unknown,      // the name server said there is no such name
        NoNameServer, // no name server answered, or none could be reached
        Pending,      // asked, no answer yet: try again later
    };
    struct Answer
    {
        State state = State::Pending;
        std::vector<tcpcalls::Address> addresses;
    };

    // A found name is given from memory for this long; after that it is
    // looked up again in the background while the old addresses are still
    // given, so a meter whose address changes is followed within a minute.
    static constexpr int kKeepFoundMs = 60'000;
    // A name not found (unknown, or no name server answered) is asked again
    // no sooner than this, so a name server is not asked every cycle about a
    // misspelt name, nor a silent one held to a look-up every cycle.
    static constexpr int kKeepUnknownMs = 10'000;

    HostResolver();
    // Does not wait for a look-up under way: its thread ends on its own once
    // the resolver returns.
    ~HostResolver();
    HostResolver(const HostResolver &) = delete;
    HostResolver &operator=(const HostResolver &) = delete;

    // The addresses of `address`, waiting at most `waitMs` for a look-up
    // that has no answer yet.
    Answer addressesOf(const HostAndPort &address, int waitMs);

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
};
