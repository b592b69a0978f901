// Text drawing from the font tables: glyphs are drawn transparently, top-aligned at y, row by row
// straight from the generated records (no cache); every pixel is clipped at the picture edges.
#include "gfx/font.h"

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "gfx/gfx.h"
#include "gfx/trace.h"

namespace {

constexpr Font kRefs[8] = {SYSTEM, SMALLDIGIT, SMALL, SMALLCAPS, LARGE, LABEL, SYMBOL, LCD};
constexpr const char* kNames[8] = {"system", "small-digit", "small",  "small-caps",
                                   "large",  "label",       "symbol", "lcd"};

// The record that code c draws in font, or null when it has none: a shifted font holds only
// codes 0..127 (beyond them lie the next font's records).
// Inlined where used: the look-up sits in the loops of every text drawn.
[[gnu::always_inline]] inline const uint16_t* record(Font font, int c) {
    if (font == nullptr) return nullptr;
    c &= 0xFF;
    // Only pointers into the font tables are fonts; compare addresses, not pointer differences.
    const auto p = reinterpret_cast<uintptr_t>(font);
    const auto b = reinterpret_cast<uintptr_t>(FONTDATA);
    if (p < b || p >= b + sizeof FONTDATA || (p - b) % sizeof(uint16_t) != 0) return nullptr;
    const size_t base = (p - b) / sizeof(uint16_t);
    if (base % kFontWords != 0 && c >= 128) return nullptr;
    if (base + static_cast<size_t>(c + 1) * kGlyphWords > sizeof FONTDATA / sizeof(uint16_t))
        return nullptr;
    const uint16_t* r = font + c * kGlyphWords;
    if (r[0] == 0 || r[1] == 0) return nullptr;
    return r;
}

// What of each glyph record sets pixels, made once from the font tables (see ink_table).
struct Ink {
    uint16_t cols;  // the columns its rows within its width and height set, bit 15 the leftmost
    uint8_t top;    // its first row that sets a pixel
    uint8_t rows;   // from there to its last such row; 0 for a glyph without ink
};
inline const Ink* ink_table();

// Draws the set bits of the glyph, clipped at the picture's edges (text from the language files
// may run past them); returns the advance whether or not anything was visible. Only the rows and
// columns the glyph has ink in are drawn, so bits beyond its width and height are ignored.
int draw_char(int x, int y, int c, Font font, int color) {
    const uint16_t* r = record(font, c);
    if (!r) return x;
    const Ink& ink = ink_table()[(r - FONTDATA) / kGlyphWords];
    if (ink.rows != 0 && y < kScrH)
        PutRows16(x, y + ink.top, r + 8 + ink.top, ink.rows, color, ink.cols);
    return x + r[0];
}

TextHook g_hook = nullptr;
void* g_hook_ctx = nullptr;
const TextBox* g_field = nullptr;

int draw_text(int x, int y, const char* str, Font font, int color) {
    if (!str) return x;
    if (g_hook) g_hook(x, y, str, font, color, g_field, g_hook_ctx);
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(str); *p; ++p)
        x = draw_char(x, y, *p, font, color);
    return x;
}

// The trace line of a text call; the font's name is looked up only when the trace is on.
template <typename What>
void trace_text(const char* name, int x, int y, What what, Font font, int color) {
    if (trace::on()) trace::call(name, x, y, what, trace::Fnt{FontName(font)}, color & 0xFF);
}

}  // namespace

const char* FontName(Font font) {
    if (font == nullptr) return "null";
    for (int i = 0; i < 8; ++i)
        if (kRefs[i] == font) return kNames[i];
    return "?";
}

int GlyphWidth(Font font, int c) {
    const uint16_t* r = record(font, c);
    return r ? r[0] : 0;
}

int GlyphHeight(Font font, int c) {
    const uint16_t* r = record(font, c);
    return r ? r[1] : 0;
}

int Char(int x, int y, int c, Font font, int color) {
    trace_text("Char", x, y, c & 0xFF, font, color);
    return draw_char(x, y, c, font, color);
}

int Text(int x, int y, const char* str, Font font, int color) {
    trace_text("Text", x, y, trace::Str{str}, font, color);
    return draw_text(x, y, str, font, color);
}

int GetTextWidth(const char* str, Font font) {
    if (!str) return 0;
    int w = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(str); *p; ++p)
        w += GlyphWidth(font, *p);
    return w;
}

int GetTextHeight(const char* str, Font font) {
    if (!str) return 0;
    int h = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(str); *p; ++p) {
        int gh = GlyphHeight(font, *p);
        if (gh > h) h = gh;
    }
    return h;
}

namespace {

// The pen column for str, of advance width w, inside the picture's text columns (FitInk). A
// glyph's ink never leaves its own advance, so a text whose advance lies inside them stays where
// it is without its ink being measured.
int fit_picture(int pen, int w, const char* str, Font font) {
    if (pen >= kTextLeft && pen + w - 1 <= kTextRight) return pen;
    return FitInk(pen, str, font, kTextLeft, kTextRight);
}

}  // namespace

void CText(int x, int y, const char* str, Font font, int color) {
    trace_text("CText", x, y, trace::Str{str}, font, color);
    if (!str) return;
    const int w = GetTextWidth(str, font);
    draw_text(fit_picture(x - w / 2 + 1, w, str, font), y, str, font, color);
}

