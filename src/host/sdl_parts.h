// Internal to the SDL back end: what its parts share (all on the main thread unless said).
// sdl.cpp makes the window and the renderer, sdl_events.cpp takes the events (keys, pointers,
// the window's own) and wakes and paces the main loop, sdl_present.cpp shows the picture,
// sdl_audio.cpp sounds the beeper.
#pragma once

#include <SDL.h>

#include <cstdint>

namespace host::sdl {

// ---- the window (sdl.cpp) -------------------------------------------------------------------
extern SDL_Window* g_win;
extern SDL_Renderer* g_ren;
extern SDL_Texture* g_tex;
// The picture as uploaded: 320 x 240, doubled by the renderer with nearest-neighbour scaling.
SDL_Texture* make_texture(SDL_Renderer* ren);

// ---- events (sdl_events.cpp) ----------------------------------------------------------------
// After the window opened: the wake-up event, and whether SDL's wait for events can be used;
// before it closes: no more wake-ups from other threads.
void events_open();
void events_close();
int key_read();
uint8_t fkeys_held();
void wait(uint64_t timeout_ns);
void wake();  // any thread
void pace();

// ---- presentation (sdl_present.cpp) ---------------------------------------------------------
// The picture must be shown again although it did not change: the window was uncovered,
// resized or shown again, or the renderer lost what it held (its targets, or the device with
// the texture).
extern bool g_repaint;
extern bool g_reload;  // the texture must be filled again (made anew after a device reset)
extern bool
    have_shown;  // the texture holds the picture (else it is filled whole with the next one)
// SDL's software renderer draws into the window's surface; on X at one window pixel per
// picture pixel the part is put straight into the window (sdl_x11.h).
extern bool g_software;
extern bool g_x11;
void show();
void present();

// ---- the beeper (sdl_audio.cpp) -------------------------------------------------------------
// On the main thread: the device follows the beeper the tick switches.
void audio_follow();
void audio_close();
// A window opened: the sound device may be tried again when the beeper first sounds.
void audio_reset();
void beeper(bool on);  // the tick

}  // namespace host::sdl
