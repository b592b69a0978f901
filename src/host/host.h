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
void headless_push_key(int code);       // queued for key_read (0 and the scan code: two calls)
void headless_set_fkeys(uint8_t mask);  // F1..F4 held state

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

}  // namespace host
