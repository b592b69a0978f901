// A program parameter and run screens: the operator sets the parameters of an A program on
// ScrB2 and follows its run on ScrD2.
//
// Sections:
//   [SECTION] Tables   labels and parameter tables, with X1/X2 and with the gauge position Xg
//   [SECTION] ScrB2    parameter screen
//   [SECTION] ScrD2    run screen
#include <cstdint>

#include "app/screen.h"
#include "link/frame.h"
#include "link/link.h"
#include "screens/parscr.h"
#include "screens/screens.h"

namespace {

// [SECTION] Tables

constexpr const char* PrmListB2[16] = {
    "PD=",   "FV=",  "X0=",  "X1=",  "X2=",  "RIN=", "MIN=", "FIN=",
    "FINC=", "DW1=", "DW2=", "DW3=", "UVR=", "Oz1=", "Oz2=", "Oz3=",
};

// While "PD=" is 1 the program grinds to the gauge: one position Xg in place of X1 and X2.
constexpr const char* PrmListB2m[15] = {
    "PD=",  "FV=",  "X0=",  "Xg=",  "RIN=", "MIN=", "FIN=", "FINC=",
    "DW1=", "DW2=", "DW3=", "UVR=", "Oz1=", "Oz2=", "Oz3=",
};

// Indexed by the controller's parameter number.
constexpr prm PrmTblB2[19] = {
    {0, 1, 0, &DBUF[frame::kPD]},       {1, 13, 3, &DBUF[frame::kFV]},
    {2, 13, 1, &DBUF[frame::kX0]},      {3, 13, 1, &DBUF[frame::kX1]},
    {4, 13, 1, &DBUF[frame::kX2]},      {255, 0, 0, nullptr},
    {5, 2, 1, &DBUF[frame::kF1]},       {6, 2, 1, &DBUF[frame::kF2]},
    {7, 2, 1, &DBUF[frame::kF3]},       {8, 2, 1, &DBUF[frame::kFInc]},
    {9, 1, 0, &DBUF[frame::kT1]},       {10, 1, 0, &DBUF[frame::kT2]},
    {11, 1, 0, &DBUF[frame::kT3]},      {255, 0, 0, nullptr},
    {12, 1, 0, &DBUF[frame::kUvr]},     {255, 0, 0, nullptr},
    {13, 1, 0, &DBUF[frame::kOz1]},     {14, 1, 0, &DBUF[frame::kOz1 + 1]},
    {15, 1, 0, &DBUF[frame::kOz1 + 2]},
};

constexpr prm PrmTblB2m[19] = {
    {0, 1, 0, &DBUF[frame::kPD]},
    {1, 13, 3, &DBUF[frame::kFV]},
    {2, 13, 1, &DBUF[frame::kX0]},
    {3, 13, 1, &DBUF[frame::kX1]},
    {255, 0, 0, nullptr},
    {255, 0, 0, nullptr},
    {4, 2, 1, &DBUF[frame::kF1]},
    {5, 2, 1, &DBUF[frame::kF2]},
    {6, 2, 1, &DBUF[frame::kF3]},
    {7, 2, 1, &DBUF[frame::kFInc]},
    {8, 1, 0, &DBUF[frame::kT1]},
    {9, 1, 0, &DBUF[frame::kT2]},
    {10, 1, 0, &DBUF[frame::kT3]},
    {255, 0, 0, nullptr},
    {11, 1, 0, &DBUF[frame::kUvr]},
    {255, 0, 0, nullptr},
    {12, 1, 0, &DBUF[frame::kOz1]},
    {13, 1, 0, &DBUF[frame::kOz1 + 1]},
    {14, 1, 0, &DBUF[frame::kOz1 + 2]},
};

constexpr ParList kB2 = MakeParList(PrmListB2, PrmTblB2);
constexpr ParList kB2m = MakeParList(PrmListB2m, PrmTblB2m);

// Key 1 of the selected parameter, by parameter number: the infeeds and stroke counts can be
// reset, the speeds set back to 100 %.
constexpr const char* kB2Key1[19] = {
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, "RES",  "RES",  "RES",  nullptr,
    "RES",   "RES",   "RES",   nullptr, nullptr, nullptr, "100%", "100%", "100%",
};

// The steps of the cycle that the run screen marks; in the spark-out steps the list shows the
// controller's running count of strokes in the DW row.
constexpr ParStep kStepsD2[] = {
    {3, 5},
    {4, 5},
    {5, 5},
    {7, 5},
    {6, 9, frame::kT1},
    {9, 7},
    {10, 7},
    {11, 7},
    {13, 11, frame::kT3},
    {15, ParNone, 0, 0x80},
    {20, 6},
    {21, 6},
    {23, 6},
    {22, 10, frame::kT2},
};

constexpr ParDesc kDescB2 = {'A', nullptr, "\x31\x32\x15\x22\x23", 3};
constexpr ParDesc kDescD2 = {'A', nullptr, "\x31\x32\x15\x24\x25", 3};

}  // namespace

// [SECTION] ScrB2

void ScrB2() {
    const int k = DBUF[frame::kParam];
    // Only the value 1 selects the gauge variant here; the symbol beside the list is always
    // drawn, with the legend of the first table.
    const bool gauge = DBUF[frame::kPD] == 1;
    const ParList& v = gauge ? kB2m : kB2;
    ParEditScreen(kDescB2, {&v, k, ParAt(kB2Key1, k), &B2Pos, ParWheelMode(kB2, k), ZWheel::Shared,
                            gauge ? 12 : 1, ParRow(v, k)});
}

// [SECTION] ScrD2

void ScrD2() {
    // D2Pos also serves the longer list of the W run screen; the list keeps it in range.
    ParRunScreen(kDescD2, kB2, kStepsD2, &D2Pos);
}
