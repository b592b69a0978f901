// The long poll of /frame-id and the link as the page sees it. The page asks for
// /frame-id?wait=SEQ; the request is suspended until the picture or the link changed from SEQ,
// or for kWaitMs at most, so that a still screen costs one small request every 20 s. The event
// loop looks at the link and the picture after every turn (watch) and wakes the requests that
// have something new.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/clock.h"
#include "link/link.h"
#include "remote/serve_parts.h"

namespace remote {

namespace {

// The link and the picture as the page sees them: the link counts as up while good frames
// came within kLinkQuietMs (the display's own watchdog waits 6.9 s), and g_seq counts changes
// of either, which a long poll of /frame-id waits for.
uint32_t g_good_seen = 0;
uint64_t g_good_ns = 0;  // when the count of good frames last grew, 0 never
bool g_link_up = false;
uint64_t g_seq_id = ~0ull;
uint64_t g_seq = 1;

// The long polls suspended, in no order.
Req* g_waiters[kMaxConns];
unsigned g_nwaiters = 0;

// Milliseconds since t (monotonic ns), -1 for never.
long long ms_since(uint64_t t, uint64_t now) {
    return t == 0 ? -1 : static_cast<long long>((now - t) / 1000000);
}

}  // namespace

bool long_poll(MHD_Connection* c, Req* r, const char* w) {
    if (!w || g_stop.load()) return false;
    const unsigned long long seen = std::strtoull(w, nullptr, 10);
    if (!r->waiting && seen == g_seq && g_wait_ms > 0 && g_nwaiters < kMaxConns) {
        r->waiting = true;
        r->seen = seen;
        r->until_ns = host::monotonic_ns() + static_cast<uint64_t>(g_wait_ms) * 1000000;
        r->conn = c;
        g_waiters[g_nwaiters++] = r;
        mhd.MHD_suspend_connection(c);
        return true;
    }
    return false;
}

void poll_forget(Req* r) {
    for (unsigned i = 0; i < g_nwaiters; ++i)
        if (g_waiters[i] == r) g_waiters[i] = g_waiters[--g_nwaiters];
}

std::string frame_json() {
    char screen[32];
    int mode;
    const uint64_t id = snapshot_label(screen, &mode);
    std::string name;
    for (const char* p = screen; *p; ++p)  // screen names are letters and digits
        if ((*p >= '0' && *p <= '9') || (*p >= 'A' && *p <= 'Z') || (*p >= 'a' && *p <= 'z'))
            name += *p;
    // The picture is as old as the older of the display's last hand-over and the last good
    // frame it can show.
    const uint64_t now = host::monotonic_ns(), offer = g_offer_ns.load();
    const uint64_t from = g_good_ns == 0 || offer == 0 ? 0 : std::min(offer, g_good_ns);
    char s[256];
    std::snprintf(s, sizeof s,
                  "{\"id\":%llu,\"seq\":%llu,\"screen\":\"%s\",\"mode\":%d,\"link\":\"%s\","
                  "\"age_ms\":%lld,\"quiet_ms\":%lld}",
                  static_cast<unsigned long long>(id), static_cast<unsigned long long>(g_seq),
                  name.c_str(), mode, g_link_up ? "up" : "lost", ms_since(from, now),
                  ms_since(g_good_ns, now));
    return s;
}

void watch() {
    const uint64_t now = host::monotonic_ns();
    const uint32_t good = dbgen.load(std::memory_order_relaxed);
    if (good != g_good_seen) {
        g_good_seen = good;
        g_good_ns = now;
    }
    const bool up =
        g_good_ns != 0 && now - g_good_ns < kLinkQuietMs * 1000000 && comerr.load() == 0;
    const uint64_t id = snapshot(nullptr);
    if (up != g_link_up || id != g_seq_id) {
        g_link_up = up;
        g_seq_id = id;
        ++g_seq;
    }
    const bool stopping = g_stop.load();
    for (unsigned i = 0; i < g_nwaiters;) {
        Req* r = g_waiters[i];
        if (stopping || r->seen != g_seq || now >= r->until_ns) {
            g_waiters[i] = g_waiters[--g_nwaiters];
            mhd.MHD_resume_connection(r->conn);
        } else {
            ++i;
        }
    }
}

}  // namespace remote
