// The four bitmap fonts and the text operations.
//
// A glyph record is 32 words: width, height, six zero words, then 24 row bitmaps (bit 15 is the
// leftmost column). A font is 256 records indexed by the character code. The four fonts are
// stored one after another (SYSTEM, SMALL, LARGE, SYMBOL); a font reference is a pointer to a
// record, and the widgets use each font advanced by 128 records as a font of its own (small-digit,
// small-caps, label and LCD font). Glyphs are drawn transparently and top-aligned at y.
// The tables are generated at build time from the readable sources in data/fonts/.
#pragma once

#include <cstdint>

constexpr int kGlyphWords = 32;
constexpr int kFontGlyphs = 256;
constexpr int kFontWords = kGlyphWords * kFontGlyphs;  // 8192
constexpr int kShift = 128 * kGlyphWords;              // a shifted font starts 128 records on

extern const uint16_t FONTDATA[4 * kFontWords];

using Font = const uint16_t*;

inline constexpr Font SYSTEM = FONTDATA;
inline constexpr Font SMALL = FONTDATA + kFontWords;
inline constexpr Font LARGE = FONTDATA + 2 * kFontWords;
inline constexpr Font SYMBOL = FONTDATA + 3 * kFontWords;
inline constexpr Font SMALLDIGIT = SYSTEM + kShift;
inline constexpr Font SMALLCAPS = SMALL + kShift;
inline constexpr Font LABEL = LARGE + kShift;
inline constexpr Font LCD = SYMBOL + kShift;

// Reference name of a font as the trace and the tools write it ("system", "small-digit", "small",
// "small-caps", "large", "label", "symbol", "lcd"); "null" for a null font, "?" for others.
const char* FontName(Font font);

// Width and height of the glyph that code c draws in font (0 and 0 for an absent glyph; codes
// 128..255 in a shifted font are absent).
int GlyphWidth(Font font, int c);
int GlyphHeight(Font font, int c);

int Char(int x, int y, int c, Font font, int color);
int Text(int x, int y, const char* str, Font font, int color);
void CText(int x, int y, const char* str, Font font, int color);
void RText(int x, int y, const char* str, Font font, int color);
int GetTextWidth(const char* str, Font font);
int GetTextHeight(const char* str, Font font);
