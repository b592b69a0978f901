// opdisplay-sim: a machine controller for the display, on a pseudo-terminal or a serial port.
//
// It sends status frames (0xAA 0x55, 1024 data bytes, checksum) at the line's real rate,
// 115200 baud 8E1, one character every 95.5 us, with an idle gap between frames, reads the
// button bytes the display sends back, and injects faults on request. With --panel-pty it
// also plays the operator panel on a second pty, sending the panel byte from a script every
// few tens of milliseconds as a panel does.
//
// The command line, the tour files and the panel scripts are read in options.cpp.
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "host/stdfds.h"
#include "host/termios_check.h"
#include "link/frame.h"
#include "sim.h"

namespace {

using sim::Fault;
using sim::PanelEvent;
using sim::Step;
using sim::usage;

constexpr long kCharNs115200 = 11L * 1000000000L / 115200;  // start, 8 data, parity, stop
constexpr long kCharNs9600 = 11L * 1000000000L / 9600;
constexpr long kStepNs = 250000;  // the sender wakes every 0.25 ms
// A pause inside a frame longer than this (this program ran late) marks the frame as paused: a
// little below the display's idle gap of one tick period (0.858 ms).
constexpr long kPauseNs = 600000;

volatile sig_atomic_t g_stop = 0;
void on_signal(int) {
    g_stop = 1;
}

uint64_t now_ns() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000ULL + static_cast<uint64_t>(ts.tv_nsec);
}

void sleep_until(uint64_t t) {
    timespec ts{static_cast<time_t>(t / 1000000000ULL), static_cast<long>(t % 1000000000ULL)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR && !g_stop) {
    }
}

// Puts the port in raw mode at the speed, with even parity when asked. What counts is what the
// device holds afterwards, not what tcsetattr says (it fails when only one flag was refused,
// as a pty or a virtual port refuses parity, and some drivers ignore flags without a word):
// 0 when the speed, 8 data bits and raw mode took, else -1 with errno EINVAL. *has_parity
// tells whether the device took the parity.
int set_raw(int fd, speed_t speed, bool parity, bool* has_parity = nullptr) {
    termios t{};
    if (tcgetattr(fd, &t) != 0) return -1;
    cfmakeraw(&t);
    t.c_cflag |= CREAD | CLOCAL;
    if (parity) t.c_cflag |= PARENB;
    cfsetispeed(&t, speed);
    cfsetospeed(&t, speed);
    (void)tcsetattr(fd, TCSANOW, &t);
    termios got{};
    if (tcgetattr(fd, &got) != 0) return -1;
    if (has_parity) *has_parity = (got.c_cflag & PARENB) != 0;
    if (host::raw_line_problem(got, speed) != nullptr ||
        (got.c_cflag & PARENB && got.c_cflag & PARODD)) {
        errno = EINVAL;
        return -1;
    }
    return 0;
}

