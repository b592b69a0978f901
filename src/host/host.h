// The seam between the display core and the machine it runs on.
//
// The core (link logic, graphics, widgets, texts, screens) is platform-free and reaches the
// outside world only through these functions. Two back ends implement the video, key and beeper
// part: sdl.cpp (a window, or full screen on a panel PC) and headless.cpp (no window; for tests,
// the renderer and CI). Serial ports, the tick thread and file lookup are POSIX code of their own.
#pragma once

#include <cstddef>
#include <cstdint>

namespace host {

constexpr int kPicW = 320;
constexpr int kPicH = 240;

// ---- video -----------------------------------------------------------------------------------
// Result codes of video_open keep the meaning of the display's four start-up failures:
// 1 no video device/driver, 2 no mode of 640 x 480 or more, 3 no picture buffer (texture or
// renderer), 4 the window cannot be created.
enum class Backend { Sdl, Headless };
struct VideoOptions {
    Backend backend = Backend::Sdl;
    bool fullscreen = false;
};
// Chosen by the start-up code before InitGraph runs.
void video_configure(const VideoOptions& opt);
int video_open();
// Why video_open failed, one line: the reason the video system gives and the hint that helps
// (empty after success). A video driver that shows nothing (SDL's offscreen or dummy) counts
// as failure 1 unless SDL_VIDEODRIVER asks for it.
const char* video_error();
// Shows the 320 x 240 picture doubled; palette entries are 6-bit (0..63) and expanded here.
void present(const uint8_t picture[kPicH][kPicW], const uint8_t palette[16][3]);
// Back to the console at exit.
void text_mode();
// The doubled 640 x 480 picture last presented, as palette indices (headless and sdl alike).
const uint8_t* last_frame640();
// Writes the last presented picture as an RGB PNG at 640 x 480; false on failure.
bool save_last_png(const char* path);
// Paces the main loop after a picture was presented (vsync or a short sleep).
void pace();

// ---- keys ------------------------------------------------------------------------------------
// Non-blocking key read: -1 when no key is waiting; ordinary keys as their character code,
// function keys as 0 followed on the next call by the scan code (F1 59 .. F10 68), Esc 27.
int key_read();
// F1..F4 held, bit k for F(k+1); make/break tracking that does not take the keys from key_read.
uint8_t fkeys_held();
// Headless back end: keys come from a key script instead of a keyboard.
void headless_push_key(int code);       // queued for key_read
void headless_push_fkey(int scan);      // 0 and the scan code, queued together
void headless_set_fkeys(uint8_t mask);  // F1..F4 held state

// ---- touch (touch.cpp) -----------------------------------------------------------------------
// Fingers and the left mouse button on the soft keys. A pointer (a finger of a touch device, or
// the mouse as device kMouse) pressed inside soft key k's rectangle holds key k until it is
// lifted, slides out of the rectangle or is released; touches elsewhere do nothing. Points are
// picture pixels (x 0..319, y 0..239). touch_held() joins fkeys_held(): a key is held while the
// keyboard or a pointer holds it.
constexpr int64_t kMouse = INT64_MIN;
void touch_enable(bool on);  // off: every pointer is ignored (--no-touch)
void touch_down(int64_t device, int64_t finger, double x, double y);
void touch_move(int64_t device, int64_t finger, double x, double y);
void touch_up(int64_t device, int64_t finger);  // lifted, or cancelled by the system
void touch_release_all();                       // focus lost, window hidden or minimised
// Releases every pointer for which down(device, finger) says it is no longer down, so that a
// lift the window system never reported cannot leave a key held.
void touch_release_missing(bool (*down)(int64_t device, int64_t finger));
uint8_t touch_held();

// ---- ending -------------------------------------------------------------------------------
// SIGINT, SIGTERM and SIGHUP end the program the way Esc does (the main loop asks after each
// pass), so the console and the lines are given back in order.
void quit_signals_install();
bool quit_requested();

// ---- beeper ----------------------------------------------------------------------------------
void beeper(bool on);

// ---- files -----------------------------------------------------------------------------------
// Sets the directory that relative data paths start from (default: working directory).
void set_data_dir(const char* dir);
// The data directory when none is given: $OPDISPLAY_DATA, else the working directory when it
// holds TEXTS/, else <directory of the program>/../data (the build tree's data files).
const char* default_data_dir();
// Reads up to cap bytes of the file at a DOS-style relative path (".\\TEXTS\\INDEX.BIN"):
// '\\' and '/' both separate, and each component falls back to a case-insensitive match.
// Returns the number of bytes read, or -1 when the file cannot be opened.
long file_read(const char* dospath, uint8_t* buf, size_t cap, size_t offset = 0);

// ---- time ------------------------------------------------------------------------------------
uint64_t monotonic_ns();

// ---- serial lines (serial_posix.cpp) ---------------------------------------------------------
// The controller line (115200 baud, 8E1) and the operator panel line (9600 baud, 8E1). Each open
// line has a reader that takes bytes as they arrive, with their error flags and arrival times;
// idle gaps are judged from those times, not from when the tick happens to look. A port that
// cannot be opened (or goes away) is reported once on stderr and tried again every second.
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

// ---- tick (tick_posix.cpp) -------------------------------------------------------------------
// The periodic tick at 1193182/1024 Hz on a thread of its own: per tick it takes the controller
// line's bytes, runs TmrHandler and carries out what it asks for (button byte, flush, beeper).
void tick_start();
void tick_stop();
// Wake-up lateness of the tick thread so far (it wakes every few ticks), as fractions of the
// tick period.
void tick_lateness(double* p50, double* p99, double* max);
// Creates a directory (and its parents); false when that fails.
bool make_dir(const char* path);

// ---- key script (keyscript.cpp, headless back end) -------------------------------------------
// Loads a key script (format in keyscript.cpp); null on success, else a one-line reason.
const char* keyscript_load(const char* path);
// Plays it from now on, on a thread of its own, through headless_push_key/headless_set_fkeys.
void keyscript_start();
void keyscript_stop();

}  // namespace host
