/*
 * Converts between the display's one-byte codes, Unicode code points and UTF-8. One table, indexed
 * by code minus 0x7F, serves both directions of the character set, so a letter changed there
 * changes both. The UTF-8 pair does not use the table: a display code becomes UTF-8 by way of its
 * code point, and text read as UTF-8 goes back the same way. Nothing here keeps state between
 * calls.
 */
#include "text/cp895.h"

namespace {

// Code points of the display codes 0x7F..0xFF; 0 where the code is no letter of the set.
constexpr uint32_t kHigh[129] = {
    0x00A9,                                                          // 0x7F copyright
    0x010C, 0x00FC, 0x00E9, 0x010F, 0x00E4, 0x010E, 0x0164, 0x010D,  // 0x80..0x87
    0x011B, 0x011A, 0,      0x00CD, 0,      0,      0x00C4, 0x00C1,  // 0x88..0x8F
    0x00C9, 0x017E, 0x017D, 0,      0x00F6, 0x00D3, 0x016F, 0x00DA,  // 0x90..0x97
    0x00FD, 0,      0x00DC, 0x0160, 0,      0x00DD, 0x0158, 0x0165,  // 0x98..0x9F
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x0148, 0x0147, 0x016E, 0,       // 0xA0..0xA7
    0x0161, 0x0159, 0,      0,      0,      0,      0,      0,       // 0xA8..0xAF
    0,      0,      0,      0,      0,      0,      0,      0,
    0,      0,      0,      0,      0,      0,      0,      0,  // 0xB0..0xBF
    0,      0,      0,      0,      0,      0,      0,      0,
    0,      0,      0,      0,      0,      0,      0,      0,  // 0xC0..0xCF
    0,      0,      0,      0,      0,      0,      0,      0,
    0,      0,      0,      0,      0,      0,      0,      0,  // 0xD0..0xDF
    0,      0x00DF, 0,      0,      0,      0,      0x00B5, 0,
    0,      0x00E8, 0,      0,      0,      0,      0,      0,  // 0xE0..0xEF
    0,      0,      0,      0,      0,      0,      0,      0,
    0,      0,      0,      0,      0,      0,      0,      0,  // 0xF0..0xFF
};

}  // namespace

uint32_t cp895_to_unicode(uint8_t code) {
    if (code >= 0x20 && code < 0x7F) return code;
    // Code 0xFF reaches index 128, the last of the 129 entries, so the table must keep that size.
    if (code >= 0x7F) return kHigh[code - 0x7F];
    return 0;
}

int cp895_from_unicode(uint32_t cp) {
    if (cp >= 0x20 && cp < 0x7F) return static_cast<int>(cp);
    // Searches the table backwards from value to place: 0x010D stands at index 8 and gives 0x87.
    // The gaps hold 0, so cp 0 must not match them.
    for (int i = 0; i < 129; ++i)
        if (kHigh[i] == cp && cp != 0) return 0x7F + i;
    return -1;
}

// Writes no terminating zero; the caller goes by the count. For 0x010D the bytes are 0xC4 0x8D.
int utf8_put(char* out, uint32_t cp) {
    if (cp < 0x80) {
        out[0] = static_cast<char>(cp);
        return 1;
    }
    if (cp < 0x800) {
        out[0] = static_cast<char>(0xC0 | (cp >> 6));
        out[1] = static_cast<char>(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (cp >> 12));
        out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (cp & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (cp >> 18));
    out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (cp & 0x3F));
    return 4;
}

int utf8_get(const char* in, int avail, uint32_t* cp) {
    if (avail <= 0) return 0;
    const unsigned char* u = reinterpret_cast<const unsigned char*>(in);
    int len;
    uint32_t v;
    // The lead byte's high bits give the length, and its remaining bits start the value.
    if (u[0] < 0x80) {
        *cp = u[0];
        return 1;
    } else if ((u[0] & 0xE0) == 0xC0) {
        len = 2;
        v = u[0] & 0x1F;
    } else if ((u[0] & 0xF0) == 0xE0) {
        len = 3;
        v = u[0] & 0x0F;
    } else if ((u[0] & 0xF8) == 0xF0) {
        len = 4;
        v = u[0] & 0x07;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the input returns 0 like a malformed one, with *cp left
    // untouched.
    if (avail < len) return 0;
    for (int i = 1; i < len; ++i) {
        if ((u[i] & 0xC0) != 0x80) return 0;
        v = (v << 6) | (u[i] & 0x3F);
    }
    *cp = v;
    return len;
}
