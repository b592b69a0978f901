#include "gfx/gfx.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstring>

#include "gfx/font.h"
#include "gfx/trace.h"
#include "host/host.h"

// Bright colours at odd indices 3..13 have their dark shade at the index below; the raised-zone
// widget relies on that pairing.
const RGB PALETTE[256] = {
    {0, 0, 0},   {32, 32, 32}, {0, 0, 40},   {0, 29, 63},  {0, 40, 0},  {0, 63, 0},
    {0, 40, 40}, {0, 63, 63},  {40, 0, 0},   {63, 0, 0},   {40, 0, 40}, {63, 0, 63},
    {40, 40, 0}, {63, 63, 0},  {48, 48, 48}, {63, 63, 63},
};

uint8_t VIDEOBUF[kScrH][kScrW];

static_assert(sizeof(VIDEOBUF) == 76800, "the picture is 320 x 240 bytes");

namespace {

constexpr const char* kGraphErrors[5] = {
    "",
    "GET VIDEOMODE INFO: Function call failed ...",
    "VIDEO BUFFER: Linear buffer not supported ...",
    "VIDEO BUFFER: Physical mapping failed ...",
    "SET VIDEOMODE: Function call failed ...",
};

inline void order(int& a, int& b) {
    if (a > b) {
        int tmp = a;
        a = b;
        b = tmp;
    }
}

inline int clampi(int v, int lo, int hi) {
    return v < lo ? lo : (v > hi ? hi : v);
}

constexpr uint64_t kOnes = 0x0101010101010101ull;

// Sets the n pixels (1..kScrW) of a row from p to colour col, in whole words where it can (the
// last word may overlap the one before). The compilers would make a memset of a row a string
// instruction whose start-up costs more than a short row.
inline void fill_row(uint8_t* p, int n, uint8_t col) {
    if (n < 8) {
        for (int i = 0; i < n; ++i) p[i] = col;
        return;
    }
    const uint64_t fill = kOnes * col;
    for (int i = 0; i + 8 <= n; i += 8) std::memcpy(p + i, &fill, 8);
    std::memcpy(p + n - 8, &fill, 8);
}

// kSpread[b]: the eight pixels of pattern byte b as they lie in the picture, 0xFF where the bit is
// set (bit 7 is the first pixel), in this machine's byte order.
constexpr std::array<uint64_t, 256> MakeSpread() {
    std::array<uint64_t, 256> t{};
    for (int b = 0; b < 256; ++b)
        for (int k = 0; k < 8; ++k)
            if (b & (0x80 >> k)) {
                const int at = std::endian::native == std::endian::little ? k : 7 - k;
                t[static_cast<size_t>(b)] |= uint64_t{0xFF} << (8 * at);
            }
    return t;
}
constexpr std::array<uint64_t, 256> kSpread = MakeSpread();

// Eight pixels at p (all inside one row of the picture) set where pattern byte b has a bit. A
// zero byte writes the eight back as they were: text rows are too irregular for a test to pay.
inline void blend8(uint8_t* p, unsigned b, uint64_t fill) {
    const uint64_t m = kSpread[b & 0xFF];
    uint64_t v;
    std::memcpy(&v, p, 8);
    v = (v & ~m) | (fill & m);
    std::memcpy(p, &v, 8);
}

// Pattern byte b from column x of a picture row, which may start or end outside the picture.
inline void put8(uint8_t* line, int x, unsigned b, uint8_t col, uint64_t fill) {
    if ((b & 0xFF) == 0) return;
    if (x >= 0 && x <= kScrW - 8) {
        blend8(line + x, b, fill);
        return;
    }
    for (int k = 0; k < 8; ++k)
        if ((b & (0x80u >> k)) && x + k >= 0 && x + k < kScrW) line[x + k] = col;
}

}  // namespace

int InitGraph() {
    return host::video_open();
}

void CloseGraph() {
    host::text_mode();
}

