// ctest-labels: serial
// The status frame receiver: framing by idle ticks, checksum, resynchronisation, watchdog and the
// double-buffer hand-over to DBUF, driven with per-tick byte batches as the host delivers them;
// and the host's serial reader on a pty, whose verdicts depend on wall-clock pacing: the file
// runs alone (label serial), not beside the rest of a parallel test run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "host/host.h"
#include "link/link.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The 1027 wire bytes of a frame with the given data (checksum made to add up, plus delta).
Bytes Wire(const Bytes& data, int delta = 0) {
    Bytes w{kHdr0, kHdr1};
    uint8_t sum = kHdr0 + kHdr1;
    for (int i = 0; i < kFrameData; ++i) {
        uint8_t b = i < static_cast<int>(data.size()) ? data[i] : 0;
        w.push_back(b);
        sum = static_cast<uint8_t>(sum + b);
    }
    w.push_back(static_cast<uint8_t>(-sum + delta));
    return w;
}

Bytes Pattern(uint8_t seed) {
    Bytes d(kFrameData);
    for (int i = 0; i < kFrameData; ++i) d[i] = static_cast<uint8_t>(seed + i * 7);
    return d;
}

class Recv : public ::testing::Test {
  public:
    void SetUp() override {
        LinkReset();
        std::memset(DBUF, 0, sizeof DBUF);
    }
    // One tick with a batch of bytes (and their flags); returns whether a flush was asked for.
    bool Tick(const Bytes& b = {}, const Bytes& flags = {}, bool idle = true, uint32_t missed = 0) {
        TickIn in;
        in.rx = b.data();
        in.rxflags = flags.empty() ? nullptr : flags.data();
        in.rxn = static_cast<int>(b.size());
        in.idle = idle;
        in.missed = missed;
        return TmrHandler(in).flush;
    }
    // The stream in per-tick batches of about the bytes one tick carries at 115200 baud.
    void Feed(const Bytes& s, const Bytes& flags = {}, size_t per_tick = 9) {
        for (size_t i = 0; i < s.size(); i += per_tick) {
            size_t n = std::min(per_tick, s.size() - i);
            Bytes f = flags.empty() ? Bytes{} : Bytes(flags.begin() + i, flags.begin() + i + n);
            Tick(Bytes(s.begin() + i, s.begin() + i + n), f, false);
        }
    }
    void Idle() { Tick(); }
    void Good(uint8_t seed) {
        Idle();
        Feed(Wire(Pattern(seed)));
    }
    Bytes Dbuf() {
        RecvSts();
        return Bytes(DBUF, DBUF + kFrameData);
    }
};

TEST_F(Recv, AllZeroFrameWithChecksumOneIsGood) {
    Bytes w = Wire(Bytes(kFrameData, 0));
    EXPECT_EQ(w.back(), 0x01);
    Idle();
    Feed(w);
    EXPECT_EQ(linkstats.frames_good.load(), 1u);
    EXPECT_EQ(comerr.load(), 0);
    EXPECT_EQ(dbsel(), 1);
}

TEST_F(Recv, GoodFrameReachesDbufAndEachNewOneReplacesIt) {
    DBUF[0x100] = 255;  // what the start-up put there stays until the first frame
    RecvSts();
    EXPECT_EQ(DBUF[0x100], 255);
    Good(3);
    EXPECT_EQ(Dbuf(), Pattern(3));
    Good(4);
    EXPECT_EQ(Dbuf(), Pattern(4));
    Good(5);
    EXPECT_EQ(Dbuf(), Pattern(5));
    EXPECT_EQ(linkstats.frames_good.load(), 3u);
}

// Each case damages one frame; the frame is dropped, DBUF and dbsel keep the previous good frame,
// and the next good frame after an idle tick is taken again.
struct BadCase {
    const char* name;
    void (*send)(Recv*, const Bytes& wire);
    bool counts_as_bad;  // header seen: counted in frames_bad (else a resync)
};

const BadCase kBad[] = {
    {"checksum off by one",
     [](Recv* r, const Bytes& w) {
         Bytes b = w;
         b.back() = static_cast<uint8_t>(b.back() + 1);
         r->Feed(b);
     },
     true},
    {"data byte changed",
     [](Recv* r, const Bytes& w) {
         Bytes b = w;
         b[500] ^= 0x10;
         r->Feed(b);
     },
     true},
    {"parity error in the middle",
     [](Recv* r, const Bytes& w) {
         Bytes f(w.size(), 0);
         f[700] = kRxParity;
         r->Feed(w, f);
     },
     true},
    {"framing error on the checksum byte",
     [](Recv* r, const Bytes& w) {
         Bytes f(w.size(), 0);
         f[kFrameWire - 1] = kRxFraming;
         r->Feed(w, f);
     },
     true},
    {"overrun on the first header byte",
     [](Recv* r, const Bytes& w) {
         Bytes f(w.size(), 0);
         f[0] = kRxOverrun;
         r->Feed(w, f);
     },
     false},
    {"pause of one idle tick inside the data",
     [](Recv* r, const Bytes& w) {
         auto* f = r;
         f->Feed(Bytes(w.begin(), w.begin() + 400));
         f->Idle();
         f->Feed(Bytes(w.begin() + 400, w.end()));
     },
     true},
    {"gap seen by the host inside one batch",
     [](Recv* r, const Bytes& w) {
         Bytes f(w.size(), 0);
         f[600] = kRxGap;
         r->Feed(w, f);
     },
     true},
    {"truncated frame followed by idle time",
     [](Recv* r, const Bytes& w) { r->Feed(Bytes(w.begin(), w.end() - 1)); }, true},
    {"wrong second header byte",
     [](Recv* r, const Bytes& w) {
         Bytes b = w;
         b[1] = 0x56;
         r->Feed(b);
     },
     false},
    {"garbage before the header without an idle tick",
     [](Recv* r, const Bytes& w) {
         Bytes b{0x00, 0x13};
         b.insert(b.end(), w.begin(), w.end());
         r->Feed(b);
     },
     false},
};

