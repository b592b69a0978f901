// The two serial lines on Linux: termios raw 8E1, parity and framing errors marked by the
// kernel (PARMRK) and unescaped here, a reader thread per line that stamps arrivals, and a
// ring that hands the tick the bytes received since its previous look.
//
// The judgement of idle gaps (arrival times, gathering, gap and quiet marks) is GapReader's, in
// serial_reader.cpp; this file gives it the port and the clock, and keeps the ring.
//
// The port's set-up (termios settings, what the device took, the USB latency timer) is in
// serial_setup_posix.cpp.
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/eventfd.h>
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
#include "host/serial_reader.h"
#include "host/serial_setup.h"
#include "host/thread.h"
#include "host/tick_wake.h"
#include "link/link.h"
#include "log/log.h"

namespace host {

using serial_internal::GapReader;
using serial_internal::kMark;
using serial_internal::kRing;
using serial_internal::line_timing;
using serial_internal::LineSink;
using serial_internal::LineSource;
using serial_internal::open_line;
using serial_internal::Port;

namespace {

Port g_ports[2];

Port& port(Line l) {
    return g_ports[static_cast<int>(l)];
}

// The ring that the tick takes from, fed by the line's GapReader.
//
// On the controller line it also decides when the sleeping tick is woken: at the end of a frame
// that may change the picture, so that the frame reaches it at once. The tick needs no wake-up
// for anything else the reader hands over: each entry carries its time, and the tick, woken
// for its next button byte, runs every tick since with exactly what it would have taken on
// time. A controller at rest repeats the same frame several times a second; such a frame is
// left to the tick's next wake-up. So the bytes since each gap are compared, a frame's length
// at a time, with those of the run before: the tick is woken where a run ends whose bytes or
// line errors differ (or where the link is lost, so that its return shows at once). The
// receiver, which knows which frames are good, makes the same judgement for the main loop
// (dbchanged); this one only spares the tick, and errs towards waking it.
class RingSink : public LineSink {
  public:
    RingSink(Port& p, bool wakes_tick) : p_(p), wakes_tick_(wakes_tick) {}
    // The port was (re)opened: nothing seen before counts.
    void restart() {
        at_ = 0;
        unknown_ = true;
    }
    void put(uint8_t b, uint8_t f, uint64_t at) override {
        const bool stored = store(b, f, at);
        if (!wakes_tick_ || (f & kMark)) return;
        if (f & kRxGap) {
            // A run cut short leaves the bytes before it mixed: the next one counts as new.
            if (at_ != 0) unknown_ = true;
            at_ = 0;
        }
        if (at_ == 0) {
            differs_ = unknown_ || (p_.flushed.load(std::memory_order_relaxed) &&
                                    p_.flushed.exchange(false, std::memory_order_relaxed));
            unknown_ = false;
        }
        if (!stored || (f & kRxLineError)) unknown_ = true;
        differs_ = differs_ || unknown_ || last_[at_] != b;
        last_[at_] = b;
        if (++at_ < kFrameWire) return;
        at_ = 0;
        if (differs_ || comerr.load(std::memory_order_relaxed) != 0) tick_wake();
    }
    // The same as put for each byte, a frame's length of the run at a time: stored, compared
    // with the run before and remembered in one go each.
    void put_run(const uint8_t* b, int n, uint8_t f, uint64_t at) override {
        if (!wakes_tick_) {
            store_run(b, n, f, at);
            return;
        }
        if ((f & kRxGap) && at_ != 0) unknown_ = true;
        if (f & kRxGap) at_ = 0;
        for (int i = 0; i < n;) {
            const int len = std::min(n - i, kFrameWire - at_);
            const uint8_t fi = i == 0 ? f : 0;
            const int stored = store_run(b + i, len, fi, at);
            if (at_ == 0) {
                differs_ = unknown_ || (p_.flushed.load(std::memory_order_relaxed) &&
                                        p_.flushed.exchange(false, std::memory_order_relaxed));
                unknown_ = false;
            }
            if (fi & kRxLineError) unknown_ = true;
            differs_ = differs_ || unknown_ ||
                       std::memcmp(last_ + at_, b + i, static_cast<size_t>(stored)) != 0;
            if (stored < len) unknown_ = differs_ = true;  // the ring was full
            std::memcpy(last_ + at_, b + i, static_cast<size_t>(len));
            at_ += len;
            i += len;
            if (at_ < kFrameWire) continue;
            at_ = 0;
            if (differs_ || comerr.load(std::memory_order_relaxed) != 0) tick_wake();
        }
    }

