// The periodic tick on Linux: 1193182/1024 ticks a second, run by a thread with absolute
// deadlines.
//
// The thread sleeps until the next thing that is due: the button byte (every 64 ticks, sent at
// its deadline: about 18 wake-ups a second, the floor), the blink phase's change (while the
// picture shows it), and the watchdog's flush and loss of the link after the last good frame;
// or until the controller line's reader has handed over the end of a frame that may change the
// picture (tick_wake: a frame with other bytes than the one before, or any while the link is
// lost), and then until the next tick's deadline. A frame that repeats the one before (a
// controller at rest) costs no wake-up of its own: the next button byte's ticks take it. It then
// runs, one by one, the ticks whose deadlines have passed. Each of them gets what it would have got
// on time: the bytes that the serial reader had handed over by its deadline (the reader stamps
// them) and the idle decision of that moment; so the receiver, the watchdog, the blink phase and
// the 64-tick rhythm of the button byte see exactly the ticks they would have seen, at a fraction
// of the wake-ups. What the tick asks for (the button byte, a flush, the beeper) is carried out
// when it runs. Until the rhythms are known (the first button byte, the first blink change) it
// wakes every few ticks (kBatch, about 7 ms). After each wake-up in which something the
// picture depends on changed (a frame with other bytes, the link, the blink phase, the buttons),
// and while a signal waits for the main loop, the main loop is woken.
//
// What a wake-up costs. At rest (a controller that repeats its frame, or a silent line) the
// thread wakes only for the button byte, and such a wake-up makes two system calls: the futex
// wait that is its sleep (to an absolute deadline; only the reader's tick_wake for a frame that
// may change the picture ends it early) and the write of the button byte. The clock is read
// through the vDSO, without a system call, once after the wake-up (the lateness, the ticks due);
// the keys are read once a wake-up. The due ticks then run without a system call: a tick that
// takes nothing leaves the reader's side of the ring alone, a frame's bytes are copied out of the
// ring and into the frame a run at a time, and the recorder hears of each tick through its ring
// (its thread is woken once every half ring; a frame that repeats the one before goes to it
// without its copy). The other system calls come only with their cause: the wake of the main
// loop after a change it draws (a frame with other bytes, the link, the blink phase, the
// buttons) or a signal, the sleep on to the next tick's deadline after an early wake-up, the
// flush of the watchdog, the beeper.
//
// It asks for SCHED_FIFO and locks what it runs on in memory (so that the tick never waits for
// paging) and does without either when that is not allowed (said once in the log). A thread that
// wakes very late (more than kMaxCatchUp ticks behind) runs the ticks older than that as one late
// tick: it does not invent idle ticks for the time it slept through (the receiver must not see a
// gap that was not on the wire); the missed periods only advance the tick's counters (watchdog,
// blink, the 64-tick rhythm of the button byte).
#include <link.h>
#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "host/futex.h"
#include "host/host.h"
#include "host/realtime.h"
#include "host/redraw.h"
#include "host/thread.h"
#include "host/tick_wake.h"
#include "link/link.h"
#include "record/record.h"

