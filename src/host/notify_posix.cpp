// The service manager's notifications: readiness after the first picture, the status line with
// the link's state, and the watchdog kept by the main loop (notify.h).
//
// The protocol is one datagram per message on the unix socket NOTIFY_SOCKET names (a path, or
// with '@' an abstract name), the watchdog's interval in WATCHDOG_USEC for the process
// WATCHDOG_PID names (any, when it is not set). It is written here rather than taken from
// libsystemd, which would load six further libraries at every start for these few lines. A
// message is sent without waiting: a service manager that does not read loses a ping, and the
// main loop never stands still for it.
//
// Only the main loop calls these, so the state below is the main thread's alone.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/clock.h"
#include "host/notify.h"
#include "log/log.h"

namespace host {

namespace {

struct State {
    bool started = false;  // the environment was read
    bool active = false;   // NOTIFY_SOCKET names a socket
    int fd = -1;           // the datagram socket the messages leave by
    sockaddr_un to{};
    socklen_t to_len = 0;
    bool ready = false;    // READY=1 was sent
    uint64_t ping_ns = 0;  // WATCHDOG=1 at least this often; 0: no watchdog
    uint64_t last_ping = 0;
    uint64_t hang_ns = 0;  // test only: the main loop stands still this long after its start
    uint64_t first_pass = 0;
    char status[128] = "";
} g;

// The service manager's socket from NOTIFY_SOCKET: a path or '@' and an abstract name that fits
// a unix socket address; anything else is no service manager.
bool address(const char* sock) {
    const size_t n = sock ? std::strlen(sock) : 0;
    if (n == 0 || n >= sizeof g.to.sun_path || (sock[0] != '/' && sock[0] != '@')) return false;
    g.to = sockaddr_un{};
    g.to.sun_family = AF_UNIX;
    std::memcpy(g.to.sun_path, sock, n);
    if (sock[0] == '@') g.to.sun_path[0] = 0;
    // A path counts its NUL, an abstract name does not.
    g.to_len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + n + (sock[0] == '/'));
    return true;
}

// The watchdog's interval in microseconds, 0 when there is none for this process.
uint64_t watchdog_usec() {
    const char* usec = std::getenv("WATCHDOG_USEC");
    if (usec == nullptr || *usec < '0' || *usec > '9') return 0;
    char* end = nullptr;
    const unsigned long long v = std::strtoull(usec, &end, 10);
    if (*end != 0 || v == 0 || v > 86400ULL * 1000000ULL) return 0;
    if (const char* pid = std::getenv("WATCHDOG_PID"); pid != nullptr && *pid != 0) {
        const long long p = std::strtoll(pid, &end, 10);
        if (*end != 0 || p != static_cast<long long>(getpid())) return 0;
    }
    return v;
}

void tell(const char* text) {
    if (g.fd < 0) return;
    (void)::sendto(g.fd, text, std::strlen(text), MSG_NOSIGNAL | MSG_DONTWAIT,
                   reinterpret_cast<const sockaddr*>(&g.to), g.to_len);
}

void start() {
    if (g.started) return;
    g.started = true;
    g.active = address(std::getenv("NOTIFY_SOCKET"));
    if (g.active) g.fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    g.active = g.fd >= 0;
    const uint64_t usec = g.active ? watchdog_usec() : 0;
    if (usec > 0) g.ping_ns = usec * 1000 / 4;
    if (const char* h = std::getenv("OPDISPLAY_TEST_HANG_AFTER_S")) {
        const double s = std::atof(h);
        if (s > 0 && s < 1e6) g.hang_ns = static_cast<uint64_t>(s * 1e9);
    }
}

void ping(uint64_t now) {
    if (g.ping_ns == 0 || !g.ready) return;
    if (g.last_ping != 0 && now - g.last_ping < g.ping_ns) return;
    g.last_ping = now;
    tell("WATCHDOG=1");
}

// The watchdog test: the main loop stops here for good, the other threads go on.
void test_hang(uint64_t now) {
    if (g.hang_ns == 0) return;
    if (g.first_pass == 0) g.first_pass = now;
    if (now - g.first_pass < g.hang_ns) return;
    msglog::log_line(
        "the main loop stands still for the watchdog test (OPDISPLAY_TEST_HANG_AFTER_S)");
    for (;;) pause();
}

}  // namespace

void notify_pass(const char* status) {
    start();
    const uint64_t now = monotonic_ns();
    test_hang(now);
    if (!g.active) return;
    const char* s = status ? status : "";
    const bool changed = std::strncmp(s, g.status, sizeof g.status - 1) != 0;
    if (changed) std::snprintf(g.status, sizeof g.status, "%s", s);
    if (!g.ready) {
        g.ready = true;
        char msg[160];
        std::snprintf(msg, sizeof msg, "READY=1\nSTATUS=%s", g.status);
        tell(msg);
        g.last_ping = now;
        return;
    }
    if (changed) {
        char msg[160];
        std::snprintf(msg, sizeof msg, "STATUS=%s", g.status);
        tell(msg);
    }
    ping(now);
}

void notify_alive() {
    start();
    const uint64_t now = monotonic_ns();
    test_hang(now);
    if (!g.active) return;
    ping(now);
}

void notify_stopping() {
    start();
    if (!g.active) return;
    tell("STOPPING=1\nSTATUS=stopping");
}

long notify_wait_max_ms() {
    start();
    if (g.ping_ns == 0) return 86400000L;
    const uint64_t ms = g.ping_ns / 1000000;
    return ms > 0 ? static_cast<long>(ms) : 1;
}

}  // namespace host
