// The two serial lines on Linux: termios raw 8E1, parity and framing errors marked by the
// kernel (PARMRK) and unescaped here, a reader thread per line that stamps arrivals, and a
// ring that hands the tick the bytes received since its previous look.
//
// Idle time. The controller's frames are separated by idle time on the wire, but the kernel
// hands bytes over in bursts and threads wake with jitter, so the reader judges gaps from
// arrival times: when a read brings n bytes at time t, they were on the wire for the n
// character times before t, so the line was quiet before them for about
// t - n * char_time - (time of the previous read). If that exceeds the idle gap, the first byte
// gets the gap mark (kRxGap), which the receiver treats as an idle tick right before it.
// Deliveries that stall (a pty's kernel worker, a busy sender) and then catch up in one burst
// thus show no gap that was not on the wire. The tick's own idle flag is raised only after the
// line has been quiet for a longer while (kQuietNs, or the idle gap when that is longer): only
// then can no late burst still prove that the bytes were contiguous.
//
// Each byte in the ring carries the time it was handed over, and the reader's judgement that the
// line went quiet (and that it is busy again) goes into the ring as a mark with its time, so
// that a tick run a little after its deadline takes exactly what it would have taken on time.
//
// Gathering. While bytes keep coming the reader sleeps a little (gather_ns, about 1.1 ms) before
// each read instead of waking for every character. A read that brings less than its
// window could hold is the end of a burst: in a window shorter than two idle gaps no gap of the
// sender's can lie before such bytes, so they follow the previous ones and the line went quiet
// after them, at the previous read plus their character times, not at the time of the read.
// Where a frame that began after a gap is due to end, the reader reads as bytes come again, so
// that the end of the frame and the gap after it are timed as closely as the wake-ups allow
// (a reader woken late would otherwise find the end of one frame and the start of the next in
// one read).
//
// The port's set-up (termios settings, what the device took, the USB latency timer) is in
// serial_setup_posix.cpp.
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "host/host.h"
#include "host/realtime.h"
#include "host/serial_setup.h"
#include "host/thread.h"
#include "link/link.h"
#include "log/log.h"

