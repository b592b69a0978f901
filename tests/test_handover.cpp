// ctest-labels: tsan
// The hand-over of frames from the tick thread to the main loop: a tick thread feeds frames as
// fast as it can while the main thread keeps copying; every copy must be one whole frame.
// Run under ThreadSanitizer as well, which must find no race.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "host/host.h"
#include "link/link.h"

namespace {

TEST(Handover, EveryCopyIsOneWholeFrameWhileTheTickKeepsReceiving) {
    LinkReset();
    constexpr int kFrames = 3000;
    std::atomic<bool> done{false}, started{false};

    std::thread tick([&] {
        std::vector<uint8_t> w(kFrameWire);
        while (!started.load()) std::this_thread::yield();
        for (int g = 1; g <= kFrames; ++g) {
            const uint8_t v = static_cast<uint8_t>(g);
            w[0] = kHdr0;
            w[1] = kHdr1;
            uint8_t sum = kHdr0 + kHdr1;
            for (int i = 0; i < kFrameData; ++i) {
                w[2 + i] = v;
                sum = static_cast<uint8_t>(sum + v);
            }
            w[kFrameWire - 1] = static_cast<uint8_t>(-sum);
            TickIn idle;
            idle.idle = true;
            TmrHandler(idle);
            for (int i = 0; i < kFrameWire; i += 64) {
                TickIn in;
                in.rx = w.data() + i;
                in.rxn = std::min(64, kFrameWire - i);
                TmrHandler(in);
                std::this_thread::yield();  // let the copies interleave with the filling
            }
        }
        done = true;
    });

    int copies = 0, torn = 0;
    started = true;
    while (!done.load()) {
        FnSwitch = static_cast<uint8_t>(copies & 7);  // main loop -> tick, as the keys do
        RecvSts();
        if (comerr.load() != 0) continue;
        ++copies;
        for (int i = 1; i < kFrameData; ++i)
            if (DBUF[i] != DBUF[0]) {
                ++torn;
                break;
            }
        (void)Buttons.load();
        (void)bflag.load();
        (void)comptr.load();
    }
    tick.join();
    RecvSts();
    EXPECT_EQ(torn, 0);
    EXPECT_GT(copies, 0);
    EXPECT_EQ(linkstats.frames_good.load(), static_cast<uint32_t>(kFrames));
    EXPECT_EQ(DBUF[0], static_cast<uint8_t>(kFrames));
}

}  // namespace
