// The screen frame, windows, labels, the logo, the emulated LCD and the hand-wheel symbol.
#include <cstring>

#include "gfx/font.h"
#include "gfx/gfx.h"
#include "gfx/trace.h"
#include "link/frame.h"
#include "link/link.h"
#include "widgets/widgets.h"
#include "widgets/widgets_internal.h"

uint8_t logo[kLogoSize];

const WheelPos HWPos[11] = {
    {150, 61}, {150, 151}, {150, 121}, {150, 91}, {156, 15},  {7, 61},
    {7, 172},  {7, 61},    {166, 61},  {155, 91}, {155, 131},
};

// The logo header: width in bytes, height in rows, palette index of the set pixels.
constexpr int kLogoHeader = 3;
constexpr int kLogoMaxW = 32;   // bytes: 256 pixels fill the logo window's width
constexpr int kLogoMaxH = 190;  // rows: the window's height
static_assert(kLogoHeader + kLogoMaxW * kLogoMaxH <= kLogoSize,
              "a picture of the window's full size fits the logo buffer");

// A file shorter than its header or its bitmap is not damaged: the display uses the bytes it read
// and the rest of the zero-filled buffer (missing header bytes count as 0, an empty picture).
const char* LogoProblem(const uint8_t* data, size_t size) {
    const int w = data && size > 0 ? data[0] : 0;
    const int h = data && size > 1 ? data[1] : 0;
    if (w > kLogoMaxW)
        return "the logo is wider than the logo window (more than 32 bytes, 256 pixels)";
    if (h > kLogoMaxH) return "the logo is taller than the logo window (more than 190 rows)";
    return nullptr;  // within the window, the bitmap fits the buffer (see the static_assert)
}

void SunkenField(int x, int y, int r, int b) {
    FillWin(x, y, r, b, WHITE);
    HLine(x, r, y, DARKGREY);
    VLine(x, y, b, DARKGREY);
    HLine(x + 1, r - 1, b - 1, LIGHTGREY);
    VLine(r - 1, y + 1, b - 1, LIGHTGREY);
    HLine(x + 1, r - 1, y + 1, BLACK);
    VLine(x + 1, y + 1, b - 1, BLACK);
}

constexpr int kLabelMax = 64;  // room for a shortened label

namespace {

// How far right of where the text puts it a padded label's separator stands. The system's labels
// pad their names with blanks so that the "=" stands in one column of character cells ("BAD
// =", "Offset    ="); in the proportional small font a narrow letter ("f") would pull it left
// of the others. A label that ends in two or more blanks and "=" has its "=" drawn in its cell,
// at its index times the width of a blank; where the text puts it further right, it stays.
int SeparatorShift(const char* label, Font font) {
    int n = 0;
    while (label[n]) ++n;
    if (n < 3 || n > kLabelMax - 1 || label[n - 1] != '=' || label[n - 2] != ' ' ||
        label[n - 3] != ' ')
        return 0;
    char name[kLabelMax];
    for (int i = 0; i < n - 1; ++i) name[i] = label[i];
    name[n - 1] = 0;
    const int shift = (n - 1) * GlyphWidth(font, ' ') - GetTextWidth(name, font);
    return shift > 0 ? shift : 0;
}

}  // namespace

void LabelText(int x, int y, const char* label, Font font, int colour) {
    const int shift = label ? SeparatorShift(label, font) : 0;
    if (shift == 0) {
        Text(x, y, label, font, colour);
        return;
    }
    char name[kLabelMax];
    int n = 0;
    for (; label[n + 1]; ++n) name[n] = label[n];
    name[n] = 0;
    const int pen = Text(x, y, name, font, colour);
    Text(pen + shift, y, label + n, font, colour);
}

void ValueBeside(int lx, int y, const char* label, Font lfont, int vr, const char* value,
                 Font vfont, int lo, int hi, int colour) {
    int first = 0, last = 0;
    const int vx = vr - GetTextWidth(value, vfont);
    const int pen = value ? FitInk(vx, value, vfont, lo, hi) : vx;
    const bool ink = value && TextInk(value, vfont, &first, &last);
    if (label) {
        const int limit = pen + first - kLabelClear;
        // The whole label with its separator in its cell; else as LabelFit shortens it.
        const int shift = SeparatorShift(label, lfont);
        int n = ink ? LabelFit(label, lfont, lx, limit - shift) : -1;
        if (n >= 0 && label[n] != 0) n = LabelFit(label, lfont, lx, limit);
        int kept = 0;
        if (n < 0 || label[n] == 0) {
            LabelText(lx, y, label, lfont, colour);
            while (label[kept]) ++kept;
        } else if (n > 0 && n < kLabelMax) {  // a longer name is left out rather than cut
            char part[kLabelMax];
            for (int i = 0; i < n; ++i) part[i] = label[i];
            part[n] = 0;
            Text(lx, y, part, lfont, colour);
            kept = n;
        }
        NoteLabel(lx, y, label, kept, value, lfont);
    }
    RTextInside(vr, y, value, vfont, colour, lo, hi);
}

