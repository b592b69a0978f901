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

// Normal work: the widest value a field shows while the machine works, as its format gives it.
// A value beside its label keeps the label whole (and in the one style of its window) up to it;
// only past it may the label yield (see ValueBeside). By format:
//   - a length (format 3, mm): seven significant characters, the sign and six digits, so
//     -999.999 .. 999.999 mm; in inch (formats 0x84, 0xA4, 0xC4) the same physical range,
//     -39.3700 .. 39.3700 in, which takes as many characters (and the half mark of 0xA4); a length
//     with one more decimal (kind 12's flag) the same number of characters;
//   - any other 24-bit field the same seven significant characters (-999999 .. 999999 with its
//     decimals);
//   - a byte, a signed byte and a 16-bit field (the step, the override, counts, the machine
//     parameters) their whole encoding: 0..255, -128..127, 0..65535 (times 10 or 100 for kind 18);
//   - names and words (cycle names, key words, language names) the longest the display has.
// kWorkMax24 is the edge for 24-bit fields in the field's own units: in mm 999.999 mm, in inch
// 49.9999 in, wider than the range above but written with the same characters.
constexpr int kWorkMax24 = 999999;
