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

#include "gfx/gfx.h"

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

// Row `row` (0..23) of the glyph that code c draws in font, bit 15 the leftmost column; 0 for
// an absent glyph or a row past its height.
uint16_t GlyphBits(Font font, int c, int row);

int Char(int x, int y, int c, Font font, int color);
int Text(int x, int y, const char* str, Font font, int color);
// CText centres the text on column x, RText ends it at column x; a text whose ink would leave
// the picture's columns kTextLeft..kTextRight is moved inside (see FitInk).
void CText(int x, int y, const char* str, Font font, int color);
void RText(int x, int y, const char* str, Font font, int color);
int GetTextWidth(const char* str, Font font);
int GetTextHeight(const char* str, Font font);

// ---- keeping texts readable -------------------------------------------------------------------
// The columns a text may use: inside the frame lines of columns 0 and 319.
constexpr int kTextLeft = 1;
constexpr int kTextRight = kScrW - 2;

// The columns that the ink of str drawn from pen column 0 covers: *first..*last. Returns false
// (and leaves both as they are) when the text sets no pixel at all.
bool TextInk(const char* str, Font font, int* first, int* last);

// The pen column for str so that its ink lies within lo..hi: x where it already does, else moved
// right to start at lo or left to end at hi; the picture's columns kTextLeft..kTextRight narrow
// lo..hi, and where the ink is wider than lo..hi it starts at lo.
int FitInk(int x, const char* str, Font font, int lo, int hi);

// CText and RText within the columns lo..hi: where the text would leave them it is drawn (and
// traced) as a Text at the pen column FitInk gives, else as the CText or RText it is.
void CTextInside(int x, int y, const char* str, Font font, int color, int lo, int hi);
void RTextInside(int x, int y, const char* str, Font font, int color, int lo, int hi);

// How many characters of label drawn from pen column x keep their ink left of column limit
// (the last ink column of the label is below limit): the whole label, or the label without its
// trailing separator ("=", ":" and blanks) where that keeps half a blank more clear, or 0. A name
// is never cut inside: "P5" of "P52=" would name another parameter.
int LabelFit(const char* label, Font font, int x, int limit);

// Where each text lands, for the layout check of the tools and tests: the hook sees every text
// as drawn (pen column after centring or fitting, NUL-terminated copy of at most what it is
// given) and the field it belongs to, or null outside a field. Off (null) in the display.
struct TextBox {
    int left, top, right, bottom;
};
using TextHook = void (*)(int x, int y, const char* str, Font font, int color, const TextBox* field,
                          void* ctx);
void SetTextHook(TextHook hook, void* ctx);
// The picture was cleared (ClrScr): the hook sees a null text, the texts before are gone.
void TextsCleared();

// Which label belongs to which value, for the same check: every label drawn beside its value
// (ValueBeside) is seen with its pen position, the value, and how many of its characters stand
// (all of them, fewer where it gave up its separator, 0 where it was left out). Off in the display.
using LabelHook = void (*)(int x, int y, const char* label, int kept, const char* value, Font font,
                           void* ctx);
void SetLabelHook(LabelHook hook, void* ctx);
void NoteLabel(int x, int y, const char* label, int kept, const char* value, Font font);

// While a TextField lives, the texts drawn belong to the field given (a window's or a list's
// white inside): the layout check reports ink that leaves it.
class TextField {
  public:
    TextField(int left, int top, int right, int bottom);
    ~TextField();
    TextField(const TextField&) = delete;
    TextField& operator=(const TextField&) = delete;

  private:
    TextBox box_;
    const TextBox* outer_;
};