namespace {

// The ink width of a value: what a field must hold inside its borders.
int InkWidth(const char* text, Font font) {
    int first = 0, last = 0;
    return TextInk(text, font, &first, &last) ? last - first + 1 : 0;
}

}  // namespace

void Background() {
    trace::call("Background");
    trace::Scope in;
    ClrScr(LIGHTGREY);
    HLine(0, 319, 239, DARKGREY);
    VLine(319, 0, 239, DARKGREY);
    HLine(0, 319, 0, WHITE);
    VLine(0, 0, 239, WHITE);
}

void LogoWin() {
    trace::call("LogoWin");
    trace::Scope in;
    HLine(6, 265, 199, WHITE);
    VLine(265, 6, 199, WHITE);
    HLine(6, 265, 6, DARKGREY);
    VLine(6, 6, 199, DARKGREY);
    HLine(7, 264, 198, LIGHTGREY);
    VLine(264, 7, 198, LIGHTGREY);
    HLine(7, 264, 7, BLACK);
    VLine(7, 7, 198, BLACK);
    Logo(8, 8);
}

// Whatever the header says, the picture is cut to the logo window (32 bytes by 190 rows) and to
// the rows that lie inside the buffer, so a damaged file can neither spill over the screen nor
// make the drawing read past the buffer.
void Logo(int x, int y) {
    trace::call("Logo", x, y);
    trace::Scope in;
    const int w = logo[0];
    const int h = logo[1];
    const int colour = logo[2];
    const int cols = w < kLogoMaxW ? w : kLogoMaxW;
    int rows = h < kLogoMaxH ? h : kLogoMaxH;
    if (w > 0) {
        const int fit = (kLogoSize - kLogoHeader) / w;
        if (rows > fit) rows = fit;
    }
    const uint8_t* bitmap = logo + kLogoHeader;
    // At the "all" level the trace lists each set pixel as the PutPixel it stands for.
    if (trace::primitives_on())
        for (int j = 0; j < rows; ++j)
            for (int i = 0; i < cols; ++i)
                for (int k = 7; k >= 0; --k)
                    if (bitmap[j * w + i] & (1 << k))
                        trace::prim("PutPixel", x + 8 * i + (7 - k), y + j, colour & 0xFF);
    PutBits(x, y, bitmap, cols, rows, w, colour);
}

void OldLCD(int x, int y) {
    trace::call("OldLCD", x, y);
    trace::Scope in;
    FillWin(x + 2, y + 2, x + 100, y + 21, GREEN);
    for (int row : {y, y + 1, y + 22, y + 23}) HLine(x, x + 102, row, BLACK);
    for (int col : {x, x + 1, x + 101, x + 102}) VLine(col, y, y + 23, BLACK);
    for (int i = 0; i < 16; ++i) {
        Char(x + 4 + 6 * i, y + 4, DBUF[frame::kLcd1 + i] % 128, LCD, BLACK);
        Char(x + 4 + 6 * i, y + 13, DBUF[frame::kLcd2 + i] % 128, LCD, BLACK);
    }
}

void ScrLabel(int mode, const char* stxt, const char* itxt, const char* txt) {
    trace::call("ScrLabel", mode, trace::Str{stxt}, trace::Str{itxt}, trace::Str{txt});
    trace::Scope in;
    mode &= 0xFF;
    int x = 10;
    const int yi = (38 - GetTextHeight(itxt, SYMBOL)) / 2 + 12;
    if (mode != 0 && itxt) x = Text(15, yi, itxt, SYMBOL, BLACK) + 15;
    int w = stxt ? GetTextWidth(stxt, LABEL) + 16 : 0;
    if (w < 38) w = 38;
    FillWin(x + 4, 14, x + w + 4, 52, DARKGREY);
    const int face = mode == 1 ? YELLOW : CYAN;
    const int edge = mode == 1 ? OLIVE : DARKCYAN;
    FillWin(x, 10, x + w, 48, face);
    HLine(x, x + w, 48, edge);
    VLine(x + w, 10, 48, edge);
    HLine(x, x + w, 10, WHITE);
    VLine(x, 10, 48, WHITE);
    if (stxt) {
        const int ys = (38 - GetTextHeight(stxt, LABEL)) / 2 + 11;
        CText(x + w / 2, ys, stxt, LABEL, BLACK);
    }
    // The caption follows 10 pixels after the pictogram, or 25 after the label without one.
    // In mode 1 the pictogram stands before the label, so the caption goes after the label.
    int pen = x + w + 15;
    if (mode == 0 && itxt) pen = Text(w + 25, yi, itxt, SYMBOL, BLACK);
    if (txt) Text(pen + 10, 24, txt, SYSTEM, BLACK);
}

