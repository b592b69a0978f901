// Fonts and text drawing: the glyph repertoire and sizes every layout is built on, the text
// operations' placement rules, transparency, absent glyphs and clipping at the picture edges.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "gfx/font.h"
#include "gfx/gfx.h"
#include "support/trace_capture.h"

namespace {

// ---- the repertoire, written down from the display's font description -------------------------

struct Size {
    int w, h;
    bool operator==(const Size& o) const { return w == o.w && h == o.h; }
};
constexpr Size kAbsent{0, 0};

bool in(const char* set, int c) {
    return c > 0 && c < 256 && std::strchr(set, c) != nullptr;
}

// The 30 Czech letters every 12-row and 24-row font has.
bool czech(int c) {
    return c == 0x80 || c == 0x82 || c == 0x83 || (c >= 0x85 && c <= 0x89) || c == 0x8B ||
           (c >= 0x8F && c <= 0x92) || (c >= 0x95 && c <= 0x98) || c == 0x9B ||
           (c >= 0x9D && c <= 0xA6) || c == 0xA8 || c == 0xA9;
}

constexpr int kR = 0xA9;   // ř
constexpr int kD = 0x83;   // ď
constexpr int kT = 0x9F;   // ť
constexpr int kCo = 0x7F;  // ©

Size system_size(int c) {
    if (c >= 0x01 && c <= 0x0F) return {c, 12};
    if (c == 0xAC) return {8, 9};
    if (c == 0xAD || c == 0xAF || (c >= 0xB0 && c <= 0xB9)) return {7, 7};
    if (c == 0xAE) return {5, 7};
    if (!((c >= 0x20 && c <= 0x7F) || czech(c) || c == 0xE9)) return kAbsent;
    if (in("!',.:;`|", c)) return {5, 12};
    if (in("\"#$()+-<=>[]^fjrt{}", c) || c == kR) return {6, 12};
    if (in("*MWmw@", c) || c == kCo || c == kT) return {8, 12};
    if (c == kD) return {9, 12};
    return {7, 12};
}

Size small_size(int c) {
    if (c >= 0x01 && c <= 0x0F) return {c, 12};
    if (c == 0xF0 || c == 0xF1) return {12, 12};
    if (c == 0xAC) return {6, 12};
    if (c == 0xAD || (c >= 0xB0 && c <= 0xB9) || (c >= 0xC1 && c <= 0xDA) || c == 0xF3)
        return {6, 7};
    if (c == 0xAE || c == 0xDE) return {5, 7};
    if (c == 0xBD) return {8, 7};
    if (c == 0xDF || c == 0xFF) return {6, 7};
    if (c == 0xFE) return {4, 7};
    const bool extra = c == 0x81 || c == 0x84 || c == 0x8E || c == 0x94 || c == 0x9A;
    if (!((c >= 0x20 && c <= 0x7F) || czech(c) || extra || c == 0xE1 || c == 0xE6 || c == 0xE9))
        return kAbsent;
    if (in("!',.:;`|", c)) return {4, 12};
    if (in("<>[]^fjk{}~", c)) return {5, 12};
    if (c == kT) return {7, 12};
    if (c == kCo || c == kD) return {8, 12};
    return {6, 12};
}

bool label_code(int c) {  // codes of LARGE that belong to the label font
    return c == 0xAA || c == 0xAD || c == 0xAE || (c >= 0xB0 && c <= 0xB9) ||
           (c >= 0xBC && c <= 0xBE) || (c >= 0xC1 && c <= 0xDA) || c == 0xDF || c == 0xFD ||
           c == 0xFE || c == 0xFF;
}

Size large_size(int c) {
    if (c >= 0x01 && c <= 0x07) return {2 * c, 24};
    if (c >= 0x08 && c <= 0x0F) return {16, 24};
    if (c == 0x81) return {15, 22};
    if (label_code(c)) {
        if (c == 0xAD) return {10, 14};
        if (c == 0xAE) return {7, 14};
        if (c == 0xC9) return {10, 14};  // I
        if (c == 0xDF) return {13, 14};
        if (c == 0xFE || c == 0xFF) return {8, 14};
        return {12, 14};
    }
    if (!((c >= 0x20 && c <= 0x7E && c != 0x40) || czech(c))) return kAbsent;
    if (in("!',.:;`|", c)) return {10, 24};
    if (in("\"#()*+-<=>[]^fjrt{}", c) || c == kR) return {12, 24};
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z')) return {13, 24};
    if (in("$%&mw", c) || c == kD || c == kT) return {16, 24};
    return {14, 24};
}

Size symbol_size(int c) {
    if (c >= 0x80) return {6, 7};
    if (c == 0x10 || c == 0x11) return {15, 15};
    if (c >= 0x12 && c <= 0x14) return {15, 6};
    if (c == 0x15) return {5, 1};
    if (c >= 0x16 && c <= 0x1D) return {(c % 2 == 0) ? 14 : 11, 20};
    if (c == 0x22) return {12, 24};
    if ((c >= 0x20 && c <= 0x2D) || (c >= 0x30 && c <= 0x3C)) return {16, 24};
    if (c >= 0x40 && c <= 0x4A) return {11, 12};
    if ((c >= 0x50 && c <= 0x57) || (c >= 0x60 && c <= 0x64)) return {16, 7};
    return kAbsent;
}

Size measured(Font f, int c) {
    return {GlyphWidth(f, c), GlyphHeight(f, c)};
}

std::string where(const char* font, int c) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "%s 0x%02X", font, c);
    return buf;
}

