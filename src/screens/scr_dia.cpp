// Diameter and dressing screens: the operating screen and the parameter screen of the "DIA"
// function. The type byte ("TYPO=") names the screen (wheel diameter or dressing) and, on the
// operating screen, decides which lists and keys are offered.
//
// Sections:
//   [SECTION] ScrE1    operating screen
//   [SECTION] ScrB11   parameter screen
#include <cstdint>

#include "gfx/font.h"
#include "gfx/gfx.h"
#include "link/frame.h"
#include "link/link.h"
#include "screens/disp.h"
#include "screens/screens.h"
#include "text/lang.h"
#include "text/msg.h"
#include "text/prm.h"
#include "text/util.h"
#include "widgets/widgets.h"

namespace {

constexpr const char* PrmListB11[5] = {"TYPO=", "ABI=", "KAUD=", "NXD=", "XBACK="};
constexpr prm PrmTblB11[5] = {
    {0, 1, 0, &DBUF[frame::kTypo]},   {1, 4, 0, &DBUF[frame::kAbi]},
    {2, 4, 0, &DBUF[frame::kKaud]},   {3, 1, 0, &DBUF[frame::kNxd]},
    {4, 13, 1, &DBUF[frame::kXBack]},
};

constexpr const char* PrmListDIAA[4] = {"ABI=", "KAUD=", "NXD=", "XBACK="};
constexpr prm PrmTblDIAA[4] = {
    {0, 4, 0, &DBUF[frame::kAbi]},
    {1, 4, 0, &DBUF[frame::kKaud]},
    {2, 1, 0, &DBUF[frame::kNxd]},
    {3, 13, 1, &DBUF[frame::kXBack]},
};

constexpr const char* PrmListDIA[2] = {"DIAPR=", "DEC="};
constexpr prm PrmTblDIA[2] = {
    {0, 12, 1, &DBUF[frame::kDiaPr]},
    {1, 13, 1, &DBUF[frame::kDec]},
};

constexpr int kHelpRow = 6;  // help page of the parameter screen

bool Flag(int bit) {
    return frame::Bit(DBUF, frame::kAxisFlags, bit);
}
bool Dressing() {
    return DBUF[frame::kTypo] != 0;
}

// The title of both screens, in s: wheel diameter (type 0) or wheel dressing.
const char* Title() {
    ldtx(s, Dressing() ? 128 : 127, 32);
    return s;
}

}  // namespace

// [SECTION] ScrE1

void ScrE1() {
    ScrLabel(0, "DIA", "\x36", Title());
    if (frame::Bit(DBUF, frame::kStar, 2)) CText(240, 18, "*", LARGE, 0);
    DispXAZ(0);

    const bool dressing = Dressing();
    Btns[0][0] = "GO\x03TO";
    Btns[0][1] = "DIA";
    if (Flag(3)) {
        Btns[1][0] = "RES";
        Btns[1][1] = " Z";
    } else if (!dressing || Flag(0)) {
        Btns[1][0] = "RES";
        Btns[1][1] = "DIA";
    }
    if (dressing) Btns[2][0] = "RES";
    Btns[3][0] = "X/Z";
    if (DBUF[frame::kDiag] != 0) Btns[3][1] = "I/O";

    if (DBUF[frame::kDress] != 0) {
        prm2s(PrmTblDIAA, 4);
        List(173, 40, 91, 12, PrmListDIAA, PrmP, nullptr, 4, 255, nullptr, Flag(0));
    }
    if (dressing) {
        // Drawn over part of the four-row list when both are shown.
        prm2s(PrmTblDIA, 2);
        List(173, 60, 91, 11, PrmListDIA, PrmP, nullptr, 2, 255, nullptr, Flag(0));
        HLine(261, 270, 99, 0);
        VLine(261, 99, 140, 0);
        HLine(261, 270, 140, 0);
    }

    const bool both = DBUF[frame::kHwConf] == 2;
    if (both || !Flag(3)) HandWheel(HWPos[0].x, HWPos[0].y, Flag(4) ? 1 : 0);
    if (both || Flag(3)) HandWheel(HWPos[1].x, HWPos[1].y, Flag(5) ? 2 : 0);
    DispZBarGraph(1);
    Msg(255, 0);
}

// [SECTION] ScrB11

void ScrB11() {
    ScrLabel(0, "DIA", "\x36\x15\x22\x23", Title());
    DispXAZ(0);

    const int r = DBUF[frame::kParam];
    const prm* e = r < 5 ? &PrmTblB11[r] : nullptr;
    btxt[0] = 0;
    if (e) strccpy(btxt, PrmListB11[e->n], '=');
    Btns[2][0] = "SET";
    Btns[2][1] = btxt;
    if (DBUF[frame::kDiag] != 0) Btns[3][1] = "I/O";

    prm2s(PrmTblB11, 5);
    List(173, 40, 91, 12, PrmListB11, PrmP, nullptr, 5, e ? e->n : 255, nullptr, Flag(0));
    HandWheel(156, 35, 0);
    DispZBarGraph(1);
    Msg(kHelpRow, e ? e->n : 255);
}
