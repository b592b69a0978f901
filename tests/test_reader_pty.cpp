// ctest-labels: serial
// The host's serial reader on a pty, with the receiver behind it: a handful of cases whose
// verdicts depend on wall-clock pacing, so the file runs alone (label serial), not beside the
// rest of a parallel test run. The gap judgement itself is tested on synthetic lines in
// test_serial_reader.cpp.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "host/host.h"
#include "link/link.h"
#include "log/log.h"
#include "support/log_text.h"
#include "support/recv_fixture.h"

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
constexpr bool kAddressSanitizer = __has_feature(address_sanitizer);
#else
constexpr bool kAddressSanitizer = false;
#endif

// The host's serial reader on a pty, fed like the line feeds it: one character every 95.5 us,
// each handed over when it is complete. The reader judges idle gaps from arrival times. Like the
// end-to-end link tests, these cases judge wall-clock pacing, which the unoptimised
// AddressSanitizer build slows several times over (the sender here as much as the reader): they
// run in the optimised builds (the main one and both Release builds), not in that one.
class Reader : public Recv {
  public:
    void SetUp() override {
        if (kAddressSanitizer)
            GTEST_SKIP() << "wall-clock pacing: run in the optimised builds, not under ASan";
        Recv::SetUp();
        master = posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(master, 0);
        ASSERT_EQ(grantpt(master), 0);
        ASSERT_EQ(unlockpt(master), 0);
        path = ptsname(master);
        slave = open(path.c_str(), O_RDWR | O_NOCTTY);  // keeps the line up between opens
        ASSERT_GE(slave, 0);
        termios t{};
        tcgetattr(master, &t);
        cfmakeraw(&t);
        tcsetattr(master, TCSANOW, &t);
        // The sender paces the characters like a UART, which a busy machine must not hold up:
        // at real-time priority when allowed, below the reader, as the simulator does.
        sched_param sp{};
        sp.sched_priority = sched_get_priority_min(SCHED_FIFO) + 5;
        pthread_getschedparam(pthread_self(), &policy_, &param_);
        pthread_setschedparam(pthread_self(), SCHED_FIFO, &sp);
        host::serial_start(host::Line::Controller, path.c_str(), 115200, 0);
        Pace({}, 0, 50000000);  // the reader is settled and the line quiet
        Collect();
    }
    void TearDown() override {
        if (master < 0) return;  // skipped
        host::serial_stop(host::Line::Controller);
        close(slave);
        close(master);
        pthread_setschedparam(pthread_self(), policy_, &param_);
    }
    static uint64_t Now() {
        timespec ts;
        clock_gettime(CLOCK_MONOTONIC, &ts);
        return static_cast<uint64_t>(ts.tv_sec) * 1000000000ULL + static_cast<uint64_t>(ts.tv_nsec);
    }
    // Sends b at the line's pace; the characters from index pause_at on come pause_ns late.
    // Then the line stays quiet for quiet_ns. A look at the clock more than kHeldUpNs after the
    // one before while characters are due (the machine held the sender up, which real-time
    // priority makes rare but not impossible on a machine others share) sets held_up: the line
    // then had a gap the case did not ask for.
    void Pace(const Bytes& b, size_t pause_at, uint64_t pause_ns, uint64_t quiet_ns = 0) {
        constexpr uint64_t kChar = 11ULL * 1000000000ULL / 115200;
        constexpr uint64_t kHeldUpNs = 700000;  // below the idle gap of 858 us
        const uint64_t t0 = Now();
        uint64_t looked = t0;
        size_t sent = 0;
        while (sent < b.size()) {
            const uint64_t now = Now();
            if (now - looked > kHeldUpNs) held_up = true;
            looked = now;
            const uint64_t el = now - t0;
            size_t due = static_cast<size_t>(el / kChar);
            if (due > pause_at)
                due = el < pause_at * kChar + pause_ns
                          ? pause_at
                          : static_cast<size_t>((el - pause_ns) / kChar);
            if (due > b.size()) due = b.size();
            if (due > sent) {
                ssize_t w = write(master, b.data() + sent, due - sent);
                if (w > 0) sent += static_cast<size_t>(w);
            }
            timespec st{0, 250000};
            nanosleep(&st, nullptr);
        }
        const uint64_t end = Now() + (quiet_ns ? quiet_ns : pause_ns);
        while (Now() < end) {
            timespec st{0, 250000};
            nanosleep(&st, nullptr);
        }
    }
    // Everything the reader has taken so far, with its flags, handed to the receiver.
    void Collect() {
        uint8_t d[8192], f[8192];
        bool idle = false;
        int n;
        while ((n = host::serial_take(host::Line::Controller, d, f, 8192, &idle)) > 0)
            RecvStep(d, f, n, false);
    }
    // Tries a case until one_try() says it gave what was due: a try in which the sender was
    // held up does not count and is made again (up to kTries); two tries that count decide, as
    // a fault of the reader fails both. False when no try counted.
    template <class Try>
    bool Tries(Try one_try) {
        constexpr int kTries = 10;
        int counted = 0;
        for (int t = 0; t < kTries && counted < 2; ++t) {
            held_up = false;
            const bool ok = one_try();
            if (held_up) continue;
            ++counted;
            if (ok) break;
        }
        return counted > 0;
    }
    int master = -1, slave = -1;
    std::string path;
    bool held_up = false;

