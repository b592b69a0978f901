// Picture, palette and primitives.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "gfx/gfx.h"
#include "host/host.h"

namespace {

// Draws into the shared picture VIDEOBUF and compares what lands there with counts, single pixels
// or a whole reference picture. Counting scans every row, so an exact count also exposes stray
// pixels inside the picture. The fixtures clear VIDEOBUF before a test, and the loops that reuse a
// colour clear it again. The Refresh tests go one step further: they choose the headless backend,
// call InitGraph, draw, call Refresh and read the 640-wide frame before CloseGraph. The palette
// and the error texts are checked without drawing.
int count(int color) {
    int n = 0;
    for (auto& row : VIDEOBUF)
        for (uint8_t p : row) n += p == color;
    return n;
}

class Primitives : public ::testing::Test {
  protected:
    // The picture is global and outlives each test, so pixels left by an earlier one would add to
    // the counts.
    void SetUp() override { std::memset(VIDEOBUF, 0, sizeof VIDEOBUF); }
};

TEST_F(Primitives, LinesIncludeBothEndsWhicheverEndComesFirst) {
    HLine(10, 5, 7, 9);
    // Columns 5 to 10 with both ends make 6 pixels; likewise rows 12 to 20 of the VLine below make
    // 9.
    EXPECT_EQ(count(9), 6);
    for (int x = 5; x <= 10; ++x) EXPECT_EQ(GetPixel(x, 7), 9);
    HLine(5, 10, 8, 9);
    for (int x = 5; x <= 10; ++x) EXPECT_EQ(GetPixel(x, 8), 9);
    VLine(3, 20, 12, 4);
    EXPECT_EQ(count(4), 9);
    EXPECT_EQ(GetPixel(3, 12), 4);
    EXPECT_EQ(GetPixel(3, 20), 4);
    EXPECT_EQ(GetPixel(3, 21), 0);
}

TEST_F(Primitives, DegenerateShapesSetOnePixel) {
    HLine(4, 4, 4, 1);
    VLine(6, 6, 6, 2);
    // Each shape has its own colour, so one that sets nothing cannot be hidden by another that
    // sets two pixels.
    FillWin(8, 8, 8, 8, 3);
    EXPECT_EQ(count(1), 1);
    EXPECT_EQ(count(2), 1);
    EXPECT_EQ(count(3), 1);
}

TEST_F(Primitives, ReversedFillCoversTheWholePictureLikeClrScr) {
    FillWin(319, 239, 0, 0, 13);
    EXPECT_EQ(count(13), 76800);
    ClrScr(2);
    EXPECT_EQ(count(2), 76800);
}

TEST_F(Primitives, ColourIsTruncatedToItsLowByteAndGetPixelReadsItBack) {
    PutPixel(100, 100, 0x10F);
    EXPECT_EQ(GetPixel(100, 100), 0x0F);
}

TEST_F(Primitives, WritesOutsideThePictureAreClipped) {
    PutPixel(-1, 0, 5);
    // Unclipped, x = 320 in row 0 would address the first pixel of row 1, where the count would
    // find it.
    PutPixel(320, 0, 5);
    PutPixel(0, 240, 5);
    HLine(-50, 400, -1, 5);
    VLine(320, -10, 300, 5);
    EXPECT_EQ(count(5), 0);
    FillWin(-10, -10, 1000, 1000, 6);
    EXPECT_EQ(count(6), 76800);
    HLine(-50, 400, 239, 7);
    EXPECT_EQ(count(7), 320);
}

TEST_F(Primitives, RowsOfEveryLengthSetExactlyTheirPixels) {
    // Short rows go byte by byte, longer ones in words whose last may overlap the one before.
    for (int n = 1; n <= 40; ++n)
        for (int xs : {0, 1, 7, 8, 13, kScrW - n}) {
            std::memset(VIDEOBUF, 0, sizeof VIDEOBUF);
            HLine(xs, xs + n - 1, 5, 9);
            FillWin(xs, 7, xs + n - 1, 9, 10);
            ASSERT_EQ(count(9), n) << n << " from " << xs;
            ASSERT_EQ(count(10), 3 * n) << n << " from " << xs;
            for (int x = xs; x < xs + n; ++x) ASSERT_EQ(GetPixel(x, 5), 9);
        }
}

// Bit patterns land where a pixel-by-pixel drawing puts them, wherever they lie: inside, across
// each edge and corner, and far beyond them.
class Patterns : public Primitives {
  protected:
    // 19 bytes make 152 columns, so a pattern at x = -151 shows only its last column, at the left
    // edge.
    static constexpr int kBytes = 19, kRows = 12;
    uint8_t bits[kRows][kBytes] = {};
    uint16_t words[kRows] = {};
    uint8_t want[kScrH][kScrW] = {};

