// State of the controller link shared by the tick thread and the main loop.
//
// The tick thread is the only writer of the receiver state, Buttons and bflag; the main loop
// writes FnSwitch and reads the rest. Everything here is a single atomic word; frames are
// handed over through the double buffer behind RecvSts.
#pragma once

#include <atomic>
#include <cstdint>

extern uint8_t DBUF[1024];           // the newest good status frame, main loop only
extern std::atomic<int> comerr;      // 1 while the link is lost (and before the first frame)
extern std::atomic<int> comptr;      // data bytes of the frame being received (debug line)
extern std::atomic<uint8_t> Buttons; // low four bits of the last button byte sent
extern std::atomic<int> bflag;       // blink phase, about 1 Hz
extern std::atomic<uint8_t> FnSwitch;  // function switch 0..7, set by the keys '1'..'8'
extern int panel;                    // 1: button byte from the operator panel (set before start)

// Copies the newest good frame into DBUF (nothing while the link is lost).
void RecvSts();