TEST_F(Recv, DamagedFramesAreDroppedAndTheNextGoodFrameIsTaken) {
    for (const BadCase& c : kBad) {
        SCOPED_TRACE(c.name);
        SetUp();
        Good(1);
        const uint32_t bad0 = linkstats.frames_bad.load(), res0 = linkstats.resyncs.load();
        const int sel = dbsel();
        Idle();
        c.send(this, Wire(Pattern(2)));
        Idle();
        EXPECT_EQ(dbsel(), sel);
        EXPECT_EQ(Dbuf(), Pattern(1));
        EXPECT_EQ(linkstats.frames_good.load(), 1u);
        if (c.counts_as_bad)
            EXPECT_EQ(linkstats.frames_bad.load(), bad0 + 1);
        else
            EXPECT_GT(linkstats.resyncs.load(), res0);
        Good(3);
        EXPECT_EQ(Dbuf(), Pattern(3));
    }
}

TEST_F(Recv, BackToBackFramesTakeOnlyTheFirstUntilTheLineIsIdleAgain) {
    Bytes two = Wire(Pattern(1));
    Bytes second = Wire(Pattern(2));
    two.insert(two.end(), second.begin(), second.end());
    Idle();
    Feed(two);
    EXPECT_EQ(linkstats.frames_good.load(), 1u);
    EXPECT_EQ(Dbuf(), Pattern(1));
    EXPECT_EQ(linkstats.bytes_dropped.load(), static_cast<uint32_t>(kFrameWire));
    Good(3);
    EXPECT_EQ(Dbuf(), Pattern(3));
}

TEST_F(Recv, BytesAfterAPauseStartAFrameOnlyWithTheHeader) {
    Good(1);
    Idle();
    Feed(Bytes{0x12, 0x34, kHdr0});
    Idle();
    Feed(Wire(Pattern(2)));  // the pause armed the receiver: a whole frame after it is taken
    EXPECT_EQ(Dbuf(), Pattern(2));
}

TEST_F(Recv, AGapMarkInsideOneBatchSeparatesTwoFrames) {
    // A late tick may get the end of one frame and the start of the next in one batch; the
    // host's gap mark on the first byte of the second frame stands for the idle time between.
    Bytes s = Wire(Pattern(1)), w2 = Wire(Pattern(2));
    Bytes f(s.size() + w2.size(), 0);
    f[s.size()] = kRxGap;
    s.insert(s.end(), w2.begin(), w2.end());
    Idle();
    Feed(s, f, 100);
    EXPECT_EQ(linkstats.frames_good.load(), 2u);
    EXPECT_EQ(Dbuf(), Pattern(2));
}

TEST_F(Recv, BusyTicksThatBringNoByteDoNotArmTheReceiver) {
    // An empty batch while the line is not idle (bytes on their way) must not abandon a frame.
    Bytes w = Wire(Pattern(1));
    Idle();
    for (size_t i = 0; i < w.size(); i += 9) {
        Tick(Bytes(w.begin() + i, w.begin() + std::min(i + 9, w.size())), {}, false);
        Tick({}, {}, false);
    }
    EXPECT_EQ(linkstats.frames_good.load(), 1u);
}

TEST_F(Recv, WatchdogFlushesOnceAfter999TicksAndLosesTheLinkOnThe8000thStep) {
    Good(1);  // the last batch completed the frame; its tick ran the first watchdog step
    int flushes = 0, flush_at = -1, lost_at = -1;
    for (int k = 1; k <= 9000; ++k) {
        if (Tick()) {
            ++flushes;
            flush_at = k;
        }
        if (lost_at < 0 && comerr.load() == 1) lost_at = k;
    }
    EXPECT_EQ(flushes, 1);
    EXPECT_EQ(flush_at, 999);
    EXPECT_EQ(lost_at, kWdogTicks - 1);
    EXPECT_EQ(linkstats.link_lost.load(), 1u);
    EXPECT_EQ(linkstats.watchdog_resets.load(), 1u);

    // Lost: RecvSts leaves DBUF alone; the next good frame brings the link back at once.
    std::memset(DBUF, 0xEE, sizeof DBUF);
    RecvSts();
    EXPECT_EQ(DBUF[0], 0xEE);
    Good(2);
    EXPECT_EQ(comerr.load(), 0);
    EXPECT_EQ(Dbuf(), Pattern(2));
}