namespace host {

namespace {

constexpr uint64_t kClock = 1193182;  // the timer's input clock, Hz
constexpr uint64_t kDivisor = 1024;
constexpr int kBins = 1000;     // lateness histogram: 1 % of a period per bin, up to 10 periods
constexpr uint64_t kBatch = 8;  // ticks per wake-up: about 6.9 ms
// Due ticks run one by one at most this many (about 14 ms, a quarter of the 64-tick rhythm, so
// that a thread that overslept sends one button byte, not a burst); older ones fold into one
// late tick.
constexpr uint64_t kMaxCatchUp = 16;

Thread g_thread;
std::atomic<bool> g_run{false};
std::atomic<bool> g_blink_shown{true};
// Counts the reader's wake-ups; the thread sleeps on it (a futex) with its next deadline.
std::atomic<uint32_t> g_nudge{0};

// Sleeps until the absolute monotonic time t, or until tick_wake is called after seen was read
// from g_nudge; whether it was woken early.
bool sleep_until(uint64_t t, uint32_t seen) {
    return futex_wait_until(&g_nudge, seen, t);
}
std::atomic<uint32_t> g_hist[kBins + 1];
std::atomic<uint64_t> g_max_late{0};

// Deadline of tick k after start: exact in whole nanoseconds (the pattern repeats every
// 1193182 ticks, which is 1024 s).
uint64_t deadline(uint64_t start, uint64_t k) {
    const uint64_t whole = k / kClock, part = k % kClock;
    return start + whole * kDivisor * 1000000000ULL + part * kDivisor * 1000000000ULL / kClock;
}

int g_lock_err = 0;  // the first refused lock (the tick thread's own)

// Locks [from, from + len) while the budget lasts; a range whose pages are made on first touch
// (zero-filled, never read from a file) is locked as they come (MLOCK_ONFAULT): locking it at
// once would only fill megabytes of zeros at the start, the window's own buffers among them.
void lock_range(uintptr_t from, uintptr_t to, bool on_fault, size_t* budget) {
    if (to <= from) return;
    const size_t len = to - from;
    if (len > *budget) return;
    void* at = reinterpret_cast<void*>(from);
    if ((on_fault ? mlock2(at, len, MLOCK_ONFAULT) : mlock(at, len)) == 0)
        *budget -= len;
    else if (g_lock_err == 0)
        g_lock_err = errno;
}

// Locks one loaded object's segments while the budget lasts (the first object is the program):
// what comes from the file (code, tables, initial data) at once, the zero-filled rest of a
// writable segment (the static state) as it is touched.
int lock_program(dl_phdr_info* info, size_t, void* data) {
    size_t* budget = static_cast<size_t*>(data);
    const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& ph = info->dlpi_phdr[i];
        if (ph.p_type != PT_LOAD || ph.p_memsz == 0) continue;
        const uintptr_t start = info->dlpi_addr + ph.p_vaddr;
        const uintptr_t from = start & ~(page - 1);
        const uintptr_t to = (start + ph.p_memsz + page - 1) & ~(page - 1);
        // The file's part ends with the page that holds its last byte.
        const uintptr_t filed = (start + ph.p_filesz + page - 1) & ~(page - 1);
        const uintptr_t split = (ph.p_flags & PF_W) ? std::min(filed, to) : to;
        lock_range(from, split, false, budget);
        lock_range(split, to, true, budget);
    }
    return 1;  // the program only, not the libraries
}

// The tick must not wait for paging, so it locks what it runs on: the program's own code,
// tables and static state (the core, the frame buffers, the lines' rings) and the top of its
// own stack, at most kLockBudget in all. Not the whole process: the window back end maps
// gigabytes (a software GL driver), and locking those would read them in whole and could
// drive a small panel PC out of memory. Without the rights it does without, said once.
constexpr size_t kLockBudget = 64u << 20;
constexpr size_t kStackLock = 256u << 10;

void lock_what_the_tick_needs() {
    size_t budget = kLockBudget;
    dl_iterate_phdr(lock_program, &budget);
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0) return;
    void* base = nullptr;
    size_t size = 0;
    if (pthread_attr_getstack(&attr, &base, &size) == 0 && size > 0) {
        const size_t len = size < kStackLock ? size : kStackLock;
        const uintptr_t top = reinterpret_cast<uintptr_t>(base) + size;
        lock_range(top - len, top, true, &budget);
    }
    pthread_attr_destroy(&attr);
}

void go_realtime() {
    g_lock_err = 0;
    lock_what_the_tick_needs();
    if (g_lock_err != 0) realtime_lock_refused(g_lock_err);
    realtime_enter("tick", kRtTick);
}

// Tick k of the run, due at `due`; `missed` older periods folded into it; fkeys the keys held
// (read once a wake-up: its ticks run within microseconds). Returns whether it sent the button
// byte.
bool run_tick(uint64_t due, uint64_t missed, uint8_t fkeys, uint8_t* rx, uint8_t* fl, int cap) {
    TickIn in;
    bool idle = false;
    in.rxn = serial_take(Line::Controller, rx, fl, cap, &idle, due);
    in.rx = rx;
    in.rxflags = fl;
    in.idle = idle;
    in.missed = missed > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(missed);
    if (panel)
        in.panel_byte = serial_latest(Line::Panel);
    else
        in.fkeys = fkeys;
    const TickOut out = TmrHandler(in);
    rec::tick_seen(due, out.send);
    if (out.polled) serial_drop_latest(Line::Panel, in.panel_byte);
    if (out.send >= 0) serial_write(Line::Controller, static_cast<uint8_t>(out.send));
    if (out.flush) serial_flush(Line::Controller);
    if (out.beeper >= 0) beeper(out.beeper != 0);
    return out.send >= 0;
}

// What the main loop draws from the tick's work (a frame that repeats the last one is not new).
struct Seen {
    uint32_t frames;
    int lost, blink;
    uint8_t buttons;
    bool operator==(const Seen&) const = default;
};
Seen seen_now() {
    const bool blink = g_blink_shown.load(std::memory_order_relaxed);
    return {dbchanged.load(std::memory_order_relaxed), comerr.load(std::memory_order_relaxed),
            blink ? bflag.load(std::memory_order_relaxed) : 0,
            Buttons.load(std::memory_order_relaxed)};
}

// The last tick due at now: the largest k with deadline(start, k) <= now.
uint64_t due_by(uint64_t start, uint64_t now) {
    if (now < start) return 0;
    const uint64_t span = kDivisor * 1000000000ULL;  // kClock ticks take exactly this long
    const uint64_t el = now - start;
    uint64_t k = el / span * kClock + el % span * kClock / span;
    while (deadline(start, k + 1) <= now) ++k;
    return k;
}

