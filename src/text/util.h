// Decoding of frame values and their decimal formatting.
//
// Frame fields are big-endian; signed fields are two's complement. All conversion goes through
// i2s with a format byte: bits 0..2 the decimals, 0x80 halve, 0xC0 half digit ('5'/'0'),
// 0xA0 half mark (codes 0x7E/0x7F). Outputs need at most 11 bytes.
#pragma once

#include <cstdint>

extern const char HEX[17];
extern char s[256];  // shared scratch strings of a pass
extern char t[256];

int ldt(const uint8_t* t);
unsigned ldd(const uint8_t* d);
void i2s(char* s, int v, int mode);
void b2s(char* s, const uint8_t* b, int mode);
void b20s(char* s, const uint8_t* b, int mode);
void b200s(char* s, const uint8_t* b, int mode);
void c2s(char* s, const uint8_t* c, int mode);
void d2s(char* s, const uint8_t* d, int mode);
void t2s(char* s, const uint8_t* t, int mode);
void tt2s(char* s, const uint8_t* t, const uint8_t* r, int mode);
// Expands %b, %w and %% of a message template up to its first carriage return; returns 0 at the
// end of the template, else the index just after the carriage return. The output holds at most
// kFtxtMax characters and the NUL (templates come from the language files).
constexpr int kFtxtMax = 255;
int ftxt(char* d, const char* s, const uint8_t* val);
int strccpy(char* d, const char* s, int c);
int lmul(int x, int c);
