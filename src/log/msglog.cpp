// The message log: what happens on the machine, one line each with the local time it happened.
//
// Any thread hands a line over with log_line or log_printf; it is stamped at once and put in a
// small queue, which a thread of its own drains: it writes each line to stderr (journald keeps
// it under the service), to the log file when one is given, and into the ring of recent lines.
// Handing a line over never waits for a write: the queue is guarded by a mutex that is only
// held to copy one line in or out, and a full queue drops the line and counts it (the log says
// how many later). So a stuck journald, a full disk or a slow card never hold up the main loop.
//
// The file is rotated at its size limit: FILE becomes FILE.1 (the one old file kept) and a new
// FILE is started. Only a regular file is rotated (a device such as /dev/full is never renamed).
// When the file cannot be opened or written, that is said once on stderr and the display goes
// on; the file is tried again every ten seconds and said to be written again when it works.
//
// Line format: "YYYY-MM-DD HH:MM:SS.mmm +ZZZZ text" (local time and its offset from UTC). On
// stderr under journald: "<N>text", the priority as journald reads it and no second time stamp.
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <thread>

#include "host/clock.h"
#include "host/thread.h"
#include "log/log.h"

namespace msglog {

namespace {

constexpr int kQueue = 128;                         // lines waiting for the log thread
constexpr int kStampMax = 32;                       // "YYYY-MM-DD HH:MM:SS.mmm +ZZZZ "
constexpr int kFull = kStampMax + kLogLineMax + 2;  // stamp, text, newline, NUL
constexpr uint64_t kRetryNs = 10000000000ull;       // 10 s between tries of a failing file

struct Rec {
    int64_t real_ns;
    int prio = kLogInfo;
    char text[kLogLineMax + 1];
};

// The queue and the thread's life, guarded by g_mu.
std::mutex g_mu;
std::condition_variable g_cv;
Rec g_queue[kQueue];
uint32_t g_head = 0, g_tail = 0;  // g_tail - g_head lines queued
bool g_active = false;            // the log thread takes lines
bool g_early = false;             // opened, no thread yet: lines are written where handed over
bool g_stop = false;
host::Thread g_thread;
std::atomic<uint32_t> g_dropped{0};

// The recent lines, guarded by g_rmu (written by the log thread, read by anyone).
std::mutex g_rmu;
char g_recent[kLogRecent][kFull];
int g_recent_len[kLogRecent];
uint64_t g_recent_total = 0;

// The file; only the log thread touches it once it runs.
struct File {
    std::string path;
    long long max_bytes = 1024 * 1024;
    int fd = -1;
    bool failing = false;      // the failure was said; say so again once it works
    bool told_rotate = false;  // a rename that failed was said
    const char* why = "";      // why the last open failed
    uint64_t retry_at = 0;
} g_file;

// Whether stderr is the stream journald gave the service (JOURNAL_STREAM=device:inode): read
// once; a redirected stderr (a test, a shell) keeps the stamped lines.
bool stderr_is_journal() {
    static const bool journal = [] {
        const char* e = std::getenv("JOURNAL_STREAM");
        if (e == nullptr) return false;
        unsigned long long dev = 0, ino = 0;
        if (std::sscanf(e, "%llu:%llu", &dev, &ino) != 2) return false;
        struct stat st {};
        return fstat(2, &st) == 0 && static_cast<unsigned long long>(st.st_dev) == dev &&
               static_cast<unsigned long long>(st.st_ino) == ino;
    }();
    return journal;
}

int64_t real_now_ns() {
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Copies text into a record's text: one line, control characters as blanks, cut to the room.
void set_text(Rec* r, const char* text) {
    int i = 0;
    for (; text && text[i] != 0 && i < kLogLineMax; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        r->text[i] = c < 0x20 || c == 0x7F ? ' ' : static_cast<char>(c);
    }
    // A cut text ends with a whole UTF-8 letter.
    if (text && text[i] != 0)
        while (i > 0 && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) --i;
    r->text[i] = 0;
}

// The whole line with its time stamp and newline; returns its length.
int format(const Rec& r, char* out) {
    const time_t sec = static_cast<time_t>(r.real_ns / 1000000000);
    const int ms = static_cast<int>(r.real_ns / 1000000 % 1000);
    tm lt{};
    localtime_r(&sec, &lt);
    char day[24], zone[8];
    if (std::strftime(day, sizeof day, "%Y-%m-%d %H:%M:%S", &lt) == 0) day[0] = 0;
    if (std::strftime(zone, sizeof zone, "%z", &lt) == 0) zone[0] = 0;
    const int n = std::snprintf(out, kFull, "%s.%03d %s %s\n", day, ms, zone, r.text);
    return n < 0 ? 0 : (n >= kFull ? kFull - 1 : n);
}

bool write_all(int fd, const char* p, int n) {
    while (n > 0) {
        const ssize_t k = ::write(fd, p, static_cast<size_t>(n));
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) return false;
        p += k;
        n -= static_cast<int>(k);
    }
    return true;
}

void to_stderr(const Rec& r, const char* line, int n) {
    char journal[kFull];
    if (stderr_is_journal()) {
        const int k = std::snprintf(journal, sizeof journal, "<%d>%s\n", r.prio, r.text);
        line = journal;
        n = k < 0 ? 0 : (k >= kFull ? kFull - 1 : k);
    }
    if (!write_all(2, line, n) && errno == EPIPE) host::take_pending_sigpipe();
}

void to_recent(const char* line, int n) {
    std::lock_guard<std::mutex> lock(g_rmu);
    const int i = static_cast<int>(g_recent_total % kLogRecent);
    std::memcpy(g_recent[i], line, static_cast<size_t>(n));
    g_recent[i][n] = 0;
    g_recent_len[i] = n;
    ++g_recent_total;
}

// The text of a line from a printf format and its arguments, cut at kLogLineMax bytes: what
// every formatting call of the log writes.
struct Text {
    char s[kLogLineMax + 1];
    Text(const char* fmt, va_list ap) { std::vsnprintf(s, sizeof s, fmt, ap); }
};

// A line of the log's own about itself: stderr and the recent lines, not the file.
void say(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void say(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    const Text text(fmt, ap);
    va_end(ap);
    Rec r;
    r.real_ns = real_now_ns();
    r.prio = kLogWarning;
    set_text(&r, text.s);
    char line[kFull];
    const int n = format(r, line);
    to_stderr(r, line, n);
    to_recent(line, n);
}

void file_close() {
    if (g_file.fd >= 0) ::close(g_file.fd);
    g_file.fd = -1;
}

// Opens the file for appending without ever waiting: O_NONBLOCK keeps a FIFO from holding the
// open (and with it the log thread and the end of the display) until a reader comes. A FIFO or
// a socket is refused, since a reader that stops would hold every write; a regular file or a
// device (/dev/null, /dev/full) is taken. False with the reason in g_file.why.
bool file_open(bool truncate) {
    const int flags = O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK |
                      (truncate ? O_TRUNC : 0);
    g_file.fd = ::open(g_file.path.c_str(), flags, 0644);
    struct stat st {};
    if (g_file.fd < 0) {
        const int err = errno;
        // A FIFO without a reader, or a socket: ENXIO ("No such device or address") says less
        // than what it is.
        const bool odd = err == ENXIO && ::stat(g_file.path.c_str(), &st) == 0 &&
                         (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode));
        g_file.why = odd ? "not a regular file" : std::strerror(err);
        return false;
    }
    if (fstat(g_file.fd, &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode))) {
        file_close();
        g_file.why = "not a regular file";
        return false;
    }
    return true;
}

void file_failed(const char* what, const char* why) {
    file_close();
    g_file.retry_at = host::monotonic_ns() + kRetryNs;
    if (g_file.failing) return;
    g_file.failing = true;
    say("cannot %s the log file %s: %s; the log goes on on stderr only (trying again every 10 s)",
        what, g_file.path.c_str(), why);
}

// FILE becomes FILE.1 (replacing the old one) and a new FILE starts. When the rename is not
// allowed the file starts afresh, so that it never outgrows its limit.
bool file_rotate() {
    file_close();
    const std::string old = g_file.path + ".1";
    bool truncate = false;
    if (std::rename(g_file.path.c_str(), old.c_str()) != 0) {
        if (!g_file.told_rotate)
            say("cannot rename the log file %s to %s: %s; starting it afresh instead",
                g_file.path.c_str(), old.c_str(), std::strerror(errno));
        g_file.told_rotate = true;
        truncate = true;
    }
    return file_open(truncate);
}

void to_file(const char* line, int n) {
    if (g_file.path.empty()) return;
    if (g_file.fd < 0) {
        if (host::monotonic_ns() < g_file.retry_at) return;
        if (!file_open(false)) return file_failed("open", g_file.why);
    }
    struct stat st {};
    if (fstat(g_file.fd, &st) == 0 && S_ISREG(st.st_mode)) {
        // Moved or removed by someone else: start a new file under the name.
        struct stat named {};
        if (::stat(g_file.path.c_str(), &named) != 0 || named.st_ino != st.st_ino ||
            named.st_dev != st.st_dev) {
            file_close();
            if (!file_open(false)) return file_failed("open", g_file.why);
            st.st_size = 0;
        }
        if (st.st_size > 0 && st.st_size + n > g_file.max_bytes && !file_rotate())
            return file_failed("open", g_file.why);
    }
    if (g_file.failing) {
        // Said to have failed: say first that it works again (in the file too).
        Rec r;
        r.real_ns = real_now_ns();
        char text[kLogLineMax + 1];
        std::snprintf(text, sizeof text, "the log file %s is written again", g_file.path.c_str());
        set_text(&r, text);
        char again[kFull];
        const int k = format(r, again);
        if (!write_all(g_file.fd, again, k)) return file_failed("write", std::strerror(errno));
        g_file.failing = false;
        to_stderr(r, again, k);
        to_recent(again, k);
    }
    if (!write_all(g_file.fd, line, n)) file_failed("write", std::strerror(errno));
}

void write_line(const Rec& r) {
    char line[kFull];
    const int n = format(r, line);
    to_stderr(r, line, n);
    to_file(line, n);
    to_recent(line, n);
}

void thread_main() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    uint32_t dropped_told = 0;
    Rec r;
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(g_mu);
            g_cv.wait(lock, [] { return g_head != g_tail || g_stop; });
            if (g_head == g_tail) {
                // Stopping with nothing left: from now on lines are written where they are
                // handed over.
                g_active = false;
                break;
            }
            r = g_queue[g_head % kQueue];
            ++g_head;
        }
        write_line(r);
        const uint32_t dropped = g_dropped.load(std::memory_order_relaxed);
        if (dropped != dropped_told) {
            Rec d;
            d.real_ns = real_now_ns();
            d.prio = kLogWarning;
            char text[kLogLineMax + 1];
            std::snprintf(text, sizeof text, "%u log lines were dropped: the log could not keep up",
                          dropped - dropped_told);
            set_text(&d, text);
            write_line(d);
            dropped_told = dropped;
        }
    }
    file_close();
}

}  // namespace

