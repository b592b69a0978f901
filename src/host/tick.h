// The periodic tick.
#pragma once

namespace host {

// ---- tick (tick_posix.cpp) -------------------------------------------------------------------
// The periodic tick at 1193182/1024 Hz on a thread of its own: per tick it takes the controller
// line's bytes, runs TmrHandler and carries out what it asks for (button byte, flush, beeper).
void tick_start();
void tick_stop();
// Whether the picture shows the blink phase (the main loop says so; at start it does). While
// it does not, the tick takes the phase's changes at its next wake-up for the button byte (the
// ticks still see them on time) and does not wake the main loop for them. Said again, it
// counts from the tick's next wake-up.
void tick_blink_shown(bool shown);
// Wake-up lateness of the tick thread so far (it wakes every few ticks), as fractions of the
// tick period.
void tick_lateness(double* p50, double* p99, double* max);
// The same as the two counters that --stats and the remote view give after the link's:
// tick_late_p99_us and tick_late_max_us (99th percentile and worst, whole microseconds).
void tick_lateness_us(long* p99_us, long* max_us);

}  // namespace host
