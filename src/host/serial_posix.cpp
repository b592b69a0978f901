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
#include "host/serial_ring.h"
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
using serial_internal::RingSink;

namespace {

Port g_ports[2];

Port& port(Line l) {
    return g_ports[static_cast<int>(l)];
}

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
    RingSink sink(p, &p == &port(Line::Controller) ? tick_wake : nullptr);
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
    // The ring's pages are touched once before the reader and the tick use them (the program's
    // zero-filled state is locked as it is touched): neither faults them in while the first
    // frames come.
    std::memset(p.data, 0, sizeof p.data);
    std::memset(p.flags, 0, sizeof p.flags);
    std::fill(std::begin(p.stamp), std::end(p.stamp), 0);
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