struct FontCase {
    Font font;
    const char* name;
    Size (*expected)(int);
};

TEST(FontRepertoire, EveryGlyphOfTheFourFontsHasItsStatedWidthAndHeight) {
    const FontCase cases[] = {{SYSTEM, "system", system_size},
                              {SMALL, "small", small_size},
                              {LARGE, "large", large_size},
                              {SYMBOL, "symbol", symbol_size}};
    for (const FontCase& fc : cases)
        for (int c = 0; c < 256; ++c) {
            const Size want = fc.expected(c), got = measured(fc.font, c);
            EXPECT_TRUE(got == want) << where(fc.name, c) << ": " << got.w << "x" << got.h
                                     << ", expected " << want.w << "x" << want.h;
        }
}

TEST(FontRepertoire, ShiftedFontsDrawTheUpperHalfOfTheirArrayAndNothingBeyondIt) {
    const struct {
        Font shifted, base;
        const char* name;
    } cases[] = {{SMALLDIGIT, SYSTEM, "small-digit"},
                 {SMALLCAPS, SMALL, "small-caps"},
                 {LABEL, LARGE, "label"},
                 {LCD, SYMBOL, "lcd"}};
    for (const auto& fc : cases) {
        for (int c = 0; c < 128; ++c)
            EXPECT_TRUE(measured(fc.shifted, c) == measured(fc.base, c + 128)) << where(fc.name, c);
        for (int c = 128; c < 256; ++c)
            EXPECT_TRUE(measured(fc.shifted, c) == kAbsent) << where(fc.name, c);
    }
}