void tick_main() {
    go_realtime();
    static uint8_t rx[4096], fl[4096];
    const uint64_t start = monotonic_ns();
    const uint64_t period = kDivisor * 1000000000ULL / kClock;
    uint64_t done = 0;  // ticks run so far
    // What is due next (tick numbers; 0 not known yet).
    uint64_t next_poll = 0, next_blink = 0, next_flush = 0, next_lost = 0;
    while (g_run.load(std::memory_order_relaxed)) {
        const uint32_t seen = g_nudge.load(std::memory_order_acquire);
        uint64_t target = next_poll > done && next_blink > done ? next_poll : done + kBatch;
        const uint64_t blink_due = g_blink_shown.load(std::memory_order_relaxed) ? next_blink : 0;
        for (uint64_t due : {blink_due, next_flush, next_lost})
            if (due > done && due < target) target = due;
        target = std::max(target, done + 1);
        uint64_t wake = deadline(start, target);
        if (sleep_until(wake, seen)) {
            // The reader handed over what may end a frame: the next tick takes it.
            const uint64_t next = due_by(start, monotonic_ns()) + 1;
            if (next < target) {
                target = next;
                wake = deadline(start, target);
            }
            timespec ts{static_cast<time_t>(wake / 1000000000ULL),
                        static_cast<long>(wake % 1000000000ULL)};
            while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
            }
        }
        const uint64_t now = monotonic_ns();
        const uint64_t late = now > wake ? now - wake : 0;
        if (late > g_max_late.load(std::memory_order_relaxed))
            g_max_late.store(late, std::memory_order_relaxed);
        const uint64_t bin = late * 100 / period;
        g_hist[bin > kBins ? kBins : bin].fetch_add(1, std::memory_order_relaxed);

        const uint64_t last = due_by(start, now);
        if (last <= done) continue;
        const Seen before = seen_now();
        const uint8_t fkeys = panel ? 0 : fkeys_held();
        // Ticks one by one, each marking what it changed.
        auto one = [&](uint64_t k, uint64_t missed) {
            const uint32_t frames = dbgen.load(std::memory_order_relaxed);
            const int blink = bflag.load(std::memory_order_relaxed);
            const bool sent =
                run_tick(deadline(start, k), missed, fkeys, rx, fl, static_cast<int>(sizeof rx));
            // A tick with missed periods moved the rhythms by them: known again from the next
            // time each one shows.
            if (sent) next_poll = missed ? 0 : k + kPollTicks;
            if (bflag.load(std::memory_order_relaxed) != blink)
                next_blink = missed ? 0 : k + kBlinkTicks + 1;
            if (dbgen.load(std::memory_order_relaxed) != frames) {
                next_flush = k + (kWdogTicks - kWdogFifoReset) - 1;
                next_lost = k + kWdogTicks - 1;
            }
        };
        uint64_t k = done + 1;
        // Far behind the planned wake-up: the older ticks become one late tick at the oldest
        // deadline kept.
        const uint64_t planned = target > done + kBatch ? target - done - kBatch : 0;
        if (last - done > kMaxCatchUp + planned) {
            const uint64_t first = last - kMaxCatchUp + 1;
            one(first, first - k);
            k = first + 1;
        }
        for (; k <= last; ++k) one(k, 0);
        done = last;
        if (!(seen_now() == before) || signal_noted()) redraw_wake();
    }
}

}  // namespace

void tick_start() {
    if (g_run.exchange(true)) return;
    g_blink_shown.store(true, std::memory_order_relaxed);
    for (auto& h : g_hist) h.store(0, std::memory_order_relaxed);
    g_max_late.store(0, std::memory_order_relaxed);
    g_thread.start(
        "tick", [](std::stop_token) { tick_main(); }, tick_stop);
}

void tick_blink_shown(bool shown) {
    g_blink_shown.store(shown, std::memory_order_relaxed);
}

void tick_wake() {
    futex_wake(&g_nudge);
}

void tick_stop() {
    if (!g_run.exchange(false)) return;
    tick_wake();
    g_thread.join();
    beeper(false);
}

void tick_lateness(double* p50, double* p99, double* max) {
    uint64_t total = 0;
    for (auto& h : g_hist) total += h.load(std::memory_order_relaxed);
    double r50 = 0, r99 = 0, rmax = 0;
    uint64_t seen = 0;
    for (int i = 0; i <= kBins; ++i) {
        const uint64_t n = g_hist[i].load(std::memory_order_relaxed);
        if (n == 0) continue;
        if (seen < (total + 1) / 2 && seen + n >= (total + 1) / 2) r50 = i / 100.0;
        if (seen < (total * 99 + 99) / 100 && seen + n >= (total * 99 + 99) / 100) r99 = i / 100.0;
        seen += n;
    }
    rmax =
        static_cast<double>(g_max_late.load(std::memory_order_relaxed)) / (kDivisor * 1e9 / kClock);
    if (p50) *p50 = r50;
    if (p99) *p99 = r99;
    if (max) *max = rmax;
}

void tick_lateness_us(long* p99_us, long* max_us) {
    double p99 = 0, max = 0;
    tick_lateness(nullptr, &p99, &max);
    const double period_us = kDivisor * 1e6 / kClock;
    *p99_us = std::lround(p99 * period_us);
    *max_us = std::lround(max * period_us);
}

}  // namespace host
