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
#include "screens/parscr.h"
#include "screens/screens.h"
#include "text/lang.h"
#include "text/msg.h"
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

constexpr ParList kB11 = MakeParList(PrmListB11, PrmTblB11);
constexpr ParList kDIAA = MakeParList(PrmListDIAA, PrmTblDIAA);
constexpr ParList kDIA = MakeParList(PrmListDIA, PrmTblDIA);

// The pictogram of the function is a wheel with its diamond; 0x15 is a five-pixel space.
constexpr ParDesc kDescB11 = {0, "DIA", "\x36\x15\x22\x23", 0, 173, 40, kListWide, 12};
// Where the operating screen's two lists stand.
constexpr ParDesc kDescDIAA = {0, "DIA", "\x36", 0, 173, 40, kListWide, 12};
constexpr ParDesc kDescDIA = {0, "DIA", "\x36", 0, 173, 60, kListWide, 11};

constexpr int kHelpRow = 6;  // help page of the parameter screen

bool Dressing() {
    return DBUF[frame::kTypo] != 0;
}

// The title of both screens, in s: wheel diameter (type 0) or wheel dressing.
const char* Title() {
    ldtx(s, Dressing() ? 128 : 127, 32);
    return s;
}

// "I/O" under the fourth key while the controller opens the diagnostics.
void KeyIO() {
    if (DBUF[frame::kDiag] != 0) Btns[3][1] = "I/O";
}

}  // namespace

// [SECTION] ScrE1

void ScrE1() {
    ScrLabel(0, kDescDIA.label, kDescDIA.pict, Title());
    if (frame::Bit(DBUF, frame::kStar, 2)) CText(240, 18, "*", LARGE, 0);
    DispXAZ(0);

    const bool dressing = Dressing();
    Btns[0][0] = "GO\x03TO";
    Btns[0][1] = "DIA";
    if (AxisBit(3)) {
        Btns[1][0] = "RES";
        Btns[1][1] = " Z";
    } else if (!dressing || AxisBit(0)) {
        Btns[1][0] = "RES";
        Btns[1][1] = "DIA";
    }
    if (dressing) Btns[2][0] = "RES";
    Btns[3][0] = "X/Z";
    KeyIO();

    if (DBUF[frame::kDress] != 0) ParDrawList(kDescDIAA, kDIAA, ParNone, nullptr, Editing());
    if (dressing) {
        // Drawn over part of the four-row list when both are shown; the bracket joins the two
        // reset keys.
        ParDrawList(kDescDIA, kDIA, ParNone, nullptr, Editing());
        HLine(261, 270, 99, 0);
        VLine(261, 99, 140, 0);
        HLine(261, 270, 140, 0);
    }
    ParWheels({150, 61, AxisBit(4) ? 1 : 0}, ZWheel::Exclusive);
    ParTail(1, 255, 0);
}

// [SECTION] ScrB11

void ScrB11() {
    const int r = ParRow(kB11, DBUF[frame::kParam]);
    KeysSetRes(kB11, r, nullptr);
    KeyIO();
    ParScreen(kDescB11, {.list = &kB11,
                         .sel = r,
                         .hlt = Editing(),
                         .title = Title(),
                         .wheel = {156, 35, 0},
                         .bar = 1,
                         .help_row = kHelpRow,
                         .help_entry = r});
}
