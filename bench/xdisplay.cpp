/*
 * Runs a private Xvfb server and reports the moment a window with a given title is mapped on it.
 * The server picks its own display number and sends it back through a pipe; that number becomes
 * the name a watcher connects to. The watcher subscribes to the root window's events, then matches
 * titles as windows appear, so it must exist before the watched program starts. Constructors do
 * not throw on failure here but return early, leaving the name or connection unset.
 */
#include "xdisplay.h"

#include <xcb/xcb.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

constexpr int kServerStartMs = 10000;
// Xvfb writes its display number to this descriptor once it takes clients.
constexpr int kDisplayFd = 3;

// libxcb allocates replies and events with malloc and leaves freeing them to the caller.
struct FreeDeleter
{
    void operator()(void *pointer) const { std::free(pointer); }
};
template <typename T> using XcbReply = std::unique_ptr<T, FreeDeleter>;

// The timeout covers the whole line: after 400 of 10000 ms the next poll waits at most 9600.
// Timeout, end of file and errors all give an empty string, dropping any partial line.
std::string readLineWithin(int fd, int timeoutMs)
{
    std::string line;
    const auto start = BenchClock::now();
    for (;;) {
        const int left = timeoutMs - static_cast<int>(millisecondsSince(start));
        pollfd ready{fd, POLLIN, 0};
        if (left <= 0 || ::poll(&ready, 1, left) <= 0)
            return {};
        char byte = 0;
        if (::read(fd, &byte, 1) != 1)
            return {};
        if (byte == '\n')
            return line;
        line += byte;
    }
}

// The 0 asks the server to create a missing atom, so this works before any client has used the
// name.
xcb_atom_t atomNamed(xcb_connection_t *connection, const char *name)
{
    const XcbReply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

} // namespace

VirtualDisplay::VirtualDisplay()
{
    int fds[2];
    // Close-on-exec keeps the original descriptors out of Xvfb; the copy made by dup2 stays open
    // there.
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], kDisplayFd);
    const std::string displayFd = std::to_string(kDisplayFd);
    const char *arguments[] = {
        "Xvfb", "-displayfd", displayFd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp", nullptr};
    const int spawned =
        posix_spawnp(&pid_, "Xvfb", &actions, nullptr, const_cast<char **>(arguments), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (spawned != 0) {
        // The destructor skips pids of 0 or below; kill with -1 would signal every process it may
        // reach.
        pid_ = -1;
        ::close(fds[0]);
        return;
    }
    // With the parent's write end closed, an Xvfb that exits early ends this read at once instead
    // of using up the timeout.
    const std::string number = readLineWithin(fds[0], kServerStartMs);
    ::close(fds[0]);
    if (!number.empty())
        name_ = QStringLiteral(":") + QString::fromStdString(number);
}

VirtualDisplay::~VirtualDisplay()
{
    if (pid_ <= 0)
        return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    // Reaps the server so no zombie stays behind, retrying when a signal interrupts the wait.
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
}

MapWatcher::MapWatcher(const QString &display)
{
    int screenNumber = 0;
    xcb_connection_t *connection = xcb_connect(display.toLocal8Bit().constData(), &screenNumber);
    if (xcb_connection_has_error(connection)) {
        // xcb_connect returns an object even on failure, and it still has to be released.
        xcb_disconnect(connection);
        return;
    }
    xcb_screen_iterator_t screen = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screenNumber && screen.rem > 0; ++i)
        xcb_screen_next(&screen);
    connection_ = connection;
    root_ = screen.data->root;
    netWmName_ = atomNamed(connection, "_NET_WM_NAME");
    // Reports maps of the root's direct children, which top-level windows are when no window
    // manager reparents them.
    const uint32_t events = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection, root_, XCB_CW_EVENT_MASK, &events);
    xcb_flush(connection);
}

MapWatcher::~MapWatcher()
{
    if (connection_)
        xcb_disconnect(connection_);
}

std::optional<BenchClock::time_point> MapWatcher::waitForWindow(const std::string &title, int timeoutMs)
{
    const auto start = BenchClock::now();
    for (;;) {
        // Empties the queue before polling: events libxcb has already read in no longer make the
        // socket readable.
        while (xcb_generic_event_t *event = xcb_poll_for_event(connection_)) {
            // Taken before the title lookup, whose round trips would otherwise add to the measured
            // time.
            const auto seen = BenchClock::now();
            const XcbReply<xcb_generic_event_t> owned(event);
            // The top bit marks events sent by another client: 147 masks to 19, a MapNotify.
            if ((event->response_type & 0x7f) != XCB_MAP_NOTIFY)
                continue;
            const auto *map = reinterpret_cast<const xcb_map_notify_event_t *>(event);
            if (map->event == root_ && titleOf(map->window) == title)
                return seen;
        }
        const int left = timeoutMs - static_cast<int>(millisecondsSince(start));
        pollfd ready{xcb_get_file_descriptor(connection_), POLLIN, 0};
        if (left <= 0 || xcb_connection_has_error(connection_) || ::poll(&ready, 1, left) <= 0)
            return std::nullopt;
    }
}

std::string MapWatcher::titleOf(unsigned window)
{
    const std::string title = propertyText(window, netWmName_);
    return title.empty() ? propertyText(window, XCB_ATOM_WM_NAME) : title;
}

std::string MapWatcher::propertyText(unsigned window, unsigned property)
{
    if (property == XCB_ATOM_NONE)
        return {};
    // The length counts 4-byte units, so up to 1024 bytes are read. A window already gone gives no
    // reply and thus an empty title.
    const XcbReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        connection_, xcb_get_property(connection_, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 256),
        nullptr));
    if (!reply)
        return {};
    const auto *text = static_cast<const char *>(xcb_get_property_value(reply.get()));
    // The property value has no terminating zero, so its length is passed explicitly.
    return std::string(text, static_cast<std::size_t>(xcb_get_property_value_length(reply.get())));
}
