#pragma once

#include "runerror.h"

#include <cstdio>
#include <cstdlib>
#include <string>

// A broken invariant ends the run as a crash, so libFuzzer keeps the input.
inline void require(bool holds, const char *what)
{
    if (!holds) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

// The only error these units may raise is the overflow of a number.
inline void requireOverflowError(const RunError &error)
{
    require(std::string(error.what()) == "Floating point overflow", "the only error is the overflow");
}
