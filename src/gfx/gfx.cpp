#include "gfx/gfx.h"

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
constexpr uint64_t kOnes = 0x0101010101010101ull;

// Eight pixels at p (all inside one row of the picture) set where pattern byte b has a bit.
inline void blend8(uint8_t* p, unsigned b, uint64_t fill) {
    if (b == 0) return;
    const uint64_t m = kSpread[b & 0xFF];
    uint64_t v;
    std::memcpy(&v, p, 8);
    v = (v & ~m) | (fill & m);
    std::memcpy(p, &v, 8);
}

// Pattern byte b from column x of a picture row, which may start or end outside the picture.
inline void put8(uint8_t* line, int x, unsigned b, uint8_t col, uint64_t fill) {
    if (b == 0) return;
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
    std::memset(&VIDEOBUF[y][xs], static_cast<uint8_t>(color), static_cast<size_t>(xe - xs + 1));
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
        std::memset(&VIDEOBUF[y][left], static_cast<uint8_t>(color),
                    static_cast<size_t>(right - left + 1));
}

void PutBits(int x, int y, const uint8_t* bits, int bytes, int rows, int stride, int color) {
    if (bits == nullptr || bytes <= 0 || rows <= 0) return;
    const uint8_t col = static_cast<uint8_t>(color);
    const uint64_t fill = kOnes * col;
    for (int j = 0; j < rows; ++j) {
        const long long py = static_cast<long long>(y) + j;
        if (py < 0) continue;
        if (py >= kScrH) break;
        uint8_t* line = VIDEOBUF[py];
        const uint8_t* row = bits + static_cast<ptrdiff_t>(j) * stride;
        for (int i = 0; i < bytes; ++i) {
            const long long px = static_cast<long long>(x) + 8LL * i;
            if (px >= kScrW) break;
            if (px <= -8) continue;
            put8(line, static_cast<int>(px), row[i], col, fill);
        }
    }
}

void PutRows16(int x, int y, const uint16_t* bits, int rows, int color) {
    if (bits == nullptr || rows <= 0 || x >= kScrW || x <= -16) return;
    const uint8_t col = static_cast<uint8_t>(color);
    const uint64_t fill = kOnes * col;
    const bool inside = x >= 0 && x <= kScrW - 16;
    for (int j = 0; j < rows; ++j) {
        const long long py = static_cast<long long>(y) + j;
        if (py < 0) continue;
        if (py >= kScrH) break;
        const unsigned b = bits[j];
        if (b == 0) continue;
        uint8_t* line = VIDEOBUF[py];
        if (inside) {
            blend8(line + x, b >> 8, fill);
            blend8(line + x + 8, b & 0xFF, fill);
        } else {
            put8(line, x, (b >> 8) & 0xFF, col, fill);
            put8(line, x + 8, b & 0xFF, col, fill);
        }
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
    static uint8_t shown[kScrH][kScrW];
    static_assert(BLACK == 0, "indices 16..255 show as the first palette entry");
    const uint8_t* src = &VIDEOBUF[0][0];
    uint8_t* dst = &shown[0][0];
    for (int i = 0; i < kScrW * kScrH; ++i) dst[i] = src[i] < 16 ? src[i] : uint8_t{BLACK};
    host::present(shown, pal.rgb);
}
