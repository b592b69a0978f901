// Redraw on change: the main loop sleeps until something the picture depends on may have
// changed, instead of passing at a fixed rate.
#pragma once

#include <cstdint>

namespace host {

// Any thread, never waits: something the picture depends on may have changed (a new frame,
// the link state, the blink phase, the buttons, a key in the queue).
void redraw_wake();
// The main loop: waits until redraw_wake was called since the previous wait, the window had an
// input event, or timeout_ns passed.
void redraw_wait(uint64_t timeout_ns);
// Whether the picture last presented differs from the one before it.
bool picture_changed();

}  // namespace host