void log_open(const char* path, long max_kb) {
    log_stop();
    tzset();
    g_file = File{};
    g_file.path = path ? path : "";
    g_file.max_bytes = static_cast<long long>(max_kb > 0 ? max_kb : 1024) * 1024;
    std::lock_guard<std::mutex> lock(g_mu);
    g_head = g_tail = 0;
    g_stop = false;
    g_active = false;
    g_early = true;
    g_dropped.store(0);
}

void log_run() {
    {
        std::lock_guard<std::mutex> lock(g_mu);
        if (!g_early) return;
        g_early = false;
        g_active = true;
    }
    g_thread.start(
        "log", [](std::stop_token) { thread_main(); }, log_stop);
}

void log_start(const char* path, long max_kb) {
    log_open(path, max_kb);
    log_run();
}

void log_stop() {
    {
        std::lock_guard<std::mutex> lock(g_mu);
        g_stop = true;
        if (g_early) {
            // Opened and never run: everything was written already.
            g_early = false;
            file_close();
        }
    }
    g_cv.notify_one();
    g_thread.join();
}

void log_line(const char* text) {
    log_line_at(kLogInfo, text);
}

void log_line_at(int prio, const char* text) {
    Rec r;
    r.real_ns = real_now_ns();
    r.prio = prio >= 0 && prio <= 7 ? prio : kLogInfo;
    set_text(&r, text);
    bool queued = false;
    {
        std::lock_guard<std::mutex> lock(g_mu);
        if (g_early) {
            // Before the log thread runs (start-up): written at once, the file too.
            write_line(r);
            return;
        }
        if (g_active) {
            if (g_tail - g_head >= static_cast<uint32_t>(kQueue)) {
                g_dropped.fetch_add(1, std::memory_order_relaxed);
                return;
            }
            g_queue[g_tail % kQueue] = r;
            ++g_tail;
            queued = true;
        }
    }
    if (queued) {
        g_cv.notify_one();
        return;
    }
    // No log thread (before log_start, after log_stop, in the tools): written at once.
    char line[kFull];
    const int n = format(r, line);
    to_stderr(r, line, n);
    to_recent(line, n);
}