  private:
    int policy_ = SCHED_OTHER;
    sched_param param_{};
};

TEST_F(Reader, APauseAtTheEndOfAFrameDropsItAndTheNextFrameAfterAShortGapIsTaken) {
    // The first frame's last eight characters come 3 ms late; 2 ms after it the next frame.
    // The pause costs the first frame; the end of the first frame and the start of the next are
    // separate bursts, so the next one is taken.
    uint32_t good = 0, bad = 0;
    const bool counted = Tries([&] {
        LinkReset();
        const Bytes a = Wire(Pattern(1)), b = Wire(Pattern(2));
        Pace(a, a.size() - 8, 3000000, 2000000);
        Pace(b, b.size(), 0, 30000000);
        Collect();
        good = linkstats.frames_good.load();
        bad = linkstats.frames_bad.load();
        return good == 1 && bad == 1;
    });
    if (!counted) GTEST_SKIP() << "the machine held the sender up in every try";
    EXPECT_EQ(bad, 1u);
    ASSERT_EQ(good, 1u);
    EXPECT_EQ(Dbuf(), Pattern(2));
}

TEST_F(Reader, FramesTwoTickPeriodsApartAreAllTakenAlsoAfterACutOffFrame) {
    // The shortest gap a controller may leave between frames, a little over two tick periods:
    // the end of one frame and the start of the next are told apart although the reader gathers
    // characters between its reads; the same after a frame cut off at a place the reader cannot
    // foresee. Several frames, so that their ends fall at different places of the reader's
    // windows.
    struct Case {
        const char* what;
        bool cut;  // a cut-off frame before each good one
    } cases[] = {{"good frames", false}, {"cut-off and good frames", true}};
    constexpr int kFrames = 6;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        uint32_t good = 0, bad = 0;
        const bool counted = Tries([&] {
            LinkReset();
            for (int k = 0; k < kFrames; ++k) {
                const Bytes w = Wire(Pattern(static_cast<uint8_t>(10 + k)));
                if (c.cut) Pace(Bytes(w.begin(), w.begin() + 300 + 37 * k), 0, 0, 1800000);
                Pace(w, w.size(), 0, 1800000);
            }
            Pace({}, 0, 30000000);
            Collect();
            good = linkstats.frames_good.load();
            bad = linkstats.frames_bad.load();
            return good == kFrames && bad == (c.cut ? kFrames : 0u);
        });
        if (!counted) GTEST_SKIP() << "the machine held the sender up in every try";
        EXPECT_EQ(good, static_cast<uint32_t>(kFrames));
        EXPECT_EQ(bad, c.cut ? static_cast<uint32_t>(kFrames) : 0u);
        EXPECT_EQ(Dbuf(), Pattern(10 + kFrames - 1));
    }
}

