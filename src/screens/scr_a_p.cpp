// Single P and A program screens: the one P program (feed and spark-out time) and the one A
// program (infeeds at the reversals and spark-out strokes) that stand beside the numbered
// programs, each with a parameter screen and a run screen.
//
// Sections:
//   [SECTION] Tables        labels, parameter tables and the description of each screen
//   [SECTION] ScrB6 ScrB7   parameter screens
//   [SECTION] ScrD6 ScrD7   run screens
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

constexpr const char* PrmListB6[2] = {"F=", "T="};
constexpr const char* PrmListB7[3] = {"INCR=", "INCL=", "DW="};

// Indexed by the parameter number; the first three numbers have no row on these screens.
constexpr prm PrmTblB6[5] = {
    {255, 0, 0, nullptr},         {255, 0, 0, nullptr},         {255, 0, 0, nullptr},
    {0, 2, 1, &DBUF[frame::kF1]}, {1, 1, 0, &DBUF[frame::kT1]},
};
constexpr prm PrmTblB7[6] = {
    {255, 0, 0, nullptr},           {255, 0, 0, nullptr},           {255, 0, 0, nullptr},
    {0, 4, 1, &DBUF[frame::kIncR]}, {1, 4, 1, &DBUF[frame::kIncL]}, {2, 1, 0, &DBUF[frame::kT1]},
};

constexpr ParList kB6 = MakeParList(PrmListB6, PrmTblB6);
constexpr ParList kB7 = MakeParList(PrmListB7, PrmTblB7);

// A parameter screen: its list, its help row, whether it offers the X/Z key, and when the Z
// symbol shows besides the one beside the list.
struct SingleB {
    ParDesc desc;
    const ParList* list;
    int help_row;
    bool key_xz;
    ZWheel zwheel;
};

constexpr SingleB kScrB6 = {{0, "P", "\x30\x15\x22\x23", 1}, &kB6, 3, true, ZWheel::None};
constexpr SingleB kScrB7 = {{0, "A", "\x31\x32\x15\x22\x23", 1}, &kB7, 4, false, ZWheel::Shared};

// A run screen: the step that shows the running count in the dwell row (and, for the A program,
// the bar graph with motion arrows), whether it offers the override key, and whether its X
// symbol follows the infeed rows while a cycle runs (A) or is left out then (P).
struct SingleD {
    ParDesc desc;
    const ParList* list;
    const ParStep* steps;
    int nsteps;
    bool key_over;
    bool infeed_rows;
};

constexpr ParStep kStepsD6[] = {{4, 1, frame::kT1}};
constexpr ParStep kStepsD7[] = {{4, 2, frame::kT1}, {15, ParNone, 0, 0x80}};

constexpr SingleD kScrD6 = {{0, "P", "\x30\x15\x24\x25", 1}, &kB6, kStepsD6, 1, true, false};
constexpr SingleD kScrD7 = {{0, "A", "\x31\x32\x15\x24\x25", 1}, &kB7, kStepsD7, 2, false, true};

// The infeed flags of the A program's cycle in DBUF[0x150]: bit 7 the right reversal (row
// "INCR="), bit 4 the left one ("INCL=").
constexpr uint8_t kIncRFlag = 0x80;
constexpr uint8_t kIncLFlag = 0x10;

bool AxisFlag(uint8_t mask) {
    return (DBUF[frame::kAxisFlags] & mask) != 0;
}

}  // namespace

// [SECTION] ScrB6 ScrB7

namespace {

void SingleParameters(const SingleB& d) {
    const int k = DBUF[frame::kParam];
    const int r = ParRow(*d.list, k);
    if (DBUF[frame::kAutState] == 0 && r != ParNone) {
        KeysSetRes(*d.list, r, "RES");
        if (d.key_xz) Btns[3][0] = "X/Z";
    }
    ParScreen(d.desc, {.list = d.list,
                       .sel = r,
                       .pos = nullptr,
                       .hlt = Editing(),
                       .wheel = ListWheel(ParWheelMode(*d.list, k)),
                       .zwheel = d.zwheel,
                       .bar = 0,
                       .help_row = d.help_row,
                       .help_entry = r});
}

}  // namespace

void ScrB6() {
    SingleParameters(kScrB6);
}

void ScrB7() {
    SingleParameters(kScrB7);
}

// [SECTION] ScrD6 ScrD7

namespace {

void SingleRun(const SingleD& d) {
    const int state = DBUF[frame::kAutState];
    const uint8_t infeed = DBUF[frame::kBarFlags] & (kIncRFlag | kIncLFlag);

    if (state == 0) {
        Btns[0][0] = "WSP";
        Btns[1][0] = "RES";
        Btns[1][1] = AxisFlag(0x08) ? " Z" : "X ";
        if (d.key_over && DBUF[frame::kP41] == 0) Btns[2][0] = "Over";
    }
    if (DBUF[frame::kDiag] != 0) Btns[2][0] = "I/O";
    Btns[3][0] = "X/Z";
    DispTlacT();

    ParRun run = ParRunStep(d.steps, d.nsteps, state);
    if (d.infeed_rows && run.row == ParNone && state != 0) {
        if (infeed & kIncRFlag)
            run.row = 0;
        else if (infeed & kIncLFlag)
            run.row = 1;
    }

    // The X symbol stands at the left, or beside the list while the A program's cycle is at a
    // reversal; the P program leaves it out while its cycle runs.
    Wheel x = {150, 61, AxisFlag(0x10) ? 1 : 0};
    if (d.infeed_rows && state != 0 && infeed != 0) x = ListWheel(1);
    if (!d.infeed_rows && state != 0) x = kNoWheel;

    ParScreen(d.desc, {.list = d.list,
                       .sel = run.row,
                       .pos = nullptr,
                       .hlt = 1,
                       .wheel = x,
                       .zwheel = ZWheel::Exclusive,
                       .bar = run.bar,
                       .help_row = 255,
                       .help_entry = 0});
}

}  // namespace

void ScrD6() {
    SingleRun(kScrD6);
}

void ScrD7() {
    SingleRun(kScrD7);
}
