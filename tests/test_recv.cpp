// The status frame receiver: framing by idle ticks, checksum, resynchronisation, watchdog and the
// double-buffer hand-over to DBUF, driven with per-tick byte batches as the host delivers them.
// The serial reader's gap judgement is in test_serial_reader.cpp, the reader on a pty in
// test_reader_pty.cpp.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "host/host.h"
#include "link/link.h"
#include "support/recv_fixture.h"

namespace {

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

// A good frame that repeats the bytes of the last good one is taken and counted like any other
// (it feeds the watchdog and reaches the recorder through dbgen) but changes nothing the picture
// shows: dbchanged counts only good frames with other bytes, compared with the last good frame
// whatever came between.
TEST_F(Recv, AFrameThatRepeatsTheLastGoodOneIsTakenButChangesNothing) {
    struct Step {
        const char* what;
        Bytes wire;
        uint32_t good, changed;  // frames_good (and dbgen), dbchanged after the step
    };
    Bytes last_byte = Pattern(3);
    last_byte.back() = static_cast<uint8_t>(last_byte.back() + 1);
    Bytes first_byte = Pattern(3);
    first_byte.front() = static_cast<uint8_t>(first_byte.front() + 1);
    const Step steps[] = {
        {"the first frame, all zero as the buffers are", Wire(Bytes(kFrameData, 0)), 1, 1},
        {"the same again", Wire(Bytes(kFrameData, 0)), 2, 1},
        {"another frame", Wire(Pattern(3)), 3, 2},
        {"the same again", Wire(Pattern(3)), 4, 2},
        {"and again", Wire(Pattern(3)), 5, 2},
        {"the last data byte differs", Wire(last_byte), 6, 3},
        {"back to the frame before", Wire(Pattern(3)), 7, 4},
        {"a bad frame with other bytes", Wire(Pattern(9), 1), 7, 4},
        {"the last good frame again after the bad one", Wire(Pattern(3)), 8, 4},
        {"the first data byte differs", Wire(first_byte), 9, 5},
    };
    for (const Step& st : steps) {
        SCOPED_TRACE(st.what);
        Idle();
        Feed(st.wire);
        EXPECT_EQ(linkstats.frames_good.load(), st.good);
        EXPECT_EQ(dbgen.load(), st.good);
        EXPECT_EQ(dbchanged.load(), st.changed);
    }
    EXPECT_EQ(linkstats.frames_bad.load(), 1u);
    EXPECT_EQ(Dbuf(), first_byte);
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

}  // namespace
