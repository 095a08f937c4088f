/*
 * Asks the meter for one line and appends it to a log. exchange leaves the reply in floorCycle's
 * buffer with its length, and the port is closed before the log is opened, whether or not the
 * exchange worked.
 */
#define _GNU_SOURCE /* memmem */
#include "floorcycle.h"

#include <fcntl.h>
#include <poll.h>
#include <string.h>
#include <sys/file.h>
#include <termios.h>
#include <unistd.h>

enum { kSilenceMs = 100, kMaxReply = 4098 };

static int exchange(int fd, char *line, size_t *length)
{
    struct termios raw;
    memset(&raw, 0, sizeof raw);
    cfmakeraw(&raw);
    raw.c_cflag |= CLOCAL | CREAD;
    cfsetispeed(&raw, B115200);
    cfsetospeed(&raw, B115200);
    if (flock(fd, LOCK_EX | LOCK_NB) != 0 || tcsetattr(fd, TCSANOW, &raw) != 0 || write(fd, "rx", 2) != 2)
        return -1;
    size_t got = 0;
    for (;;) {
        struct pollfd readable = {fd, POLLIN, 0};
        /* The limit applies to each wait, not to the whole reply: a meter that keeps sending
           within 100 ms never runs into it. */
        if (poll(&readable, 1, kSilenceMs) != 1)
            return -1;
        const ssize_t n = read(fd, line + got, kMaxReply - got);
        if (n <= 0)
            return -1;
        got += (size_t)n;
        /* Searches from the start of the buffer, so a CR LF split over two reads is found: "ab\r"
           then "\n" gives length 2. */
        const char *end = memmem(line, got, "\r\n", 2);
        if (end != NULL) {
            *length = (size_t)(end - line);
            return 0;
        }
        if (got == kMaxReply)
            return -1;
    }
}

int floorCycle(const char *portPath, const char *logPath)
{
    char line[kMaxReply];
    size_t length = 0;
    const int fd = open(portPath, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    const int exchanged = exchange(fd, line, &length);
    close(fd);
    if (exchanged != 0)
        return -1;
    const int log = open(logPath, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (log < 0)
        return -1;
    /* Fits, because the CR LF was found at this very offset inside the buffer; anything read after
       it is left out. */
    memcpy(line + length, "\r\n", 2);
    const ssize_t written = write(log, line, length + 2);
    close(log);
    return written == (ssize_t)(length + 2) ? 0 : -1;
}
