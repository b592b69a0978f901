// The soft-key bar: four blue arrow-shaped keys down the right edge with up to two label lines.
#include "gfx/font.h"
#include "gfx/gfx.h"
#include "gfx/trace.h"
#include "widgets/widgets.h"

const char* Btns[4][2];
char btxt[16];

void BtnLabel(int b, const char* const table[4][2]) {
    const char* up = table && b >= 0 && b < 4 ? table[b][0] : nullptr;
    const char* lo = table && b >= 0 && b < 4 ? table[b][1] : nullptr;
    trace::call("BtnLabel", b, trace::Str{up}, trace::Str{lo});
    trace::Scope in;
    if (b < 0 || b > 3) return;
    const int y = KeyTop(b);
    FillWin(273, y + 1, 308, y + 30, BLUE);
    HLine(272, 308, y, WHITE);
    VLine(272, y + 1, y + 31, WHITE);
    HLine(273, 308, y + 31, DARKGREY);
    // The tip narrows by two rows a column, outlined in black, to a two-pixel point.
    for (int k = 0; k <= 6; ++k) {
        VLine(309 + k, y + 1 + 2 * k, y + 2 + 2 * k, BLACK);
        VLine(309 + k, y + 3 + 2 * k, y + 28 - 2 * k, BLUE);
        VLine(309 + k, y + 29 - 2 * k, y + 30 - 2 * k, BLACK);
    }
    VLine(316, y + 15, y + 16, BLACK);
    if (!lo) {
        if (up) CText(291, y + 10, up, SYSTEM, YELLOW);
    } else {
        if (up) CText(291, y + 4, up, SYSTEM, YELLOW);
        CText(291, y + 16, lo, SYSTEM, YELLOW);
    }
}
