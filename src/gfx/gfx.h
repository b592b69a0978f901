// The off-screen picture, the fixed 16-colour palette and the drawing primitives.
//
// Everything is drawn into VIDEOBUF (320 x 240, one palette index a pixel); only Refresh hands the
// picture to the host, which shows it doubled at 640 x 480. Rectangles and lines include both
// ends and accept their ends in either order. The display's own layouts stay inside the
// picture; text from the language files may not, so every write is clipped at the edges.
#pragma once

#include <cstdint>

constexpr int kScrW = 320;
constexpr int kScrH = 240;

enum Colour : int {
    BLACK = 0,
    DARKGREY = 1,
    DARKBLUE = 2,
    BLUE = 3,
    DARKGREEN = 4,
    GREEN = 5,
    DARKCYAN = 6,
    CYAN = 7,
    DARKRED = 8,
    RED = 9,
    DARKMAGENTA = 10,
    MAGENTA = 11,
    OLIVE = 12,
    YELLOW = 13,
    LIGHTGREY = 14,
    WHITE = 15,
};

struct RGB {
    uint8_t r, g, b;  // 6-bit DAC intensities, 0..63
};

// Entries 0..15 are the display's colours; 16..255 are black and never drawn with.
extern const RGB PALETTE[256];
extern uint8_t VIDEOBUF[kScrH][kScrW];

// Result codes: 0 ok, 1..4 the four start-up failures (messages in GraphErrorText).
int InitGraph();
void CloseGraph();
const char* GraphErrorText(int code);

void ClrScr(int color);
void PutPixel(int x, int y, int color);
uint8_t GetPixel(int x, int y);
void VLine(int x, int ys, int ye, int color);
void HLine(int xs, int xe, int y, int color);
void FillWin(int left, int top, int right, int bottom, int color);

// One-bit patterns drawn transparently: a set bit sets its pixel to color, a clear bit leaves the
// picture as it is; clipped at the picture's edges like PutPixel, but not traced (the text and
// logo calls that use them are). The leftmost column is the highest bit.
// PutBits: `rows` rows of `bytes` bytes, `stride` bytes apart, from column x and row y.
void PutBits(int x, int y, const uint8_t* bits, int bytes, int rows, int stride, int color);
// PutRows16: `rows` rows of 16 columns, one word each, from column x and row y; only the columns
// whose bit is set in `cols` are drawn (a glyph's ink columns: a narrow one costs half).
void PutRows16(int x, int y, const uint16_t* bits, int rows, int color, unsigned cols);
void Refresh();
