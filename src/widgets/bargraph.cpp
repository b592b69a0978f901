// The Z-axis bar graph: track, animated grinding wheel, motion arrows, limit markers, the blue
// position marker and the reference tick, all at fixed rows near the bottom of the screen.
#include "gfx/font.h"
#include "gfx/gfx.h"
#include "gfx/trace.h"
#include "link/frame.h"
#include "link/link.h"
#include "widgets/widgets.h"

uint8_t anm = 0;

namespace {

// Status word bits.
constexpr int kLeftAlarm = 0x001;
constexpr int kLeftBlink = 0x002;
constexpr int kLeftShort = 0x004;
constexpr int kWheelTurns = 0x008;
constexpr int kRightAlarm = 0x010;
constexpr int kRightBlink = 0x020;
constexpr int kRightShort = 0x040;
constexpr int kArrows = 0x080;
constexpr int kMarker = 0x100;
constexpr int kNoLimits = 0x200;

constexpr int kWheelLowered = 2;  // frame::kXState value: the wheel stands lower

bool on_track(int p) {
    return p >= 0 && p <= 237;
}

int marker_colour(int sts, int alarm, int blink) {
    if (!(sts & alarm)) return LIGHTGREY;
    if ((sts & blink) && bflag.load(std::memory_order_relaxed) == 0) return LIGHTGREY;
    return RED;
}

}  // namespace

void ZBarGraph(int x, int lx, int px, int mx, int nx, int sts) {
    trace::call("ZBarGraph", x, lx, px, mx, nx, sts & 0xFFFF);
    trace::Scope in;
    sts &= 0xFFFF;

    FZone1(7, 196, 264, 199, LIGHTGREY);

    if (x >= -5 && x <= 242) {
        const bool low = DBUF[frame::kXState] == kWheelLowered;
        if (low)
            FillWin(x + 14, 183, x + 20, 193, YELLOW);
        else
            FillWin(x + 14, 179, x + 20, 190, YELLOW);
        Char(x + 12, low ? 183 : 179, 0x40 + (anm >> 4), SYMBOL, BLACK);
        if (sts & kArrows) {
            const int f = 0x50 + (anm & 7);
            FillWin(x - 29, 182, x + 2, 190, YELLOW);
            Char(x - 29, 183, f, SYMBOL, BLACK);
            Char(x - 13, 183, f, SYMBOL, BLACK);
            FillWin(x + 32, 182, x + 63, 190, YELLOW);
            Char(x + 32, 183, f, SYMBOL, BLACK);
            Char(x + 48, 183, f, SYMBOL, BLACK);
        }
    }

    // The counter moves after the drawing: a pass shows the frame from before the update.
    int a = anm + ((sts & kWheelTurns) ? 0x11 : 1);
    a &= ~0x08;
    if ((a & 0xF0) == 0xA0) a &= 0x0F;
    anm = static_cast<uint8_t>(a);

    if (on_track(mx) && (sts & kMarker)) FZone1(mx + 15, 195, mx + 19, 200, BLUE);

    if (!(sts & kNoLimits)) {
        if (on_track(lx)) {
            const bool tall = !(sts & kLeftShort) && !(lx - 14 < x && x < lx);
            FZone1(lx + 8, tall ? 192 : 195, lx + 12, 200,
                   marker_colour(sts, kLeftAlarm, kLeftBlink));
        }
        if (on_track(px)) {
            const bool tall = !(sts & kRightShort) && !(px < x && x < px + 14);
            FZone1(px + 22, tall ? 192 : 195, px + 26, 200,
                   marker_colour(sts, kRightAlarm, kRightBlink));
        }
    }

    if (on_track(nx)) VLine(nx + 17, 196, 198, BLACK);
}
