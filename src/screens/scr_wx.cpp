// W program position-list screens: the operator sets the finished size and up to 50 X
// positions of a W program, and marks the slot where the list ends, on ScrB5; ScrD5 follows the
// run through the same list.
//
// Sections:
//   [SECTION] Tables   labels and the parameter table of the position list
//   [SECTION] ScrB5    parameter screen
//   [SECTION] ScrD5    run screen
#include <cstdint>

#include "app/screen.h"
#include "link/frame.h"
#include "link/link.h"
#include "screens/parscr.h"
#include "screens/screens.h"
#include "widgets/widgets.h"

namespace {

// [SECTION] Tables

// Row 0 the finished size, rows 1..50 the slots X0..X49, row 51 the end of the list.
constexpr const char* PrmListB5[52] = {
    "FV=",  "X0=",  "X1=",  "X2=",  "X3=",  "X4=",  "X5=",  "X6=",   "X7=",  "X8=",  "X9=",
    "X10=", "X11=", "X12=", "X13=", "X14=", "X15=", "X16=", "X17=",  "X18=", "X19=", "X20=",
    "X21=", "X22=", "X23=", "X24=", "X25=", "X26=", "X27=", "X28=",  "X29=", "X30=", "X31=",
    "X32=", "X33=", "X34=", "X35=", "X36=", "X37=", "X38=", "X39=",  "X40=", "X41=", "X42=",
    "X43=", "X44=", "X45=", "X46=", "X47=", "X48=", "X49=", " END ",
};

// Indexed by the parameter number: 1 FV, 2 + i slot i, 52 the end row.
constexpr prm PrmTblB5[53] = {
    {255, 0, 0, nullptr},
    {0, 13, 3, &DBUF[frame::kFV]},
    {1, 13, 3, &DBUF[frame::kWList + 0]},
    {2, 13, 3, &DBUF[frame::kWList + 4]},
    {3, 13, 3, &DBUF[frame::kWList + 8]},
    {4, 13, 3, &DBUF[frame::kWList + 12]},
    {5, 13, 3, &DBUF[frame::kWList + 16]},
    {6, 13, 3, &DBUF[frame::kWList + 20]},
    {7, 13, 3, &DBUF[frame::kWList + 24]},
    {8, 13, 3, &DBUF[frame::kWList + 28]},
    {9, 13, 3, &DBUF[frame::kWList + 32]},
    {10, 13, 3, &DBUF[frame::kWList + 36]},
    {11, 13, 3, &DBUF[frame::kWList + 40]},
    {12, 13, 3, &DBUF[frame::kWList + 44]},
    {13, 13, 3, &DBUF[frame::kWList + 48]},
    {14, 13, 3, &DBUF[frame::kWList + 52]},
    {15, 13, 3, &DBUF[frame::kWList + 56]},
    {16, 13, 3, &DBUF[frame::kWList + 60]},
    {17, 13, 3, &DBUF[frame::kWList + 64]},
    {18, 13, 3, &DBUF[frame::kWList + 68]},
    {19, 13, 3, &DBUF[frame::kWList + 72]},
    {20, 13, 3, &DBUF[frame::kWList + 76]},
    {21, 13, 3, &DBUF[frame::kWList + 80]},
    {22, 13, 3, &DBUF[frame::kWList + 84]},
    {23, 13, 3, &DBUF[frame::kWList + 88]},
    {24, 13, 3, &DBUF[frame::kWList + 92]},
    {25, 13, 3, &DBUF[frame::kWList + 96]},
    {26, 13, 3, &DBUF[frame::kWList + 100]},
    {27, 13, 3, &DBUF[frame::kWList + 104]},
    {28, 13, 3, &DBUF[frame::kWList + 108]},
    {29, 13, 3, &DBUF[frame::kWList + 112]},
    {30, 13, 3, &DBUF[frame::kWList + 116]},
    {31, 13, 3, &DBUF[frame::kWList + 120]},
    {32, 13, 3, &DBUF[frame::kWList + 124]},
    {33, 13, 3, &DBUF[frame::kWList + 128]},
    {34, 13, 3, &DBUF[frame::kWList + 132]},
    {35, 13, 3, &DBUF[frame::kWList + 136]},
    {36, 13, 3, &DBUF[frame::kWList + 140]},
    {37, 13, 3, &DBUF[frame::kWList + 144]},
    {38, 13, 3, &DBUF[frame::kWList + 148]},
    {39, 13, 3, &DBUF[frame::kWList + 152]},
    {40, 13, 3, &DBUF[frame::kWList + 156]},
    {41, 13, 3, &DBUF[frame::kWList + 160]},
    {42, 13, 3, &DBUF[frame::kWList + 164]},
    {43, 13, 3, &DBUF[frame::kWList + 168]},
    {44, 13, 3, &DBUF[frame::kWList + 172]},
    {45, 13, 3, &DBUF[frame::kWList + 176]},
    {46, 13, 3, &DBUF[frame::kWList + 180]},
    {47, 13, 3, &DBUF[frame::kWList + 184]},
    {48, 13, 3, &DBUF[frame::kWList + 188]},
    {49, 13, 3, &DBUF[frame::kWList + 192]},
    {50, 13, 3, &DBUF[frame::kWList + 196]},
    {51, 0, 0, nullptr},
};

constexpr ParList kB5 = MakeParList(PrmListB5, PrmTblB5);

constexpr ParDesc kDescB5 = {'W', nullptr, "\x31\x32\x15\x22\x23", 1};
constexpr ParDesc kDescD5 = {'W', nullptr, "\x31\x32\x15\x24\x25", 1};

// The flag byte of a slot that marks it as the end of the list.
constexpr uint8_t kEndMark = 0xAA;
// The slot number that stands for the " END " row.
constexpr int kEndSlot = 50;

// The list row of the end slot: the row of the lowest slot carrying the end mark, ParNone when
// no slot carries it.
int EndRow() {
    for (int i = 0; i < frame::kWRows; ++i)
        if (DBUF[frame::kWList + 4 * i + 3] == kEndMark) return i + 1;
    return ParNone;
}

}  // namespace

