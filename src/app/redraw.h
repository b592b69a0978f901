// Redraw on change: when the main loop draws a pass, and how it waits between passes.
//
// A pass redraws the whole picture from the newest frame, as always, but only when something
// it depends on changed since the previous pass: a frame whose bytes differ from the last one's
// (a controller at rest repeats the same frame several times a second), the link state, the blink
// phase, the buttons (keys, touches, the panel), the function switch or the debug line; a language
// load comes with a frame. While the picture moves by itself (the bar graph's wheel and
// arrows, whose counter advances once a pass) or the debug line shows the receiver's progress,
// the passes follow the loop's pace as before, so the animation keeps its speed. Between
// passes the loop sleeps until the tick or the keys wake it.
//
// The blink phase changes twice a second, but most pictures show nothing that blinks. A pass
// for the phase alone that leaves the picture as it was shows that nothing blinks while the
// rest stays as it is: until something else changes, the phase's changes are left out (and the
// tick is told, so that it wakes neither the loop nor itself for them).
#pragma once

#include <cstdint>

struct PictureInputs {
    uint32_t frames = 0;  // dbchanged
    int lost = 0, blink = 0, lcd = 0;
    uint8_t buttons = 0, fn = 0;
    bool operator==(const PictureInputs&) const = default;
};
PictureInputs CurrentInputs();

class Redraw {
  public:
    // Whether the picture is to be drawn now.
    bool Due();
    // After the pass drew and presented the picture.
    void Drawn();
    // Until the next pass: the pace while the picture moves, else a sleep until something
    // changes, at most max_ns (the end of --run-for, a look at the signals).
    void Wait(uint64_t max_ns) const;

  private:
    bool first_ = true, moving_ = false, blink_pass_ = false, blink_shown_ = true;
    PictureInputs inputs_;
    uint8_t anm_before_ = 0;
};
