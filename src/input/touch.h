// Pointers on the soft keys.
#pragma once

#include <cstdint>

#include "host/video.h"

namespace input {

// ---- touch (touch.cpp) -----------------------------------------------------------------------
// Fingers and the left mouse button on the soft keys. A pointer (a finger of a touch device, or
// the mouse as device kMouse) pressed inside soft key k's rectangle holds key k until it is
// lifted, slides out of the rectangle or is released; touches elsewhere do nothing. Points are
// picture pixels (x 0..319, y 0..239). touch_held() joins fkeys_held(): a key is held while the
// keyboard or a pointer holds it.
void touch_enable(bool on);  // off: every pointer is ignored (--no-touch)
void touch_down(int64_t device, int64_t finger, double x, double y);
void touch_move(int64_t device, int64_t finger, double x, double y);
void touch_up(int64_t device, int64_t finger);  // lifted, or cancelled by the system
void touch_release_all();                       // focus lost, window hidden or minimised
// Releases every pointer for which down(device, finger) says it is no longer down, so that a
// lift the window system never reported cannot leave a key held.
void touch_release_missing(bool (*down)(int64_t device, int64_t finger));
uint8_t touch_held();
// The handler to give the window back end (video_set_pointer_sink).
const host::PointerSink& touch_sink();

}  // namespace input
