#include "threadpriority.h"

#include <sys/resource.h>
#include <unistd.h>

namespace {
constexpr int kBackgroundNice = 10;
}

void lowerCallingThreadPriority()
{
    // Linux keeps a niceness per thread, addressed by its thread id.
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), kBackgroundNice);
}
