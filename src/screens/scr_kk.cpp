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
#include "screens/parscr.h"
#include "screens/screens.h"
#include "text/util.h"
#include "widgets/widgets.h"

namespace {

// Cycle pictograms of the symbol font; 0x15 is a five-pixel space. The lists are the wider
// standard list, for "DIAPR=".
constexpr ParDesc RunDesc(const char* code) {
    return {0, code, "\x31\x32\x15\x24\x25", 3, 173, 14, kListWide, 5};
}
constexpr ParDesc ParamDesc(const char* code) {
    return {0, code, "\x31\x32\x15\x22\x23", 3, 173, 14, kListWide, 12};
}

constexpr int kHelpRow = 9;   // help page of both parameter screens
constexpr int kPrumRow = 2;   // the diameter row: its value can be reset
constexpr int kDwRow = 1;     // the spark-out row
constexpr int kSparkOut = 4;  // cycle state in which that row counts the strokes

// In cycle state 4 the "DW=" row shows the controller's stroke count in place of the
// parameter; the next frame copy brings the parameter back.
constexpr ParStep kRunSteps[] = {{kSparkOut, kDwRow, frame::kT1, 0}};

// The ends follow the length convention: micrometres, or units of 0.00005 inch while the inch
// flag is set. The length is shown in the unit the ends are in; the camber formula wants the
// length in micrometres (one inch unit is 1.27 um) and gives micrometres in both. The diameter
// has no inch form: it goes into the formula as the controller sends it.
void LengthAndCamber() {
    const bool inch = DBUF[frame::kInch] != 0;
    const int length = ldt(&DBUF[frame::kRight1]) - ldt(&DBUF[frame::kLeft1]);
    const int um = inch ? static_cast<int>(static_cast<int64_t>(length) * 127 / 100) : length;
    const Camber c = KKCamber(um, 0, ldt(&DBUF[frame::kPrum]), DBUF[frame::kPrum + 3] != 0);
    i2s(s, length, inch ? 0x84 : 3);
    WinS(175, 95, 60, inch ? "Length [in]" : "Length [mm]", s);
    if (!c.shown) return;
    i2s(s, c.height, 0);
    WinS(175, 120, 60, "Camber [\xe6m]", s);
}

}  // namespace

// [SECTION] family

void KRunScreen(const KFamily& f) {
    const bool z = AxisBit(3);
    Btns[0][0] = AxisBit(7) && DBUF[frame::kAutState] == 0 ? "SET" : "GO\x03TO";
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

    const int sel = Editing() ? 0 : ParRunStep(kRunSteps, DBUF[frame::kAutState]).row;
    ParScreen(RunDesc(f.code), {.list = &f.list,
                                .sel = sel,
                                .hlt = Editing(),
                                .wheel = {150, 61, AxisBit(4) ? 1 : 0},
                                .zwheel = ZWheel::Exclusive,
                                .bar = 0,
                                .help_row = 255});
}

void KParamScreen(const KFamily& f) {
    const int k = DBUF[frame::kParam];
    const int r = ParRow(f.list, k);
    KeysSetRes(f.list, r, r == kPrumRow ? "RES" : nullptr);
    Btns[3][0] = "X/Z";

    const ParDesc d = ParamDesc(f.code);
    ParHead(d, nullptr, nullptr);
    ParDrawList(d, f.list, r, nullptr, Editing());
    ParWheels(ListWheel(ParWheelMode(f.list, k)), ZWheel::Selected);
    if (f.camber) LengthAndCamber();
    ParTail(0, kHelpRow, r);
}

// [SECTION] ScrKK

namespace {

constexpr const char* PrmListKK[5] = {"INC=", "DW=", "PRUM=", "DIAPR=", "E="};
constexpr prm PrmTblKK[5] = {
    {0, 18, 1, &DBUF[frame::kInc]},   {1, 1, 0, &DBUF[frame::kT1]}, {2, 12, 1, &DBUF[frame::kPrum]},
    {3, 12, 1, &DBUF[frame::kDiaPr]}, {4, 13, 1, &DBUF[frame::kE]},
};
constexpr KFamily kCamber = {"K/K", MakeParList(PrmListKK, PrmTblKK), true};

}  // namespace

void ScrKK() {
    KRunScreen(kCamber);
}

// [SECTION] ScrKKP

void ScrKKP() {
    KParamScreen(kCamber);
}
