// The status frame receiver, its watchdog, the tick logic and the button byte.
//
// The receiver frames by idle time: a tick that saw the line idle arms it, a frame must then
// start with 0xAA 0x55, and its 1024 data bytes and checksum byte must follow without an idle
// gap. The sum of all 1027 bytes is 0 modulo 256 for a good frame. Anything unexpected sends the
// receiver back to waiting for the next idle gap.
//
// Hand-over: the tick writes only the buffer that dbgen & 1 does not select and publishes a good
// frame by incrementing dbgen (release). Before it starts filling a buffer again it issues a
// release fence, so a reader that saw any byte of the new filling also sees the new dbgen after
// its acquire fence; RecvSts copies and re-checks dbgen like a sequence lock. The buffers are
// relaxed atomics so that the copy racing a refill is defined behaviour (and the re-check
// throws such a copy away).
#include "link/link.h"

#include <algorithm>

uint8_t DBUF[1024];
std::atomic<int> comerr{1};
std::atomic<int> comptr{0};
std::atomic<uint8_t> Buttons{0};
std::atomic<int> bflag{0};
std::atomic<uint8_t> FnSwitch{0};
int panel = 0;
std::atomic<uint32_t> dbgen{0};
std::atomic<uint32_t> dbchanged{0};
LinkStats linkstats;

namespace {

constexpr auto kRlx = std::memory_order_relaxed;

std::atomic<uint8_t> dbuf[2][kFrameData];  // dbuf0, dbuf1

// Tick-only state.
int comsts = kWaitIdle;
int rxptr = 0;  // comptr's private copy (the shared one is for the debug line)
uint8_t chksum = 0;
bool differs = false;  // a data byte of the frame being received differs from the newest good one
int wdog = 0;
int btmr = 0;
uint32_t stmr = 0;
bool beeping = false;

constexpr uint32_t kMaxCatchUp = 1u << 20;  // a very late tick (suspend) advances at most this

void bump(std::atomic<uint32_t>& c, uint32_t n = 1) {
    c.store(c.load(kRlx) + n, kRlx);
}

// Leaving a frame or a header early: count it once, then wait or arm.
void abandon(int next) {
    if (comsts == kData)
        bump(linkstats.frames_bad);
    else if (comsts == kHeader || (comsts == kArmed && next == kWaitIdle))
        bump(linkstats.resyncs);
    comsts = next;
}

void arm() {
    if (comsts == kData || comsts == kHeader) abandon(kArmed);
    comsts = kArmed;
}

void handle(uint8_t b) {
    switch (comsts) {
        case kArmed:
            if (b == kHdr0) {
                chksum = kHdr0;
                comsts = kHeader;
            } else {
                abandon(kWaitIdle);
            }
            break;
        case kHeader:
            if (b == kHdr1) {
                chksum = static_cast<uint8_t>(chksum + kHdr1);
                rxptr = 0;
                differs = dbgen.load(kRlx) == 0;  // the first good frame is always new
                comptr.store(0, kRlx);
                // Everything stored from here on follows the last publication of dbgen.
                std::atomic_thread_fence(std::memory_order_release);
                comsts = kData;
            } else {
                abandon(kWaitIdle);
            }
            break;
        case kData:
            if (rxptr < kFrameData) {
                const uint32_t g = dbgen.load(kRlx);
                dbuf[(g & 1) ^ 1][rxptr].store(b, kRlx);
                differs = differs || dbuf[g & 1][rxptr].load(kRlx) != b;
                ++rxptr;
                comptr.store(rxptr, kRlx);
                chksum = static_cast<uint8_t>(chksum + b);
            } else {
                chksum = static_cast<uint8_t>(chksum + b);
                if (chksum == 0) {
                    dbgen.store(dbgen.load(kRlx) + 1, std::memory_order_release);
                    // After dbgen: whoever sees the change sees the frame that made it.
                    if (differs)
                        dbchanged.store(dbchanged.load(kRlx) + 1, std::memory_order_release);
                    wdog = kWdogTicks;
                    comerr.store(0, std::memory_order_release);
                    bump(linkstats.frames_good);
                } else {
                    bump(linkstats.frames_bad);
                }
                comsts = kWaitIdle;
            }
            break;
        default:  // waiting for an idle tick
            bump(linkstats.bytes_dropped);
            break;
    }
}

uint8_t panel_button(int pb, TickOut& out) {
    out.polled = true;
    uint8_t byte = kPanelNone;
    const bool blink = bflag.load(kRlx) != 0;
    if (pb >= 0) {
        byte = static_cast<uint8_t>(pb);
        bump(linkstats.panel_polls);
        if ((byte & 0x80) && blink) {
            if (!beeping) bump(linkstats.beeps);
            beeping = true;
            out.beeper = 1;
            byte = kPanelNone;
        }
    }
    if (!blink) {
        beeping = false;
        out.beeper = 0;
    }
    return byte;
}

// The data bytes of a frame from data[i] on, as handle takes them one by one, while they
// carry no flag: the index after the last one taken.
int take_data(const uint8_t* data, const uint8_t* flags, int i, int n) {
    const int end = std::min(n, i + (kFrameData - rxptr));
    const uint32_t g = dbgen.load(kRlx);
    std::atomic<uint8_t>* fill = dbuf[(g & 1) ^ 1];
    const std::atomic<uint8_t>* newest = dbuf[g & 1];
    int p = rxptr;
    uint8_t sum = chksum;
    bool d = differs;
    for (; i < end && !(flags && flags[i]); ++i, ++p) {
        const uint8_t b = data[i];
        fill[p].store(b, kRlx);
        d = d || newest[p].load(kRlx) != b;
        sum = static_cast<uint8_t>(sum + b);
    }
    rxptr = p;
    chksum = sum;
    differs = d;
    comptr.store(p, kRlx);
    return i;
}

}  // namespace

