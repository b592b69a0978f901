// Frame, windows, labels, logo, LCD and hand wheel: the pixels and trace lines their layouts fix.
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

// DARKGREEN is in the palette but no widget draws with it: a clean backdrop.
constexpr int kBack = DARKGREEN;

// A zero width for a plain letter means the glyph tables are still empty. Tests whose expected
// positions depend on text widths skip themselves then; the others need only fixed offsets and run
// regardless.
bool fonts_built() {
    return GlyphWidth(LABEL, 'D') != 0;
}

class Widgets : public ::testing::Test {
  protected:
    // Every pixel starts in the backdrop colour, so one that still reads kBack after a call was
    // not painted by it. The memset relies on one byte per pixel.
    void SetUp() override { std::memset(VIDEOBUF, kBack, sizeof VIDEOBUF); }
};

struct Px {
    int x, y, colour;
};

// EXPECT rather than ASSERT lets one run report all the wrong pixels with their coordinates.
void expect_pixels(const std::vector<Px>& want) {
    for (const Px& p : want)
        EXPECT_EQ(GetPixel(p.x, p.y), p.colour) << "at (" << p.x << ", " << p.y << ")";
}

// Matches a whole trace line exactly, wherever it stands; tests that care about order index the
// lines or compare the full list.
bool has(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// The white lines own the corners (319, 0) and (0, 239), so the dark edges start one pixel further
// in.
TEST_F(Widgets, BackgroundIsLightGreyWithWhiteTopLeftAndDarkBottomRightEdges) {
    Background();
    expect_pixels({{0, 0, WHITE},
                   {319, 0, WHITE},
                   {0, 239, WHITE},
                   {319, 239, DARKGREY},
                   {319, 1, DARKGREY},
                   {1, 239, DARKGREY},
                   {1, 1, LIGHTGREY},
                   {318, 238, LIGHTGREY}});
}

// The right edge is x + width, 20 + 100 = 120. The first text starts 5 pixels in from the left,
// and the second ends 3 pixels before the right edge, at 117. Where light and dark lines meet, as
// at (120, 30) and (20, 53), the dark one has to be drawn last.
TEST_F(Widgets, SunkenFieldOfWinLHasItsShadowLinesInDrawOrderAndTextPositions) {
    TraceCapture cap(trace::All);
    WinL(20, 30, 100, "Z=", "-1.5");
    // Field 20..120 x 30..53: dark-grey outer and black inner shadow on the top and left,
    // light grey inside the bottom and right edges, the last row and column stay white.
    expect_pixels({{20, 30, DARKGREY},
                   {120, 30, DARKGREY},
                   {20, 53, DARKGREY},
                   {21, 31, BLACK},
                   {119, 31, BLACK},
                   {21, 52, BLACK},
                   {119, 52, LIGHTGREY},
                   {119, 40, LIGHTGREY},
                   {60, 52, LIGHTGREY},
                   {120, 53, WHITE},
                   {120, 40, WHITE},
                   {60, 53, WHITE},
                   {60, 40, WHITE},
                   {121, 40, kBack},
                   {60, 54, kBack}});
    const auto& l = cap.stop();
    // The widget traces its own call before the drawing calls it makes, so its line comes first.
    EXPECT_EQ(l[0], "WinL 20 30 100 \"Z=\" \"-1.5\"");
    EXPECT_TRUE(has(l, "Text 25 35 \"Z=\" label 0")) << cap.text();
    EXPECT_TRUE(has(l, "RText 117 35 \"-1.5\" label 0")) << cap.text();
}

// The caption of WinS stands above the field, 12 rows higher than y, and its value is centred in
// the field. The tags centre their text 13 pixels right of x, and their inside isn't filled, as
// the backdrop at (82, 125) shows.
TEST_F(Widgets, SmallWindowsAndTagsPlaceTheirTextsInTheirFonts) {
    TraceCapture cap(trace::All);
    WinS(11, 100, 50, "Feed", "0.5");
    WinU(40, 120, "RPM");
    WinT(80, 120, "MM");
    const auto& l = cap.stop();
    EXPECT_TRUE(has(l, "Text 13 88 \"Feed\" small 0")) << cap.text();
    EXPECT_TRUE(has(l, "CText 36 104 \"0.5\" small-digit 0")) << cap.text();  // (11 + 61) / 2
    EXPECT_TRUE(has(l, "CText 53 122 \"RPM\" small-caps 0")) << cap.text();
    EXPECT_TRUE(has(l, "CText 93 122 \"MM\" small-caps 0")) << cap.text();
    // Field 11..61 x 100..114; the tag frame is black on the top and left, white below and right.
    expect_pixels({{11, 100, DARKGREY},
                   {61, 114, WHITE},
                   {80, 120, BLACK},
                   {107, 120, BLACK},
                   {80, 130, BLACK},
                   {81, 130, WHITE},
                   {107, 130, WHITE},
                   {107, 121, WHITE},
                   {82, 125, kBack}});
}

TEST_F(Widgets, RaisedZoneDrawsItsDarkEdgeInTheShadeBelowItsColour) {
    struct Case {
        int colour, dark;
    } cases[] = {{BLUE, DARKBLUE}, {RED, DARKRED}, {YELLOW, OLIVE}, {LIGHTGREY, DARKGREY}};
    // All passes draw the same rectangle, so each one must fully repaint what the pass before left
    // there.
    for (const Case& c : cases) {
        FZone1(10, 20, 30, 40, c.colour);
        SCOPED_TRACE(c.colour);
        expect_pixels({{20, 30, c.colour},
                       {20, 40, c.dark},
                       {30, 30, c.dark},
                       {30, 40, c.dark},
                       {20, 20, WHITE},
                       {10, 30, WHITE},
                       {30, 20, WHITE},
                       {10, 40, WHITE}});
    }
}

// The dark frame spans 10..50 by 20..60 and the white copy 11..51 by 21..61. Only lines are drawn:
// the middle keeps the backdrop.
TEST_F(Widgets, BoxIsEtchedDarkGreyWithAWhiteCopyOnePixelRightAndDown) {
    Box(10, 20, 50, 60, nullptr);
    expect_pixels({{10, 20, DARKGREY},
                   {50, 20, DARKGREY},
                   {10, 60, DARKGREY},
                   {30, 20, DARKGREY},
                   {11, 21, WHITE},
                   {51, 21, WHITE},
                   {51, 61, WHITE},
                   {30, 61, WHITE},
                   {50, 60, DARKGREY},
                   {30, 40, kBack}});
}

TEST_F(Widgets, BoxTitleCutsALightGreyGapIntoTheTopLines) {
    if (!fonts_built()) GTEST_SKIP() << "font tables not built yet";
    TraceCapture cap(trace::All);
    // The title starts at 6 + 10 = 16, and the gap reaches 2 pixels past it on both sides: 14 to
    // 16 + 36 + 2 = 54. The text width decides where the line resumes at 55, hence the need for
    // built fonts.
    Box(6, 9, 131, 135, "Inputs");  // "Inputs" is 36 pixels in the small font
    EXPECT_TRUE(has(cap.stop(), "Text 16 3 \"Inputs\" small 0")) << cap.text();
    expect_pixels({{13, 9, DARKGREY},
                   {14, 3, LIGHTGREY},
                   {14, 9, LIGHTGREY},
                   {54, 15, LIGHTGREY},
                   {55, 9, DARKGREY},
                   {54, 16, kBack}});
}

TEST_F(Widgets, ScrLabelSizesItsFaceByTheCodeAndPlacesThePictogramAfterIt) {
    if (!fonts_built()) GTEST_SKIP() << "font tables not built yet";
    TraceCapture cap(trace::All);
    // The face runs from column 10 to 10 + 50 = 60, with the text centred at 35. Its shadow is the
    // same rectangle moved 4 pixels right and down, and the pictogram follows 15 pixels after the
    // face.
    ScrLabel(0, "DIA", "6", nullptr);  // D 12 + I 10 + A 12 = 34, plus 16: w = 50
    const auto& l = cap.stop();
    expect_pixels({{10, 10, WHITE},
                   {60, 10, WHITE},
                   {10, 48, WHITE},
                   {12, 40, CYAN},
                   {60, 30, DARKCYAN},
                   {35, 48, DARKCYAN},
                   {60, 48, DARKCYAN},
                   {64, 14, DARKGREY},
                   {64, 52, DARKGREY},
                   {14, 52, DARKGREY},
                   {13, 52, kBack},
                   {65, 30, kBack}});
    EXPECT_TRUE(has(l, "CText 35 23 \"DIA\" label 0")) << cap.text();
    EXPECT_TRUE(has(l, "Text 75 19 \"6\" symbol 0")) << cap.text();
}

TEST_F(Widgets, ScrLabelKeepsAMinimumWidthAndPutsAModeOnePictogramFirst) {
    if (!fonts_built()) GTEST_SKIP() << "font tables not built yet";
    // A single A would need 12 + 16 = 28 pixels, which is below the minimum of 38, so the right
    // edge lands at 48.
    ScrLabel(0, "A", nullptr, nullptr);
    EXPECT_EQ(GetPixel(48, 30), DARKCYAN);  // 10 + 38
    EXPECT_EQ(GetPixel(47, 30), CYAN);

    TraceCapture cap(trace::All);
    // In mode 1 the pictogram starts at 15 and is 32 pixels wide, so the label begins another 15
    // pixels on, at 62, and is yellow with olive edges instead of cyan.
    ScrLabel(1, "P1", " !", "X");
    const auto& l = cap.stop();
    EXPECT_TRUE(has(l, "Text 15 19 \" !\" symbol 0")) << cap.text();
    EXPECT_EQ(GetPixel(62, 10), WHITE);  // 15 + 32 + 15
    EXPECT_EQ(GetPixel(70, 30), YELLOW);
    EXPECT_EQ(GetPixel(100, 48), OLIVE);

    TraceCapture hand(trace::All);
    // The symbol needs 15 + 16 = 31 pixels, so the minimum of 38 applies and the centre is 10 + 19
    // = 29. It is taller than the letters and starts at row 19 instead of 23.
    ScrLabel(0, "\x01", "", nullptr);  // the 15 x 22 hand symbol in a 38-pixel label
    EXPECT_TRUE(has(hand.stop(), "CText 29 19 \"\\x01\" label 0")) << hand.text();
}

// No glyph width enters the layout here, since the face takes its minimum width, so this runs
// without built fonts too. 0x100 has a zero low byte and therefore acts as mode 0.
TEST_F(Widgets, ScrLabelWithoutTextsIsAMinimumCyanLabelWithTheCaptionAfterIt) {
    TraceCapture cap(trace::All);
    ScrLabel(0x100, nullptr, nullptr, "TITLE");  // only the low byte of the mode counts
    const auto& l = cap.stop();
    EXPECT_EQ(GetPixel(30, 30), CYAN);
    EXPECT_EQ(GetPixel(48, 30), DARKCYAN);
    EXPECT_TRUE(has(l, "Text 73 24 \"TITLE\" system 0")) << cap.text();  // 38 + 25 + 10
}

// The rows run from 178 to 194, both included, and the right edge is 24 + 240 = 264. The text sits
// 5 pixels in and 2 down.
TEST_F(Widgets, PgmInfoIsASeventeenRowFieldWithItsTextInTheSmallFont) {
    TraceCapture cap(trace::All);
    PgmInfo(24, 178, 240, "PROGRAM 1");
    EXPECT_TRUE(has(cap.stop(), "Text 29 180 \"PROGRAM 1\" small 0")) << cap.text();
    expect_pixels(
        {{24, 178, DARKGREY}, {264, 194, WHITE}, {263, 193, LIGHTGREY}, {100, 195, kBack}});
}

// Order matters: character 16 in colour 0 goes down first and character 17 in colour 13 over it at
// the same place, 7 rows below y. Mode 3 adds a legend character at y itself, while mode 0 adds
// none. The whole list is compared, so an extra or swapped call fails.
TEST_F(Widgets, HandWheelDrawsBodyOverOutlineAndTheLegendOfItsMode) {
    TraceCapture cap(trace::All);
    HandWheel(150, 61, 0);
    HandWheel(150, 91, 3);
    const std::vector<std::string> want = {
        "HandWheel 150 61 0",      "Char 150 68 16 symbol 0", "Char 150 68 17 symbol 13",
        "HandWheel 150 91 3",      "Char 150 98 16 symbol 0", "Char 150 98 17 symbol 13",
        "Char 150 91 20 symbol 0",
    };
    EXPECT_EQ(cap.stop(), want);
    EXPECT_EQ(HWPos[4].x, 156);
    EXPECT_EQ(HWPos[4].y, 15);
    EXPECT_EQ(HWPos[10].y, 131);
}

TEST_F(Widgets, OldLcdFramesAGreenFieldAndShowsEachByteModulo128InFixedCells) {
    // The display text is 32 bytes in two rows of 16, the second starting at 0x12E. Filling with
    // blanks first gives every cell a known content.
    std::memset(DBUF + 0x11E, ' ', 32);
    DBUF[0x11E] = 0xC1;  // shows as 'A'
    DBUF[0x12E + 15] = 'Z';
    TraceCapture cap(trace::All);
    OldLCD(3, 213);
    const auto& l = cap.stop();
    EXPECT_EQ(l[0], "OldLCD 3 213");
    EXPECT_TRUE(has(l, "Char 7 217 65 lcd 0")) << cap.text();
    // The last cell of a row is 15 cells of 6 pixels after the first, 7 + 90 = 97, and the second
    // row is 9 pixels lower.
    EXPECT_TRUE(has(l, "Char 97 226 90 lcd 0")) << cap.text();
    // Blanks are drawn like other characters, so the count is the full 32 cells and none is left
    // out.
    EXPECT_EQ(std::count_if(l.begin(), l.end(), [](auto& s) { return s.rfind("Char", 0) == 0; }),
              32);
    expect_pixels({{3, 213, BLACK},
                   {4, 214, BLACK},
                   {105, 236, BLACK},
                   {104, 235, BLACK},
                   {5, 215, GREEN},
                   {103, 234, GREEN},
                   {106, 220, kBack}});
}

TEST_F(Widgets, WidgetsTraceOneLineAtWidgetLevelWithNullTextsAsEmpty) {
    // At its default level the capture keeps the widget lines and leaves out the texts and lines
    // drawn inside them. A quote in a text is escaped, and colour 0x10E is traced as 14, without
    // its high bit.
    TraceCapture cap;
    Background();
    WinL(1, 2, 3, nullptr, "x\"y");
    FZone1(1, 2, 3, 4, 0x10E);
    const std::vector<std::string> want = {"Background", "WinL 1 2 3 \"\" \"x\\\"y\"",
                                           "FZone1 1 2 3 4 14"};
    EXPECT_EQ(cap.stop(), want);
}

// ---- logo ------------------------------------------------------------------------------------

class LogoTest : public Widgets {
  protected:
    // The logo buffer is global and outlives the test, so it is cleared for the next one. The
    // backdrop fill still comes from the SetUp inherited from Widgets.
    void TearDown() override { std::memset(logo, 0, sizeof logo); }
};

TEST_F(LogoTest, LogoWindowFramesTheAreaAndDrawsSetBitsLeftmostFirst) {
    // The header is width in bytes, height in rows and colour; the bitmap follows. 0x81 has only
    // its first and last bit set, which puts pixels at 8 and 8 + 7 = 15.
    const uint8_t file[4] = {1, 1, RED, 0x81};
    std::memcpy(logo, file, sizeof file);
    LogoWin();
    expect_pixels({{8, 8, RED},
                   {15, 8, RED},
                   {9, 8, kBack},
                   {14, 8, kBack},
                   {8, 9, kBack},
                   {6, 6, DARKGREY},
                   {7, 7, BLACK},
                   {265, 199, WHITE},
                   {264, 198, LIGHTGREY},
                   {265, 6, DARKGREY},  // the shadow lines come after the light ones
                   {6, 199, DARKGREY},
                   {100, 100, kBack}});
}

TEST_F(LogoTest, ADamagedHeaderNeverDrawsOutsideTheLogoWindow) {
    for (uint8_t wh : {uint8_t{33}, uint8_t{200}, uint8_t{255}}) {
        // Red pixels from the previous size would be counted again without this refill.
        std::memset(VIDEOBUF, kBack, sizeof VIDEOBUF);
        // With every bitmap bit set, each pixel the drawing reaches turns red, so any spill past
        // the window becomes visible. The limits are 32 bytes, or 256 pixels, by 190 rows: columns
        // 8..263 and rows 8..197.
        std::memset(logo, 0xFF, sizeof logo);
        logo[0] = wh;
        logo[1] = wh;
        logo[2] = RED;
        Logo(8, 8);
        int outside = 0, inside = 0;
        for (int y = 0; y < kScrH; ++y)
            for (int x = 0; x < kScrW; ++x) {
                if (GetPixel(x, y) != RED) continue;
                (x >= 8 && x <= 263 && y >= 8 && y <= 197 ? inside : outside)++;
            }
        EXPECT_EQ(outside, 0) << int(wh);
        // Without this, a Logo that drew nothing at all for an oversized header would pass.
        EXPECT_GT(inside, 0) << int(wh);
    }
}

// A null result means the file is accepted, otherwise it is a message. The largest accepted size
// is 32 bytes by 190 rows, 3 + 6080 bytes in all. The size limits apply even before the header is
// complete: two bytes {1, 191} are already too tall.
TEST(LogoProblem, AcceptsFilesThatFitAndNamesWhatIsWrongWithOthers) {
    std::vector<uint8_t> full(3 + 32 * 190, 0);
    full[0] = 32;
    full[1] = 190;
    EXPECT_EQ(LogoProblem(full.data(), full.size()), nullptr);
    const uint8_t tiny[4] = {1, 1, 3, 0x81};
    EXPECT_EQ(LogoProblem(tiny, 4), nullptr);
    const uint8_t empty[3] = {0, 0, 0};
    EXPECT_EQ(LogoProblem(empty, 3), nullptr);

    struct Case {
        std::vector<uint8_t> bytes;
        const char* word;
    } bad[] = {
        {{33, 1, 3}, "wider"},
        {{1, 191, 3}, "taller"},
        {{1, 191}, "taller"},
    };
    for (const Case& c : bad) {
        const char* why = LogoProblem(c.bytes.data(), c.bytes.size());
        // This has to be an ASSERT, because building a std::string from a null pointer on the next
        // line is undefined.
        ASSERT_NE(why, nullptr) << c.word;
        EXPECT_NE(std::string(why).find(c.word), std::string::npos) << why;
    }
}

TEST_F(LogoTest, AFileThatEndsEarlyIsTakenWithTheRestOfTheBufferZero) {
    // Shorter than the bitmap, shorter than the header, or empty: nothing is refused.
    const struct {
        std::vector<uint8_t> bytes;
        int red;  // pixels drawn from what the file holds
    } cases[] = {
        {{2, 2, RED, 0xFF}, 8}, {{2, 2, RED}, 0}, {{2, 2}, 0}, {{7}, 0}, {{}, 0},
    };
    // The first row announces 2 bytes by 2 rows but holds one bitmap byte, 0xFF, so 8 pixels are
    // red and the other three bytes count as zero. That holds only because the buffer is cleared
    // before each copy.
    for (const auto& c : cases) {
        EXPECT_EQ(LogoProblem(c.bytes.data(), c.bytes.size()), nullptr) << c.bytes.size();
        std::memset(logo, 0, sizeof logo);
        std::copy(c.bytes.begin(), c.bytes.end(), logo);
        std::memset(VIDEOBUF, kBack, sizeof VIDEOBUF);
        Logo(8, 8);
        EXPECT_EQ(std::count(&VIDEOBUF[0][0], &VIDEOBUF[0][0] + sizeof VIDEOBUF, RED), c.red);
    }
    // An empty vector may or may not hand out a null pointer, so null with length 0 gets its own
    // check.
    EXPECT_EQ(LogoProblem(nullptr, 0), nullptr);
}

}  // namespace
