// The serial lines to the controller and the operator panel.
#pragma once

#include <cstdint>

namespace host {

// ---- serial lines (serial_posix.cpp, serial_setup_posix.cpp) ---------------------------------
// The controller line (115200 baud, 8E1) and the operator panel line (9600 baud, 8E1). Each open
// line has a reader that takes bytes as they arrive, with their error flags and arrival times;
// idle gaps are judged from those times, not from when the tick happens to look. A port that
// cannot be opened (or goes away) is reported once in the log and tried again every second.
enum class Line { Controller = 0, Panel = 1 };
// Starts the line's reader (idle_gap_us: quiet time that counts as an idle gap). Returns
// whether the port opened at once; the reader keeps trying either way.
bool serial_start(Line line, const char* path, long baud, long idle_gap_us);
void serial_stop(Line line);
// The bytes received since the previous call, at most cap, with their flags (kRx... of
// link/link.h); *idle is true when none came and the line has been quiet for the idle gap.
// With until (a monotonic_ns() time) only the bytes handed over by then, and *idle as it was
// then: what a tick due at that time would have got.
int serial_take(Line line, uint8_t* data, uint8_t* flags, int cap, bool* idle,
                uint64_t until = UINT64_MAX);
// The newest byte received since it was last taken, -1 none; serial_drop_latest(seen) takes it
// unless a newer one came meanwhile.
int serial_latest(Line line);
void serial_drop_latest(Line line, int seen);
// Queues one byte for sending without waiting (dropped while the port is closed).
void serial_write(Line line, uint8_t byte);
// Flushes the port's receive and transmit queues and drops what the reader still holds.
void serial_flush(Line line);

}  // namespace host