TEST(FontRepertoire, ShiftedFontsHoldTheGlyphsTheWidgetsAskFor) {
    const struct {
        Font font;
        const char* name;
        int code;
        Size size;
    } cases[] = {
        {SMALLDIGIT, "small-digit", ',', {8, 9}},  // µ
        {SMALLDIGIT, "small-digit", '-', {7, 7}},
        {SMALLDIGIT, "small-digit", '.', {5, 7}},
        {SMALLDIGIT, "small-digit", '/', {7, 7}},  // %
        {SMALLDIGIT, "small-digit", '5', {7, 7}},
        {SMALLCAPS, "small-caps", ',', {6, 12}},  // µ
        {SMALLCAPS, "small-caps", '=', {8, 7}},
        {SMALLCAPS, "small-caps", 'Q', {6, 7}},
        {SMALLCAPS, "small-caps", 's', {6, 7}},
        {SMALLCAPS, "small-caps", 0x5E, {5, 7}},
        {SMALLCAPS, "small-caps", 0x7E, {4, 7}},
        {LABEL, "label", 0x01, {15, 22}},  // the hand symbol
        {LABEL, "label", '*', {12, 14}},
        {LABEL, "label", 'I', {10, 14}},
        {LABEL, "label", 'D', {12, 14}},
        {LABEL, "label", 0x5F, {13, 14}},
        {LABEL, "label", 0x7D, {12, 14}},
        {LABEL, "label", 0x7E, {8, 14}},
        {LABEL, "label", '/', {0, 0}},    // no slash in the label font
        {LABEL, "label", ' ', {14, 24}},  // the space reaches the large font's á
        {LCD, "lcd", 0x00, {6, 7}},
        {LCD, "lcd", 0x20, {6, 7}},
        {LCD, "lcd", 0x7F, {6, 7}},
    };
    for (const auto& fc : cases)
        EXPECT_TRUE(measured(fc.font, fc.code) == fc.size) << where(fc.name, fc.code);
}

TEST(FontRepertoire, RecordsKeepTheirFormatAndNoInkOutsideTheirCell) {
    for (int f = 0; f < 4; ++f)
        for (int c = 0; c < 256; ++c) {
            const uint16_t* r = FONTDATA + f * kFontWords + c * kGlyphWords;
            EXPECT_EQ(r[0] == 0, r[1] == 0) << "font " << f << " code " << c;
            EXPECT_LE(r[0], 16);
            EXPECT_LE(r[1], 24);
            for (int k = 2; k < 8; ++k) EXPECT_EQ(r[k], 0) << "font " << f << " code " << c;
            const uint16_t outside = r[0] >= 16 ? 0 : static_cast<uint16_t>(0xFFFFu >> r[0]);
            for (int row = 0; row < 24; ++row) {
                if (row >= r[1]) {
                    EXPECT_EQ(r[8 + row], 0) << "font " << f << " code " << c << " row " << row;
                } else {
                    EXPECT_EQ(r[8 + row] & outside, 0) << "font " << f << " code " << c;
                }
            }
        }
}

bool has_ink(Font f, int c) {
    const uint16_t* r = f + c * kGlyphWords;
    for (int row = 0; row < 24; ++row)
        if (r[8 + row]) return true;
    return false;
}

TEST(FontRepertoire, VisibleCharactersHaveInkAndSpacersAndBlanksHaveNone) {
    const Font texts[] = {SYSTEM, SMALL, LARGE};
    for (Font f : texts) {
        for (int c = 1; c <= 0x0F; ++c) EXPECT_FALSE(has_ink(f, c)) << FontName(f) << " " << c;
        EXPECT_FALSE(has_ink(f, ' ')) << FontName(f);
        for (int c = 0x21; c <= 0x7E; ++c)
            if (GlyphWidth(f, c)) {
                EXPECT_TRUE(has_ink(f, c)) << where(FontName(f), c);
            }
        for (int c = 0x80; c <= 0xA9; ++c)
            if (czech(c)) {
                EXPECT_TRUE(has_ink(f, c)) << where(FontName(f), c);
            }
    }
    for (int c : {0x5E, 0x5F, 0x7E, 0x7F}) EXPECT_FALSE(has_ink(SMALLCAPS, c)) << c;
    EXPECT_FALSE(has_ink(LABEL, 0x5F));
    EXPECT_FALSE(has_ink(LABEL, 0x7F));
    EXPECT_FALSE(has_ink(SYMBOL, 0x15));
    for (int c = 0; c <= 0x20; ++c) EXPECT_FALSE(has_ink(LCD, c)) << c;
    for (int c = 0x21; c <= 0x7F; ++c) EXPECT_TRUE(has_ink(LCD, c)) << c;
}

