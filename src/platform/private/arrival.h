#pragma once

// How a wait for the meter's bytes ended, on a serial device or a
// connection alike.
enum class Arrival {
    Bytes,   // some arrived and were taken
    Silence, // the wait ran out with nothing
    Gone,    // the device failed or the peer closed: every later wait would fail too
};