    void SetUp() override {
        Primitives::SetUp();
        unsigned v = 12345;
        for (int j = 0; j < kRows; ++j) {
            for (int i = 0; i < kBytes; ++i) {
                // The seed is fixed and unsigned arithmetic wraps, so every run draws the same
                // pattern. The value advances for bytes that end up empty or full as well.
                v = v * 1103515245u + 12345u;
                // Runs of empty bytes, full bytes and mixed ones.
                bits[j][i] = (i / 4 + j) % 3 == 0 ? 0 : (i % 5 == 0 ? 0xFF : (v >> 16) & 0xFF);
            }
            // The high byte holds the left half, so bit 15 is column 0. In rows 0, 3, 6 and 9 the
            // first four bytes are empty, which makes these words 0.
            words[j] = static_cast<uint16_t>(bits[j][0] << 8 | bits[j][1]);
        }
    }
    // The picture a pixel-by-pixel drawing of `width` columns makes, where mask keeps the first
    // 16 (bit 15 the leftmost).
    void Expect(int x, int y, unsigned mask, int width, const uint8_t* row0, int stride) {
        std::memset(want, 0, sizeof want);
        for (int j = 0; j < kRows; ++j)
            for (int k = 0; k < width; ++k) {
                // Widened before adding, because INT32_MAX + 1 would overflow an int for the far
                // places.
                const long long px = static_cast<long long>(x) + k;
                const long long py = static_cast<long long>(y) + j;
                // Column 10, for example, is tested in byte 1 with 0x80 >> 2 = 0x20.
                const bool set = (row0[j * stride + k / 8] & (0x80 >> (k % 8))) != 0;
                const bool kept = k >= 16 || (mask & (0x8000u >> k)) != 0;
                if (set && kept && px >= 0 && px < kScrW && py >= 0 && py < kScrH) want[py][px] = 7;
            }
        // Comparing the whole picture catches stray pixels as well as absent ones. A failed ASSERT
        // leaves only this helper, so the caller goes on to the next place.
        ASSERT_EQ(std::memcmp(want, VIDEOBUF, sizeof want), 0) << "at " << x << "," << y;
    }
};

// Places are chosen around the pattern sizes: at x = 305 a 16-column row loses just its last
// column, at y = 233 seven of the 12 rows remain, and at y = -11 only the last row shows, in row
// 0.
constexpr struct {
    int x, y;
} kPlaces[] = {{40, 50},       {0, 0},         {-3, 10},      {-8, 10},    {-13, 10},
               {-150, 10},     {-151, 200},    {290, 10},     {301, 10},   {305, 10},
               {309, 10},      {312, 10},      {319, 10},     {320, 10},   {10, -5},
               {10, 233},      {10, 239},      {10, 240},     {-5, -5},    {310, 235},
               {-20, 236},     {315, -11},     {1000, 100},   {100, 1000}, {INT32_MIN, 5},
               {INT32_MAX, 5}, {5, INT32_MIN}, {5, INT32_MAX}};

TEST_F(Patterns, PutBitsClipsEachPixelAtThePictureEdges) {
    for (const auto& p : kPlaces) {
        std::memset(VIDEOBUF, 0, sizeof VIDEOBUF);
        PutBits(p.x, p.y, &bits[0][0], kBytes, kRows, kBytes, 7);
        Expect(p.x, p.y, 0xFFFF, 8 * kBytes, &bits[0][0], kBytes);
    }
}

TEST_F(Patterns, PutRows16DrawsOnlyTheColumnsOfItsMaskAndClipsEachPixel) {
    uint8_t pairs[kRows][2];
    // Splits each word high byte first, so that Expect can read it as a two-byte row with the same
    // leftmost bit.
    for (int j = 0; j < kRows; ++j) {
        pairs[j][0] = static_cast<uint8_t>(words[j] >> 8);
        pairs[j][1] = static_cast<uint8_t>(words[j]);
    }
    // 0x8001 keeps only the two outer columns. The 17th bit of 0x1FFFF matches no column, so that
    // mask must draw the same as 0xFFFF.
    for (const unsigned mask : {0xFFFFu, 0xFF00u, 0x00FFu, 0x0FF0u, 0x8001u, 0x1FFFFu})
        for (const auto& p : kPlaces) {
            std::memset(VIDEOBUF, 0, sizeof VIDEOBUF);
            PutRows16(p.x, p.y, words, kRows, 7, mask);
            Expect(p.x, p.y, mask, 16, &pairs[0][0], 2);
        }
}

TEST(Palette, SixteenColoursWithTheirDarkShadeAtTheIndexBelow) {
    EXPECT_EQ(PALETTE[LIGHTGREY].r, 48);
    EXPECT_EQ(PALETTE[BLUE].g, 29);
    // Bright colours sit at odd indices 3 to 13, each compared by component with the even index
    // below it; equal components pass.
    for (int bright = 3; bright <= 13; bright += 2) {
        const RGB& b = PALETTE[bright];
        const RGB& d = PALETTE[bright - 1];
        EXPECT_LE(d.r, b.r);
        EXPECT_LE(d.g, b.g);
        EXPECT_LE(d.b, b.b);
    }
    for (int i = 16; i < 256; ++i) EXPECT_EQ(PALETTE[i].r + PALETTE[i].g + PALETTE[i].b, 0);
}

TEST(Refresh, EveryPixelIsDoubledInBothDirections) {
    host::VideoOptions opt;
    opt.backend = host::Backend::Headless;
    host::video_configure(opt);
    ASSERT_EQ(InitGraph(), 0);
    // Neighbours differ by 7 across and 3 down, modulo 16, so a frame shifted by one source pixel
    // would not match.
    for (int y = 0; y < kScrH; ++y)
        for (int x = 0; x < kScrW; ++x) VIDEOBUF[y][x] = static_cast<uint8_t>((x * 7 + y * 3) & 15);
    Refresh();
    const uint8_t* f = host::last_frame640();
    for (int y = 0; y < kScrH; ++y)
        for (int x = 0; x < kScrW; ++x) {
            const uint8_t v = VIDEOBUF[y][x];
            // Source pixel (3, 2) must fill offsets 2566 and 2567 in frame row 4, and 3206 and
            // 3207 in row 5.
            ASSERT_EQ(f[(2 * y) * 640 + 2 * x], v);
            ASSERT_EQ(f[(2 * y) * 640 + 2 * x + 1], v);
            ASSERT_EQ(f[(2 * y + 1) * 640 + 2 * x], v);
            ASSERT_EQ(f[(2 * y + 1) * 640 + 2 * x + 1], v);
        }
    CloseGraph();
}

TEST(Refresh, IndicesAboveFifteenShowAsTheBlackOfTheirPaletteEntries) {
    // The logo's colour comes from its file and may be any index; 16..255 are black.
    host::VideoOptions opt;
    opt.backend = host::Backend::Headless;
    host::video_configure(opt);
    ASSERT_EQ(InitGraph(), 0);
    // A background that is not black lets the four black pixels be told apart from places where
    // nothing was drawn.
    std::memset(VIDEOBUF, LIGHTGREY, sizeof VIDEOBUF);
    const int indices[] = {16, 0x1F, 0x8D, 255};
    for (int i = 0; i < 4; ++i) PutPixel(10 * i, 5, indices[i]);
    Refresh();
    const uint8_t* f = host::last_frame640();
    for (int i = 0; i < 4; ++i) {
        // Picture row 5 starts at frame row 10, and column 10 * i becomes column 20 * i.
        const uint8_t shown = f[10 * 640 + 20 * i];  // the host knows the 16 colours only
        EXPECT_LT(shown, 16) << indices[i];
        EXPECT_EQ(PALETTE[shown].r + PALETTE[shown].g + PALETTE[shown].b, 0) << indices[i];
    }
    // Frame column 2 comes from picture column 1, which still has the background colour.
    EXPECT_EQ(f[10 * 640 + 2], LIGHTGREY);
    EXPECT_EQ(VIDEOBUF[5][10], 0x1F);  // the picture itself keeps what was drawn
    CloseGraph();
}

TEST(GraphErrors, FourFixedMessages) {
    // STREQ compares the characters, not the pointers, so any change to the wording fails here.
    EXPECT_STREQ(GraphErrorText(1), "GET VIDEOMODE INFO: Function call failed ...");
    EXPECT_STREQ(GraphErrorText(2), "VIDEO BUFFER: Linear buffer not supported ...");
    EXPECT_STREQ(GraphErrorText(3), "VIDEO BUFFER: Physical mapping failed ...");
    EXPECT_STREQ(GraphErrorText(4), "SET VIDEOMODE: Function call failed ...");
}

}  // namespace