// [SECTION] ScrB5

void ScrB5() {
    const int k = DBUF[frame::kParam];
    const int j = DBUF[frame::kTchState];
    // FV and X0 by their own numbers; any higher number edits the slot the controller names.
    const int r = ParRow(kB5, k <= 2 ? k : j + 2);
    const bool slot = j < kEndSlot;

    if (DBUF[frame::kAutState] == 0 && ParRow(kB5, k) != ParNone) {
        if (k > 2 && slot) Btns[1][0] = j + 1 == EndRow() ? "RESET" : "SET";
        if (slot) {
            Btns[1][1] = "END";
            KeysSetRes(kB5, r, nullptr);
        }
        KeyXZ(3);
    }

    ParScreen(kDescB5, {.list = &kB5,
                        .sel = r,
                        .pos = &B5Pos,
                        .hlt = Editing(),
                        .wheel = ListWheel(ParWheelMode(kB5, k)),
                        .zwheel = ZWheel::None,
                        .bar = 0,
                        .help_row = 2,
                        .help_entry = ParRow(kB5, k)});
}

// [SECTION] ScrD5

namespace {

// The row the run is at: the slot the controller reports (times 4) while it moves through the
// list, X0 when it starts, FV at the end. A slot past the list marks nothing.
int RunRow(int state) {
    switch (state) {
        case 3:
            return 1;
        case 4:
        case 5: {
            const int row = DBUF[frame::kWCur] / 4;
            return row < kB5.rows ? row : ParNone;
        }
        case 16:
            return 0;
        default:
            return ParNone;
    }
}

}  // namespace

void ScrD5() {
    Btns[0][0] = "GO\x03TO";
    Btns[0][1] = "WSP";
    KeyIOXZ(3);
    // The run screen of the A programs keeps its place in the same variable.
    ParScreen(kDescD5, {.list = &kB5,
                        .sel = RunRow(DBUF[frame::kAutState]),
                        .pos = &D2Pos,
                        .hlt = 1,
                        .wheel = kNoWheel,
                        .zwheel = ZWheel::SharedOrSelected,
                        .bar = 0,
                        .help_row = 255,
                        .help_entry = 0});
}
