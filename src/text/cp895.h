// The display's 8-bit character set: ASCII, the accented letters at the places of code page 895,
// and a few signs. Shared by the trace, the text compiler and the tools.
#pragma once

#include <cstdint>

// Unicode code point of a display character code, 0 when the code is not a letter or sign of the
// set (spacers, pictograms, unused codes).
uint32_t cp895_to_unicode(uint8_t code);
// Display code of a Unicode code point, or -1 when the display has no such letter.
int cp895_from_unicode(uint32_t cp);
// Writes the UTF-8 form of a code point into out (at least 5 bytes); returns the byte count.
int utf8_put(char* out, uint32_t cp);
// Reads one UTF-8 sequence; returns its length (0 on a malformed sequence) and the code point.
int utf8_get(const char* in, int avail, uint32_t* cp);
