// The flight recorder's thread and its state, and the recorder's options. The hand-over
// rings are in rings.cpp, the history in history.cpp, the files in save.cpp.
//
// Threads: the tick and the main loop fill the hand-over rings; the "record" thread is the
// only consumer of both, the only writer of the history, and writes the files. Other
// threads (a download) copy the history under g_mu, which only the record thread and such
// copies take: never the tick, never the main loop. A ring that is full drops the event and
// counts it; the next record says how many were lost.
//
// The record thread sleeps until it is woken (a ring half full, a save asked for, an error, the
// end) or kNapNs has passed, so at rest it wakes every few seconds; a copy for a
// download first takes what the rings hold itself.
#include <pwd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "cli/version.h"
#include "host/clock.h"
#include "host/files.h"
#include "host/futex.h"
#include "host/thread.h"
#include "link/link.h"
#include "log/log.h"
#include "record/recorder_parts.h"

namespace rec {

const char kOptionsHelp[] =
    "  --record-dir DIR     where recordings are saved (default $OPDISPLAY_RECORD_DIR, else\n"
    "                       the service's /var/lib/opdisplay, else ~/.local/state/opdisplay)\n"
    "  --record-minutes N   minutes of the link kept for a recording (default 10; 0: off)\n"
    "  --record-keep K      recordings kept in DIR, the oldest removed (default 20)\n";

bool takes_option(const char* name) {
    return std::strcmp(name, "--record-dir") == 0 || std::strcmp(name, "--record-minutes") == 0 ||
           std::strcmp(name, "--record-keep") == 0;
}

namespace {

// Accepts a decimal number only when it uses up the whole string: "10" passes, "10x" leaves end at
// the x, and an empty string is refused. errno is cleared first because strtol() reports overflow
// through it. *out is written only on success.
bool whole(const char* s, long lo, long hi, int* out) {
    if (s == nullptr || *s == 0) return false;
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(s, &end, 10);
    if (*end != 0 || errno != 0 || v < lo || v > hi) return false;
    *out = static_cast<int>(v);
    return true;
}

}  // namespace

// Also used by start() for the environment variables, so both sources have the same limits. A
// refused value leaves its field untouched. dir keeps the pointer only, so the string must live
// until start() has copied it.
const char* set_option(Options* o, const char* name, const char* value) {
    if (std::strcmp(name, "--record-dir") == 0) {
        o->dir = value;
    } else if (std::strcmp(name, "--record-minutes") == 0) {
        if (!whole(value, 0, kMaxMinutes, &o->minutes)) return "needs whole minutes (0..120)";
    } else if (std::strcmp(name, "--record-keep") == 0) {
        if (!whole(value, 1, kMaxKeep, &o->keep)) return "needs a number of files (1..10000)";
    } else {
        return "is not an option of the recorder";
    }
    return nullptr;
}

namespace {

// The record thread sleeps on it; anybody moves it to wake the thread.
std::atomic<uint32_t> g_kick{0};

}  // namespace

void kick() {
    host::futex_wake(&g_kick);
}

std::atomic<bool> g_on{false};
std::atomic<uint32_t> g_saved{0};
std::mutex g_mu;
std::unique_ptr<History> g_hist;
Header g_header;
std::string g_dir;
unsigned g_dir_mode = 0777;
int g_keep = 20;
uint64_t g_last_t = 0;

namespace {

constexpr uint64_t kNapNs = 10000000000ULL;  // the longest the thread sleeps

uint64_t g_origin = 0;  // monotonic time of time 0

// ---- the record thread's state --------------------------------------------------------------
enum : uint32_t { kWantKey = 1, kWantSignal = 2, kWantError = 4, kWantRemote = 8 };
std::atomic<uint32_t> g_want{0};
std::atomic<size_t> g_bytes{0};

host::Thread g_thread;
uint64_t g_error_due = 0;  // monotonic time of a waiting error save, 0 none
uint64_t g_error_delay_ns = 0;
uint32_t g_lost_seen = 0;  // ring drops already reported

// Time of an event as a record time: since time 0, never before the record added last.
uint64_t record_time(uint64_t mono) {
    uint64_t t = mono > g_origin ? mono - g_origin : 0;
    if (t < g_last_t) t = g_last_t;
    g_last_t = t;
    return t;
}

void add_tick(const TickEvent& e) {
    const uint64_t t = record_time(e.t);
    uint8_t p[4];
    switch (e.type) {
        case Type::Frame:
            if (e.byte)
                g_hist->add_repeat(t);
            else
                g_hist->add_frame(t, e.frame);
            break;
        case Type::Bad:
        case Type::Resync:
            for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(e.count >> (8 * i));
            g_hist->add(e.type, t, p, 4);
            break;
        default:
            g_hist->add(e.type, t, &e.byte, 1);
            break;
    }
}

}  // namespace

// Everything the rings hold now, in time order, into the history (g_mu held).
void drain_locked() {
    const uint32_t lost = g_tick.dropped.load(std::memory_order_relaxed) +
                          g_main.dropped.load(std::memory_order_relaxed);
    // The drop counters only grow while the recorder runs, so the difference to g_lost_seen is
    // what went missing since the last report: 7 after 4 gives a Lost record of 3.
    if (lost != g_lost_seen) {
        const uint32_t n = lost - g_lost_seen;
        g_lost_seen = lost;
        uint8_t p[4];
        for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(n >> (8 * i));
        g_hist->add(Type::Lost, record_time(host::monotonic_ns()), p, 4);
    }
    for (;;) {
        const TickEvent* te = g_tick.front();
        const MainEvent* me = g_main.front();
        if (!te && !me) break;
        // Each ring is in time order by itself, so taking the earlier of the two fronts merges
        // them. At equal times the tick's event goes first.
        if (te && (!me || te->t <= me->t)) {
            add_tick(*te);
            g_tick.pop();
        } else {
            // Only the first error sets the time. Another one while a save is waiting neither
            // delays it nor asks for a second file. The time is monotonic, not a record time,
            // because it is compared with the clock.
            if (me->type == Type::Error && g_error_due == 0) g_error_due = me->t + g_error_delay_ns;
            g_hist->add(me->type, record_time(me->t), me->payload, me->n);
            g_main.pop();
        }
    }
    g_bytes.store(g_hist->bytes(), std::memory_order_relaxed);
}

void drain() {
    std::lock_guard<std::mutex> lock(g_mu);
    drain_locked();
}

namespace {

void save_wanted(bool at_end) {
    {
        // The scope ends before the saves, since save() locks g_mu again. At the end a waiting
        // error save is done at once, without the rest of its delay.
        std::lock_guard<std::mutex> lock(g_mu);
        if (g_error_due != 0 && (at_end || host::monotonic_ns() >= g_error_due)) {
            g_error_due = 0;
            g_want.fetch_or(kWantError);
        }
    }
    // Takes all the wishes in one step. Requests for one reason made before this become one file;
    // one that comes during a save sets its bit again and is served in the next round.
    const uint32_t w = g_want.exchange(0);
    if (w & kWantKey) save("key");
    if (w & kWantSignal) save("signal");
    if (w & kWantRemote) save("remote");
    if (w & kWantError) save("error");
}

void record_main(std::stop_token) {
    take_up_parts();
    for (;;) {
        const uint32_t seen = g_kick.load(std::memory_order_acquire);
        if (!g_on.load(std::memory_order_acquire)) break;  // stop() ended it
        drain();
        save_wanted(false);
        uint64_t wake = host::monotonic_ns() + kNapNs;
        {
            std::lock_guard<std::mutex> lock(g_mu);
            if (g_error_due != 0 && g_error_due < wake) wake = g_error_due;
        }
        host::futex_wait_until(&g_kick, seen, wake);
    }
    drain();
    save_wanted(true);
}

// Where recordings go when neither --record-dir nor OPDISPLAY_RECORD_DIR names a directory:
// the service's state directory (systemd names it in STATE_DIRECTORY: /var/lib/opdisplay), else
// the user's ($XDG_STATE_HOME/opdisplay, else ~/.local/state/opdisplay), never the working
// directory; empty when there is no home either. *users: it is the user's, made private.
std::string default_dir(bool* users) {
    *users = false;
    const char* state = std::getenv("STATE_DIRECTORY");  // a list: the first
    if (state && *state == '/') return std::string(state).substr(0, std::strcspn(state, ":"));
    *users = true;
    // The base directories' variables count only with an absolute path.
    const char* xdg = std::getenv("XDG_STATE_HOME");
    if (xdg && *xdg == '/') return std::string(xdg) + "/opdisplay";
    const char* home = std::getenv("HOME");
    passwd pw{};
    passwd* found = nullptr;
    char buf[4096];
    if ((!home || *home != '/') && getpwuid_r(getuid(), &pw, buf, sizeof buf, &found) == 0 && found)
        home = found->pw_dir;
    if (home && *home == '/') return std::string(home) + "/.local/state/opdisplay";
    return "";
}

}  // namespace

void start(const Options& opt) {
    if (g_on.load()) return;
    Options o = opt;
    if (o.dir == nullptr) o.dir = std::getenv("OPDISPLAY_RECORD_DIR");
    bool users = false;
    const std::string fallback = o.dir && *o.dir ? "" : default_dir(&users);
    const char* env = nullptr;
    if (o.minutes < 0 && (env = std::getenv("OPDISPLAY_RECORD_MINUTES")) && *env &&
        set_option(&o, "--record-minutes", env))
        msglog::log_printf("OPDISPLAY_RECORD_MINUTES=%s is not 0..120; recording 10 minutes", env);
    if (o.keep < 0 && (env = std::getenv("OPDISPLAY_RECORD_KEEP")) && *env &&
        set_option(&o, "--record-keep", env))
        msglog::log_printf("OPDISPLAY_RECORD_KEEP=%s is not 1..10000; keeping 20", env);
    if (o.minutes < 0) o.minutes = 10;
    if (o.keep < 0) o.keep = 20;
    if (o.minutes == 0) {
        msglog::log_line("recorder off (--record-minutes 0)");
        return;
    }
    g_dir = o.dir && *o.dir ? o.dir : fallback;
    g_dir_mode = users ? 0700 : 0777;
    while (g_dir.size() > 1 && g_dir.back() == '/') g_dir.pop_back();
    g_keep = o.keep;
    g_error_delay_ns = static_cast<uint64_t>(o.error_delay_s * 1e9);

    Header h;
    std::snprintf(h.display_version, sizeof h.display_version, "%s", cli::kVersion);
    h.crc_index = data_file_crc(".\\TEXTS\\INDEX.BIN");
    h.crc_text = data_file_crc(".\\TEXTS\\TEXT.BIN");
    h.crc_logo = data_file_crc(".\\LOGO\\LOGO.BIN");
    h.panel = static_cast<uint8_t>(panel ? 1 : 0);
    timespec wall;
    clock_gettime(CLOCK_REALTIME, &wall);
    g_origin = host::monotonic_ns();
    h.wall_ns = static_cast<int64_t>(wall.tv_sec) * 1000000000LL + wall.tv_nsec;
    {
        std::lock_guard<std::mutex> lock(g_mu);
        g_header = h;
        g_hist = std::make_unique<History>(static_cast<uint64_t>(o.minutes) * 60000000000ULL,
                                           static_cast<size_t>(o.minutes) * kBytesPerMinute);
        g_last_t = 0;
    }
    g_error_due = 0;
    g_lost_seen = 0;
    rings_reset();
    // A directory named is made at once, so that a wrong one is said at the start; the user's
    // is made (private, as the XDG base directories are) by the first save, so that a display
    // that saves nothing leaves nothing behind.
    if (!g_dir.empty() && !users && !host::make_dir(g_dir.c_str(), g_dir_mode))
        msglog::log_printf(
            "cannot create the recording directory %s: %s (tried again at each save)",
            g_dir.c_str(), std::strerror(errno));
    g_on.store(true, std::memory_order_release);
    g_thread.start("record", record_main, stop);
    msglog::log_printf(
        "recorder on: the last %d minutes, saved to %s (Shift+Print Screen, "
        "SIGUSR1, a minute after an error), %d kept",
        o.minutes, g_dir.empty() ? kNoDir : g_dir.c_str(), g_keep);
}

void stop() {
    // The exchange lets only one call go on. g_on is cleared before the kick, so the woken thread
    // sees it, drains once more and writes what is still wanted before join() returns.
    if (!g_on.exchange(false)) return;
    kick();
    g_thread.join();
}

bool running() {
    return g_on.load(std::memory_order_relaxed);
}

void request(const char* reason) {
    uint32_t bit = kWantKey;
    if (std::strcmp(reason, "signal") == 0) bit = kWantSignal;
    if (std::strcmp(reason, "error") == 0) bit = kWantError;
    if (std::strcmp(reason, "remote") == 0) bit = kWantRemote;
    if (!g_on.load()) {
        msglog::log_line("no recording saved: the recorder is off (--record-minutes 0)");
        return;
    }
    g_want.fetch_or(bit);
    kick();
}

bool copy_recording(std::vector<uint8_t>* out) {
    std::lock_guard<std::mutex> lock(g_mu);
    if (!g_hist) return false;
    // Safe to do from the caller's thread because g_mu guards the consuming ends. With the
    // recorder off the rings are left alone, as start() may be resetting them; the history of a
    // stopped recorder can still be copied.
    if (g_on.load(std::memory_order_acquire)) drain_locked();  // up to this moment
    g_hist->write(g_header, out);
    return true;
}

uint32_t files_saved() {
    return g_saved.load(std::memory_order_relaxed);
}

size_t bytes_kept() {
    // The value of the last drain, read without g_mu; it counts whole 64 KB blocks, not the bytes
    // used in them.
    return g_bytes.load(std::memory_order_relaxed);
}

}  // namespace rec
