// Camber screens, and the running and parameter screen shape the taper screens share with them.
//
// Sections:
//   [SECTION] family   the running and parameter screens of a camber or taper family
//   [SECTION] ScrKK    camber running screen
//   [SECTION] ScrKKP   camber parameter screen with length and camber
#include "screens/scr_kk.h"

#include <cstdint>

#include "link/frame.h"
#include "link/link.h"
#include "screens/disp.h"
#include "screens/screens.h"
#include "text/msg.h"
#include "text/util.h"
#include "widgets/widgets.h"

namespace {

// Cycle pictograms of the symbol font; 0x15 is a five-pixel space.
constexpr const char* kRunPicto = "\x31\x32\x15\x24\x25";
constexpr const char* kParamPicto = "\x31\x32\x15\x22\x23";

constexpr int kListX = 173, kListY = 14, kListW = 91;
constexpr int kHelpRow = 9;  // help page of both parameter screens

bool Flag(int bit) {
    return frame::Bit(DBUF, frame::kAxisFlags, bit);
}

// The Z wheel (20x legend with bit 5) and the X wheel (10x legend with bit 4): both with the
// hand-wheel configuration 2, otherwise the one of the selected axis.
void AxisWheels() {
    const bool both = DBUF[frame::kHwConf] == 2;
    if (both || Flag(3)) HandWheel(HWPos[1].x, HWPos[1].y, Flag(5) ? 2 : 0);
    if (both || !Flag(3)) HandWheel(HWPos[0].x, HWPos[0].y, Flag(4) ? 1 : 0);
}

// The table entry of the parameter the controller has selected, or null when its number has no
// entry in this family's table.
const prm* Selected(const KFamily& f) {
    const int r = DBUF[frame::kParam];
    return r < f.rows ? &f.tbl[r] : nullptr;
}

void LengthAndCamber() {
    const Camber c = KKCamber(ldt(&DBUF[frame::kRight1]), ldt(&DBUF[frame::kLeft1]),
                              ldt(&DBUF[frame::kPrum]), DBUF[frame::kPrum + 3] != 0);
    i2s(s, c.length, 3);
    WinS(175, 95, 60, "Length [mm]", s);
    if (!c.shown) return;
    i2s(s, c.height, 0);
    WinS(175, 120, 60, "Camber [\xe6m]", s);
}

}  // namespace

// [SECTION] family

void KRunScreen(const KFamily& f) {
    ScrLabel(0, f.code, kRunPicto, nullptr);
    DispXAZ(3);

    const bool z = Flag(3);
    Btns[0][0] = Flag(7) && DBUF[frame::kAutState] == 0 ? "SET" : "GO\x03TO";
    Btns[0][1] = "WSP";
    if (z && ldt(&DBUF[frame::kX]) == 0) {
        Btns[1][0] = "RES";
        Btns[1][1] = " Z";
    } else if (!z && ldt(&DBUF[frame::kZ]) == 0) {
        Btns[1][0] = "RES";
        Btns[1][1] = "X ";
    }
    Btns[2][0] = "SET";
    Btns[2][1] = "INC";
    Btns[3][0] = "X/Z";

    // While the cycle is in state 4 the "DW=" row shows the controller's count in place of the
    // parameter; the next frame copy brings the parameter back.
    int sel = 255;
    if (Flag(0)) {
        sel = 0;
    } else if (DBUF[frame::kAutState] == 4) {
        DBUF[frame::kT1] = DBUF[frame::kTchState];
        sel = 1;
    }
    prm2s(f.tbl, f.rows);
    List(kListX, kListY, kListW, 5, f.labels, PrmP, nullptr, f.rows, sel, nullptr, Flag(0));
    AxisWheels();
    DispZBarGraph(0);
    Msg(255, 0);
}

void KParamScreen(const KFamily& f) {
    ScrLabel(0, f.code, kParamPicto, nullptr);
    DispXAZ(3);

    const prm* e = Selected(f);
    btxt[0] = 0;
    if (e) strccpy(btxt, f.labels[e->n], '=');
    Btns[2][0] = "SET";
    Btns[2][1] = btxt;
    Btns[3][0] = "X/Z";
    if (e && e->n == 2) {
        Btns[1][0] = "RES";
        Btns[1][1] = btxt;
    }

    prm2s(f.tbl, f.rows);
    List(kListX, kListY, kListW, 12, f.labels, PrmP, nullptr, f.rows, e ? e->n : 255, nullptr,
         Flag(0));
    if (Flag(3))
        HandWheel(HWPos[1].x, HWPos[1].y, Flag(5) ? 2 : 0);
    else
        HandWheel(HWPos[4].x, HWPos[4].y, Flag(4) && e ? e->m : 0);
    if (f.camber) LengthAndCamber();
    DispZBarGraph(0);
    Msg(kHelpRow, e ? e->n : 255);
}

// [SECTION] ScrKK

namespace {

constexpr const char* PrmListKK[5] = {"INC=", "DW=", "PRUM=", "DIAPR=", "E="};
constexpr prm PrmTblKK[5] = {
    {0, 18, 1, &DBUF[frame::kInc]},   {1, 1, 0, &DBUF[frame::kT1]}, {2, 12, 1, &DBUF[frame::kPrum]},
    {3, 12, 1, &DBUF[frame::kDiaPr]}, {4, 13, 1, &DBUF[frame::kE]},
};
constexpr KFamily kCamber = {"K/K", PrmListKK, PrmTblKK, 5, true};

}  // namespace

void ScrKK() {
    KRunScreen(kCamber);
}

// [SECTION] ScrKKP

void ScrKKP() {
    KParamScreen(kCamber);
}