TEST_F(Recv, NoFlushBeforeTheFirstGoodFrameAndBadFramesDoNotFeedTheWatchdog) {
    for (int k = 0; k < 9000; ++k) EXPECT_FALSE(Tick());
    EXPECT_EQ(comerr.load(), 1);

    Good(1);
    int lost_at = -1;
    for (int k = 1; k <= 8000 && lost_at < 0; ++k) {
        if (k % 500 == 0) Feed(Wire(Pattern(2), 1));  // bad checksum now and then
        Tick();
        if (comerr.load() == 1) lost_at = k;
    }
    EXPECT_GT(lost_at, 0);
    EXPECT_EQ(linkstats.frames_good.load(), 1u);
}

TEST_F(Recv, LateTicksAdvanceTheWatchdogByTheMissedPeriods) {
    Good(1);
    EXPECT_FALSE(Tick({}, {}, true, 997));  // 998 steps after the completing tick
    EXPECT_TRUE(Tick({}, {}, true, 0));     // the 999th
    EXPECT_FALSE(Tick({}, {}, true, 5000));
    EXPECT_EQ(comerr.load(), 0);
    Tick({}, {}, true, 3000);
    EXPECT_EQ(comerr.load(), 1);
    EXPECT_EQ(linkstats.watchdog_resets.load(), 1u);
}

TEST_F(Recv, CopyTakesTheSelectedBufferWhileTheOtherOneIsBeingFilled) {
    Good(1);
    Idle();
    Bytes w = Wire(Pattern(2));
    Feed(Bytes(w.begin(), w.begin() + 800));  // half of the next frame is in the other buffer
    EXPECT_EQ(comptr.load(), 798);
    EXPECT_EQ(Dbuf(), Pattern(1));
    Feed(Bytes(w.begin() + 800, w.end()));
    EXPECT_EQ(Dbuf(), Pattern(2));
}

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
        host::serial_start(host::Line::Controller, path.c_str(), 115200, 0);
        Pace({}, 0, 50000000);  // the reader is settled and the line quiet
        Collect();
    }
    void TearDown() override {
        if (master < 0) return;  // skipped
        host::serial_stop(host::Line::Controller);
        close(slave);
        close(master);
    }
    static uint64_t Now() {
        timespec ts;
        clock_gettime(CLOCK_MONOTONIC, &ts);
        return static_cast<uint64_t>(ts.tv_sec) * 1000000000ULL + static_cast<uint64_t>(ts.tv_nsec);
    }
    // Sends b at the line's pace; the characters from index pause_at on come pause_ns late.
    // Then the line stays quiet for quiet_ns.
    void Pace(const Bytes& b, size_t pause_at, uint64_t pause_ns, uint64_t quiet_ns = 0) {
        constexpr uint64_t kChar = 11ULL * 1000000000ULL / 115200;
        const uint64_t t0 = Now();
        size_t sent = 0;
        while (sent < b.size()) {
            const uint64_t el = Now() - t0;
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
    int master = -1, slave = -1;
    std::string path;
};

TEST_F(Reader, APauseAtTheEndOfAFrameDropsItAndTheNextFrameAfterAShortGapIsTaken) {
    // The first frame's last eight characters come 3 ms late; 2 ms after it the next frame.
    // The pause costs the first frame; the end of the first frame and the start of the next are
    // separate bursts, so the next one is taken.
    uint32_t good = 0, bad = 0;
    for (int attempt = 0; attempt < 2; ++attempt) {
        LinkReset();
        const Bytes a = Wire(Pattern(1)), b = Wire(Pattern(2));
        Pace(a, a.size() - 8, 3000000, 2000000);
        Pace(b, b.size(), 0, 30000000);
        Collect();
        good = linkstats.frames_good.load();
        bad = linkstats.frames_bad.load();
        if (good == 1 && bad == 1) break;
    }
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
        for (int attempt = 0; attempt < 2; ++attempt) {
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
            if (good == kFrames && bad == (c.cut ? kFrames : 0u)) break;
        }
        EXPECT_EQ(good, static_cast<uint32_t>(kFrames));
        EXPECT_EQ(bad, c.cut ? static_cast<uint32_t>(kFrames) : 0u);
        EXPECT_EQ(Dbuf(), Pattern(10 + kFrames - 1));
    }
}

TEST_F(Reader, ATickTakesWhatWasHandedOverByItsDeadlineWithTheIdleDecisionOfThen) {
    // The line has been quiet since the set-up: a tick due before the bytes below finds nothing
    // and the line idle, whatever came since; the next one takes the bytes, and only a later
    // quiet time makes the line idle again.
    const uint64_t before = Now();
    const Bytes w = Wire(Pattern(5)), part(w.begin(), w.begin() + 40);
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
