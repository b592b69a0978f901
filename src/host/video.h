// The picture, the keys and the beeper: what the video back end gives the core.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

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
// Pictures presented so far: the main loop's passes that drew one (any thread). A display
// whose picture has nothing new to show draws none.
uint32_t passes();
// Back to the console at exit.
void text_mode();
// The 320 x 240 picture last presented, as palette indices (main thread).
const uint8_t (*last_picture())[kPicW];
// The doubled 640 x 480 picture last presented, as palette indices (headless and sdl alike),
// made on the first call after a change.
const uint8_t* last_frame640();
// The palette of the last presented picture (16 entries of 6-bit R, G, B).
const uint8_t (*last_palette())[3];
// Writes the last presented picture as an RGB PNG at 640 x 480; false on failure, with the
// reason in *err when given.
bool save_last_png(const char* path, std::string* err = nullptr);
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

// ---- pointers -------------------------------------------------------------------------------
// The window back end hands finger and left-mouse-button events, in picture pixels, to the
// pointer handler the start-up code sets (the soft keys' touch logic); without one they are
// ignored. fkeys_held() joins the keys the handler holds.
constexpr int64_t kMouse = INT64_MIN;  // the device number of the mouse
struct PointerSink {
    void (*down)(int64_t device, int64_t finger, double x, double y);
    void (*move)(int64_t device, int64_t finger, double x, double y);
    void (*up)(int64_t device, int64_t finger);  // lifted, or cancelled by the system
    void (*release_all)();                       // focus lost, window hidden or minimised
    // Releases every pointer for which down(device, finger) says it is no longer down.
    void (*release_missing)(bool (*down)(int64_t device, int64_t finger));
    uint8_t (*held)();  // soft keys held by pointers, bit k for F(k+1)
};
void video_set_pointer_sink(const PointerSink& sink);
const PointerSink* pointer_sink();  // null while none is set

// ---- beeper ----------------------------------------------------------------------------------
void beeper(bool on);

}  // namespace host