void RecvStep(const uint8_t* data, const uint8_t* flags, int n, bool idle) {
    for (int i = 0; i < n; ++i) {
        if (comsts == kData && rxptr < kFrameData && !(flags && flags[i])) {
            i = take_data(data, flags, i, n) - 1;
            continue;
        }
        const uint8_t f = flags ? flags[i] : 0;
        if (f & kRxGap) arm();
        if (f & kRxLineError) {
            bump(linkstats.line_errors);
            if (comsts != kWaitIdle) abandon(kWaitIdle);
        }
        handle(data[i]);
    }
    if (n == 0 && idle) arm();
}

bool WdogStep(uint32_t steps) {
    bool reset = false;
    if (wdog != 0) {
        const int old = wdog;
        wdog = steps >= static_cast<uint32_t>(wdog) ? 0 : wdog - static_cast<int>(steps);
        if (old > kWdogFifoReset && wdog <= kWdogFifoReset) {
            reset = true;
            bump(linkstats.watchdog_resets);
        }
    }
    if (wdog == 0) {
        if (comerr.load(kRlx) == 0) bump(linkstats.link_lost);
        comerr.store(1, std::memory_order_release);
    }
    return reset;
}

int RecvState() {
    return comsts;
}

TickOut TmrHandler(const TickIn& in) {
    TickOut out;
    const uint32_t missed = in.missed > kMaxCatchUp ? kMaxCatchUp : in.missed;
    const uint32_t steps = 1 + missed;
    bump(linkstats.ticks);
    if (missed) {
        bump(linkstats.ticks_late);
        bump(linkstats.ticks_missed, missed);
    }

    RecvStep(in.rx, in.rxflags, in.rx ? in.rxn : 0, in.idle);
    out.flush = WdogStep(steps);

    // Blink: bflag changes every kBlinkTicks + 1 ticks.
    uint32_t k = steps;
    if (k <= static_cast<uint32_t>(btmr)) {
        btmr -= static_cast<int>(k);
    } else {
        k -= static_cast<uint32_t>(btmr) + 1;
        const uint32_t flips = 1 + k / (kBlinkTicks + 1);
        btmr = kBlinkTicks - static_cast<int>(k % (kBlinkTicks + 1));
        if (flips & 1) bflag.store(bflag.load(kRlx) ^ 1, kRlx);
    }

    // Every 64th tick the button byte goes out (once, however late the tick).
    const bool poll = (stmr % kPollTicks) + steps >= static_cast<uint32_t>(kPollTicks);
    stmr += steps;
    if (poll) {
        uint8_t byte;
        if (panel) {
            byte = panel_button(in.panel_byte, out);
        } else {
            byte = static_cast<uint8_t>(((FnSwitch.load(kRlx) << 4) & 0x70) | (in.fkeys & 0x0F));
        }
        Buttons.store(byte & 0x0F, kRlx);
        out.send = byte;
        bump(linkstats.buttons_sent);
    }
    return out;
}

void RecvSts() {
    if (comerr.load(std::memory_order_acquire) != 0) return;
    for (;;) {
        const uint32_t g = dbgen.load(std::memory_order_acquire);
        const std::atomic<uint8_t>* src = dbuf[g & 1];
        for (int i = 0; i < kFrameData; ++i) DBUF[i] = src[i].load(kRlx);
        std::atomic_thread_fence(std::memory_order_acquire);
        if (dbgen.load(kRlx) == g) return;
    }
}

void ReadNewestFrame(uint8_t out[1024]) {
    for (;;) {
        const uint32_t g = dbgen.load(std::memory_order_acquire);
        const std::atomic<uint8_t>* src = dbuf[g & 1];
        for (int i = 0; i < kFrameData; ++i) out[i] = src[i].load(kRlx);
        std::atomic_thread_fence(std::memory_order_acquire);
        if (dbgen.load(kRlx) == g) return;
    }
}

void LinkReset() {
    for (auto& b : dbuf)
        for (auto& x : b) x.store(0, kRlx);
    dbgen.store(0, kRlx);
    dbchanged.store(0, kRlx);
    differs = false;
    comsts = kWaitIdle;
    rxptr = 0;
    comptr.store(0, kRlx);
    chksum = 0;
    wdog = 0;
    comerr.store(1, kRlx);
    btmr = 0;
    stmr = 0;
    beeping = false;
    bflag.store(0, kRlx);
    Buttons.store(0, kRlx);
    LinkStats* s = &linkstats;
    for (auto* c : {&s->frames_good, &s->frames_bad, &s->resyncs, &s->bytes_dropped,
                    &s->line_errors, &s->watchdog_resets, &s->link_lost, &s->buttons_sent,
                    &s->ticks, &s->ticks_late, &s->ticks_missed, &s->panel_polls, &s->beeps})
        c->store(0, kRlx);
}