  private:
    // Whether the entry went into the ring (not when it was full).
    bool store(uint8_t b, uint8_t f, uint64_t at) {
        const uint32_t h = p_.head.load(std::memory_order_relaxed);
        const uint32_t t = p_.tail.load(std::memory_order_acquire);
        if (!(f & kMark)) p_.latest.store(b, std::memory_order_relaxed);
        if (h - t >= static_cast<uint32_t>(kRing)) {
            if (!(f & kMark)) p_.overrun.store(true, std::memory_order_relaxed);
            return false;
        }
        // Looked at before it is cleared: an exchange on every byte would be a locked
        // instruction a byte, for a flag that is almost never set.
        if (!(f & kMark) && p_.overrun.load(std::memory_order_relaxed) &&
            p_.overrun.exchange(false, std::memory_order_relaxed))
            f |= kRxOverrun;
        p_.data[h % kRing] = b;
        p_.flags[h % kRing] = f;
        p_.stamp[h % kRing] = at;
        p_.head.store(h + 1, std::memory_order_release);
        return true;
    }

    // store for each of n bytes (the first with f, the others with none) while the ring has
    // room: how many went in (the others are lost, and the next byte stored says so).
    int store_run(const uint8_t* b, int n, uint8_t f, uint64_t at) {
        const uint32_t h = p_.head.load(std::memory_order_relaxed);
        const uint32_t t = p_.tail.load(std::memory_order_acquire);
        p_.latest.store(b[n - 1], std::memory_order_relaxed);
        const int k = std::min(n, kRing - static_cast<int>(h - t));
        if (k < n) p_.overrun.store(true, std::memory_order_relaxed);
        if (k <= 0) return 0;
        if (p_.overrun.load(std::memory_order_relaxed) &&
            p_.overrun.exchange(false, std::memory_order_relaxed))
            f |= kRxOverrun;
        for (int done = 0; done < k;) {  // in at most two pieces: the ring's end, its start
            const int i = static_cast<int>((h + static_cast<uint32_t>(done)) % kRing);
            const int len = std::min(k - done, kRing - i);
            std::memcpy(p_.data + i, b + done, static_cast<size_t>(len));
            std::memset(p_.flags + i, 0, static_cast<size_t>(len));
            std::fill(p_.stamp + i, p_.stamp + i + len, at);
            done += len;
        }
        p_.flags[h % kRing] = f;
        p_.head.store(h + static_cast<uint32_t>(k), std::memory_order_release);
        return k;
    }

    Port& p_;
    bool wakes_tick_;
    int at_ = 0;           // where in a frame's length the run since the last gap is
    bool differs_ = true;  // this frame's length of the run differs from the one before
    bool unknown_ = true;  // the run before is not known whole (cut short, errored, dropped)
    uint8_t last_[kFrameWire] = {};
};

// The open port and the monotonic clock; a wait also ends when the line is being stopped.
class PortSource : public LineSource {
  public:
    PortSource(int fd, int stop_fd) : fd_(fd), stop_fd_(stop_fd) {}
    uint64_t now() override { return monotonic_ns(); }
    void nap_until(uint64_t t) override {
        timespec ts{static_cast<time_t>(t / 1000000000ULL), static_cast<long>(t % 1000000000ULL)};
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
        }
    }
    int wait(uint64_t timeout_ns) override {
        const timespec ts{static_cast<time_t>(timeout_ns / 1000000000ULL),
                          static_cast<long>(timeout_ns % 1000000000ULL)};
        pollfd pfd[2] = {{fd_, POLLIN, 0}, {stop_fd_, POLLIN, 0}};
        const int r = ppoll(pfd, timeout_ns ? 2 : 1, &ts, nullptr);
        if (r < 0) return -1;
        return pfd[0].revents ? 1 : 0;
    }
    // A raw port without a minimum count reads 0 both when it hung up and when the bytes it woke
    // for are gone (a pty hands them over in steps; another reader took them): only the former
    // shows as a hang-up in poll.
    long read(uint8_t* buf, int cap) override {
        const long n = static_cast<long>(::read(fd_, buf, static_cast<size_t>(cap)));
        if (n != 0) return n;
        pollfd pfd{fd_, POLLIN, 0};
        if (poll(&pfd, 1, 0) >= 0 && !(pfd.revents & (POLLHUP | POLLERR | POLLNVAL))) {
            errno = EAGAIN;
            return -1;
        }
        return 0;
    }