TEST(FontRepertoire, AccentedLettersDifferFromTheirBaseLetters) {
    // An accent that got lost in fitting would leave the plain letter behind.
    const struct {
        int accented;
        char base;
    } pairs[] = {{0x80, 'C'}, {0x87, 'c'}, {0x82, 'e'}, {0x88, 'e'}, {0x9B, 'S'}, {0xA8, 's'},
                 {0x96, 'u'}, {0xA6, 'U'}, {0xA0, 'a'}, {0x9E, 'R'}, {0x92, 'Z'}, {0x98, 'y'}};
    const Font texts[] = {SYSTEM, SMALL, LARGE};
    for (Font f : texts)
        for (const auto& p : pairs) {
            const uint16_t* a = f + p.accented * kGlyphWords;
            const uint16_t* b = f + static_cast<unsigned char>(p.base) * kGlyphWords;
            EXPECT_NE(std::memcmp(a + 8, b + 8, 24 * 2), 0) << where(FontName(f), p.accented);
        }
}

// ---- pictures made of several glyphs ----------------------------------------------------------

uint16_t row_bits(Font f, int c, int row) {
    return f[c * kGlyphWords + 8 + row];
}

TEST(FontRepertoire, LettersAndDigitsLeaveTheirLastColumnEmptySoWordsDoNotRunTogether) {
    // No space is added between characters: the gap is the glyph's own empty right column.
    const Font texts[] = {SYSTEM, SMALL, LARGE};
    for (Font f : texts)
        for (int c = 0x21; c < 256; ++c) {
            const bool letter = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') ||
                                (c >= 'a' && c <= 'z') || czech(c);
            const int w = GlyphWidth(f, c);
            if (!letter || w == 0) continue;
            const uint16_t last = static_cast<uint16_t>(0x8000u >> (w - 1));
            for (int row = 0; row < GlyphHeight(f, c); ++row)
                EXPECT_EQ(row_bits(f, c, row) & last, 0) << where(FontName(f), c) << " row " << row;
        }
}

TEST(SymbolFont, ChevronFramesMoveOnePixelLeftAndTheSecondSetRepeatsTheFirst) {
    for (int k = 0; k < 8; ++k) {
        const int now = 0x50 + k, next = 0x50 + (k + 1) % 8;
        for (int row = 0; row < 7; ++row)
            EXPECT_EQ(static_cast<uint16_t>(row_bits(SYMBOL, now, row) << 1),
                      row_bits(SYMBOL, next, row) & 0xFFFE)
                << "frame " << k << " row " << row;
    }
    for (int k = 0; k < 5; ++k)
        for (int row = 0; row < 7; ++row)
            EXPECT_EQ(row_bits(SYMBOL, 0x60 + k, row), row_bits(SYMBOL, 0x50 + k, row));
}

TEST(SymbolFont, GrindingWheelFramesChangeFromEachFrameToTheNext) {
    for (int k = 0; k < 10; ++k) {
        const uint16_t* a = SYMBOL + (0x40 + k) * kGlyphWords;
        const uint16_t* b = SYMBOL + (0x41 + k) * kGlyphWords;
        EXPECT_NE(std::memcmp(a + 8, b + 8, 12 * 2), 0) << "frame " << k;
    }
}

class Picture : public ::testing::Test {
  protected:
    void SetUp() override { std::memset(VIDEOBUF, LIGHTGREY, sizeof VIDEOBUF); }
    // Bounding box of the pixels that differ from the background.
    void ink_box(int* x0, int* y0, int* x1, int* y1) const {
        *x0 = *y0 = 1000;
        *x1 = *y1 = -1;
        for (int y = 0; y < kScrH; ++y)
            for (int x = 0; x < kScrW; ++x)
                if (VIDEOBUF[y][x] != LIGHTGREY) {
                    *x0 = std::min(*x0, x), *y0 = std::min(*y0, y);
                    *x1 = std::max(*x1, x), *y1 = std::max(*y1, y);
                }
    }
    int count(int colour) const {
        int n = 0;
        for (auto& row : VIDEOBUF)
            for (uint8_t p : row) n += p == colour;
        return n;
    }
};

