// What a serial line holds after it was set up, judged alike by the display and by the
// controller simulator: the settings take effect or not whatever tcsetattr says.
#pragma once

#include <termios.h>

namespace host {

// Null when the line holds the speed, 8 data bits, the receiver on and raw input and output
// (no line editing, no echo, no signals, no character translation, no flow control by
// characters); else the name of what is missing.
const char* raw_line_problem(const termios& got, speed_t speed);

}  // namespace host
