// The flight recorder's rings, its thread and its files.
//
// Threads: the tick produces into g_tick (a single-producer, single-consumer ring of events with
// room for a whole frame each), the main loop into g_main (small events); the "record" thread
// is the only consumer of both, the only writer of the history, and writes the files. Other
// threads (a download) copy the history under g_mu, which only the record thread and such
// copies take: never the tick, never the main loop. A ring that is full drops the event and
// counts it; the next record says how many were lost.
//
// The record thread sleeps until it is woken (a ring half full, a save asked for, an error, the
// end) or kNapNs has passed, so at rest it wakes every few seconds; a copy for a
// download first takes what the rings hold itself.
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <thread>

#include "host/clock.h"
#include "host/files.h"
#include "host/futex.h"
#include "host/thread.h"
#include "link/link.h"
#include "log/log.h"
#include "record/record.h"

#ifndef OPDISPLAY_VERSION
#define OPDISPLAY_VERSION "unknown"
#endif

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

// ---- History --------------------------------------------------------------------------------

void History::add(Type t, uint64_t time_ns, const uint8_t* payload, size_t n) {
    scratch_.clear();
    put_record(&scratch_, t, time_ns, payload, n);
    const size_t len = scratch_.size();
    if (blocks_.empty() || kBlock - blocks_.back().used < len) {
        Block b;
        b.data.reset(new uint8_t[kBlock]);
        blocks_.push_back(std::move(b));
    }
    Block& b = blocks_.back();
    std::memcpy(b.data.get() + b.used, scratch_.data(), len);
    b.used += len;
    ++count_;
    trim(time_ns);
}

void History::add_frame(uint64_t time_ns, const uint8_t frame[kFrameSize]) {
    uint8_t delta[kFrameSize + 8];
    const size_t n = frame_delta(last_, frame, delta);
    std::memcpy(last_, frame, kFrameSize);
    add(Type::Frame, time_ns, delta, n);
}

// Folds the oldest records into the state while they are older than the window or the blocks
// hold more than the cap.
void History::trim(uint64_t now) {
    while (count_ > 1) {
        Block& b = blocks_.front();
        const uint8_t* p = b.data.get() + b.start;
        const uint64_t t = get64(p + 4);
        const bool old = now > window_ && t < now - window_;
        if (!old && bytes() <= cap_) break;
        const size_t len = get16(p + 2);
        apply(&base_, {static_cast<Type>(p[0]), t, 0, p + kRecordHead, len});
        base_t_ = t;
        b.start += kRecordHead + len + kRecordTail;
        --count_;
        if (b.start == b.used && blocks_.size() > 1) blocks_.pop_front();
    }
}

void History::write(const Header& h, std::vector<uint8_t>* out) const {
    out->clear();
    out->resize(kHeaderSize);
    put_header(h, out->data());
    put_state(out, base_t_, base_);
    for (const Block& b : blocks_)
        out->insert(out->end(), b.data.get() + b.start, b.data.get() + b.used);
}

