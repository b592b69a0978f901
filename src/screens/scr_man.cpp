// Manual mode: the axis positions, the Z bar graph, the hand-wheel symbols beside the axis the
// hand wheel drives, and the soft keys of manual operation.
#include <cstdint>

#include "link/frame.h"
#include "link/link.h"
#include "screens/disp.h"
#include "screens/screens.h"
#include "text/msg.h"
#include "widgets/widgets.h"

namespace {

// Places of the hand-wheel symbol beside the X, Z and third-axis rows of the axis panel.
constexpr int kBesideX = 0, kBesideZ = 1, kBesideThird = 2;

void Wheel(int place, int mode) {
    HandWheel(HWPos[place].x, HWPos[place].y, mode);
}

}  // namespace

void ScrA1() {
    const uint8_t axis = DBUF[frame::kAxisFlags];
    const bool z = (axis & 0x08) != 0;
    const bool third = (axis & 0x01) != 0;
    const bool legend = (axis & 0x10) != 0;  // factor legend on the X or third-row symbol
    const bool z_legend = (axis & 0x20) != 0;
    // With a hand wheel of its own for Z, Z keeps its symbol and the set key stays offered.
    const bool two_wheels = DBUF[frame::kHwConf] == 2;

    ScrLabel(0, "\x01", "", nullptr);  // the hand symbol of the label font
    DispXAZ(1);

    Btns[0][0] = "GO\x01TO";
    Btns[0][1] = "0";
    Btns[1][0] = "RES";
    Btns[1][1] = z ? " Z" : "X ";
    if (!z || two_wheels) {
        Btns[2][0] = "SET";
        Btns[2][1] = (axis & 0x40) ? "V" : "A";
    }
    Btns[3][0] = "X/Z";
    if (DBUF[frame::kDiag] != 0) Btns[3][1] = "I/O";
    DispTlacT();

    if (two_wheels || z) Wheel(kBesideZ, z_legend ? 2 : 0);
    if (two_wheels || !z) {
        if (third)
            Wheel(kBesideThird, legend ? 3 : 0);
        else
            Wheel(kBesideX, legend ? 1 : 0);
    }

    DispZBarGraph(2);
    Msg(255, 0);
}
