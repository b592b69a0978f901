// Internal to the SDL back end: the part of the picture that changed, put straight into the
// window on an X server. SDL's own way (its window surface) waits for the server's answer
// after every put, which wakes the main loop a second time for every picture while the bar
// graph animates; a put of our own is only written out. Used where SDL renders in software to
// an X window at 640 x 480 and one window pixel per picture pixel; elsewhere SDL shows it all.
#pragma once

#include <SDL.h>

#include <cstdint>

namespace host::sdl {

// Takes the window's X connection when the window allows it (a 24-bit true-colour visual);
// whether the direct puts can be used.
bool x11_open(SDL_Window* win);
void x11_close();
// Puts the part (in picture pixels) of the 320 x 240 picture pixels (0xAARRGGBB, 320 a row)
// doubled at the window position (x, y) of the picture's corner; false when it cannot.
bool x11_put(const uint32_t* pixels, const SDL_Rect& part, int x, int y);

}  // namespace host::sdl
