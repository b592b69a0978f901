// The controller link: status frame receiver, watchdog, tick logic, button byte and panel byte.
//
// Two threads share this state. The tick thread (host/tick_posix.cpp) runs TmrHandler about
// 1165 times a second and is the only writer of the receiver state, Buttons, bflag and the
// counters; the main loop writes FnSwitch and calls RecvSts. Everything shared is a single
// atomic word; frames are handed over through two receive buffers and a generation counter
// (dbgen, whose low bit is the buffer selector dbsel). The core does no I/O: the host hands each
// tick the bytes that arrived since the previous one and carries out what the tick asks for
// (send a byte, flush the queues, switch the beeper).
#pragma once

#include <atomic>
#include <cstdint>

extern uint8_t DBUF[1024];             // the newest good status frame, main loop only
extern std::atomic<int> comerr;        // 1 while the link is lost (and before the first frame)
extern std::atomic<int> comptr;        // data bytes of the frame being received (debug line)
extern std::atomic<uint8_t> Buttons;   // low four bits of the last button byte sent
extern std::atomic<int> bflag;         // blink phase, about 1 Hz
extern std::atomic<uint8_t> FnSwitch;  // function switch 0..7, set by the keys '1'..'8'
extern int panel;                      // 1: button byte from the operator panel (set before start)

// Good frames received so far; the receive buffer holding the newest one is dbgen & 1.
extern std::atomic<uint32_t> dbgen;
// Good frames whose 1024 data bytes differ from those of the good frame before them (the first
// good frame counts too): what the picture can change with. The receiver compares each data byte
// with the newest good frame's as it stores it, so a frame that repeats the last one is known as
// such the moment its checksum holds. Stored (release) right after dbgen, or not at all.
extern std::atomic<uint32_t> dbchanged;
inline int dbsel() {
    return static_cast<int>(dbgen.load(std::memory_order_acquire) & 1);
}

// Copies the newest good frame into DBUF (nothing while the link is lost).
void RecvSts();
// Copies the newest good frame into out, whatever the link's state (any thread; the flight
// recorder takes each frame this way on the tick right after it arrived).
void ReadNewestFrame(uint8_t out[1024]);

// ---- timing ---------------------------------------------------------------------------------
constexpr double kTickHz = 1193182.0 / 1024.0;  // about 1165.2 ticks a second
constexpr long kTickNs = 858215;                // one tick period in nanoseconds (rounded)
constexpr int kWdogTicks = 8000;                // good frame -> link lost
constexpr int kWdogFifoReset = 7000;            // watchdog value at which the queues are flushed
constexpr int kBlinkTicks = 580;                // bflag changes every kBlinkTicks + 1 ticks
constexpr int kPollTicks = 64;                  // button byte every 64th tick
constexpr uint8_t kPanelNone = 0x60;            // button byte when the panel sent nothing

// ---- receive step ---------------------------------------------------------------------------
// Flags of one received byte, set by the host's serial reader.
constexpr uint8_t kRxOverrun = 0x01;
constexpr uint8_t kRxParity = 0x02;
constexpr uint8_t kRxFraming = 0x04;
constexpr uint8_t kRxLineError = kRxOverrun | kRxParity | kRxFraming;
// The line was idle for longer than the idle threshold right before this byte (a gap that the
// host saw on the wire inside one tick's batch).
constexpr uint8_t kRxGap = 0x80;

// Receive states.
enum : int { kWaitIdle = 0, kArmed = 1, kHeader = 2, kData = 3 };
constexpr uint8_t kHdr0 = 0xAA;
constexpr uint8_t kHdr1 = 0x55;
constexpr int kFrameData = 1024;
constexpr int kFrameWire = kFrameData + 3;  // header, data and checksum byte

// Handles the bytes that arrived since the previous tick (flags may be null: no flags). idle
// is true when no byte arrived and the line has been quiet for longer than the idle threshold;
// such a tick arms the receiver (and abandons a frame being received).
void RecvStep(const uint8_t* data, const uint8_t* flags, int n, bool idle);
// Runs the watchdog for steps ticks; true when the host queues are to be flushed now.
bool WdogStep(uint32_t steps);
int RecvState();  // comsts, for tests and the debug line

// ---- tick -----------------------------------------------------------------------------------
struct TickIn {
    const uint8_t* rx = nullptr;       // bytes received since the previous tick
    const uint8_t* rxflags = nullptr;  // their flags (kRx...), or null
    int rxn = 0;
    bool idle = false;    // no byte and the line quiet for longer than the idle threshold
    uint32_t missed = 0;  // whole tick periods the thread overslept before this tick
    uint8_t fkeys = 0;    // F1..F4 held, bit k for F(k+1) (keyboard mode)
    int panel_byte = -1;  // newest byte from the panel since the last poll, -1 none (panel mode)
};
struct TickOut {
    int send = -1;        // button byte to write to the controller, -1 none
    bool flush = false;   // flush the controller line's receive and transmit queues
    int beeper = -1;      // -1 unchanged, 0 off, 1 on
    bool polled = false;  // the panel byte was taken (the host clears its latch)
};
// One tick: receive step, watchdog, blink, and every 64th tick the button byte. A late tick
// runs once; the counters advance by 1 + missed.
TickOut TmrHandler(const TickIn& in);

// Back to the state at start-up (receiver waiting, link lost, counters zero).
void LinkReset();

// ---- counters (for --stats) -----------------------------------------------------------------
struct LinkStats {
    std::atomic<uint32_t> frames_good{0};      // checksum added up
    std::atomic<uint32_t> frames_bad{0};       // header seen, then bad checksum, gap or line error
    std::atomic<uint32_t> resyncs{0};          // header mismatch or line error outside a frame
    std::atomic<uint32_t> bytes_dropped{0};    // bytes discarded while waiting for an idle gap
    std::atomic<uint32_t> line_errors{0};      // bytes with overrun, parity or framing flags
    std::atomic<uint32_t> watchdog_resets{0};  // queue flushes 999 ticks after the last good frame
    std::atomic<uint32_t> link_lost{0};        // link up -> lost transitions
    std::atomic<uint32_t> buttons_sent{0};
    std::atomic<uint32_t> ticks{0};         // TmrHandler runs
    std::atomic<uint32_t> ticks_late{0};    // runs that came one or more periods late
    std::atomic<uint32_t> ticks_missed{0};  // periods skipped by late runs
    std::atomic<uint32_t> panel_polls{0};   // polls that found a byte from the panel
    std::atomic<uint32_t> beeps{0};         // beeper switched on
};
extern LinkStats linkstats;

// The counters by name, in the order --stats prints them; the last kPanelStats only mean
// something with the operator panel (-p).
struct LinkStatName {
    const char* name;
    std::atomic<uint32_t> LinkStats::*field;
};
inline constexpr LinkStatName kLinkStatNames[] = {
    {"frames_good", &LinkStats::frames_good},
    {"frames_bad", &LinkStats::frames_bad},
    {"resyncs", &LinkStats::resyncs},
    {"bytes_dropped", &LinkStats::bytes_dropped},
    {"line_errors", &LinkStats::line_errors},
    {"watchdog_resets", &LinkStats::watchdog_resets},
    {"link_lost", &LinkStats::link_lost},
    {"buttons_sent", &LinkStats::buttons_sent},
    {"ticks", &LinkStats::ticks},
    {"ticks_late", &LinkStats::ticks_late},
    {"ticks_missed", &LinkStats::ticks_missed},
    {"panel_polls", &LinkStats::panel_polls},
    {"beeps", &LinkStats::beeps},
};
constexpr int kPanelStats = 2;
