// The tick: blink phase, the button byte every 64th tick from the keys or the operator panel,
// the panel's beep request, and late ticks; the tick thread's memory lock.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "host/host.h"
#include "link/link.h"

namespace {

class Tick : public ::testing::Test {
  protected:
    void SetUp() override {
        LinkReset();
        panel = 0;
        FnSwitch = 0;
    }
    void TearDown() override { panel = 0; }
    TickOut Run(uint8_t fkeys = 0, int panel_byte = -1, uint32_t missed = 0) {
        TickIn in;
        in.fkeys = fkeys;
        in.panel_byte = panel_byte;
        in.missed = missed;
        return TmrHandler(in);
    }
    // Runs ticks up to and including the next poll; returns that tick's output.
    TickOut ToPoll(uint8_t fkeys = 0, int panel_byte = -1) {
        for (int i = 0; i < 2 * kPollTicks; ++i) {
            TickOut o = Run(fkeys, panel_byte);
            if (o.send >= 0) return o;
        }
        ADD_FAILURE() << "no poll within 128 ticks";
        return {};
    }
};

TEST_F(Tick, FirstButtonByteGoesOutOnThe64thTickThenEvery64) {
    for (int t = 1; t <= 63; ++t) ASSERT_EQ(Run().send, -1) << "tick " << t;
    EXPECT_EQ(Run().send, 0x00);
    for (int t = 65; t <= 127; ++t) ASSERT_EQ(Run().send, -1) << "tick " << t;
    EXPECT_EQ(Run().send, 0x00);
    EXPECT_EQ(linkstats.buttons_sent.load(), 2u);
}

TEST_F(Tick, KeyboardButtonByteCarriesHeldKeysAndTheFunctionSwitch) {
    struct Case {
        uint8_t fkeys, sw, byte;
    } cases[] = {
        {0x0A, 5, 0x5A},                                       // F2 and F4 held, switch 5
        {0x00, 0, 0x00},    {0x0F, 7, 0x7F}, {0xF1, 0, 0x01},  // only the four keys count
        {0x00, 0x0F, 0x70},                                    // only three switch bits
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "fkeys " << int(c.fkeys) << " switch " << int(c.sw));
        FnSwitch = c.sw;
        TickOut o = ToPoll(c.fkeys);
        EXPECT_EQ(o.send, c.byte);
        EXPECT_EQ(Buttons.load(), c.byte & 0x0F);
    }
}

TEST_F(Tick, AKeyPressedAndReleasedBetweenTwoPollsIsNeverSent) {
    ToPoll();
    for (int t = 0; t < 40; ++t) EXPECT_EQ(Run(0x01).send, -1);
    EXPECT_EQ(ToPoll(0x00).send, 0x00);
}

TEST_F(Tick, BlinkPhaseChangesEvery581Ticks) {
    EXPECT_EQ(bflag.load(), 0);
    Run();
    EXPECT_EQ(bflag.load(), 1);  // the blink timer starts at 0: the first tick changes it
    for (int t = 0; t < 580; ++t) {
        Run();
        ASSERT_EQ(bflag.load(), 1);
    }
    Run();
    EXPECT_EQ(bflag.load(), 0);
    Run(0, -1, 580);  // a late tick advances the blink by 581 periods
    EXPECT_EQ(bflag.load(), 1);
}

TEST_F(Tick, PanelByteWithBeepRequestSoundsOnlyInTheBrightBlinkPhase) {
    panel = 1;
    // Polls 1..9 (ticks 64..576) fall in bflag 1, poll 10 (tick 640) in bflag 0.
    TickOut o = ToPoll(0, 0x83);
    ASSERT_EQ(bflag.load(), 1);
    EXPECT_EQ(o.send, 0x60);
    EXPECT_EQ(Buttons.load(), 0);
    EXPECT_EQ(o.beeper, 1);
    EXPECT_TRUE(o.polled);
    for (int p = 2; p <= 9; ++p) o = ToPoll(0, 0x83);
    EXPECT_EQ(linkstats.beeps.load(), 1u);  // held on, one beep
    o = ToPoll(0, 0x83);
    ASSERT_EQ(bflag.load(), 0);
    EXPECT_EQ(o.send, 0x83);
    EXPECT_EQ(Buttons.load(), 3);
    EXPECT_EQ(o.beeper, 0);
}

TEST_F(Tick, PanelBytesPassThroughAndSilenceGives0x60) {
    panel = 1;
    struct Case {
        int in, sent;
    } cases[] = {{0x25, 0x25}, {-1, 0x60}, {0x0F, 0x0F}, {0x00, 0x00}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        TickOut o = ToPoll(0x0F, c.in);  // keyboard keys do not count in panel mode
        EXPECT_EQ(o.send, c.sent);
        EXPECT_EQ(Buttons.load(), c.sent & 0x0F);
    }
    EXPECT_EQ(linkstats.panel_polls.load(), 3u);
}

TEST_F(Tick, ALateTickSendsOneButtonByteHoweverManyPollsItMissed) {
    Run(0, -1, 10);                        // ticks 1..11
    EXPECT_EQ(Run(0, -1, 52).send, 0x00);  // reaches tick 64
    EXPECT_EQ(Run(0, -1, 300).send, 0x00);
    EXPECT_EQ(linkstats.buttons_sent.load(), 2u);
    EXPECT_EQ(linkstats.ticks_late.load(), 3u);
    EXPECT_EQ(linkstats.ticks_missed.load(), 362u);
    for (int t = 0; t < 63 - (365 % 64); ++t) ASSERT_EQ(Run().send, -1);
    EXPECT_EQ(Run().send, 0x00);  // the rhythm stays on multiples of 64
}

}  // namespace

// ---- the tick thread's memory lock -----------------------------------------------------------

namespace {

// A field of /proc/self/status in kB, -1 when absent.
long StatusKb(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::string key = std::string(field) + ":";
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0) return std::strtol(line.c_str() + key.size(), nullptr, 10);
    return -1;
}

TEST(TickThread, LocksWhatTheTickRunsOnNotTheWholeProcess) {
    // A large mapping nobody touches, as a software GL driver leaves them: locking the whole
    // process would read it in.
    constexpr size_t kBig = 256u << 20;
    void* big = mmap(nullptr, kBig, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(big, MAP_FAILED);
    // Whether this process may lock memory at all (root, CAP_IPC_LOCK or a large enough limit;
    // AddressSanitizer makes mlock a no-op that succeeds).
    alignas(4096) static char probe[4096];
    const long before = StatusKb("VmLck");
    const bool may_lock = mlock(probe, sizeof probe) == 0 && StatusKb("VmLck") > before;
    munlock(probe, sizeof probe);
    const long lck0 = StatusKb("VmLck"), rss0 = StatusKb("VmRSS");
    ASSERT_GE(lck0, 0);
    LinkReset();
    host::tick_start();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const long lck = StatusKb("VmLck"), rss = StatusKb("VmRSS");
    host::tick_stop();
    munlockall();
    munmap(big, kBig);
    EXPECT_LE(lck - lck0, 64L << 10) << "kB locked";
    EXPECT_LE(rss - rss0, 64L << 10) << "kB grown";
    if (may_lock) {
        EXPECT_GT(lck - lck0, 0) << "the tick locks nothing";
    }
}

}  // namespace