void RText(int x, int y, const char* str, Font font, int color) {
    trace_text("RText", x, y, trace::Str{str}, font, color);
    if (!str) return;
    const int w = GetTextWidth(str, font);
    draw_text(fit_picture(x - w, w, str, font), y, str, font, color);
}

uint16_t GlyphBits(Font font, int c, int row) {
    const uint16_t* r = record(font, c);
    if (!r || row < 0 || row >= r[1] || row >= 24) return 0;
    const int w = r[0] > 16 ? 16 : r[0];
    return static_cast<uint16_t>(r[8 + row] & ((0xFFFFu << (16 - w)) & 0xFFFFu));
}

namespace {

using InkTable = std::array<Ink, sizeof FONTDATA / sizeof(uint16_t) / kGlyphWords>;

// The ink of each glyph record (its rows within its width and height): drawing a glyph then skips
// its empty rows and columns, and a text's ink costs one look-up a character, not a pass over its
// rows.
InkTable make_ink_table() {
    InkTable t{};
    for (size_t i = 0; i < t.size(); ++i) {
        const uint16_t* r = FONTDATA + i * kGlyphWords;
        if (r[0] == 0 || r[1] == 0) continue;
        const int w = r[0] > 16 ? 16 : r[0];
        const int h = r[1] > 24 ? 24 : r[1];
        const unsigned within = (0xFFFFu << (16 - w)) & 0xFFFFu;
        int first = -1, last = -1;
        for (int row = 0; row < h; ++row) {
            const unsigned bits = r[8 + row] & within;
            if (bits == 0) continue;
            t[i].cols = static_cast<uint16_t>(t[i].cols | bits);
            if (first < 0) first = row;
            last = row;
        }
        if (first >= 0) {
            t[i].top = static_cast<uint8_t>(first);
            t[i].rows = static_cast<uint8_t>(last - first + 1);
        }
    }
    return t;
}

// Made once, at the first text; small enough to inline where every glyph looks it up.
inline const Ink* ink_table() {
    static const InkTable table = make_ink_table();
    return table.data();
}

// The ink columns of the first len characters of str (all of them for len < 0), from pen 0.
bool ink_of(const char* str, int len, Font font, int* first, int* last) {
    if (!str) return false;
    const Ink* ink = ink_table();
    bool any = false;
    int pen = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(str); *p && len != 0;
         ++p, --len) {
        const uint16_t* r = record(font, *p);
        if (!r) continue;
        if (const uint16_t cols = ink[(r - FONTDATA) / kGlyphWords].cols) {
            if (!any) *first = pen + std::countl_zero(cols);
            *last = pen + 15 - std::countr_zero(cols);
            any = true;
        }
        pen += r[0];
    }
    return any;
}

}  // namespace

bool TextInk(const char* str, Font font, int* first, int* last) {
    return ink_of(str, -1, font, first, last);
}

int FitInk(int x, const char* str, Font font, int lo, int hi) {
    int first = 0, last = 0;
    if (!TextInk(str, font, &first, &last)) return x;
    if (lo < kTextLeft) lo = kTextLeft;
    if (hi > kTextRight) hi = kTextRight;
    if (x + last > hi) x = hi - last;
    if (x + first < lo) x = lo - first;
    return x;
}

void CTextInside(int x, int y, const char* str, Font font, int color, int lo, int hi) {
    const int pen = x - GetTextWidth(str, font) / 2 + 1;
    const int fit = str ? FitInk(pen, str, font, lo, hi) : pen;
    if (fit == pen)
        CText(x, y, str, font, color);
    else
        Text(fit, y, str, font, color);
}

void RTextInside(int x, int y, const char* str, Font font, int color, int lo, int hi) {
    const int pen = x - GetTextWidth(str, font);
    const int fit = str ? FitInk(pen, str, font, lo, hi) : pen;
    if (fit == pen)
        RText(x, y, str, font, color);
    else
        Text(fit, y, str, font, color);
}

int LabelFit(const char* label, Font font, int x, int limit) {
    if (!label) return 0;
    auto fits = [&](int len, int clear) {
        int first = 0, last = 0;
        return !ink_of(label, len, font, &first, &last) || x + last + clear < limit;
    };
    int n = 0;
    while (label[n]) ++n;
    if (fits(n, 0)) return n;
    // A label without its separator keeps half a blank more, so that the value's sign is not
    // read as a hyphen of the name.
    int k = n;
    while (k > 0 && (label[k - 1] == '=' || label[k - 1] == ':' || label[k - 1] == ' ')) --k;
    if (k < n && k > 0 && fits(k, GlyphWidth(font, ' ') / 2)) return k;
    return 0;
}

void SetTextHook(TextHook hook, void* ctx) {
    g_hook = hook;
    g_hook_ctx = ctx;
}

namespace {
LabelHook g_label_hook = nullptr;
void* g_label_ctx = nullptr;
}  // namespace

void SetLabelHook(LabelHook hook, void* ctx) {
    g_label_hook = hook;
    g_label_ctx = ctx;
}

void NoteLabel(int x, int y, const char* label, int kept, const char* value, Font font) {
    if (g_label_hook && label) g_label_hook(x, y, label, kept, value, font, g_label_ctx);
}

void TextsCleared() {
    if (g_hook) g_hook(0, 0, nullptr, nullptr, 0, nullptr, g_hook_ctx);
}

TextField::TextField(int left, int top, int right, int bottom)
    : box_{left, top, right, bottom}, outer_(g_field) {
    g_field = &box_;
}

TextField::~TextField() {
    g_field = outer_;
}