  private:
    int fd_, stop_fd_;
};

void close_fd(Port& p) {
    std::lock_guard<std::mutex> lock(p.fd_mu);
    if (p.fd >= 0) ::close(p.fd);
    p.fd = -1;
}

// The reader's arrival stamps are only as good as its wake-ups: under load an ordinary thread
// wakes milliseconds late, which shortens the gap seen before the next frame. It runs above the
// tick when the system allows real-time scheduling, and as an ordinary thread otherwise (the
// log says so once).
void reader_main(Port* pp) {
    Port& p = *pp;
    realtime_enter(std::strcmp(p.name, "panel") == 0 ? "reader-panel" : "reader-ctl", kRtReader);
    RingSink sink(p, &p == &port(Line::Controller));
    bool reported = false;
    bool opened = false;  // the port was open before: a new open is a reopen
    int fd;
    {
        std::lock_guard<std::mutex> lock(p.fd_mu);
        opened = p.fd >= 0;
        fd = p.fd;
    }
    if (fd >= 0) p.gaps.start(p.timing, p.marked, monotonic_ns());
    // From here on only this thread opens and closes the port: fd is p.fd without the lock.
    while (p.run.load()) {
        if (fd < 0) {
            const char* problem = nullptr;
            int nfd = open_line(p, &problem);
            if (nfd < 0) {
                if (!reported && problem)
                    msglog::log_printf_at(
                        msglog::kLogWarning,
                        "cannot open the %s line %s: the port does not take %s (trying again "
                        "every second)",
                        p.name, p.path.c_str(), problem);
                else if (!reported)
                    msglog::log_printf_at(
                        msglog::kLogWarning,
                        "cannot open the %s line %s: %s (trying again every second)", p.name,
                        p.path.c_str(),
                        errno == EBUSY ? "in use by another program" : std::strerror(errno));
                reported = true;
                for (int i = 0; i < 20 && p.run.load(); ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                continue;
            }
            msglog::log_printf("%s the %s line %s", opened ? "reopened" : "opened", p.name,
                               p.path.c_str());
            opened = true;
            reported = false;
            {
                std::lock_guard<std::mutex> lock(p.fd_mu);
                p.fd = nfd;
            }
            fd = nfd;
            p.gaps.start(p.timing, p.marked, monotonic_ns());
            sink.restart();
        }
        PortSource src(fd, p.stop_fd);
        const GapReader::Step st = p.gaps.step(src, sink);
        if (st == GapReader::Step::Ok) continue;
        // End of file or an error (an unplugged adapter, a closed pty): close and reopen.
        msglog::log_printf_at(
            msglog::kLogWarning, "lost the %s line %s: %s (trying again every second)", p.name,
            p.path.c_str(), st == GapReader::Step::HungUp ? "hung up" : std::strerror(errno));
        reported = true;
        close_fd(p);
        fd = -1;
        for (int i = 0; i < 20 && p.run.load(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    close_fd(p);
}

// Takes the entries handed over by until (bytes into data and flags, at most cap; marks into
// the consumer's quiet state); the number of bytes.
int take_until(Port& p, uint8_t* data, uint8_t* flags, int cap, uint64_t until) {
    const uint32_t t0 = p.tail.load(std::memory_order_relaxed);
    const uint32_t h = p.head.load(std::memory_order_acquire);
    uint32_t t = t0;
    int n = 0;
    while (t != h) {
        const uint32_t i = t % kRing;
        // The bytes from here that are due, up to the next mark, the ring's end or the room
        // left, are copied at once.
        const uint32_t lim =
            std::min({h - t, static_cast<uint32_t>(kRing) - i, static_cast<uint32_t>(cap - n)});
        uint32_t m = 0;
        while (m < lim && p.stamp[i + m] <= until && !(p.flags[i + m] & kMark)) ++m;
        if (m > 0) {
            if (data) {
                std::memcpy(data + n, p.data + i, m);
                std::memcpy(flags + n, p.flags + i, m);
            }
            n += static_cast<int>(m);
            t += m;
            p.took_quiet = false;
            continue;
        }
        if (p.stamp[i] > until || !(p.flags[i] & kMark)) break;  // not due yet, or no room
        p.took_quiet = p.data[i] != 0;
        ++t;
    }
    // Most ticks take nothing: the reader's side of the ring is then left alone.
    if (t != t0) p.tail.store(t, std::memory_order_release);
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
    p.timing = line_timing(p.baud, idle_gap_us);
    p.timing.frames = line == Line::Controller;
    p.gaps = GapReader{};
    p.head = 0;
    p.tail = 0;
    p.took_quiet = false;
    p.latest = -1;
    p.overrun = false;
    p.flushed = false;
    p.told_skipped.clear();
    p.told_latency = false;
    bool ok = false;
    const char* problem = nullptr;
    int fd = open_line(p, &problem);
    if (fd >= 0) {
        std::lock_guard<std::mutex> lock(p.fd_mu);
        p.fd = fd;
        ok = true;
        msglog::log_printf("opened the %s line %s", p.name, p.path.c_str());
    }
    if (p.stop_fd < 0) p.stop_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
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
    const uint64_t one = 1;
    if (p.stop_fd >= 0) (void)!::write(p.stop_fd, &one, sizeof one);
    p.reader.join();
    uint64_t seen = 0;
    if (p.stop_fd >= 0) (void)!::read(p.stop_fd, &seen, sizeof seen);  // ready for a new start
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
    p.flushed.store(true, std::memory_order_relaxed);
}

}  // namespace host