namespace host {

using serial_internal::kQuietNs;
using serial_internal::kRing;
using serial_internal::open_line;
using serial_internal::Port;

namespace {

constexpr int kReadChunk = 512;
constexpr uint64_t kSettleNs = 4000000;  // 4 ms: how long a seeming gap may still be made up
// What a full window may lack (a sender's or a kernel worker's own steps).
constexpr int64_t kFlowSlackNs = 300000;
// Ring entries that are no byte: the line went quiet (data 1) or is busy again (data 0).
constexpr uint8_t kMark = 0x40;

Port g_ports[2];

Port& port(Line l) {
    return g_ports[static_cast<int>(l)];
}

void push(Port& p, uint8_t b, uint8_t f, uint64_t at) {
    const uint32_t h = p.head.load(std::memory_order_relaxed);
    const uint32_t t = p.tail.load(std::memory_order_acquire);
    if (!(f & kMark)) {
        p.latest.store(b, std::memory_order_relaxed);
        p.since_gap = (f & kRxGap) ? 1 : p.since_gap + 1;
    }
    if (h - t >= static_cast<uint32_t>(kRing)) {
        if (!(f & kMark)) p.overrun.store(true, std::memory_order_relaxed);
        return;
    }
    if (!(f & kMark) && p.overrun.exchange(false, std::memory_order_relaxed)) f |= kRxOverrun;
    p.data[h % kRing] = b;
    p.flags[h % kRing] = f;
    p.stamp[h % kRing] = at;
    p.head.store(h + 1, std::memory_order_release);
}

// The reader's judgement that the line is quiet, or busy again, as of time at.
void set_quiet(Port& p, bool quiet, uint64_t at) {
    if (p.quiet == quiet) return;
    p.quiet = quiet;
    push(p, quiet ? 1 : 0, kMark, at);
}

// Unescapes one read's worth of bytes; the first data byte gets first_flag.
void deliver(Port& p, const uint8_t* raw, int n, uint8_t first_flag) {
    uint8_t pending = first_flag;
    const uint64_t at = monotonic_ns();
    if (!p.marked) {
        for (int i = 0; i < n; ++i) {
            push(p, raw[i], pending, at);
            pending = 0;
        }
        return;
    }
    for (int i = 0; i < n; ++i) {
        const uint8_t c = raw[i];
        switch (p.esc) {
            case 0:
                if (c == 0xFF) {
                    p.esc = 1;
                } else {
                    push(p, c, pending, at);
                    pending = 0;
                }
                break;
            case 1:
                if (c == 0xFF) {
                    push(p, 0xFF, pending, at);
                    pending = 0;
                    p.esc = 0;
                } else if (c == 0x00) {
                    p.esc = 2;
                } else {  // not an escape the kernel makes: keep both bytes
                    push(p, 0xFF, pending, at);
                    push(p, c, 0, at);
                    pending = 0;
                    p.esc = 0;
                }
                break;
            default:  // the byte after 0xFF 0x00 arrived with a parity or framing error
                push(p, c, static_cast<uint8_t>(pending | kRxParity), at);
                pending = 0;
                p.esc = 0;
                break;
        }
    }
}

void close_fd(Port& p) {
    std::lock_guard<std::mutex> lock(p.fd_mu);
    if (p.fd >= 0) ::close(p.fd);
    p.fd = -1;
}

// Characters on the wire behind raw bytes as PARMRK hands them over (0xFF 0xFF is one data
// byte, 0xFF 0x00 X one errored byte), from the unescaping state esc; the state after them.
// Without PARMRK every byte is one character.
int wire_chars(bool marked, int esc, const uint8_t* raw, int n, int* esc_after) {
    if (!marked) {
        *esc_after = 0;
        return n;
    }
    int chars = 0;
    for (int i = 0; i < n; ++i) {
        const uint8_t c = raw[i];
        if (esc == 0) {
            if (c == 0xFF)
                esc = 1;
            else
                ++chars;
        } else if (esc == 1) {
            if (c == 0x00) {
                esc = 2;
            } else {
                chars += c == 0xFF ? 1 : 2;
                esc = 0;
            }
        } else {
            ++chars;
            esc = 0;
        }
    }
    *esc_after = esc;
    return chars;
}

void nap_until(uint64_t t) {
    timespec ts{static_cast<time_t>(t / 1000000000ULL), static_cast<long>(t % 1000000000ULL)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
}

// Hands over one read's bytes (n at buf, read at now; the previous read was at last) and what
// follows them closely, each burst with the gap mark when the line was quiet before it.
//
// A read of n characters at time t was on the wire for the n character times before t, so the
// line was quiet before it for about t - n * char_ns - (time of the previous read). What looks
// like a gap may still be a delivery that stalls and then catches up (a pty's kernel worker, a
// sender or this thread woken late). So before calling it a gap the reader keeps taking what
// follows for a while: bytes that were contiguous on the wire make up for the pause (the burst
// then holds more than the time passed), bytes after a real gap only keep pace with the line.
// A piece that comes after a quiet time of its own is not merged: it starts the next burst, so
// the end of one frame and the start of the next are never judged as one.
void take(Port& p, int fd, uint8_t* buf, int n, uint64_t& now, uint64_t& last, long char_ns) {
    int from = 0;  // start of the burst being judged
    for (;;) {
        int esc = 0;
        int chars = wire_chars(p.marked, p.esc, buf + from, n - from, &esc);
        int64_t before = static_cast<int64_t>(now - last) - static_cast<int64_t>(chars) * char_ns;
        const uint64_t first = now;
        int next = -1;  // start of a piece that begins a burst of its own
        uint64_t piece_prev = now;
        while (before > p.gap_ns && n < kReadChunk && now - first < kSettleNs) {
            // Here too a few characters gather first; what is there when the nap ends followed
            // the previous piece, unless the window grew long.
            const uint64_t settle_end = first + kSettleNs;
            nap_until(std::min(piece_prev + static_cast<uint64_t>(p.gather_ns), settle_end));
            pollfd sp{fd, POLLIN, 0};
            const timespec zero{0, 0};
            const bool ready = ppoll(&sp, 1, &zero, nullptr) > 0;
            if (!ready) {
                const uint64_t t0 = monotonic_ns();
                if (t0 >= settle_end) break;
                timespec st{0, static_cast<long>(settle_end - t0)};
                if (ppoll(&sp, 1, &st, nullptr) <= 0) break;
            }
            const ssize_t m = ::read(fd, buf + n, static_cast<size_t>(kReadChunk - n));
            if (m <= 0) break;
            const uint64_t t = monotonic_ns();
            int esc2 = 0;
            const int pc = wire_chars(p.marked, esc, buf + n, static_cast<int>(m), &esc2);
            const int64_t window = static_cast<int64_t>(t - piece_prev);
            const int64_t own = ready && window < 2 * p.gap_ns - kFlowSlackNs
                                    ? 0
                                    : window - static_cast<int64_t>(pc) * char_ns;
            if (own > p.gap_ns) {
                next = n;
                n += static_cast<int>(m);
                piece_prev = t;
                break;
            }
            n += static_cast<int>(m);
            esc = esc2;
            chars += pc;
            now = t;
            piece_prev = t;
            before = static_cast<int64_t>(now - last) - static_cast<int64_t>(chars) * char_ns;
        }
        const int end = next >= 0 ? next : n;
        deliver(p, buf + from, end - from, before > p.gap_ns ? kRxGap : 0);
        last = now;
        if (next < 0) return;
        from = next;
        now = piece_prev;
    }
}

// The reader's arrival stamps are only as good as its wake-ups: under load an ordinary thread
// wakes milliseconds late, which shortens the gap seen before the next frame. It runs above the
// tick when the system allows real-time scheduling, and as an ordinary thread otherwise (the
// log says so once).
void reader_main(Port* pp) {
    Port& p = *pp;
    realtime_enter(std::strcmp(p.name, "panel") == 0 ? "reader-panel" : "reader-ctl", kRtReader);
    const long char_ns = 11L * 1000000000L / p.baud;  // start, 8 data, parity, stop
    // The characters before the end of a frame from which on the reader reads as they come.
    const int ahead = static_cast<int>((p.gather_ns + kFlowSlackNs) / char_ns) + 2;
    bool reported = false;
    bool opened = false;  // the port was open before: a new open is a reopen
    {
        std::lock_guard<std::mutex> lock(p.fd_mu);
        opened = p.fd >= 0;
    }
    uint64_t last = monotonic_ns();  // when the bytes so far ended on the wire
    uint64_t read_at = 0;            // the last read, while bytes keep coming
    bool flowing = false;
    uint8_t buf[kReadChunk];
    while (p.run.load()) {
        int fd;
        {
            std::lock_guard<std::mutex> lock(p.fd_mu);
            fd = p.fd;
        }
        if (fd < 0) {
            const char* problem = nullptr;
            int nfd = open_line(p, &problem);
            if (nfd < 0) {
                if (!reported && problem)
                    log_printf_at(
                        kLogWarning,
                        "cannot open the %s line %s: the port does not take %s (trying again "
                        "every second)",
                        p.name, p.path.c_str(), problem);
                else if (!reported)
                    log_printf_at(kLogWarning,
                                  "cannot open the %s line %s: %s (trying again every second)",
                                  p.name, p.path.c_str(), std::strerror(errno));
                reported = true;
                for (int i = 0; i < 20 && p.run.load(); ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                continue;
            }
            log_printf("%s the %s line %s", opened ? "reopened" : "opened", p.name, p.path.c_str());
            opened = true;
            reported = false;
            {
                std::lock_guard<std::mutex> lock(p.fd_mu);
                p.fd = nfd;
            }
            fd = nfd;
            last = monotonic_ns();
            flowing = false;
        }
        // While bytes keep coming, let a few gather before the next read.
        if (flowing && p.since_gap % kFrameWire < kFrameWire - ahead) {
            flowing = false;
            nap_until(read_at + static_cast<uint64_t>(p.gather_ns));
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n > 0) {
                uint64_t now = monotonic_ns();
                const int64_t window = static_cast<int64_t>(now - read_at);
                int esc = 0;
                const int64_t held = static_cast<int64_t>(wire_chars(p.marked, p.esc, buf,
                                                                     static_cast<int>(n), &esc)) *
                                     char_ns;
                if (held + kFlowSlackNs < window && window < 2 * p.gap_ns - kFlowSlackNs) {
                    // The end of a burst: these bytes followed the previous ones.
                    deliver(p, buf, static_cast<int>(n), 0);
                    last = read_at + static_cast<uint64_t>(held);
                    if (last > now) last = now;
                } else {
                    take(p, fd, buf, static_cast<int>(n), now, last, char_ns);
                    read_at = now;
                    flowing = true;
                }
                continue;
            }
            // Nothing came (an error shows again in the wait below).
        }
        // Wait for bytes; once the line was quiet long enough, say so and wait longer (an idle
        // line costs no CPU).
        const long wait_ns = p.quiet ? 100000000L : p.quiet_ns;
        timespec ts{wait_ns / 1000000000L, wait_ns % 1000000000L};
        pollfd pfd{fd, POLLIN, 0};
        int r = ppoll(&pfd, 1, &ts, nullptr);
        if (r < 0) {
            if (errno == EINTR) continue;
            r = 0;
        }
        if (r == 0) {
            const uint64_t now = monotonic_ns();
            if (now - last >= static_cast<uint64_t>(p.quiet_ns)) set_quiet(p, true, now);
            continue;
        }
        ssize_t n = ::read(fd, buf, sizeof buf);
        uint64_t now = monotonic_ns();
        if (n > 0) {
            set_quiet(p, false, now);
            take(p, fd, buf, static_cast<int>(n), now, last, char_ns);
            read_at = now;
            flowing = true;
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        // End of file or an error (an unplugged adapter, a closed pty): close and reopen.
        log_printf_at(kLogWarning, "lost the %s line %s: %s (trying again every second)", p.name,
                      p.path.c_str(), n == 0 ? "hung up" : std::strerror(errno));
        reported = true;
        close_fd(p);
        for (int i = 0; i < 20 && p.run.load(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    close_fd(p);
}

// Takes the entries handed over by until (bytes into data and flags, at most cap; marks into the
// consumer's quiet state); the number of bytes.
int take_until(Port& p, uint8_t* data, uint8_t* flags, int cap, uint64_t until) {
    uint32_t t = p.tail.load(std::memory_order_relaxed);
    const uint32_t h = p.head.load(std::memory_order_acquire);
    int n = 0;
    for (; t != h; ++t) {
        const uint32_t i = t % kRing;
        if (p.stamp[i] > until) break;
        if (p.flags[i] & kMark) {
            p.took_quiet = p.data[i] != 0;
            continue;
        }
        if (n == cap) break;
        if (data) {
            data[n] = p.data[i];
            flags[n] = p.flags[i];
        }
        ++n;
        p.took_quiet = false;
    }
    p.tail.store(t, std::memory_order_release);
    return n;
}

}  // namespace

bool serial_start(Line line, const char* path, long baud, long idle_gap_us) {
    Port& p = port(line);
    if (p.run.load()) {
        std::lock_guard<std::mutex> lock(p.fd_mu);
        return p.fd >= 0;
    }
    p.name = line == Line::Controller ? "controller" : "panel";
    p.path = path ? path : "";
    p.baud = baud > 0 ? baud : 115200;
    // One tick period by default, on a pty as well: the system's frames may follow each other
    // after little more than two periods, and the catch-up rule of take() rides out a pty whose
    // bytes come when the sender and the kernel's worker get to run.
    p.gap_ns = idle_gap_us > 0 ? idle_gap_us * 1000L : kTickNs;
    p.quiet_ns = p.gap_ns > kQuietNs ? p.gap_ns : kQuietNs;
    // A gathering window stays below two idle gaps (the shortest pause a controller may leave
    // between frames) with room for a late wake-up; at most 4 ms unless half a gap is more.
    p.gather_ns = std::max(std::min(2 * p.gap_ns - 2 * kFlowSlackNs, 4000000L), p.gap_ns / 2);
    p.head = 0;
    p.tail = 0;
    p.quiet = false;
    p.took_quiet = false;
    p.since_gap = 0;
    p.latest = -1;
    p.overrun = false;
    p.told_skipped.clear();
    p.told_latency = false;
    bool ok = false;
    const char* problem = nullptr;
    int fd = open_line(p, &problem);
    if (fd >= 0) {
        std::lock_guard<std::mutex> lock(p.fd_mu);
        p.fd = fd;
        ok = true;
        log_printf("opened the %s line %s", p.name, p.path.c_str());
    }
    p.run = true;
    if (line == Line::Controller)
        p.reader.start(
            "reader-ctl", [&p](std::stop_token) { reader_main(&p); },
            [] { serial_stop(Line::Controller); });
    else
        p.reader.start(
            "reader-panel", [&p](std::stop_token) { reader_main(&p); },
            [] { serial_stop(Line::Panel); });
    return ok;
}

void serial_stop(Line line) {
    Port& p = port(line);
    if (!p.run.exchange(false)) return;
    p.reader.join();
}

int serial_take(Line line, uint8_t* data, uint8_t* flags, int cap, bool* idle, uint64_t until) {
    Port& p = port(line);
    const int n = take_until(p, data, flags, cap, until);
    if (idle) *idle = n == 0 && p.took_quiet;
    return n;
}

int serial_latest(Line line) {
    return port(line).latest.load(std::memory_order_relaxed);
}

void serial_drop_latest(Line line, int seen) {
    int expected = seen;
    port(line).latest.compare_exchange_strong(expected, -1, std::memory_order_relaxed);
}

void serial_write(Line line, uint8_t byte) {
    Port& p = port(line);
    std::unique_lock<std::mutex> lock(p.fd_mu, std::try_to_lock);
    if (!lock.owns_lock() || p.fd < 0) return;
    (void)!::write(p.fd, &byte, 1);
}

void serial_flush(Line line) {
    Port& p = port(line);
    {
        std::unique_lock<std::mutex> lock(p.fd_mu, std::try_to_lock);
        if (lock.owns_lock() && p.fd >= 0) tcflush(p.fd, TCIOFLUSH);
    }
    take_until(p, nullptr, nullptr, kRing, UINT64_MAX);
}

}  // namespace host
