// The Z bar graph (animation, markers, alarms, blink) and the soft keys.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "gfx/font.h"
#include "gfx/gfx.h"
#include "link/link.h"
#include "support/trace_capture.h"
#include "widgets/widgets.h"

namespace {

// Draws the bar graph and the soft keys into the shared frame buffer and checks them in two ways:
// by the trace lines of the drawing calls and by single pixels. The graph tests go through draw,
// which captures one call, and then pick lines out with starting or char_code. Frame counter,
// blink flag and input bytes are globals, so the fixture resets them before each test, and a test
// that loops over cases sets them again itself.
constexpr int kBack = DARKGREEN;  // no widget draws with it

class BarGraph : public ::testing::Test {
  protected:
    // Starting values: wheel raised, animation at its first frame, blink phase on. Drawing
    // advances anm, so frames expected by a test would otherwise depend on the tests run before
    // it.
    void SetUp() override {
        std::memset(VIDEOBUF, kBack, sizeof VIDEOBUF);
        DBUF[0x61] = 0;
        anm = 0;
        bflag.store(1);
    }
};

// Keeps the trace order, so the result can be indexed by drawing order as well as counted.
std::vector<std::string> starting(const std::vector<std::string>& lines, const std::string& p) {
    std::vector<std::string> out;
    for (const auto& l : lines)
        if (l.rfind(p, 0) == 0) out.push_back(l);
    return out;
}

// The arguments are the wheel position, the left and right limit markers, the blue marker, the
// tick and the status bits; -1 leaves a marker out. Positions share a zero at column 17: the tick
// for 120 is at 137. Drawing isn't repeatable, since a call may advance the animation.
std::vector<std::string> draw(int x, int lx, int px, int mx, int nx, int sts) {
    TraceCapture cap(trace::All);
    ZBarGraph(x, lx, px, mx, nx, sts);
    return cap.stop();
}

// The code of the first Char drawn at row y with the given x, -1 if none.
int char_code(const std::vector<std::string>& lines, int x, int y) {
    // The blank at the end keeps row 18 from matching row 183; stoi then reads the code and stops
    // at the next blank.
    const std::string p = "Char " + std::to_string(x) + " " + std::to_string(y) + " ";
    for (const auto& l : lines)
        if (l.rfind(p, 0) == 0) return std::stoi(l.substr(p.size()));
    return -1;
}

// Eleven draws show the ten frames 0x40 to 0x49 and the return to the first. The wheel is drawn at
// x + 12, here column 112.
TEST_F(BarGraph, WheelTurnsThroughTenFramesOnlyWhileBitThreeIsSet) {
    std::vector<int> frames;
    for (int i = 0; i < 11; ++i)
        frames.push_back(char_code(draw(100, -1, -1, -1, -1, 0x008), 112, 179));
    EXPECT_EQ(frames,
              (std::vector<int>{0x40, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x40}));
    // The upper four bits of anm choose the wheel frame, so 0x30 shows 0x43. With bit 3 clear,
    // repeated draws must leave it there.
    anm = 0x30;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(char_code(draw(100, -1, -1, -1, -1, 0), 112, 179), 0x43);
}

TEST_F(BarGraph, ArrowFramesCycleEightStepsWhateverTheWheelDoes) {
    for (int sts : {0x080, 0x088}) {
        // The nine draws of the first pass leave the counter advanced, so the second status value
        // needs a fresh start to expect the same sequence.
        anm = 0;
        std::vector<int> left, right;
        for (int i = 0; i < 9; ++i) {
            const auto l = draw(100, -1, -1, -1, -1, sts);
            left.push_back(char_code(l, 71, 183));
            right.push_back(char_code(l, 148, 183));
            // Four arrows are drawn, two on each side of the wheel, and all must show the same
            // frame within one draw.
            EXPECT_EQ(char_code(l, 87, 183), left.back());
            EXPECT_EQ(char_code(l, 132, 183), left.back());
        }
        const std::vector<int> want = {0x50, 0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x57, 0x50};
        EXPECT_EQ(left, want) << sts;
        EXPECT_EQ(right, want) << sts;
    }
}

TEST_F(BarGraph, WheelIsDrawnOnlyInsideTheTrackButTheCounterAlwaysAdvances) {
    struct Case {
        int x;
        bool wheel;
    } cases[] = {{-6, false}, {-5, true}, {242, true}, {243, false}};
    // At x = -5 the wheel starts at column 7, the first column of the track. Five characters are
    // the wheel and its four arrows; outside the limits the arrows vanish with it, while the track
    // is still drawn and the counter moves on.
    for (const Case& c : cases) {
        const uint8_t before = anm;
        const auto l = draw(c.x, -1, -1, -1, -1, 0x088);
        EXPECT_EQ(starting(l, "Char ").size(), c.wheel ? 5u : 0u) << c.x;
        EXPECT_NE(anm, before);
        EXPECT_EQ(starting(l, "FZone1 7 196 264 199 14").size(), 1u);
    }
}

TEST_F(BarGraph, LoweredWheelStandsFourRowsLowerWhileTheArrowsStay) {
    // A value of 2 at 0x61 lowers the wheel from row 179 to 183, the row the arrows already use,
    // so only the column tells them apart here.
    DBUF[0x61] = 2;
    const auto l = draw(100, -1, -1, -1, -1, 0x080);
    EXPECT_EQ(char_code(l, 112, 183), 0x40);
    EXPECT_EQ(char_code(l, 71, 183), 0x50);
    EXPECT_EQ(starting(l, "FillWin 114 183 120 193 13").size(), 1u);
    EXPECT_EQ(GetPixel(117, 193), YELLOW);
    DBUF[0x61] = 0;
    // The lowered wheel painted down to row 193. Without a fresh backdrop, the check at row 191
    // would read its yellow instead of the untouched ground below the raised one.
    std::memset(VIDEOBUF, kBack, sizeof VIDEOBUF);
    const auto u = draw(100, -1, -1, -1, -1, 0);
    EXPECT_EQ(starting(u, "FillWin 114 179 120 190 13").size(), 1u);
    EXPECT_EQ(GetPixel(117, 191), kBack);
}

// Short markers start at row 195 instead of 192; both kinds end at 200. Each side decides by
// itself: with px = 100 the right one is short at x = 101 and 113 but full at 100 and 114. Status
// bit 0x004 forces the left one short and 0x040 the right one.
TEST_F(BarGraph, LimitMarkersDropToShortWhenAskedOrWhenTheWheelOverlapsThem) {
    struct Case {
        int x, sts;
        const char* left;   // the left marker for lx = 100
        const char* right;  // the right marker for px = 100
    } cases[] = {
        {95, 0, "FZone1 108 195 112 200 14", "FZone1 122 192 126 200 14"},  // x = lx - 5
        {86, 0, "FZone1 108 192 112 200 14", "FZone1 122 192 126 200 14"},  // x = lx - 14
        {100, 0, "FZone1 108 192 112 200 14", "FZone1 122 192 126 200 14"},
        {101, 0, "FZone1 108 192 112 200 14", "FZone1 122 195 126 200 14"},
        {113, 0, "FZone1 108 192 112 200 14", "FZone1 122 195 126 200 14"},
        {114, 0, "FZone1 108 192 112 200 14", "FZone1 122 192 126 200 14"},
        {0, 0x004, "FZone1 108 195 112 200 14", "FZone1 122 192 126 200 14"},
        {0, 0x040, "FZone1 108 192 112 200 14", "FZone1 122 195 126 200 14"},
    };
    for (const Case& c : cases) {
        const auto z = starting(draw(c.x, 100, 100, -1, -1, c.sts), "FZone1 ");
        // The track comes first, then the left and the right marker. The ASSERT protects the
        // indexing below.
        ASSERT_EQ(z.size(), 3u);
        EXPECT_EQ(z[1], c.left) << c.x << " " << c.sts;
        EXPECT_EQ(z[2], c.right) << c.x << " " << c.sts;
    }
}

TEST_F(BarGraph, AlarmMarkersAreRedAndBlinkingOnesGreyWhileTheBlinkPhaseIsZero) {
    struct Case {
        int bits, blink, colour;
    } cases[] = {
        {0x1, 1, RED},       {0x1, 0, RED},       {0x3, 1, RED},       {0x3, 0, LIGHTGREY},
        {0x2, 1, LIGHTGREY}, {0x2, 0, LIGHTGREY}, {0x0, 1, LIGHTGREY},
    };
    for (const Case& c : cases) {
        bflag.store(c.blink);
        // The left marker's bits sit in the low four status bits and the right marker's in the
        // next four, so shifting by 4 gives both the same state. Bit 0x1 makes a marker red; 0x2
        // only adds blinking to that and alone leaves it grey. The wheel at 0 is far from both.
        const auto z = starting(draw(0, 50, 150, -1, -1, c.bits | (c.bits << 4)), "FZone1 ");
        ASSERT_EQ(z.size(), 3u);
        std::string col = " ";  // appended, not " " + ...: g++ 12 -O3 warns falsely on that
        col += std::to_string(c.colour);
        EXPECT_EQ(z[1], "FZone1 58 192 62 200" + col) << c.bits << " " << c.blink;
        EXPECT_EQ(z[2], "FZone1 172 192 176 200" + col) << c.bits << " " << c.blink;
    }
}

TEST_F(BarGraph, BitNineHidesTheLimitMarkersButNotTheBlueMarkerOrTheTick) {
    // 0x055 asks for alarm and short form on both sides, and bit 0x200 still has to win over all
    // of it.
    const auto l = draw(0, 50, 150, 60, 120, 0x200 | 0x100 | 0x055);
    EXPECT_EQ(starting(l, "FZone1 "),
              (std::vector<std::string>{"FZone1 7 196 264 199 14", "FZone1 75 195 79 200 3"}));
    EXPECT_EQ(starting(l, "VLine 137 196 198 0").size(), 1u);
    EXPECT_EQ(GetPixel(137, 197), BLACK);
    EXPECT_EQ(GetPixel(79, 200), DARKBLUE);
}

TEST_F(BarGraph, MarkerPositionsOutsideZeroTo237AreSkipped) {
    // 238 is one past the last position and -1 one before the first; the second draw uses 0 and
    // 237, the outermost positions that count, for all four arguments.
    const auto off = draw(0, 238, -1, 238, -1, 0x100);
    EXPECT_EQ(starting(off, "FZone1 ").size(), 1u);     // the track only
    EXPECT_TRUE(starting(off, "VLine ").size() == 2u);  // the track's own edges
    const auto on = draw(0, 0, 237, 237, 0, 0x100);
    // Track, two limit markers and the blue marker make four zones; the tick is a line and is
    // checked separately.
    EXPECT_EQ(starting(on, "FZone1 ").size(), 4u);
    EXPECT_EQ(starting(on, "VLine 17 196 198 0").size(), 1u);
}

// ---- soft keys -------------------------------------------------------------------------------

class SoftKeys : public ::testing::Test {
  protected:
    void SetUp() override { std::memset(VIDEOBUF, kBack, sizeof VIDEOBUF); }
};

TEST_F(SoftKeys, KeyIsABlueFaceWithLitEdgesAndABlackOutlinedArrowTip) {
    const char* const none[4][2] = {};
    // The key starts at row 74 and its face ends at 105. The tip narrows from column 309 to 316,
    // where only rows 89 and 90, the middle of the key, remain.
    BtnLabel(1, none);  // y = 74
    struct Px {
        int x, y, colour;
    } want[] = {
        {272, 74, WHITE},     {308, 74, WHITE},  {272, 105, WHITE}, {273, 105, DARKGREY},
        {308, 105, DARKGREY}, {273, 75, BLUE},   {308, 104, BLUE},  {290, 90, BLUE},
        {309, 75, BLACK},     {309, 76, BLACK},  {309, 77, BLUE},   {309, 102, BLUE},
        {309, 103, BLACK},    {309, 104, BLACK}, {315, 87, BLACK},  {315, 88, BLACK},
        {315, 89, BLUE},      {315, 90, BLUE},   {315, 91, BLACK},  {315, 92, BLACK},
        {316, 89, BLACK},     {316, 90, BLACK},  {316, 88, kBack},  {316, 91, kBack},
        {317, 90, kBack},     {309, 74, kBack},  {309, 105, kBack}, {271, 90, kBack},
    };
    for (const Px& p : want) EXPECT_EQ(GetPixel(p.x, p.y), p.colour) << p.x << "," << p.y;
}

TEST_F(SoftKeys, LabelsAreCentredAboutColumn291OnOneOrTwoLines) {
    struct Case {
        const char* up;
        const char* lo;
        std::vector<std::string> texts;
    } cases[] = {
        {nullptr, nullptr, {}},
        {"UP", nullptr, {"CText 291 144 \"UP\" system 13"}},
        {nullptr, "LO", {"CText 291 150 \"LO\" system 13"}},
        {"UP", "LO", {"CText 291 138 \"UP\" system 13", "CText 291 150 \"LO\" system 13"}},
    };
    // For a key at 134, a lone upper text stands at 134 + 10 = 144. With a lower text present it
    // moves up to 138, while the lower one is at 150 in either case.
    for (const Case& c : cases) {
        const char* const t[4][2] = {{}, {}, {c.up, c.lo}, {}};
        TraceCapture cap(trace::All);
        BtnLabel(2, t);  // y = 134
        EXPECT_EQ(starting(cap.stop(), "CText "), c.texts);
    }
    // Null labels are traced as empty strings, and the default level keeps one line per key.
    TraceCapture cap;
    const char* const t[4][2] = {};
    BtnLabel(0, t);
    BtnLabel(3, t);
    EXPECT_EQ(cap.stop(),
              (std::vector<std::string>{"BtnLabel 0 \"\" \"\"", "BtnLabel 3 \"\" \"\""}));
}

TEST_F(SoftKeys, ALabelIsCentredByItsWholeAdvanceSpacersIncluded) {
    if (GlyphWidth(SYSTEM, 'G') == 0) GTEST_SKIP() << "font tables not built yet";
    // The advance of 31 includes the spacer \x03. Half of it, rounded down, is 15, so the text
    // begins at 291 - 15 + 1 = 277.
    ASSERT_EQ(GetTextWidth("GO\x03TO", SYSTEM), 31);
    const char* const t[4][2] = {{"GO\x03TO", nullptr}};
    BtnLabel(0, t);
    // The key image is kept aside because the frame buffer is reused for a reference: the same
    // text drawn directly at the expected place.
    uint8_t key[kScrH][kScrW];
    std::memcpy(key, VIDEOBUF, sizeof key);
    std::memset(VIDEOBUF, BLUE, sizeof VIDEOBUF);
    Text(291 - 15 + 1, 24, "GO\x03TO", SYSTEM, YELLOW);
    int yellow = 0;
    for (int y = 0; y < kScrH; ++y)
        for (int x = 0; x < kScrW; ++x) {
            // Only whether a pixel is yellow is compared, so the edges and the tip of the key play
            // no part.
            EXPECT_EQ(key[y][x] == YELLOW, VIDEOBUF[y][x] == YELLOW) << x << "," << y;
            yellow += key[y][x] == YELLOW;
        }
    // Two images without any text would also agree; this makes sure that letters were drawn.
    EXPECT_GT(yellow, 20);
}

}  // namespace
