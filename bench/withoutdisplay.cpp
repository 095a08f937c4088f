// Built where libxcb is missing: start-up and idle need to watch an X server.

#include "benches.h"

#include <cstdio>

namespace {

int needsXcb()
{
    std::fprintf(stderr, "noxel-bench: built without libxcb (libxcb1-dev); startup and idle need it\n");
    return 1;
}

} // namespace

int benchStartup(const BenchOptions &)
{
    return needsXcb();
}

int benchIdle(const BenchOptions &)
{
    return needsXcb();
}
