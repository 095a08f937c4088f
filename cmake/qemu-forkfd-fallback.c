/* Preloaded into test programs that run under qemu-user. Qt starts child
 * processes with clone(CLONE_PIDFD) when waitid(P_PIDFD) says the kernel has
 * pidfds; the kernel does, but qemu-user 7.2 refuses that clone flag, so no
 * QProcess could start. Reporting pidfds as missing makes Qt fall back to
 * its plain fork. Children start without the preload: the programs they run
 * are not Qt's process starters, and host programs must not see it. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdarg.h>
#include <stdlib.h>
#include <sys/syscall.h>

#define NOXEL_P_PIDFD 3

static long (*realSyscall)(long, ...);

__attribute__((constructor)) static void startWithoutPidfds(void)
{
    unsetenv("LD_PRELOAD");
    realSyscall = (long (*)(long, ...))dlsym(RTLD_NEXT, "syscall");
}

long syscall(long number, ...)
{
    long args[6];
    va_list list;
    va_start(list, number);
    for (int i = 0; i < 6; ++i)
        args[i] = va_arg(list, long);
    va_end(list);
    if (number == SYS_waitid && args[0] == NOXEL_P_PIDFD) {
        errno = ENOSYS;
        return -1;
    }
    return realSyscall(number, args[0], args[1], args[2], args[3], args[4], args[5]);
}