const char* GraphErrorText(int code) {
    if (code < 1 || code > 4) return "";
    return kGraphErrors[code];
}

void ClrScr(int color) {
    FillWin(0, 0, kScrW - 1, kScrH - 1, color);
    TextsCleared();
}

void PutPixel(int x, int y, int color) {
    trace::prim("PutPixel", x, y, color & 0xFF);
    if (x < 0 || x >= kScrW || y < 0 || y >= kScrH) return;
    VIDEOBUF[y][x] = static_cast<uint8_t>(color);
}

uint8_t GetPixel(int x, int y) {
    if (x < 0 || x >= kScrW || y < 0 || y >= kScrH) return 0;
    return VIDEOBUF[y][x];
}

void VLine(int x, int ys, int ye, int color) {
    trace::prim("VLine", x, ys, ye, color & 0xFF);
    order(ys, ye);
    if (x < 0 || x >= kScrW || ye < 0 || ys >= kScrH) return;
    ys = clampi(ys, 0, kScrH - 1);
    ye = clampi(ye, 0, kScrH - 1);
    for (int y = ys; y <= ye; ++y) VIDEOBUF[y][x] = static_cast<uint8_t>(color);
}

void HLine(int xs, int xe, int y, int color) {
    trace::prim("HLine", xs, xe, y, color & 0xFF);
    order(xs, xe);
    if (y < 0 || y >= kScrH || xe < 0 || xs >= kScrW) return;
    xs = clampi(xs, 0, kScrW - 1);
    xe = clampi(xe, 0, kScrW - 1);
    fill_row(&VIDEOBUF[y][xs], xe - xs + 1, static_cast<uint8_t>(color));
}

void FillWin(int left, int top, int right, int bottom, int color) {
    trace::prim("FillWin", left, top, right, bottom, color & 0xFF);
    order(left, right);
    order(top, bottom);
    if (right < 0 || left >= kScrW || bottom < 0 || top >= kScrH) return;
    left = clampi(left, 0, kScrW - 1);
    right = clampi(right, 0, kScrW - 1);
    top = clampi(top, 0, kScrH - 1);
    bottom = clampi(bottom, 0, kScrH - 1);
    if (left == 0 && right == kScrW - 1) {  // whole rows lie one after another
        std::memset(&VIDEOBUF[top][0], static_cast<uint8_t>(color),
                    static_cast<size_t>(bottom - top + 1) * kScrW);
        return;
    }
    for (int y = top; y <= bottom; ++y)
        fill_row(&VIDEOBUF[y][left], right - left + 1, static_cast<uint8_t>(color));
}

void PutBits(int x, int y, const uint8_t* bits, int bytes, int rows, int stride, int color) {
    if (bits == nullptr || bytes <= 0 || rows <= 0) return;
    const uint8_t col = static_cast<uint8_t>(color);
    const uint64_t fill = kOnes * col;
    // The pattern bytes that lie wholly inside the picture's columns: i0..i1 - 1.
    const long long left = x;
    const long long i0 = left >= 0 ? 0 : std::min<long long>(bytes, (-left + 7) / 8);
    const long long i1 = std::max(i0, std::min<long long>(bytes, (kScrW - left) / 8));
    for (int j = 0; j < rows; ++j) {
        const long long py = static_cast<long long>(y) + j;
        if (py < 0) continue;
        if (py >= kScrH) break;
        uint8_t* line = VIDEOBUF[py];
        const uint8_t* row = bits + static_cast<ptrdiff_t>(j) * stride;
        // Eight pattern bytes at a time: a picture's empty stretches cost one test.
        long long i = i0;
        for (; i + 8 <= i1; i += 8) {
            uint64_t eight;
            std::memcpy(&eight, row + i, 8);
            if (eight == 0) continue;
            for (int k = 0; k < 8; ++k) blend8(line + x + 8 * (i + k), row[i + k], fill);
        }
        for (; i < i1; ++i)
            if (row[i] != 0) blend8(line + x + 8 * i, row[i], fill);
        // The bytes that cross the picture's left or right edge.
        for (const long long e : {i0 - 1, i1}) {
            const long long px = left + 8 * e;
            if (e >= 0 && e < bytes && px > -8 && px < kScrW)
                put8(line, static_cast<int>(px), row[e], col, fill);
        }
    }
}

