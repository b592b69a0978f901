// The service manager through libsystemd's sd_notify: readiness after the first picture, the
// status line with the link's state, and the watchdog kept by the main loop (notify.h).
//
// Only the main loop calls these, so the state below is the main thread's alone.
#include <systemd/sd-daemon.h>
#include <unistd.h>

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
    bool active = false;   // NOTIFY_SOCKET is set
    bool ready = false;    // READY=1 was sent
    uint64_t ping_ns = 0;  // WATCHDOG=1 at least this often; 0: no watchdog
    uint64_t last_ping = 0;
    uint64_t hang_ns = 0;  // test only: the main loop stands still this long after its start
    uint64_t first_pass = 0;
    char status[128] = "";
} g;

void start() {
    if (g.started) return;
    g.started = true;
    const char* sock = std::getenv("NOTIFY_SOCKET");
    g.active = sock != nullptr && *sock != 0;
    uint64_t usec = 0;
    if (g.active && sd_watchdog_enabled(0, &usec) > 0 && usec > 0) g.ping_ns = usec * 1000 / 4;
    if (const char* h = std::getenv("OPDISPLAY_TEST_HANG_AFTER_S")) {
        const double s = std::atof(h);
        if (s > 0 && s < 1e6) g.hang_ns = static_cast<uint64_t>(s * 1e9);
    }
}

void ping(uint64_t now) {
    if (g.ping_ns == 0 || !g.ready) return;
    if (g.last_ping != 0 && now - g.last_ping < g.ping_ns) return;
    g.last_ping = now;
    sd_notify(0, "WATCHDOG=1");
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
        sd_notifyf(0, "READY=1\nSTATUS=%s", g.status);
        g.last_ping = now;
        return;
    }
    if (changed) sd_notifyf(0, "STATUS=%s", g.status);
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
    sd_notify(0, "STOPPING=1\nSTATUS=stopping");
}

long notify_wait_max_ms() {
    start();
    if (g.ping_ns == 0) return 86400000L;
    const uint64_t ms = g.ping_ns / 1000000;
    return ms > 0 ? static_cast<long>(ms) : 1;
}

}  // namespace host
