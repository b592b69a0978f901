// The picture handed over. The main loop hands a copy of the picture over at most ten times a
// second (serve_offer) under a lock it only tries to take: while the server copies the picture
// out, the main loop skips this turn. PNG encoding happens in the server (serve_answers.cpp),
// once per new picture.
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "host/clock.h"
#include "host/video.h"
#include "remote/serve.h"
#include "remote/serve_parts.h"

namespace remote {

std::atomic<uint64_t> g_offer_ns{0};  // when the main loop last handed the picture over

namespace {

constexpr uint64_t kOfferNs = 100000000;  // at most ten pictures a second

// Written by the main loop, read by the server; g_snap_mu is only tried by the main loop.
std::mutex g_snap_mu;
Picture g_snap;
// Counts changes of the picture, the screen or the mode; written under g_snap_mu, read without
// it by the server's event loop, which looks often.
std::atomic<uint64_t> g_snap_id{0};

uint64_t g_last_offer = 0;  // main loop only

}  // namespace

uint64_t snapshot(Picture* out) {
    if (!out) return g_snap_id.load();
    std::lock_guard<std::mutex> lock(g_snap_mu);
    *out = g_snap;
    return g_snap_id.load();
}

uint64_t snapshot_label(char screen[32], int* mode) {
    std::lock_guard<std::mutex> lock(g_snap_mu);
    std::memcpy(screen, g_snap.screen, sizeof g_snap.screen);
    *mode = g_snap.mode;
    return g_snap_id.load();
}

Counts counts() {
    Counts k;
    k.refused = g_refused.load();
    k.unauthorised = g_unauthorised.load();
    k.forbidden = g_forbidden.load();
    k.slow = g_slow.load();
    k.throttled = g_throttled.load();
    std::lock_guard<std::mutex> lock(g_snap_mu);
    k.mode = g_snap.mode;
    return k;
}

void serve_offer(const char* screen, int mode) {
    if (!g_serving.load(std::memory_order_relaxed)) return;
    const uint64_t now = host::monotonic_ns();
    if (now - g_last_offer < kOfferNs) return;
    std::unique_lock<std::mutex> lock(g_snap_mu, std::try_to_lock);
    if (!lock.owns_lock()) return;
    g_last_offer = now;
    g_offer_ns.store(now, std::memory_order_relaxed);
    bool changed = mode != g_snap.mode || std::strncmp(screen, g_snap.screen, 31) != 0 ||
                   std::memcmp(host::last_palette(), g_snap.pal, sizeof g_snap.pal) != 0;
    if (std::memcmp(g_snap.idx, host::last_picture(), sizeof g_snap.idx) != 0) {
        std::memcpy(g_snap.idx, host::last_picture(), sizeof g_snap.idx);
        changed = true;
    }
    if (!changed) return;
    std::memcpy(g_snap.pal, host::last_palette(), sizeof g_snap.pal);
    std::snprintf(g_snap.screen, sizeof g_snap.screen, "%s", screen);
    g_snap.mode = mode;
    g_snap_id.fetch_add(1);
}

}  // namespace remote