void log_printf(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    const Text text(fmt, ap);
    va_end(ap);
    log_line(text.s);
}

void log_printf_at(int prio, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    const Text text(fmt, ap);
    va_end(ap);
    log_line_at(prio, text.s);
}

const char* log_stderr_prefix(int prio) {
    static const char* const kPrefix[8] = {"<0>", "<1>", "<2>", "<3>", "<4>", "<5>", "<6>", "<7>"};
    if (!stderr_is_journal()) return "";
    return kPrefix[prio >= 0 && prio <= 7 ? prio : kLogInfo];
}

size_t log_recent(char* out, size_t cap) {
    if (out == nullptr || cap == 0) return 0;
    std::lock_guard<std::mutex> lock(g_rmu);
    const uint64_t have = g_recent_total < kLogRecent ? g_recent_total : kLogRecent;
    // The newest lines that fit, whole, with room for the NUL.
    uint64_t k = 0;
    size_t bytes = 0;
    while (k < have) {
        const int i = static_cast<int>((g_recent_total - 1 - k) % kLogRecent);
        if (bytes + static_cast<size_t>(g_recent_len[i]) + 1 > cap) break;
        bytes += static_cast<size_t>(g_recent_len[i]);
        ++k;
    }
    size_t at = 0;
    for (uint64_t j = k; j > 0; --j) {
        const int i = static_cast<int>((g_recent_total - j) % kLogRecent);
        std::memcpy(out + at, g_recent[i], static_cast<size_t>(g_recent_len[i]));
        at += static_cast<size_t>(g_recent_len[i]);
    }
    out[at] = 0;
    return at;
}

uint64_t log_lines() {
    std::lock_guard<std::mutex> lock(g_rmu);
    return g_recent_total;
}

}  // namespace msglog
