// Runs one exchange on /dev/tty from a background process group of a session
// whose controlling terminal is the pty named on the command line, and tells
// how it ended: a terminal the monitor may not touch must not stop it.
//
//   backgroundexchange /dev/pts/N
// Prints "reply=<line>" and exits 0 when the exchange returned; exits 3 when
// SIGTTOU (or anything else) stopped it, 1 when the set-up failed.
#include "meterport.h"

#include <csignal>
#include <cstdio>
#include <string>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

int exchangeInTheBackground()
{
    if (::setpgid(0, 0) != 0)
        return 1;
    MeterPort port;
    port.open("/dev/tty");
    port.configure(kMeterLineSettings);
    port.sendString("rx");
    const std::string reply = port.recvString(100);
    port.close();
    std::printf("reply=%s\n", reply.c_str());
    std::fflush(stdout);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2 || ::setsid() < 0)
        return 1;
    // The first terminal a session leader opens becomes its controlling
    // terminal, with the leader's group in the foreground.
    const int terminal = ::open(argv[1], O_RDWR);
    if (terminal < 0)
        return 1;
    std::fflush(stdout);
    const pid_t child = ::fork();
    if (child < 0)
        return 1;
    if (child == 0)
        ::_exit(exchangeInTheBackground());
    int status = 0;
    if (::waitpid(child, &status, WUNTRACED) != child)
        return 1;
    if (WIFSTOPPED(status)) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        return 3;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 3;
}