TEST_F(Picture, HelpSymbolLayersStackToA25By20Block) {
    // The four layers as the message area draws them, at (10, 210).
    Text(10, 210, "\x16\x17", SYMBOL, DARKMAGENTA);
    Text(10, 210, "\x18\x19", SYMBOL, MAGENTA);
    Char(10, 210, 0x1A, SYMBOL, WHITE);
    Char(24, 210, 0x1B, SYMBOL, WHITE);
    Text(10, 210, "\x1C\x1D", SYMBOL, YELLOW);
    int x0, y0, x1, y1;
    ink_box(&x0, &y0, &x1, &y1);
    EXPECT_EQ(x0, 10);
    EXPECT_EQ(x1, 34);
    EXPECT_EQ(y0, 210);
    EXPECT_EQ(y1, 229);
    for (int c : {DARKMAGENTA, MAGENTA, WHITE, YELLOW}) EXPECT_GT(count(c), 0) << c;
}

TEST_F(Picture, HandWheelBodyFillsTheOutlineWithoutCoveringIt) {
    Char(150, 68, 0x10, SYMBOL, BLACK);
    const int outline = count(BLACK);
    Char(150, 68, 0x11, SYMBOL, YELLOW);
    EXPECT_EQ(count(BLACK), outline);  // the body only fills what the outline leaves open
    EXPECT_GT(count(YELLOW), 0);
    int x0, y0, x1, y1;
    ink_box(&x0, &y0, &x1, &y1);
    EXPECT_GE(x0, 150);
    EXPECT_LE(x1, 164);
    EXPECT_GE(y0, 68);
    EXPECT_LE(y1, 82);
}

// ---- text operations -----------------------------------------------------------------------

class TextOps : public Picture {
  protected:
    // The picture produced by draw(), then cleared again.
    template <typename F>
    std::string snapshot(F draw) {
        SetUp();
        draw();
        std::string s(reinterpret_cast<const char*>(VIDEOBUF), sizeof VIDEOBUF);
        SetUp();
        return s;
    }
};

TEST_F(TextOps, TextReturnsThePenAfterTheLastCharacter) {
    EXPECT_EQ(Text(10, 5, "", SYSTEM, BLACK), 10);
    EXPECT_EQ(count(BLACK), 0);
    EXPECT_EQ(Text(10, 5, "A", SYSTEM, BLACK), 17);
    EXPECT_EQ(Text(0, 0, "Mi", SMALL, BLACK), 12);
    EXPECT_EQ(Text(0, 0, "DIA", LABEL, BLACK), 34);
    EXPECT_EQ(GetTextWidth("DIA", LABEL), 34);
}

TEST_F(TextOps, NullTextsAndNullFontsDrawNothingAndTakeNoRoom) {
    EXPECT_EQ(Text(10, 5, nullptr, SYSTEM, BLACK), 10);
    EXPECT_EQ(GetTextWidth(nullptr, SYSTEM), 0);
    EXPECT_EQ(GetTextHeight(nullptr, SYSTEM), 0);
    EXPECT_EQ(GetTextHeight("", SYSTEM), 0);
    CText(100, 100, nullptr, SYSTEM, BLACK);
    RText(100, 100, nullptr, SYSTEM, BLACK);
    EXPECT_EQ(Char(10, 5, 'A', nullptr, BLACK), 10);
    EXPECT_EQ(Text(10, 5, "ABC", nullptr, BLACK), 10);
    EXPECT_EQ(count(BLACK), 0);
}

TEST_F(TextOps, AbsentGlyphsDrawNothingAndTakeNoRoom) {
    EXPECT_EQ(Char(50, 50, '@', LARGE, BLACK), 50);
    EXPECT_EQ(GetTextWidth("@", LARGE), 0);
    EXPECT_EQ(GetTextWidth("A@B", LARGE), 26);
    EXPECT_EQ(Char(50, 50, '/', LABEL, BLACK), 50);
    EXPECT_EQ(Char(50, 50, 0xC1, LCD, BLACK), 50);  // beyond the shifted font
    EXPECT_EQ(Char(50, 50, 0x00, SYSTEM, BLACK), 50);
    EXPECT_EQ(count(BLACK), 0);
}