namespace {

// The record thread sleeps on it; anybody moves it to wake the thread.
std::atomic<uint32_t> g_kick{0};
constexpr uint64_t kNapNs = 10000000000ULL;  // the longest the thread sleeps

void kick() {
    host::futex_wake(&g_kick);
}

// ---- hand-over rings ------------------------------------------------------------------------
template <class T, uint32_t N>
struct Ring {
    static_assert((N & (N - 1)) == 0);
    T slot[N];
    std::atomic<uint32_t> head{0}, tail{0};  // pushed, taken
    std::atomic<uint32_t> dropped{0};
    // Producer: a free slot, or null (then the event is counted as dropped).
    T* claim() {
        const uint32_t h = head.load(std::memory_order_relaxed);
        if (h - tail.load(std::memory_order_acquire) >= N) {
            dropped.fetch_add(1, std::memory_order_relaxed);
            return nullptr;
        }
        return &slot[h & (N - 1)];
    }
    // Producer: hands the claimed slot over; the one that makes the ring half full wakes the
    // record thread (once for every half ring).
    void publish() {
        const uint32_t h = head.load(std::memory_order_relaxed) + 1;
        head.store(h, std::memory_order_release);
        if (h - tail.load(std::memory_order_acquire) == N / 2) kick();
    }
    // Consumer.
    const T* front() {
        const uint32_t t = tail.load(std::memory_order_relaxed);
        if (head.load(std::memory_order_acquire) == t) return nullptr;
        return &slot[t & (N - 1)];
    }
    void pop() { tail.store(tail.load(std::memory_order_relaxed) + 1, std::memory_order_release); }
    void reset() {
        head.store(0, std::memory_order_relaxed);
        tail.store(0, std::memory_order_relaxed);
        dropped.store(0, std::memory_order_relaxed);
    }
};

struct TickEvent {
    uint64_t t;
    Type type;
    uint8_t byte;
    uint32_t count;
    uint8_t frame[kFrameSize];
};
struct MainEvent {
    uint64_t t;
    Type type;
    uint8_t payload[6];
    uint8_t n;
};

Ring<TickEvent, 256> g_tick;
Ring<MainEvent, 1024> g_main;

std::atomic<bool> g_on{false};
uint64_t g_origin = 0;  // monotonic time of time 0

// Tick-only: what the previous tick left.
struct TickSeen {
    uint32_t gen, bad, resync;
    int lost, blink;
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

// ---- the record thread's state --------------------------------------------------------------
enum : uint32_t { kWantKey = 1, kWantSignal = 2, kWantError = 4, kWantRemote = 8 };
std::atomic<uint32_t> g_want{0};
std::atomic<uint32_t> g_saved{0};
std::atomic<size_t> g_bytes{0};

host::Thread g_thread;
std::mutex g_mu;  // guards g_hist, g_header, the rings' consuming ends and the times below
std::unique_ptr<History> g_hist;
Header g_header;
std::string g_dir;           // empty: no directory to save in
unsigned g_dir_mode = 0777;  // for the parts of g_dir that are missing
constexpr char kNoDir[] = "nowhere (no home directory; --record-dir names one)";
int g_keep = 20;
uint64_t g_last_t = 0;     // time of the last record added (records never go back)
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

// Everything the rings hold now, in time order, into the history (g_mu held).
void drain_locked() {
    const uint32_t lost = g_tick.dropped.load(std::memory_order_relaxed) +
                          g_main.dropped.load(std::memory_order_relaxed);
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
        if (te && (!me || te->t <= me->t)) {
            add_tick(*te);
            g_tick.pop();
        } else {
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

bool write_all(int fd, const uint8_t* p, size_t n, std::string* err, bool drain_between) {
    constexpr size_t kChunk = 64u << 10;
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n < kChunk ? n : kChunk);
        if (w < 0) {
            if (errno == EINTR) continue;
            *err = std::strerror(errno);
            return false;
        }
        p += w;
        n -= static_cast<size_t>(w);
        // A slow disk must not let the tick's ring run over.
        if (drain_between) drain();
    }
    return true;
}

bool is_recording_name(const char* n) {
    // YYYYmmdd-HHMMSS-<reason>.oprec
    const size_t len = std::strlen(n);
    if (len < 22 || std::strcmp(n + len - 6, ".oprec") != 0) return false;
    for (int i = 0; i < 15; ++i)
        if (i == 8 ? n[i] != '-' : (n[i] < '0' || n[i] > '9')) return false;
    return n[15] == '-';
}

// Removes the oldest recordings beyond the number kept (only files named as recordings).
void prune() {
    DIR* d = opendir(g_dir.c_str());
    if (!d) return;
    std::vector<std::string> names;
    while (dirent* e = readdir(d))
        if (is_recording_name(e->d_name)) names.push_back(e->d_name);
    closedir(d);
    if (names.size() <= static_cast<size_t>(g_keep)) return;
    std::sort(names.begin(), names.end());
    const size_t drop = names.size() - static_cast<size_t>(g_keep);
    for (size_t i = 0; i < drop; ++i) {
        const std::string p = g_dir + "/" + names[i];
        if (::unlink(p.c_str()) == 0)
            host::log_printf("recording %s removed (%d kept)", p.c_str(), g_keep);
    }
}

// Makes what was created, renamed or removed in the recordings' directory last through a power
// cut (a file's own fsync does not cover its name). Null when done, else why not.
const char* sync_dir() {
    const int fd = ::open(g_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return std::strerror(errno);
    const char* err = ::fsync(fd) == 0 || errno == EINVAL ? nullptr : std::strerror(errno);
    ::close(fd);
    return err;
}

// ---- saves cut short ------------------------------------------------------------------------
// A save writes NAME.part under an exclusive lock and renames it to NAME when it is complete on
// disk. A power cut or a crash in between leaves NAME.part behind. At its start the recorder
// takes such a file up: one that is no longer being written (its lock is free, and it is from
// before this boot or was last written a minute ago) is renamed to NAME when it reads as a
// recording, also one cut off inside a record (it plays to its last whole record), and removed
// when it does not.
constexpr int64_t kPartStaleS = 60;
// Far more than a recording of the longest time kept can take.
constexpr off_t kPartMax = static_cast<off_t>(kMaxMinutes) * kBytesPerMinute + (1 << 20);

// Whether a .part file last written at mtime can be no save in progress.
bool left_over(const timespec& mtime) {
    timespec real{}, boot{};
    clock_gettime(CLOCK_REALTIME, &real);
    clock_gettime(CLOCK_BOOTTIME, &boot);
    const int64_t booted_at = static_cast<int64_t>(real.tv_sec - boot.tv_sec);
    return mtime.tv_sec < booted_at || real.tv_sec - mtime.tv_sec >= kPartStaleS;
}

// Takes up one NAME.part (name is NAME); true when it renamed or removed it.
bool take_up_part(const std::string& name) {
    const std::string path = g_dir + "/" + name, part = path + ".part";
    const int fd = ::open(part.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    bool done = false;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= kPartMax &&
        ::flock(fd, LOCK_EX | LOCK_NB) == 0 && left_over(st.st_mtim)) {
        std::vector<uint8_t> bytes;
        std::string err;
        const bool loaded = load_file(part, &bytes, &err);
        const Reading r = loaded ? read(bytes.data(), bytes.size()) : Reading{};
        if (loaded && r.ok) {
            int rc = ::renameat2(AT_FDCWD, part.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE);
            if (rc != 0 && errno == EINVAL) {  // a file system without it
                struct stat there {};
                if (::lstat(path.c_str(), &there) == 0)
                    errno = EEXIST;
                else
                    rc = ::rename(part.c_str(), path.c_str());
            }
            if (rc == 0) {
                host::log_printf(
                    "recording %s taken up from %s.part, left by a save cut short (%s)",
                    path.c_str(), name.c_str(), r.note.empty() ? "complete" : r.note.c_str());
                done = true;
            }  // (a NAME of the same name already there: both are left as they are)
        } else if (::unlink(part.c_str()) == 0) {
            host::log_printf("%s removed: left by a save cut short, it holds no recording (%s)",
                             part.c_str(), loaded ? r.error.c_str() : err.c_str());
            done = true;
        }
    }
    ::close(fd);
    return done;
}

void take_up_parts() {
    DIR* d = opendir(g_dir.c_str());
    if (!d) return;
    std::vector<std::string> names;
    while (dirent* e = readdir(d)) {
        std::string n = e->d_name;
        if (n.size() > 5 && n.compare(n.size() - 5, 5, ".part") == 0) {
            n.resize(n.size() - 5);
            if (is_recording_name(n.c_str())) names.push_back(n);
        }
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    bool changed = false;
    for (const std::string& n : names) changed |= take_up_part(n);
    if (!changed) return;
    if (const char* err = sync_dir())
        host::log_printf("cannot sync the recording directory %s: %s", g_dir.c_str(), err);
    prune();
}

void save(const char* reason) {
    std::vector<uint8_t> bytes;
    double secs = 0;
    {
        std::lock_guard<std::mutex> lock(g_mu);
        g_hist->write(g_header, &bytes);
        secs = static_cast<double>(g_last_t - g_hist->first_time()) / 1e9;
    }
    char stamp[32];
    const time_t now = time(nullptr);
    tm tmv;
    localtime_r(&now, &tmv);
    strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tmv);
    const std::string path = g_dir + "/" + stamp + "-" + reason + ".oprec";
    const std::string part = path + ".part";
    std::string err;
    if (g_dir.empty()) {
        host::log_printf("cannot save the recording %s-%s.oprec: %s", stamp, reason, kNoDir);
        return;
    }
    if (!host::make_dir(g_dir.c_str(), g_dir_mode)) {
        host::log_printf("cannot save the recording %s: the directory cannot be created: %s",
                         path.c_str(), std::strerror(errno));
        return;
    }
    // The .part is locked while it is written and until it has its name, so that no recorder
    // starting meanwhile takes it for one left by a save cut short; a .part that another
    // program holds is left alone.
    const int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    bool ok = fd >= 0, mine = false;
    if (!ok) err = std::strerror(errno);
    if (ok && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ok = false;
        err = errno == EWOULDBLOCK ? "another program is writing it" : std::strerror(errno);
    }
    mine = ok;
    if (ok && ::ftruncate(fd, 0) != 0) {
        ok = false;
        err = std::strerror(errno);
    }
    if (ok) {
        // The .part's name lasts through a power cut, so that the next start finds it.
        if (const char* e = sync_dir()) {
            ok = false;
            err = std::string("syncing the directory: ") + e;
        }
    }
    if (ok) ok = write_all(fd, bytes.data(), bytes.size(), &err, true);
    if (ok && ::fsync(fd) != 0) {
        ok = false;
        err = std::strerror(errno);
    }
    if (ok && ::rename(part.c_str(), path.c_str()) != 0) {
        ok = false;
        err = std::strerror(errno);
    }
    const char* synced = ok ? sync_dir() : nullptr;  // the new name, through a power cut
    if (!ok && mine) ::unlink(part.c_str());
    if (fd >= 0) ::close(fd);  // what it wrote is on disk already (fsync)
    if (!ok) {
        host::log_printf("cannot save the recording %s: %s", path.c_str(), err.c_str());
        return;
    }
    if (synced)
        host::log_printf("the name of the recording %s may not last a power cut: syncing %s: %s",
                         path.c_str(), g_dir.c_str(), synced);
    g_saved.fetch_add(1, std::memory_order_relaxed);
    host::log_printf("recording saved as %s (%s, the last %.0f s, %zu KB)", path.c_str(), reason,
                     secs, (bytes.size() + 1023) / 1024);
    prune();
}

void save_wanted(bool at_end) {
    {
        std::lock_guard<std::mutex> lock(g_mu);
        if (g_error_due != 0 && (at_end || host::monotonic_ns() >= g_error_due)) {
            g_error_due = 0;
            g_want.fetch_or(kWantError);
        }
    }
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
        host::log_printf("OPDISPLAY_RECORD_MINUTES=%s is not 0..120; recording 10 minutes", env);
    if (o.keep < 0 && (env = std::getenv("OPDISPLAY_RECORD_KEEP")) && *env &&
        set_option(&o, "--record-keep", env))
        host::log_printf("OPDISPLAY_RECORD_KEEP=%s is not 1..10000; keeping 20", env);
    if (o.minutes < 0) o.minutes = 10;
    if (o.keep < 0) o.keep = 20;
    if (o.minutes == 0) {
        host::log_line("recorder off (--record-minutes 0)");
        return;
    }
    g_dir = o.dir && *o.dir ? o.dir : fallback;
    g_dir_mode = users ? 0700 : 0777;
    while (g_dir.size() > 1 && g_dir.back() == '/') g_dir.pop_back();
    g_keep = o.keep;
    g_error_delay_ns = static_cast<uint64_t>(o.error_delay_s * 1e9);

    Header h;
    std::snprintf(h.display_version, sizeof h.display_version, "%s", OPDISPLAY_VERSION);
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
    g_tick.reset();
    g_main.reset();
    g_seen = {dbgen.load(), linkstats.frames_bad.load(), linkstats.resyncs.load(), comerr.load(),
              bflag.load()};
    // A directory named is made at once, so that a wrong one is said at the start; the user's
    // is made (private, as the XDG base directories are) by the first save, so that a display
    // that saves nothing leaves nothing behind.
    if (!g_dir.empty() && !users && !host::make_dir(g_dir.c_str(), g_dir_mode))
        host::log_printf("cannot create the recording directory %s: %s (tried again at each save)",
                         g_dir.c_str(), std::strerror(errno));
    g_on.store(true, std::memory_order_release);
    g_thread.start("record", record_main, stop);
    host::log_printf(
        "recorder on: the last %d minutes, saved to %s (Shift+Print Screen, "
        "SIGUSR1, a minute after an error), %d kept",
        o.minutes, g_dir.empty() ? kNoDir : g_dir.c_str(), g_keep);
}

void stop() {
    if (!g_on.exchange(false)) return;
    kick();
    g_thread.join();
}

bool running() {
    return g_on.load(std::memory_order_relaxed);
}

void tick_seen(uint64_t due_ns, int sent) {
    if (!g_on.load(std::memory_order_acquire)) return;
    const uint32_t gen = dbgen.load(std::memory_order_relaxed);
    if (gen != g_seen.gen) {
        g_seen.gen = gen;
        if (TickEvent* e = g_tick.claim()) {
            e->t = due_ns;
            e->type = Type::Frame;
            ReadNewestFrame(e->frame);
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

void request(const char* reason) {
    uint32_t bit = kWantKey;
    if (std::strcmp(reason, "signal") == 0) bit = kWantSignal;
    if (std::strcmp(reason, "error") == 0) bit = kWantError;
    if (std::strcmp(reason, "remote") == 0) bit = kWantRemote;
    if (!g_on.load()) {
        host::log_line("no recording saved: the recorder is off (--record-minutes 0)");
        return;
    }
    g_want.fetch_or(bit);
    kick();
}

bool copy_recording(std::vector<uint8_t>* out) {
    std::lock_guard<std::mutex> lock(g_mu);
    if (!g_hist) return false;
    if (g_on.load(std::memory_order_acquire)) drain_locked();  // up to this moment
    g_hist->write(g_header, out);
    return true;
}

bool write_recording(int fd, std::string* err) {
    std::vector<uint8_t> bytes;
    if (!copy_recording(&bytes)) {
        *err = "the recorder is off";
        return false;
    }
    return write_all(fd, bytes.data(), bytes.size(), err, false);
}

uint32_t data_file_crc(const char* dospath) {
    static uint8_t buf[64u << 10];  // start-up and the tools only
    uint32_t crc = 0;
    for (size_t off = 0;;) {
        const long n = host::file_read(dospath, buf, sizeof buf, off);
        if (n < 0) return 0;
        crc = crc32(buf, static_cast<size_t>(n), crc);
        off += static_cast<size_t>(n);
        if (static_cast<size_t>(n) < sizeof buf) return crc;
    }
}

uint32_t files_saved() {
    return g_saved.load(std::memory_order_relaxed);
}

size_t bytes_kept() {
    return g_bytes.load(std::memory_order_relaxed);
}

}  // namespace rec
