// Fuzz target of the status frame receiver: arbitrary byte streams with error flags, gap marks,
// idle ticks, late ticks and copies by the main loop. Nothing may crash, and every frame the
// receiver takes must be a real one: the 1027 bytes just fed start with 0xAA 0x55, add up to 0
// modulo 256, carry no line error, follow an idle tick or gap with none inside, and their 1024
// data bytes are what RecvSts copies into DBUF.
//
// Input: a sequence of records. A control byte c: bits 0..4 give n, the bytes of this tick;
// bit 5 the tick's idle flag; bit 6 a flag byte follows each data byte; bit 7 a byte of missed
// periods follows (times 16). Then the n data bytes (each followed by its flag byte).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "link/link.h"

namespace {

struct Fed {
    uint8_t b, f;
};

void check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    LinkReset();
    std::vector<Fed> fed;
    std::vector<size_t> arms;  // positions in fed at which the receiver was armed
    size_t i = 0;
    while (i < size) {
        const uint8_t c = data[i++];
        const int n = c & 0x1F;
        const bool idle = c & 0x20, with_flags = c & 0x40;
        uint32_t missed = 0;
        if (c & 0x80) {
            if (i >= size) break;
            missed = data[i++] * 16u;
        }
        int fed_now = 0;
        for (int k = 0; k < n && i < size; ++k) {
            uint8_t b = data[i++], f = 0;
            if (with_flags) {
                if (i >= size) break;
                f = data[i++];
            }
            if (f & kRxGap) arms.push_back(fed.size());
            fed.push_back({b, f});
            ++fed_now;
            const uint32_t before = linkstats.frames_good.load();
            RecvStep(&b, &f, 1, false);
            if (linkstats.frames_good.load() != before) {
                check(fed.size() >= static_cast<size_t>(kFrameWire));
                const size_t s = fed.size() - kFrameWire;
                uint8_t sum = 0;
                for (size_t j = s; j < fed.size(); ++j) {
                    sum = static_cast<uint8_t>(sum + fed[j].b);
                    check((fed[j].f & kRxLineError) == 0);
                    if (j > s) check((fed[j].f & kRxGap) == 0);
                }
                check(sum == 0);
                check(fed[s].b == kHdr0 && fed[s + 1].b == kHdr1);
                bool armed_at_start = false;
                for (size_t a : arms) {
                    if (a == s) armed_at_start = true;
                    check(a <= s || a >= fed.size());
                }
                check(armed_at_start);
                check(comerr.load() == 0);
                RecvSts();
                for (int j = 0; j < kFrameData; ++j) check(DBUF[j] == fed[s + 2 + j].b);
            }
        }
        // The rest of the tick: an empty tick may be idle; the watchdog and the counters run.
        if (fed_now == 0 && idle) {
            arms.push_back(fed.size());
            RecvStep(nullptr, nullptr, 0, true);
        }
        TickIn in;  // no bytes: only the watchdog, blink and button byte
        in.missed = missed;
        in.panel_byte = (c & 0x10) ? c : -1;
        TmrHandler(in);
        check(RecvState() >= kWaitIdle && RecvState() <= kData);
        check(comptr.load() >= 0 && comptr.load() <= kFrameData);
        if (c & 0x08) RecvSts();
    }
    return 0;
}
