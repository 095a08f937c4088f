#include "threadpriority.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace {
constexpr int kBackgroundSteps = 10;
constexpr int kNicest = 19;
} // namespace

void lowerCallingThreadPriority()
{
    // Linux keeps a niceness per thread, addressed by its thread id. Counted
    // from where the thread is: a program started with `nice` must not have
    // its server's threads moved ahead of its others, which an absolute
    // niceness would do for root.
    const auto thread = static_cast<id_t>(gettid());
    errno = 0;
    const int niceness = getpriority(PRIO_PROCESS, thread);
    if (niceness == -1 && errno != 0)
        return;
    setpriority(PRIO_PROCESS, thread, std::min(niceness + kBackgroundSteps, kNicest));
}
