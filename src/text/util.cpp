// Decoding of frame values and their decimal formatting, the message template expander, the
// copy up to a stop character and the scaled multiplication.
//
// Every formatter funnels into i2s: the wrappers only decode their field layout. Nothing here
// keeps state or allocates; the output buffers belong to the callers (11 bytes suffice for
// every number, the scratch strings s and t for the templates).
#include "text/util.h"

#include <cstdint>

const char HEX[17] = "0123456789ABCDEF";
char s[256];
char t[256];

int ldt(const uint8_t* t) {
    // Bit 23 is the sign: fold the 24-bit pattern into -0x800000..0x7FFFFF.
    int v = (t[0] << 16) | (t[1] << 8) | t[2];
    return (v & 0x800000) ? v - 0x1000000 : v;
}

unsigned ldd(const uint8_t* d) {
    return (static_cast<unsigned>(d[0]) << 8) | d[1];
}

void i2s(char* s, int v, int mode) {
    const unsigned m = static_cast<unsigned>(mode) & 0xFF;
    const int d = static_cast<int>(m & 7);

    // The suffix follows the parity of the value as passed, before halving (v and -v agree).
    char suffix = 0;
    if ((m & 0xC0) == 0xC0)
        suffix = (v & 1) ? '5' : '0';
    else if ((m & 0xE0) == 0xA0)
        suffix = (v & 1) ? '\x7E' : '\x7F';

    int j = 0;
    // The magnitude is taken unsigned so that the most negative int has one as well.
    uint32_t u = static_cast<uint32_t>(v);
    if (v < 0) {
        s[j++] = '-';
        u = 0u - u;
    }
    if (m & 0x80) u >>= 1;

    char digit[7];
    for (int k = 0; k < 7; ++k) {
        digit[k] = static_cast<char>('0' + u % 10);
        u /= 10;
    }
    bool written = false;
    for (int k = 6; k >= 0; --k) {
        if (digit[k] != '0' || written || k == d || k == 0) {
            s[j++] = digit[k];
            written = true;
            if (k == d && k != 0) s[j++] = '.';
        }
    }
    if (suffix) s[j++] = suffix;
    s[j] = 0;
}

void b2s(char* s, const uint8_t* b, int mode) {
    i2s(s, b[0], mode & 0xFF);
}
void b20s(char* s, const uint8_t* b, int mode) {
    i2s(s, 10 * b[0], mode & 0xFF);
}
void b200s(char* s, const uint8_t* b, int mode) {
    i2s(s, 100 * b[0], mode & 0xFF);
}
void c2s(char* s, const uint8_t* c, int mode) {
    i2s(s, static_cast<int8_t>(c[0]), mode & 0xFF);
}
void d2s(char* s, const uint8_t* d, int mode) {
    i2s(s, static_cast<int>(ldd(d)), mode & 0xFF);
}
void t2s(char* s, const uint8_t* t, int mode) {
    i2s(s, ldt(t), mode & 0xFF);
}
void tt2s(char* s, const uint8_t* t, const uint8_t* r, int mode) {
    // Both operands are 24-bit, so the difference always fits.
    i2s(s, ldt(t) - ldt(r), mode & 0xFF);
}

int ftxt(char* d, const char* s, const uint8_t* val) {
    // A template may come from any language file: the output stops at kFtxtMax characters so
    // that a line of many %w escapes cannot run past the 256-byte scratch strings.
    int i = 0;
    int j = 0;
    auto put = [&](char c) {
        if (j < kFtxtMax) d[j++] = c;
    };
    for (;;) {
        const char c = s[i];
        if (c == 0) {
            d[j] = 0;
            return 0;
        }
        if (c == '\r') {
            d[j] = 0;
            return i + 1;
        }
        if (c == '%') {
            const char e = s[++i];
            if (e == 0) {
                d[j] = 0;
                return 0;
            }
            if (e == '%') {
                put('%');
            } else if (e == 'b') {
                put(HEX[val[1] >> 4]);
                put(HEX[val[1] & 15]);
            } else if (e == 'w') {
                put(HEX[val[0] >> 4]);
                put(HEX[val[0] & 15]);
                put(HEX[val[1] >> 4]);
                put(HEX[val[1] & 15]);
            }
            ++i;
            continue;
        }
        put(c);
        ++i;
    }
}

int strccpy(char* d, const char* s, int c) {
    const char stop = static_cast<char>(c);
    int i = 0;
    while (s[i] != 0 && s[i] != stop) {
        d[i] = s[i];
        ++i;
    }
    d[i] = 0;
    return i;
}

int lmul(int x, int c) {
    // The factor is split over the two halves of x so that x * c never has to be formed whole.
    // The sums are kept in 64 bits: where 32-bit arithmetic would not overflow the result is
    // the same, and a large positive x with a large factor gives the wrapped 32-bit result
    // instead of undefined behaviour.
    c &= 0x7FFF;
    const int64_t lo = static_cast<int64_t>(x & 0xFFFF) * c;
    const int64_t hi = static_cast<int64_t>(x >> 16) * c;
    const int64_t q = hi / 10000;
    const int64_t r = hi - 10000 * q;
    const int64_t res = q * 65536 + (lo + r * 65536) / 10000;
    return static_cast<int>(static_cast<uint32_t>(static_cast<uint64_t>(res)));
}