TEST_F(TextOps, SpacersAdvanceWithoutDrawing) {
    EXPECT_EQ(Text(0, 0, "\x03", SYSTEM, BLACK), 3);
    EXPECT_EQ(Text(0, 0, "\x03", SMALL, BLACK), 3);
    EXPECT_EQ(Text(0, 0, "\x03", LARGE, BLACK), 6);
    EXPECT_EQ(Text(0, 0, "\x0F", LARGE, BLACK), 16);
    EXPECT_EQ(GetTextWidth("GO\x03TO", SYSTEM), 31);
    EXPECT_EQ(count(BLACK), 0);
}

TEST_F(TextOps, GlyphsAreDrawnTransparentlyInTheLowByteOfTheColour) {
    Char(20, 30, 'A', SYSTEM, 0x100 + RED);
    int set = 0;
    const uint16_t* rec = SYSTEM + 'A' * kGlyphWords;
    for (int r = 0; r < 12; ++r)
        for (int k = 0; k < 7; ++k) {
            const bool bit = rec[8 + r] & (0x8000u >> k);
            EXPECT_EQ(VIDEOBUF[30 + r][20 + k], bit ? RED : LIGHTGREY) << r << "," << k;
            set += bit;
        }
    EXPECT_EQ(count(RED), set);
    EXPECT_GT(set, 10);
}

TEST_F(TextOps, CentredTextStartsOnePixelRightOfPlainCentring) {
    const struct {
        int x;
        const char* s;
        Font f;
        int start;
    } cases[] = {
        {100, "A", SYSTEM, 98},             // 7 wide
        {100, "AAA", SMALL, 92},            // 18 wide: M = 9
        {100, "GO\x03TO", SYSTEM, 86},      // 31 wide: M = 15
        {135, "ABCDEFGHIJKLM", SMALL, 97},  // 13 six-pixel glyphs, W = 78
        {100, "\x0F\x05", SMALL, 91},       // 20 wide
    };
    for (const auto& c : cases) {
        const std::string centred = snapshot([&] { CText(c.x, 50, c.s, c.f, BLACK); });
        const std::string plain = snapshot([&] { Text(c.start, 50, c.s, c.f, BLACK); });
        EXPECT_EQ(centred, plain) << c.s;
    }
    // A 20-pixel text centred at 100 starts at 91, so its A (after a 14-pixel spacer) is at 105.
    const std::string only_a = snapshot([] { Text(105, 50, "A", SMALL, BLACK); });
    EXPECT_EQ(snapshot([] {
                  CText(100, 50,
                        "\x0E"
                        "A",
                        SMALL, BLACK);
              }),
              only_a);
}

TEST_F(TextOps, RightAlignedTextEndsItsLastAdvanceAtX) {
    const std::string right = snapshot([] {
        RText(100, 20,
              "\x0E"
              "A",
              SMALL, BLACK);
    });
    const std::string plain = snapshot([] {
        Text(80, 20,
             "\x0E"
             "A",
             SMALL, BLACK);
    });
    EXPECT_EQ(right, plain);
    RText(100, 20, "W", SYSTEM, BLACK);
    int x0, y0, x1, y1;
    ink_box(&x0, &y0, &x1, &y1);
    EXPECT_LE(x1, 99);
    EXPECT_GE(x0, 92);
}

TEST_F(TextOps, TextHeightIsTheTallestGlyph) {
    EXPECT_EQ(GetTextHeight("\xC1"
                            "A",
                            SMALL),
              12);  // small-caps A beside a 12-row A
    EXPECT_EQ(GetTextHeight("\xC1\xC2", SMALL), 7);
    EXPECT_EQ(GetTextHeight("\x15", SYMBOL), 1);
    EXPECT_EQ(GetTextHeight("6", SYMBOL), 24);
    EXPECT_EQ(GetTextHeight("DIA", LABEL), 14);
    EXPECT_EQ(GetTextHeight("\x01", LABEL), 22);
    EXPECT_EQ(GetTextHeight("@", LARGE), 0);
}

