// Radius screens: the operator sets the radius cycle's parameters on ScrPRadius and follows its
// run on ScrRadius. The radius type ("TYPE=", 0..3) picks the pictograms of the title label and
// the table: types 0 and 1 list three rows, types 2 and 3 a fourth, the dwell "DWSP".
//
// Sections:
//   [SECTION] Tables      labels, parameter tables, pictograms, the rows the cycle steps work on
//   [SECTION] Common      title label, axis panel and list by type
//   [SECTION] ScrRadius   run screen
//   [SECTION] ScrPRadius  parameter screen
#include <cstdint>

#include "link/frame.h"
#include "link/link.h"
#include "screens/disp.h"
#include "screens/parscr.h"
#include "screens/screens.h"
#include "text/util.h"
#include "widgets/widgets.h"

namespace {

// [SECTION] Tables

constexpr const char* PrmListRa[3] = {"TYPE=", "RAD=", "F="};
constexpr const char* PrmListRa2[4] = {"TYPE=", "RAD=", "F=", "DWSP"};

constexpr prm PrmTblRa[3] = {
    {0, 1, 0, &DBUF[frame::kType]},
    {1, 13, 1, &DBUF[frame::kRad]},
    {2, 2, 1, &DBUF[frame::kRadF]},
};
constexpr prm PrmTblRa2[4] = {
    {0, 1, 0, &DBUF[frame::kType]},
    {1, 13, 1, &DBUF[frame::kRad]},
    {2, 2, 1, &DBUF[frame::kRadF]},
    {3, 13, 3, &DBUF[frame::kDwsp]},
};

constexpr ParList kRa = MakeParList(PrmListRa, PrmTblRa);
constexpr ParList kRa2 = MakeParList(PrmListRa2, PrmTblRa2);

constexpr int kTypes = 4;

// The type's shape (two symbol-font cells), a five-pixel space, then the run or set mark.
constexpr const char* kPictRun[kTypes] = {
    "\x28\x29\x15\x24\x25",
    "\x26\x27\x15\x24\x25",
    "\x2a\x2b\x15\x24\x25",
    "\x2c\x2d\x15\x24\x25",
};
constexpr const char* kPictSet[kTypes] = {
    "\x28\x29\x15\x22\x23",
    "\x26\x27\x15\x22\x23",
    "\x2a\x2b\x15\x22\x23",
    "\x2c\x2d\x15\x22\x23",
};

// The row each cycle step works on: the feed while it grinds, the radius while it moves round.
constexpr ParStep kRadSteps[] = {
    {2, 2}, {21, 2}, {29, 2}, {3, 1}, {4, 1}, {19, 1}, {20, 1}, {27, 1}, {28, 1},
};

// The label (its pictograms by type), the axis panel with the override, and a list of five
// visible rows: the longer table has four, so it never scrolls.
constexpr ParDesc kRadDesc = {0, "RAD", nullptr, 1, 173, 14, 91, 5};

// [SECTION] Common

int Type() {
    return DBUF[frame::kType];
}

// The table of the frame's type; null for a type past 3, which shows no list.
const ParList* RadList() {
    if (Type() < 2) return &kRa;
    if (Type() < kTypes) return &kRa2;
    return nullptr;
}

// Title label with the type's pictograms and the axis panel; a type past 3 has no label.
void RadHead(const char* const (&picts)[kTypes]) {
    if (Type() < kTypes) {
        ParDesc d = kRadDesc;
        d.pict = picts[Type()];
        ParHead(d, nullptr, nullptr);
    } else {
        DispXAZ(1);
    }
}

void RadDrawList(int sel, int hlt) {
    if (const ParList* l = RadList()) ParDrawList(kRadDesc, *l, sel, nullptr, hlt);
}

}  // namespace

// [SECTION] ScrRadius

void ScrRadius() {
    const int step = DBUF[frame::kAutState];
    const bool shared = DBUF[frame::kHwConf] == 2;
    const int xmode = AxisBit(4) ? 1 : 0;

    RadHead(kPictRun);

    Btns[0][0] = AxisBit(7) && step == 0 ? "SET" : "GO\x03TO";
    Btns[0][1] = "WSP";
    if (step == 0) {
        Btns[1][0] = "RES";
        Btns[1][1] = "X";
    }
    if (DBUF[frame::kHwConf] == 1)
        KeyXZ(3);
    else if (DBUF[frame::kDiag] != 0)
        Btns[3][1] = "I/O";
    DispTlacT();

    // With a Z hand wheel of its own and a cycle running, both symbols move beside the
    // coordinates the cycle works on.
    if (shared && step != 0) {
        HandWheel(HWPos[10].x, HWPos[10].y, AxisBit(5) ? 2 : 0);
        HandWheel(HWPos[9].x, HWPos[9].y, xmode);
    } else {
        ParWheels({HWPos[0].x, HWPos[0].y, xmode}, ZWheel::Exclusive);
    }

    // The coordinates' windows are 100 pixels wide between the hand-wheel symbols and the soft
    // keys: too narrow for "X=" in the label font beside a value of normal work (-12.345 mm
    // already), so their labels stand above them, in every unit and at every value.
    const int fmt = PosFormat();
    t2s(s, &DBUF[frame::kRadX], fmt);
    WinLC(172, 90, 100, "X=", s);
    t2s(s, &DBUF[frame::kRadZ], fmt);
    WinLC(172, 130, 100, "Z=", s);

    RadDrawList(ParRunStep(kRadSteps, step).row, Editing());
    ParTail(2, 255, 0);
}

// [SECTION] ScrPRadius

// The key caption, the hand-wheel legend and the help line come from the four-row table
// whatever the type, so "DWSP" keeps them while the three-row list has no row to select.
void ScrPRadius() {
    const int k = DBUF[frame::kParam];
    const int r = ParRow(kRa2, k);

    RadHead(kPictSet);

    KeysSetRes(kRa2, r, nullptr);
    if (DBUF[frame::kHwConf] != 2) Btns[3][0] = "X/Z";
    DispTlacT();

    const ParList* l = RadList();
    RadDrawList(l ? ParRow(*l, k) : ParNone, Editing());
    ParWheels(ListWheel(ParWheelMode(kRa2, k)), ZWheel::Exclusive);
    ParTail(2, 11, r);
}
