// Internal to the host layer: the video back ends behind video.h, each one table of functions.
#pragma once

#include <cstdint>

#include "host/video.h"

namespace host {

// The picture last presented (320 x 240 palette indices) and its palette, shared by the back
// ends; the doubled 640 x 480 copy is made only when someone asks for it (last_frame640).
extern uint8_t g_picture[kPicH][kPicW];
extern uint8_t g_palette[16][3];
// The rows [from, to) in which the last presented picture differs from the one before.
extern int g_changed_from, g_changed_to;
// The columns [left, right) outside which those rows did not change.
extern int g_changed_left, g_changed_right;

// One video back end: the window (SDL) or none (headless). video.cpp picks one at start-up; a
// back end that is not open (or failed to open) leaves keys, beeper and pacing to headless.
struct VideoBackend {
    int (*open)(bool fullscreen);  // 0, or a video_open result code
    const char* (*error)();        // why open failed, with a hint; empty after success
    void (*present)();             // shows g_picture with g_palette
    void (*close)();
    int (*key_read)();
    uint8_t (*fkeys_held)();
    void (*beeper)(bool on);
    void (*pace)();
    void (*wait)(uint64_t timeout_ns);  // redraw_wait: an input event or a wake-up, or the time
    void (*wake)();                     // redraw_wake from any thread, besides the common one
};

// The keys a back end holds for key_read, oldest first; the back end does the locking. A full
// queue drops the key, as a full keyboard buffer does.
template <int N>
struct KeyQueue {
    int keys[N];
    int head = 0, tail = 0;
    // Whether n more keys fit.
    bool room(int n) const { return (head - tail - 1 + N) % N >= n; }
    bool push(int code) {
        const int next = (tail + 1) % N;
        if (next == head) return false;
        keys[tail] = code;
        tail = next;
        return true;
    }
    // The oldest key, or -1 for none.
    int pop() {
        if (head == tail) return -1;
        const int c = keys[head];
        head = (head + 1) % N;
        return c;
    }
};

// The common part of redraw_wait: sleeps until redraw_wake was called since the previous
// sleep, at most timeout_ns.
void redraw_sleep(uint64_t timeout_ns);

extern const VideoBackend kSdlBackend;
extern const VideoBackend kHeadlessBackend;

}  // namespace host