void WinL(int x, int y, int w, const char* ltxt, const char* rtxt) {
    trace::call("WinL", x, y, w, trace::Str{ltxt}, trace::Str{rtxt});
    trace::Scope in;
    const int r = x + w;
    // A value too wide for the window widens it to the left, over the label's place.
    const int need = InkWidth(rtxt, LABEL) + 6;
    if (need > w) x = r - need < kTextLeft ? kTextLeft : r - need;
    SunkenField(x, y, r, y + 23);
    TextField field(x + 2, y + 2, r - 2, y + 21);
    if (!rtxt) {
        Text(x + 5, y + 5, ltxt, LABEL, BLACK);
        return;
    }
    ValueBeside(x + 5, y + 5, ltxt, LABEL, r - 3, rtxt, LABEL, x + 3, r - 3, BLACK);
}

namespace {

// The caption above a window at (x, y).
void Caption(int x, int y, const char* lbl) {
    Text(x + 2, y - 12, lbl, SMALL, BLACK);
}

}  // namespace

void WinLC(int x, int y, int w, const char* lbl, const char* txt) {
    trace::call("WinLC", x, y, w, trace::Str{lbl}, trace::Str{txt});
    trace::Scope in;
    Caption(x, y, lbl);
    WinL(x, y, w, nullptr, txt);
}

void WinS(int x, int y, int w, const char* lbl, const char* txt) {
    trace::call("WinS", x, y, w, trace::Str{lbl}, trace::Str{txt});
    trace::Scope in;
    int r = x + w;
    Caption(x, y, lbl);
    // A value too wide for the window widens it on both sides, inside the picture.
    const int need = InkWidth(txt, SMALLDIGIT) + 6;
    if (need > w) {
        x -= (need - w) / 2;
        if (x < kTextLeft) x = kTextLeft;
        if (x + need > kTextRight) x = kTextRight - need;
        r = x + need;
    }
    SunkenField(x, y, r, y + 14);
    TextField field(x + 2, y + 2, r - 2, y + 13);
    const int c = FloorDiv2(x + r);
    CTextInside(c, y + 4, txt, SMALLDIGIT, BLACK, x + 3, r - 3);
}

void WinU(int x, int y, const char* txt) {
    trace::call("WinU", x, y, trace::Str{txt});
    trace::Scope in;
    // The end value stays clear of the picture's edge and of the soft keys beside the graph.
    CTextInside(x + 13, y + 2, txt, SMALLCAPS, BLACK, kTextLeft, kKeyLeft - 1);
}

void WinT(int x, int y, const char* txt) {
    trace::call("WinT", x, y, trace::Str{txt});
    trace::Scope in;
    HLine(x, x + 27, y, BLACK);
    VLine(x, y, y + 10, BLACK);
    HLine(x + 1, x + 27, y + 10, WHITE);
    VLine(x + 27, y + 1, y + 10, WHITE);
    CText(x + 13, y + 2, txt, SMALLCAPS, BLACK);
}

void Box(int xl, int yl, int xh, int yh, const char* title) {
    trace::call("Box", xl, yl, xh, yh, trace::Str{title});
    trace::Scope in;
    HLine(xl, xh, yl, DARKGREY);
    VLine(xl, yl, yh, DARKGREY);
    VLine(xh, yl, yh, DARKGREY);
    HLine(xl, xh, yh, DARKGREY);
    HLine(xl + 1, xh + 1, yl + 1, WHITE);
    VLine(xl + 1, yl + 1, yh + 1, WHITE);
    VLine(xh + 1, yl + 1, yh + 1, WHITE);
    HLine(xl + 1, xh + 1, yh + 1, WHITE);
    if (title) {
        const int tw = GetTextWidth(title, SMALL);
        FillWin(xl + 8, yl - 6, xl + tw + 12, yl + 6, LIGHTGREY);
        Text(xl + 10, yl - 6, title, SMALL, BLACK);
    }
}

void FZone1(int xl, int yl, int xh, int yh, int color) {
    color &= 0xFF;
    trace::call("FZone1", xl, yl, xh, yh, color);
    trace::Scope in;
    const int dark = color == LIGHTGREY ? DARKGREY : color - 1;
    FillWin(xl, yl, xh, yh, color);
    HLine(xl, xh, yh, dark);
    VLine(xh, yl, yh, dark);
    HLine(xl, xh, yl, WHITE);
    VLine(xl, yl, yh, WHITE);
}

void PgmInfo(int x, int y, int w, const char* txt) {
    trace::call("PgmInfo", x, y, w, trace::Str{txt});
    trace::Scope in;
    SunkenField(x, y, x + w, y + 16);
    Text(x + 5, y + 2, txt, SMALL, BLACK);
}

void HandWheel(int x, int y, int mode) {
    trace::call("HandWheel", x, y, mode);
    trace::Scope in;
    Char(x, y + 7, 0x10, SYMBOL, BLACK);
    Char(x, y + 7, 0x11, SYMBOL, YELLOW);
    if (mode != 0) Char(x, y, 0x11 + mode, SYMBOL, BLACK);
}
