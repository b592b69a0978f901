// The widgets the screens are composed of: the background frame, the logo window, the emulated
// character LCD, the title label, sunken value fields, tags, group boxes, raised zones, the
// information line, the hand-wheel symbol, the scrolling list, the Z-axis bar graph and the
// soft-key bar. Every widget draws completely from its arguments (and, for the LCD and the bar
// graph, from DBUF) on each call; a null text is left out.
#pragma once

#include <cstddef>
#include <cstdint>

// ---- logo ------------------------------------------------------------------------------------
constexpr int kLogoSize = 8192;
extern uint8_t logo[kLogoSize];  // contents of LOGO\LOGO.BIN, zero-filled beyond the file

// Checks a logo file's header against the logo window (w <= 32 bytes, h <= 190 rows, so the
// bitmap fits the buffer). Returns null when it fits, otherwise a readable reason. A file that
// ends early is not refused: what was read is used and the rest of the buffer stays zero.
const char* LogoProblem(const uint8_t* data, size_t size);

// ---- frame, windows and labels ---------------------------------------------------------------
struct WheelPos {
    int x, y;
};
extern const WheelPos HWPos[11];

void Background();
void LogoWin();
void Logo(int x, int y);
void OldLCD(int x, int y);
void ScrLabel(int mode, const char* stxt, const char* itxt, const char* txt);
void WinL(int x, int y, int w, const char* ltxt, const char* rtxt);
void WinS(int x, int y, int w, const char* lbl, const char* txt);
// A large window (WinL) whose label stands above it as WinS's caption does, in the small font:
// for a window too narrow to hold its label and the values of normal work side by side, so the
// label stays whole and apart from the value at every value.
void WinLC(int x, int y, int w, const char* lbl, const char* txt);
void WinU(int x, int y, const char* txt);
void WinT(int x, int y, const char* txt);
void Box(int xl, int yl, int xh, int yh, const char* title);
void FZone1(int xl, int yl, int xh, int yh, int color);
void PgmInfo(int x, int y, int w, const char* txt);
void HandWheel(int x, int y, int mode);

// ---- scrolling list --------------------------------------------------------------------------
void List(int x, int y, int w, int h, const char* const* ltxt, const char* const* rtxt,
          const int* df, int n, int sel, int* pos, int hlt);

// ---- Z-axis bar graph ------------------------------------------------------------------------
extern uint8_t anm;  // animation counter, kept across passes
void ZBarGraph(int x, int lx, int px, int mx, int nx, int sts);

// ---- soft keys -------------------------------------------------------------------------------
extern const char* Btns[4][2];  // labels of this pass: [key][upper, lower]; null = empty line
extern char btxt[16];           // scratch caption shared by the screens
void BtnLabel(int b, const char* const table[4][2]);
// Where key b sits on the picture: columns kKeyLeft..kKeyRight, rows KeyTop(b)..KeyTop(b) +
// kKeyHeight - 1 (the face and its arrow tip).
constexpr int kKeyLeft = 272;
constexpr int kKeyRight = 316;
constexpr int kKeyHeight = 32;
constexpr int KeyTop(int b) {
    return 60 * b + 14;
}