// A new pty: the master for us, the slave kept open in raw mode so that nothing the display
// has not yet read is echoed or edited, and so that the line stays up between its opens.
bool open_pty(int* master, int* slave, std::string* path) {
    int m = posix_openpt(O_RDWR | O_NOCTTY);
    if (m < 0 || grantpt(m) != 0 || unlockpt(m) != 0) return false;
    const char* name = ptsname(m);
    if (name == nullptr) return false;
    *path = name;
    int s = ::open(name, O_RDWR | O_NOCTTY);
    if (s < 0) return false;
    set_raw(s, B115200, false);
    set_raw(m, B115200, false);
    fcntl(m, F_SETFL, fcntl(m, F_GETFL) | O_NONBLOCK);
    *master = m;
    *slave = s;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    host::std_fds_guard("opdisplay-sim");
    sim::Options o;
    if (const int rc = sim::parse_options(argc, argv, &o); rc >= 0) return rc;
    sim::Files files;
    if (const int rc = sim::load_files(o, &files); rc >= 0) return rc;
    const bool pty = o.pty, panel_pty = o.panel_pty, stats = o.stats, verbose = o.verbose;
    const bool wait_display = o.wait_display, fault_loop = o.fault_loop;
    FILE* frame_log = nullptr;
    if (!o.frame_log.empty() && !(frame_log = std::fopen(o.frame_log.c_str(), "w"))) {
        std::fprintf(stderr, "opdisplay-sim: cannot write %s: %s\n", o.frame_log.c_str(),
                     std::strerror(errno));
        return 1;
    }
    const double stats_every = o.stats_every;
    const std::string& device = o.device;
    const std::vector<std::pair<Fault, int>>& faults = o.faults;
    const int fault_every = o.fault_every;
    const long long max_frames = o.max_frames;
    const double gap_ms = o.gap_ms, run_for = o.run_for, stall_s = o.stall_s;
    const double panel_period_ms = o.panel_period_ms;
    const uint8_t* base = files.base;
    const std::vector<Step>& tour = files.tour;
    const std::vector<std::vector<uint8_t>>& tour_frames = files.tour_frames;
    const std::vector<PanelEvent>& panel_events = files.panel_events;
    const bool replay = !o.replay.empty();
    sim::Replay& rp = files.replay;
    long long replay_skipped = 0;
    bool replay_done = false;
    uint64_t replay_start = 0;

    // The lines.
    int ctl = -1, ctl_slave = -1, pnl = -1, pnl_slave = -1;
    std::string ctl_path, pnl_path;
    if (pty) {
        if (!open_pty(&ctl, &ctl_slave, &ctl_path))
            return usage(std::string("cannot make a pty: ") + std::strerror(errno));
    } else {
        bool has_parity = false;
        ctl = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (ctl < 0 || set_raw(ctl, B115200, true, &has_parity) != 0)
            return usage(device + ": " + std::strerror(errno));
        if (!has_parity) {
            for (auto& f : faults)
                if (f.first == Fault::Parity)
                    return usage(device + " does not take parity: no parity faults on it");
            std::fprintf(stderr, "opdisplay-sim: %s does not take even parity; sending without\n",
                         device.c_str());
        }
        ctl_path = device;
    }
    if (panel_pty && !open_pty(&pnl, &pnl_slave, &pnl_path))
        return usage("cannot make the panel pty");
    if (pty) std::printf("%s\n", ctl_path.c_str());
    if (panel_pty) std::printf("%s\n", pnl_path.c_str());
    std::fflush(stdout);
    signal(SIGINT, on_signal);
    signal(SIGTERM, on_signal);
    signal(SIGPIPE, SIG_IGN);

    std::mt19937 rng(12345);
    long long frames_sent = 0, faulty_sent = 0, buttons_received = 0, frames_paused = 0;
    long long stalls = 0, frames_dropped = 0;
    const uint64_t t_start = now_ns();
    bool paused = false;
    // The frame on the wire: its kind for the frame log, and the characters of it the line did
    // not take.
    const char* wire_kind = "good";
    size_t wire_dropped = 0, wire_dropped_good = 0;
    auto log_frame = [&](uint64_t at) {
        if (!frame_log) return;
        std::fprintf(frame_log, "%lld %.3f %s paused=%d dropped=%zu\n", frames_sent,
                     static_cast<double>(at - t_start) / 1e6, wire_kind, paused ? 1 : 0,
                     wire_dropped);
    };
    uint64_t last_write = 0;
    int last_button = -1;
    size_t fault_idx = 0;
    int fault_left = faults.empty() ? 0 : faults[0].second;
    int good_since_fault = 0;

    std::vector<uint8_t> wire;  // what is on its way
    size_t wire_pos = 0;
    size_t wire_good_end = 0;  // end of the good frame in the wire (0: none), for frames_cut
    uint64_t wire_start = 0, idle_until = 0;
    const uint64_t start = now_ns();
    uint64_t next_panel = start;
    bool started = !wait_display;
    size_t tour_step = 0;
    uint64_t step_end = tour.empty() ? 0 : start + static_cast<uint64_t>(tour[0].secs * 1e9);

    auto build = [&](const uint8_t* data, int delta) {
        std::vector<uint8_t> w{0xAA, 0x55};
        uint8_t sum = 0xFF;
        for (int i = 0; i < frame::kSize; ++i) {
            w.push_back(data[i]);
            sum = static_cast<uint8_t>(sum + data[i]);
        }
        w.push_back(static_cast<uint8_t>(-sum + delta));
        return w;
    };

    // Pace the characters like a UART would: wake on time (real-time priority when allowed).
    sched_param sp{};
    sp.sched_priority = sched_get_priority_min(SCHED_FIFO) + 5;
    (void)sched_setscheduler(0, SCHED_FIFO, &sp);
    uint64_t t = start, max_late = 0;
    uint64_t next_stats = stats_every > 0 ? start + static_cast<uint64_t>(stats_every * 1e9) : 0;
    while (!g_stop) {
        t += kStepNs;
        sleep_until(t);
        const uint64_t now = now_ns();
        if (now > t && now - t > max_late) max_late = now - t;
        if (now > t + 100 * kStepNs) t = now;  // after a long stop, do not race to catch up
        if (stats_every > 0 && now >= next_stats) {
            next_stats += static_cast<uint64_t>(stats_every * 1e9);
            std::printf(
                "stats t=%.0f frames_sent=%lld faulty_sent=%lld stalls=%lld frames_paused=%lld "
                "frames_dropped=%lld buttons_received=%lld\n",
                static_cast<double>(now - start) / 1e9, frames_sent, faulty_sent, stalls,
                frames_paused, frames_dropped, buttons_received);
            std::fflush(stdout);
        }
        if (run_for >= 0 && now - start >= static_cast<uint64_t>(run_for * 1e9)) break;

        // Button bytes from the display.
        uint8_t in[256];
        ssize_t n;
        while ((n = ::read(ctl, in, sizeof in)) > 0) {
            for (ssize_t i = 0; i < n; ++i) {
                ++buttons_received;
                if (verbose || in[i] != last_button) std::printf("button 0x%02X\n", in[i]);
                // A soft key just pressed moves the tour where the step says.
                const int pressed = in[i] & 0x0F & ~(last_button < 0 ? 0 : last_button);
                last_button = in[i];
                for (int k = 0; k < 4 && !tour.empty(); ++k) {
                    const Step& st = tour[tour_step];
                    if (!(pressed & (1 << k)) || st.go[k] == 0) continue;
                    const long n = static_cast<long>(tour.size());
                    long to = st.rel[k] ? static_cast<long>(tour_step) + st.go[k] : st.go[k] - 1;
                    to = ((to % n) + n) % n;
                    tour_step = static_cast<size_t>(to);
                    step_end = now + static_cast<uint64_t>(tour[tour_step].secs * 1e9);
                    if (verbose) std::printf("step %zu\n", tour_step + 1);
                    break;
                }
            }
            std::fflush(stdout);
            if (!started) {
                started = true;
                idle_until = now + static_cast<uint64_t>(gap_ms * 1e6);
                replay_start = now;
            }
        }

        // The panel's byte on its own schedule.
        if (pnl >= 0 && now >= next_panel) {
            next_panel += static_cast<uint64_t>(panel_period_ms * 1e6);
            int b = -1;
            for (const PanelEvent& e : panel_events)
                if (now - start >= static_cast<uint64_t>(e.t * 1e9)) b = e.byte;
            if (b >= 0) {
                uint8_t c = static_cast<uint8_t>(b);
                (void)!::write(pnl, &c, 1);
            }
            (void)kCharNs9600;
            while (::read(pnl, in, sizeof in) > 0) {
            }
        }

        if (!tour.empty() && now >= step_end) {
            tour_step = (tour_step + 1) % tour.size();
            step_end = now + static_cast<uint64_t>(tour[tour_step].secs * 1e9);
        }
        if (!started) continue;

        // The frame on its way: every character whose last bit is on the wire by now (a UART
        // hands a character over only when it has received all of it).
        if (wire_pos < wire.size()) {
            size_t due = static_cast<size_t>((now - wire_start) / kCharNs115200);
            if (due > wire.size()) due = wire.size();
            // The line pauses inside a frame only when this program ran late near the frame's
            // end (earlier on, the characters that are due make up for the delay): such a frame
            // is one the display rightly drops, and it is counted apart.
            if (wire_pos > 0 && due > wire_pos) {
                const int64_t pause = static_cast<int64_t>(now - last_write) -
                                      static_cast<int64_t>(due - wire_pos) * kCharNs115200;
                if (pause > kPauseNs) paused = true;
            }
            if (due > wire_pos) last_write = now;
            while (wire_pos < due) {
                ssize_t w = ::write(ctl, wire.data() + wire_pos, due - wire_pos);
                if (w > 0) {
                    wire_pos += static_cast<size_t>(w);
                } else {
                    // Nobody reads (the display is not there, or it fell behind and the line's
                    // buffer is full): the characters are lost on the wire, as they would be
                    // in a receiver that overran. A good frame with a lost character is bad.
                    const size_t good_end = wire_good_end < due ? wire_good_end : due;
                    if (good_end > wire_pos) wire_dropped_good += good_end - wire_pos;
                    wire_dropped += due - wire_pos;
                    wire_pos = due;
                }
            }
            if (wire_pos >= wire.size()) {
                // A replay keeps to the recorded gaps; the line needs only to fall idle.
                idle_until = now + (replay ? 2000000 : static_cast<uint64_t>(gap_ms * 1e6));
                if (paused) ++frames_paused;
                if (wire_dropped_good > 0) ++frames_dropped;
                log_frame(wire_start);
                paused = false;
            }
            continue;
        }
        if (replay) {
            // The recording's notes as their time passes, then the frame that is due: each
            // starts on the wire so that its last character arrives at its recorded time. When
            // the line was busy, only the newest due frame is sent (faster than the recording).
            if (replay_start == 0) replay_start = now;
            const double at = static_cast<double>(now - replay_start) * o.speed;
            uint64_t note_t = 0;
            while (rp.note_pending(&note_t) && static_cast<double>(note_t) <= at) {
                std::printf("replay %.3f %s\n", static_cast<double>(note_t) / 1e9,
                            rp.take_note().c_str());
                std::fflush(stdout);
            }
            uint64_t frame_t = 0;
            if (!replay_done && !rp.frame_pending(&frame_t)) {
                replay_done = true;
                std::printf("replay: end of the recording (%zu frames, %lld skipped)\n",
                            rp.frames_taken(), replay_skipped);
                std::fflush(stdout);
            }
            if (rp.failed()) return 1;
        }
        if (now < idle_until) continue;
        if (max_frames >= 0 && frames_sent >= max_frames) continue;

        // The next frame.
        const uint8_t* data = tour.empty() ? base : tour_frames[tour_step].data();
        if (replay) {
            const double at = static_cast<double>(now - replay_start) * o.speed;
            const double wire_ns = static_cast<double>(frame::kSize + 3) * kCharNs115200 * o.speed;
            // The frame of the start goes out first, whatever is due.
            const bool first = rp.frames_taken() == 0;
            long long due = 0;
            uint64_t frame_t = 0;
            while (rp.frame_pending(&frame_t) && static_cast<double>(frame_t) - wire_ns <= at) {
                data = rp.take_frame();
                ++due;
                if (first) break;
            }
            if (due == 0) continue;
            replay_skipped += due - 1;
        }
        bool faulty = fault_left > 0 && good_since_fault >= fault_every;
        wire = build(data, 0);
        wire_kind = "good";
        wire_dropped = wire_dropped_good = 0;
        wire_good_end = faulty ? 0 : wire.size();
        if (faulty) {
            Fault f = faults[fault_idx].first;
            static const char* const kKinds[] = {"checksum", "truncate", "backtoback",
                                                 "garbage",  "stall",    "parity"};
            wire_kind = kKinds[static_cast<int>(f)];
            switch (f) {
                case Fault::Checksum:
                    wire.back() = static_cast<uint8_t>(wire.back() + 1);
                    break;
                case Fault::Truncate:
                    wire.resize(wire.size() / 2);
                    break;
                case Fault::BackToBack: {
                    // A good frame and right behind it a second one: only the first can be taken.
                    std::vector<uint8_t> second = build(data, 0);
                    wire_good_end = wire.size();
                    wire.insert(wire.end(), second.begin(), second.end());
                    ++frames_sent;
                    break;
                }
                case Fault::Garbage: {
                    wire.resize(300);
                    for (auto& b : wire) b = static_cast<uint8_t>(rng());
                    wire[0] = 0x00;
                    break;
                }
                case Fault::Stall:
                    wire.clear();
                    ++stalls;
                    log_frame(now);
                    idle_until = now + static_cast<uint64_t>(stall_s * 1e9);
                    break;
                case Fault::Parity: {
                    // Half a frame, one character with odd parity, the rest.
                    size_t half = wire.size() / 2;
                    (void)!::write(ctl, wire.data(), half);
                    tcdrain(ctl);
                    termios tt{};
                    tcgetattr(ctl, &tt);
                    tt.c_cflag |= PARODD;
                    tcsetattr(ctl, TCSADRAIN, &tt);
                    (void)!::write(ctl, wire.data() + half, 1);
                    tcdrain(ctl);
                    tt.c_cflag &= ~static_cast<tcflag_t>(PARODD);
                    tcsetattr(ctl, TCSADRAIN, &tt);
                    wire.erase(wire.begin(), wire.begin() + static_cast<long>(half) + 1);
                    break;
                }
            }
            ++faulty_sent;
            good_since_fault = 0;
            if (--fault_left == 0 && ++fault_idx < faults.size())
                fault_left = faults[fault_idx].second;
            else if (fault_left == 0 && fault_loop)
                fault_left = faults[fault_idx = 0].second;
        } else {
            ++good_since_fault;
        }
        if (!wire.empty()) ++frames_sent;  // a stall sends nothing
        wire_pos = 0;
        wire_start = now;
    }

    if (stats) {
        std::printf(
            "frames_sent=%lld\nfaulty_sent=%lld\nframes_paused=%lld\nbuttons_received=%lld\n"
            "last_button=0x%02X\n",
            frames_sent, faulty_sent, frames_paused, buttons_received,
            last_button < 0 ? 0 : last_button);
        std::printf("max_late_us=%llu\n", static_cast<unsigned long long>(max_late / 1000));
        std::printf("stalls=%lld\nframes_cut=%d\nframes_dropped=%lld\n", stalls,
                    wire_pos < wire_good_end ? 1 : 0, frames_dropped);
    }
    std::fflush(stdout);
    if (frame_log && std::fclose(frame_log) != 0)
        std::fprintf(stderr, "opdisplay-sim: cannot write %s\n", o.frame_log.c_str());
    if (ctl_slave >= 0) ::close(ctl_slave);
    if (pnl_slave >= 0) ::close(pnl_slave);
    ::close(ctl);
    if (pnl >= 0) ::close(pnl);
    return 0;
}