TEST_F(TextOps, LcdCharactersStandInSixPixelCells) {
    EXPECT_EQ(Char(40, 40, 0x41, LCD, BLACK), 46);
    int x0, y0, x1, y1;
    ink_box(&x0, &y0, &x1, &y1);
    EXPECT_EQ(x0, 40);
    EXPECT_EQ(x1, 44);  // five dot columns, the sixth is the gap
    EXPECT_EQ(y0, 40);
    EXPECT_EQ(y1, 46);
    SetUp();
    EXPECT_EQ(Char(40, 40, 0x20, LCD, BLACK), 46);
    EXPECT_EQ(count(BLACK), 0);
}

TEST_F(TextOps, TextCallsAreTracedOnceWithTheirArguments) {
    TraceCapture cap;
    Text(10, 5, "AB", SYSTEM, BLACK);
    CText(135, 213, "x", SMALL, YELLOW);
    RText(100, 20, nullptr, LABEL, BLACK);
    Char(3, 4, 0x41, LCD, BLACK);
    cap.stop();
    ASSERT_EQ(cap.lines().size(), 4u) << cap.text();
    EXPECT_EQ(cap.lines()[0], "Text 10 5 \"AB\" system 0");
    EXPECT_EQ(cap.lines()[1], "CText 135 213 \"x\" small 13");
    EXPECT_EQ(cap.lines()[2], "RText 100 20 \"\" label 0");
    EXPECT_EQ(cap.lines()[3], "Char 3 4 65 lcd 0");
}

TEST(FontNames, EveryReferenceHasItsTraceName) {
    EXPECT_STREQ(FontName(SYSTEM), "system");
    EXPECT_STREQ(FontName(SMALLDIGIT), "small-digit");
    EXPECT_STREQ(FontName(SMALL), "small");
    EXPECT_STREQ(FontName(SMALLCAPS), "small-caps");
    EXPECT_STREQ(FontName(LARGE), "large");
    EXPECT_STREQ(FontName(LABEL), "label");
    EXPECT_STREQ(FontName(SYMBOL), "symbol");
    EXPECT_STREQ(FontName(LCD), "lcd");
    EXPECT_STREQ(FontName(nullptr), "null");
}

// ---- clipping ------------------------------------------------------------------------------

TEST_F(TextOps, GlyphsCrossingThePictureEdgesKeepOnlyTheirVisiblePart) {
    const std::string whole = snapshot([] { Char(0, 0, 'M', LARGE, BLACK); });
    auto at = [&](int x, int y) { return whole[static_cast<size_t>(y) * kScrW + x]; };
    const struct {
        int x, y;
    } places[] = {{-5, -7}, {310, 230}, {-3, 225}, {312, -10}, {-20, -30}, {330, 250}};
    for (const auto& p : places) {
        const std::string moved = snapshot([&] { Char(p.x, p.y, 'M', LARGE, BLACK); });
        for (int y = 0; y < kScrH; ++y)
            for (int x = 0; x < kScrW; ++x) {
                const int gx = x - p.x, gy = y - p.y;
                const char want =
                    (gx >= 0 && gx < 16 && gy >= 0 && gy < 24) ? at(gx, gy) : char(LIGHTGREY);
                ASSERT_EQ(moved[static_cast<size_t>(y) * kScrW + x], want)
                    << "glyph at " << p.x << "," << p.y << " pixel " << x << "," << y;
            }
    }
}

TEST_F(TextOps, LongTextRunningOffThePictureStillAdvances) {
    std::string s(80, 'W');
    EXPECT_EQ(Text(200, 230, s.c_str(), SYSTEM, BLACK), 200 + 80 * 8);
    CText(160, -5, s.c_str(), LARGE, BLACK);
    RText(10, 235, s.c_str(), SMALL, BLACK);
    EXPECT_GT(count(BLACK), 0);
}

}  // namespace