void PutRows16(int x, int y, const uint16_t* bits, int rows, int color, unsigned cols) {
    cols &= 0xFFFF;
    if (bits == nullptr || rows <= 0 || cols == 0 || x >= kScrW || x <= -16 || y >= kScrH) return;
    // The rows inside the picture: j0..j1 - 1.
    const long long top = y;
    const int j0 = top >= 0 ? 0 : static_cast<int>(std::min<long long>(rows, -top));
    const int j1 = static_cast<int>(std::min<long long>(rows, kScrH - top));
    if (j0 >= j1) return;
    const uint8_t col = static_cast<uint8_t>(color);
    const uint64_t fill = kOnes * col;
    const unsigned hi = cols >> 8, lo = cols & 0xFF;
    uint8_t* at = &VIDEOBUF[top + j0][0];
    // The columns that are drawn: from x where the left byte has any, to x + 16 where the right
    // byte has any.
    const int first = hi ? x : x + 8;
    const int end = lo ? x + 16 : x + 8;
    if (first >= 0 && end <= kScrW) {
        if (lo == 0) {
            for (int j = j0; j < j1; ++j, at += kScrW) blend8(at + x, (bits[j] & cols) >> 8, fill);
        } else if (hi == 0) {
            for (int j = j0; j < j1; ++j, at += kScrW) blend8(at + x + 8, bits[j] & cols, fill);
        } else {
            for (int j = j0; j < j1; ++j, at += kScrW) {
                const unsigned b = bits[j] & cols;
                blend8(at + x, b >> 8, fill);
                blend8(at + x + 8, b, fill);
            }
        }
        return;
    }
    for (int j = j0; j < j1; ++j, at += kScrW) {
        const unsigned b = bits[j] & cols;
        put8(at, x, b >> 8, col, fill);
        put8(at, x + 8, b, col, fill);
    }
}

// The host shows the 16 colours of the palette; an index above them (only the logo's colour,
// which comes from its file, can be one) is black like its palette entry, so it goes out as 0.
void Refresh() {
    // The palette never changes: its 16 colours are laid out for the host once.
    struct HostPalette {
        uint8_t rgb[16][3];
    };
    static const HostPalette pal = [] {
        HostPalette p{};
        for (int i = 0; i < 16; ++i) {
            p.rgb[i][0] = PALETTE[i].r;
            p.rgb[i][1] = PALETTE[i].g;
            p.rgb[i][2] = PALETTE[i].b;
        }
        return p;
    }();
    // A picture without such an index goes as it is, without the copy.
    const uint8_t* src = &VIDEOBUF[0][0];
    // Four words at a time, each ORed into its own: the compilers keep them in vector registers.
    uint64_t any[4] = {};
    for (int i = 0; i < kScrW * kScrH; i += 32)
        for (int k = 0; k < 4; ++k) {
            uint64_t eight;
            std::memcpy(&eight, src + i + 8 * k, 8);
            any[k] |= eight;
        }
    if (((any[0] | any[1] | any[2] | any[3]) & (kOnes * 0xF0)) == 0) {
        host::present(VIDEOBUF, pal.rgb);
        return;
    }
    static uint8_t shown[kScrH][kScrW];
    static_assert(BLACK == 0, "indices 16..255 show as the first palette entry");
    uint8_t* dst = &shown[0][0];
    for (int i = 0; i < kScrW * kScrH; ++i) dst[i] = src[i] < 16 ? src[i] : uint8_t{BLACK};
    host::present(shown, pal.rgb);
}