TEST_F(Reader, AReadThatFindsTheBytesGoneIsNoHangUp) {
    // A second reader on the line (the test's own end of the pty) takes bytes as they come, so
    // the display's reader is often woken for bytes that are gone when it reads: a raw port
    // without a minimum count then reads nothing, which is no hang-up. The line stays open.
    termios t{};
    ASSERT_EQ(tcgetattr(slave, &t), 0);
    cfmakeraw(&t);
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    ASSERT_EQ(tcsetattr(slave, TCSANOW, &t), 0);
    ASSERT_EQ(fcntl(slave, F_SETFL, fcntl(slave, F_GETFL) | O_NONBLOCK), 0);
    const uint64_t lines_before = msglog::log_lines();
    const uint64_t end = Now() + 1500000000ULL;
    const uint8_t byte = 0x55;
    while (Now() < end) {
        ASSERT_EQ(write(master, &byte, 1), 1);
        uint8_t got[64];
        (void)!read(slave, got, sizeof got);
        timespec st{0, 50000};
        nanosleep(&st, nullptr);
    }
    Collect();
    char recent[16384];
    msglog::log_recent(recent, sizeof recent);
    const uint64_t new_lines = msglog::log_lines() - lines_before;
    const std::vector<std::string> all = Lines(recent);
    const std::vector<std::string> since(
        all.end() - static_cast<long>(std::min<uint64_t>(new_lines, all.size())), all.end());
    for (const std::string& l : since) EXPECT_EQ(l.find("lost the controller line"), l.npos) << l;
    // The display's reader still takes what comes, at once.
    Pace({}, 0, 50000000);
    Collect();
    LinkReset();
    Pace(Wire(Pattern(7)), 0, 0, 30000000);
    Collect();
    EXPECT_GE(linkstats.frames_good.load() + linkstats.frames_bad.load(), 1u);
}

TEST_F(Reader, ATickTakesWhatWasHandedOverByItsDeadlineWithTheIdleDecisionOfThen) {
    // The line has been quiet since the set-up: a tick due before the bytes below finds nothing
    // and the line idle, whatever came since; the next one takes the bytes, and only a later
    // quiet time makes the line idle again. (Bytes that do not begin with a frame's header: those
    // of a frame are handed over when the frame has come, as the reader sleeps through it.)
    const uint64_t before = Now();
    const Bytes w = Wire(Pattern(5)), part(w.begin() + 2, w.begin() + 42);
    Pace(part, part.size(), 0, 5000000);
    uint8_t d[256], f[256];
    bool idle = false;
    EXPECT_EQ(host::serial_take(host::Line::Controller, d, f, 256, &idle, before), 0);
    EXPECT_TRUE(idle);
    const uint64_t after = Now();
    EXPECT_EQ(host::serial_take(host::Line::Controller, d, f, 256, &idle, after), 40);
    EXPECT_FALSE(idle);
    EXPECT_EQ(Bytes(d, d + 40), part);
    EXPECT_EQ(host::serial_take(host::Line::Controller, d, f, 256, &idle, after), 0);
    EXPECT_FALSE(idle);  // bytes were on their way only 5 ms ago
    Pace({}, 0, 40000000);
    EXPECT_EQ(host::serial_take(host::Line::Controller, d, f, 256, &idle, after), 0);
    EXPECT_FALSE(idle);  // as of the earlier time, the line was still busy
    EXPECT_EQ(host::serial_take(host::Line::Controller, d, f, 256, &idle), 0);
    EXPECT_TRUE(idle);
}

}  // namespace
