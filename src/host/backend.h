// Internal to the host layer: the two video/key/beeper back ends behind host.h.
#pragma once

#include <cstdint>

namespace host {

// Shared by both back ends: the doubled picture last presented and its palette.
extern uint8_t g_frame640[480][640];
extern uint8_t g_palette[16][3];

namespace sdl {
int open(bool fullscreen);
const char* error();  // why open failed, with a hint; empty after success
void present();
void close();
int key_read();
uint8_t fkeys_held();
void beeper(bool on);
void pace();
}  // namespace sdl

namespace headless {
int open();
void present();
void close();
int key_read();
uint8_t fkeys_held();
void beeper(bool on);
void pace();
}  // namespace headless

}  // namespace host
