// P program parameter and run screens: the operator sets the parameters of a P program on
// ScrB1 and follows its run on ScrD1.
//
// Sections:
//   [SECTION] Tables   labels and parameter tables, with X1/X2 and with the gauge position Xg
//   [SECTION] ScrB1    parameter screen
//   [SECTION] ScrD1    run screen
#include <cstdint>

#include "app/screen.h"
#include "link/frame.h"
#include "link/link.h"
#include "screens/disp.h"
#include "screens/parscr.h"
#include "screens/screens.h"
#include "widgets/widgets.h"

namespace {

// [SECTION] Tables

constexpr const char* PrmListB1[18] = {
    "PD=", "FV=", "X0=",  "X1=",  "X2=",  "F1=",  "F2=",  "F3=",  "T1=",
    "T2=", "T3=", "Oz1=", "Oz2=", "Oz3=", "Oo1=", "Oo2=", "Oo3=", "ZOFF=",
};

// While "PD=" is set the program grinds to the gauge: one position Xg in place of X1 and X2.
constexpr const char* PrmListB1m[17] = {
    "PD=", "FV=",  "X0=",  "Xg=",  "F1=",  "F2=",  "F3=",  "T1=",   "T2=",
    "T3=", "Oz1=", "Oz2=", "Oz3=", "Oo1=", "Oo2=", "Oo3=", "ZOFF=",
};

// Indexed by the controller's parameter number.
constexpr prm PrmTblB1[23] = {
    {0, 1, 1, &DBUF[frame::kPD]},
    {1, 13, 3, &DBUF[frame::kFV]},
    {2, 13, 1, &DBUF[frame::kX0]},
    {3, 13, 1, &DBUF[frame::kX1]},
    {4, 13, 1, &DBUF[frame::kX2]},
    {255, 0, 0, nullptr},
    {5, 2, 1, &DBUF[frame::kF1]},
    {6, 2, 1, &DBUF[frame::kF2]},
    {7, 2, 1, &DBUF[frame::kF3]},
    {255, 0, 0, nullptr},
    {8, 1, 0, &DBUF[frame::kT1]},
    {9, 1, 0, &DBUF[frame::kT2]},
    {10, 1, 0, &DBUF[frame::kT3]},
    {255, 0, 0, nullptr},
    {255, 0, 0, nullptr},
    {255, 0, 0, nullptr},
    {11, 1, 0, &DBUF[frame::kOz1]},
    {12, 1, 0, &DBUF[frame::kOz1 + 1]},
    {13, 1, 0, &DBUF[frame::kOz1 + 2]},
    {14, 1, 0, &DBUF[frame::kOo1]},
    {15, 1, 0, &DBUF[frame::kOo1 + 1]},
    {16, 1, 0, &DBUF[frame::kOo1 + 2]},
    {17, 3, 1, &DBUF[frame::kZOff]},
};

constexpr prm PrmTblB1m[23] = {
    {0, 1, 1, &DBUF[frame::kPD]},
    {1, 13, 3, &DBUF[frame::kFV]},
    {2, 13, 1, &DBUF[frame::kX0]},
    {3, 13, 1, &DBUF[frame::kX1]},
    {255, 0, 0, nullptr},
    {255, 0, 0, nullptr},
    {4, 2, 1, &DBUF[frame::kF1]},
    {5, 2, 1, &DBUF[frame::kF2]},
    {6, 2, 1, &DBUF[frame::kF3]},
    {255, 0, 0, nullptr},
    {7, 1, 0, &DBUF[frame::kT1]},
    {8, 1, 0, &DBUF[frame::kT2]},
    {9, 1, 0, &DBUF[frame::kT3]},
    {255, 0, 0, nullptr},
    {255, 0, 0, nullptr},
    {255, 0, 0, nullptr},
    {10, 1, 0, &DBUF[frame::kOz1]},
    {11, 1, 0, &DBUF[frame::kOz1 + 1]},
    {12, 1, 0, &DBUF[frame::kOz1 + 2]},
    {13, 1, 0, &DBUF[frame::kOo1]},
    {14, 1, 0, &DBUF[frame::kOo1 + 1]},
    {15, 1, 0, &DBUF[frame::kOo1 + 2]},
    {16, 3, 1, &DBUF[frame::kZOff]},
};

constexpr ParList kB1 = MakeParList(PrmListB1, PrmTblB1);
constexpr ParList kB1m = MakeParList(PrmListB1m, PrmTblB1m);

// Key 1 of the selected parameter, by parameter number: the feeds, times and Z offset can be
// reset, the speeds set back to 100 %.
constexpr const char* kB1Key1[23] = {
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, "RES",   "RES",
    "RES",   nullptr, "RES",   "RES",   "RES",   nullptr, nullptr, nullptr,
    "100%",  "100%",  "100%",  "100%",  "100%",  "100%",  "RES",
};

// The steps of the cycle that the run screen marks; in the dwell steps the list shows the
// controller's running count in the T row.
constexpr ParStep kStepsD1[] = {
    {2, 5},
    {3, 8, frame::kT1},
    {4, 6},
    {6, 9, frame::kT2},
    {7, 7},
    {8, 10, frame::kT3},
    {10, 17},
    {20, 17},
    {12, 1},
    {13, ParNone, 0, 0x80},
    {14, ParNone, 0, 0x80},
};

constexpr ParDesc kDescB1 = {'P', nullptr, "\x30\x15\x22\x23", 3};
constexpr ParDesc kDescD1 = {'P', nullptr, "\x30\x15\x24\x25", 3};

}  // namespace

// [SECTION] ScrB1

void ScrB1() {
    const int k = DBUF[frame::kParam];
    const uint8_t pd = DBUF[frame::kPD];
    // The gauge variant while PD is set. The hand-wheel legend follows the first table, and so
    // does the help line, except that PD = 1 has help lines of its own.
    const ParList& help = pd == 1 ? kB1m : kB1;
    ParEditScreen(kDescB1,
                  {&(pd != 0 ? kB1m : kB1), k, ParAt(kB1Key1, k), &B1Pos, ParWheelMode(kB1, k),
                   ZWheel::Exclusive, pd == 1 ? 13 : 0, ParRow(help, k)});
}

// [SECTION] ScrD1

void ScrD1() {
    ParRunScreen(kDescD1, kB1, kStepsD1, &D1Pos);
}
