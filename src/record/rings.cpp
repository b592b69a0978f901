// The flight recorder's hand-over rings and the hooks that fill them: the tick produces into
// g_tick (a single-producer, single-consumer ring of events with room for a whole frame each),
// the main loop into g_main (small events); the record thread is the only consumer of both. A
// ring that is full drops the event and counts it; the next record says how many were lost.
#include <algorithm>
#include <atomic>
#include <cstring>

#include "host/clock.h"
#include "link/link.h"
#include "record/recorder_parts.h"

namespace rec {

Ring<TickEvent, 256> g_tick;
Ring<MainEvent, 1024> g_main;

namespace {

// Tick-only: what the previous tick left. whole: the record thread has the newest good frame
// (the last one handed over whole or as a repeat, none lost on the way), so that a frame that
// repeats it (dbchanged did not move) needs no copy.
struct TickSeen {
    uint32_t gen, changed, bad, resync;
    int lost, blink;
    bool whole;
};
TickSeen g_seen;

void tick_event(uint64_t t, Type type, uint8_t byte, uint32_t count) {
    TickEvent* e = g_tick.claim();
    if (!e) return;
    e->t = t;
    e->type = type;
    e->byte = byte;
    e->count = count;
    g_tick.publish();
}

void main_event(Type type, const uint8_t* p, uint8_t n) {
    if (!g_on.load(std::memory_order_acquire)) return;
    MainEvent* e = g_main.claim();
    if (!e) return;
    e->t = host::monotonic_ns();
    e->type = type;
    std::memcpy(e->payload, p, n);
    e->n = n;
    // Errors start their save's minute; the thread hears of them at once.
    g_main.publish();
    if (type == Type::Error) kick();
}

}  // namespace

void rings_reset() {
    g_tick.reset();
    g_main.reset();
    // Every page of the rings is touched once here: the program's zero-filled state is locked
    // as it is touched, and the tick would otherwise fault its ring's pages in one by one, an
    // event at a time, in its first seconds (the ring goes round every few seconds).
    std::memset(static_cast<void*>(g_tick.slot), 0, sizeof g_tick.slot);
    std::memset(static_cast<void*>(g_main.slot), 0, sizeof g_main.slot);
    g_seen = {dbgen.load(),
              dbchanged.load(),
              linkstats.frames_bad.load(),
              linkstats.resyncs.load(),
              comerr.load(),
              bflag.load(),
              false};
}

void tick_seen(uint64_t due_ns, int sent) {
    if (!g_on.load(std::memory_order_acquire)) return;
    const uint32_t gen = dbgen.load(std::memory_order_relaxed);
    if (gen != g_seen.gen) {
        // One good frame since the last, with the same bytes as the one before it.
        const uint32_t changed = dbchanged.load(std::memory_order_relaxed);
        const bool repeat = g_seen.whole && gen == g_seen.gen + 1 && changed == g_seen.changed;
        g_seen.gen = gen;
        g_seen.changed = changed;
        TickEvent* e = g_tick.claim();
        g_seen.whole = e != nullptr;
        if (e) {
            e->t = due_ns;
            e->type = Type::Frame;
            e->byte = repeat ? 1 : 0;
            if (!repeat) ReadNewestFrame(e->frame);
            g_tick.publish();
        }
    }
    const uint32_t bad = linkstats.frames_bad.load(std::memory_order_relaxed);
    if (bad != g_seen.bad) tick_event(due_ns, Type::Bad, 0, bad - g_seen.bad);
    g_seen.bad = bad;
    const uint32_t rs = linkstats.resyncs.load(std::memory_order_relaxed);
    if (rs != g_seen.resync) tick_event(due_ns, Type::Resync, 0, rs - g_seen.resync);
    g_seen.resync = rs;
    const int lost = comerr.load(std::memory_order_relaxed);
    if (lost != g_seen.lost) tick_event(due_ns, Type::Link, static_cast<uint8_t>(lost != 0), 0);
    g_seen.lost = lost;
    const int blink = bflag.load(std::memory_order_relaxed);
    if (blink != g_seen.blink) tick_event(due_ns, Type::Blink, static_cast<uint8_t>(blink != 0), 0);
    g_seen.blink = blink;
    if (sent >= 0) tick_event(due_ns, Type::Button, static_cast<uint8_t>(sent), 0);
}

int key(int code) {
    if (code >= 0) {
        const uint8_t p[2] = {static_cast<uint8_t>(code), static_cast<uint8_t>(code >> 8)};
        main_event(Type::Key, p, 2);
    }
    return code;
}

void error_shown(int number) {
    const uint8_t p[2] = {static_cast<uint8_t>(number), static_cast<uint8_t>(number >> 8)};
    main_event(Type::Error, p, 2);
}

namespace {

const host::PointerSink* g_inner = nullptr;

void touch_event(uint8_t what, int64_t finger, double x, double y) {
    const int16_t xs = static_cast<int16_t>(std::clamp(x * 8, -32768.0, 32767.0));
    const int16_t ys = static_cast<int16_t>(std::clamp(y * 8, -32768.0, 32767.0));
    const uint8_t p[6] = {what,
                          static_cast<uint8_t>(finger),
                          static_cast<uint8_t>(xs),
                          static_cast<uint8_t>(static_cast<uint16_t>(xs) >> 8),
                          static_cast<uint8_t>(ys),
                          static_cast<uint8_t>(static_cast<uint16_t>(ys) >> 8)};
    main_event(Type::Touch, p, 6);
}

const host::PointerSink kTap = {
    [](int64_t d, int64_t f, double x, double y) {
        touch_event(0, f, x, y);
        g_inner->down(d, f, x, y);
    },
    [](int64_t d, int64_t f, double x, double y) {
        touch_event(1, f, x, y);
        g_inner->move(d, f, x, y);
    },
    [](int64_t d, int64_t f) {
        touch_event(2, f, 0, 0);
        g_inner->up(d, f);
    },
    [] {
        touch_event(3, 0, 0, 0);
        g_inner->release_all();
    },
    [](bool (*down)(int64_t, int64_t)) { g_inner->release_missing(down); },
    [] { return g_inner->held(); },
};

}  // namespace

const host::PointerSink& tap(const host::PointerSink& inner) {
    g_inner = &inner;
    return kTap;
}

}  // namespace rec
