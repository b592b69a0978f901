// The common status displays most screens share: the axis position panel, the Z bar-graph panel
// with its end windows, and the time key.
#include "screens/disp.h"

#include <cstdint>
#include <cstring>

#include "link/frame.h"
#include "link/link.h"
#include "text/util.h"
#include "widgets/widgets.h"

namespace {

// The X value last taken from the frame; it stands still while the controller freezes X.
int X = 0;

// Axis labels by row (third axis A, third axis V, X) and the X state's low two bits.
constexpr const char* AVX[3][4] = {
    {"A>", "A*", "A=", "A*"},
    {"V>", "V*", "V=", "V*"},
    {"X>", "X*", "X=", "X*"},
};

bool Inch() {
    return DBUF[frame::kInch] != 0;
}

// Positions are scaled by the frame's factor while scaling is switched on.
int Scaled(int v) {
    return DBUF[frame::kScaleOn] != 0 ? lmul(v, ldt(&DBUF[frame::kScale])) : v;
}

// The pixel column of a position: 237 pixels stand for the span, the reference at column 118.
// A difference of two 24-bit values times 237 needs more than 32 bits.
int Column(int v, int ref, int span) {
    return static_cast<int>(int64_t{237} * (int64_t{v} - ref) / span) + 118;
}

// s = seconds followed by "s".
void Seconds(const uint8_t* b) {
    b2s(s, b, 0);
    std::strcat(s, "s");
}

}  // namespace

void DispXAZ(int mode) {
    const int m = mode & 0xFF;
    const int col = DBUF[frame::kXState] & 3;
    const int fmt = PosFormat();

    if ((DBUF[frame::kXState] & 1) == 0) X = ldt(&DBUF[frame::kX]);

    if (m & 4) {
        i2s(s, Scaled(ldt(&DBUF[frame::kXAlt])), fmt);
        WinL(7, 60, 140, "", s);
    } else {
        i2s(s, Scaled(X), fmt);
        WinL(7, 60, 140, AVX[2][col], s);
    }

    if (m & 1) {
        b2s(s, &DBUF[frame::kOverride], 0);
        std::strcat(s, "/");  // a percent sign in the small-digit font
        WinS(7, 98, 50, "Override", s);
    }

    if (m & 2) {
        // The offset says its unit: in mm its value is in micrometres and ends in a micro sign;
        // the small-digit font has no letters for "in", so in inch the caption says it, as the
        // camber length's caption does.
        i2s(s, Scaled(ldt(&DBUF[frame::kOffset])), Inch() ? 0xC4 : 0);
        if (!Inch()) std::strcat(s, ",");  // a micro sign in the small-digit font
        WinS(67, 98, 80, Inch() ? "Offset [in]" : "Offset", s);
    }

    const int third = ldt(&DBUF[frame::kAxis3]);
    if (DBUF[frame::kAxisFlags] & 0x40) {
        i2s(s, Scaled(third - ldt(&DBUF[frame::kVZero])), fmt);
        WinL(7, 120, 140, AVX[1][col], s);
    } else {
        i2s(s, Scaled(third - ldt(&DBUF[frame::kAZero])), fmt);
        WinL(7, 120, 140, AVX[0][col], s);
    }

    t2s(s, &DBUF[frame::kZ], fmt);  // Z is never scaled
    WinL(7, 150, 140, "Z=", s);
}

void DispZBarGraph(int mode) {
    const int m = mode & 0xFF;
    const bool second = (m & 1) != 0;

    int span = ldt(&DBUF[frame::kSpanHi]) - ldt(&DBUF[frame::kSpanLo]);
    if (span < 2000000) span = 2000000;

    const uint8_t* pf = second ? &DBUF[frame::kRight2] : &DBUF[frame::kRight1];  // right end
    const uint8_t* lf = second ? &DBUF[frame::kLeft2] : &DBUF[frame::kLeft1];    // left end
    const uint8_t* nf = second ? &DBUF[frame::kZero2] : &DBUF[frame::kZero1];    // zero point
    const int ref = ldt(&DBUF[frame::kBarRef]);
    const int lx = Column(ldt(lf), ref, span);
    const int px = Column(ldt(pf), ref, span);
    const int mx = Column(ldt(&DBUF[frame::kBlueMark]), ref, span);
    const int nx = Column(ldt(nf), ref, span);

    const uint8_t ends = DBUF[frame::kBarFlags];
    int sts = 0;
    if (m & 0x80) sts |= 0x80;
    if (DBUF[frame::kAutState] != 0) sts |= 0x08;
    if (ends & 0x08) sts |= 0x44;
    if (ends & 0x30) sts |= 0x01;
    if (ends & 0x20) sts |= 0x02;
    if (ends & 0xC0) sts |= 0x10;
    if (ends & 0x40) sts |= 0x20;
    if (DBUF[frame::kAxisFlags] & 0x40) sts |= 0x100;
    if (m & 0x40) sts |= 0x200;

    ZBarGraph(118, lx, px, mx, nx, sts);

    const int fmt = PosFormat();
    const bool forced = (DBUF[frame::kAxisFlags] & 1) != 0;
    if (DBUF[frame::kEndTime] == 1) {
        if ((ends & 0x80) && (DBUF[frame::kRTime] != 0 || forced)) {
            Seconds(&DBUF[frame::kRTime]);
            WinT(235, 182, s);
        } else {
            tt2s(s, pf, nf, fmt);
            WinU(235, 182, s);
        }
        if ((ends & 0x10) && (DBUF[frame::kLTime] != 0 || forced)) {
            Seconds(&DBUF[frame::kLTime]);
            WinT(8, 182, s);
        } else {
            tt2s(s, lf, nf, fmt);
            WinU(9, 182, s);
        }
    } else {
        tt2s(s, lf, nf, fmt);
        WinU(9, 182, s);
        tt2s(s, pf, nf, fmt);
        WinU(235, 182, s);
    }
}

void DispTlacT() {
    if (DBUF[frame::kEndTime] == 1 && (DBUF[frame::kBarFlags] & 0x90) != 0) {
        Btns[2][0] = "SET";
        Btns[2][1] = "T";
    }
}

int PosFormat() {
    return Inch() ? 0xA4 : 3;
}
