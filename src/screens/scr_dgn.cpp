// Diagnostics and service screens: the controller's inputs, outputs, analogue values, offsets,
// servo-drive parameters and state bytes, straight from the frame.
//
// Sections:
//   [SECTION] Tables   the label and parameter tables of every list
//   [SECTION] ScrJ6    the full diagnostics page with its selectable outputs
//   [SECTION] ScrSee   the servo-drive parameters kept in the serial EEPROM
//   [SECTION] ScrDGN   the compact status overlay over another mode's screen
#include <array>
#include <cstdint>

#include "app/screen.h"
#include "gfx/font.h"
#include "gfx/gfx.h"
#include "link/frame.h"
#include "link/link.h"
#include "screens/screens.h"
#include "text/msg.h"
#include "text/prm.h"
#include "widgets/widgets.h"

namespace {

// [SECTION] Tables

// One list of a diagnostics page: its labels and the parameter table of the same length.
struct DgnList {
    const char* const* labels;
    const prm* tbl;
    int rows;
};

template <size_t N>
constexpr DgnList Of(const char* const (&labels)[N], const prm (&tbl)[N]) {
    return {labels, tbl, static_cast<int>(N)};
}

// Digital inputs as bytes, bit 0 first.
constexpr const char* PrmListJ6A[5] = {
    "IN 1- 8 =", "IN 9-16 =", "IN17-24 =", "IN25-32 =", "IN33-40 ="};
constexpr prm PrmTblJ6A[5] = {
    {0, 14, 0, &DBUF[frame::kInputs + 0]}, {1, 14, 0, &DBUF[frame::kInputs + 1]},
    {2, 14, 0, &DBUF[frame::kInputs + 2]}, {3, 14, 0, &DBUF[frame::kInputs + 3]},
    {4, 14, 0, &DBUF[frame::kInputs + 4]},
};

// Analogue input values.
constexpr const char* PrmListJ6D[3] = {"OVERRIDE =", "DRESSING =", "WORKING  ="};
constexpr prm PrmTblJ6D[3] = {
    {0, 1, 1, &DBUF[0x262]},
    {1, 1, 1, &DBUF[0x263]},
    {2, 1, 1, &DBUF[0x264]},
};

// Digital outputs as bytes.
constexpr const char* PrmListJ6B[3] = {"OUT 1- 8\x03=", "OUT 9-16\x03=", "OUT17-24\x03="};
constexpr prm PrmTblJ6B[3] = {
    {0, 14, 0, &DBUF[frame::kOutputs + 0]},
    {1, 14, 0, &DBUF[frame::kOutputs + 1]},
    {2, 14, 0, &DBUF[frame::kOutputs + 2]},
};

// Single outputs: row i is output i + 1, bit i mod 8 of output byte i div 8.
constexpr int kOutputs = 24;
constexpr const char* PrmListJ6C[kOutputs] = {
    "OUT1  =", "OUT2  =", "OUT3  =", "OUT4  =", "OUT5  =", "OUT6  =", "OUT7  =", "OUT8  =",
    "OUT9  =", "OUT10 =", "OUT11 =", "OUT12 =", "OUT13 =", "OUT14 =", "OUT15 =", "OUT16 =",
    "OUT17 =", "OUT18 =", "OUT19 =", "OUT20 =", "OUT21 =", "OUT22 =", "OUT23 =", "OUT24 =",
};
constexpr std::array<prm, kOutputs> SingleOutputs() {
    std::array<prm, kOutputs> t{};
    for (int i = 0; i < kOutputs; ++i) t[i] = {i, 15, i % 8, &DBUF[frame::kOutputs + i / 8]};
    return t;
}
constexpr std::array<prm, kOutputs> PrmTblJ6C = SingleOutputs();

// Analogue outputs.
constexpr const char* PrmListJ6E[2] = {"AOUT0 =", "AOUT1 ="};
constexpr prm PrmTblJ6E[2] = {
    {0, 1, 1, &DBUF[frame::kAout0]},
    {1, 1, 1, &DBUF[frame::kAout1]},
};

// Offsets, one row each. Xo and Zo are the servo offsets; Xd and Zd read the second and third
// output bytes as signed numbers.
constexpr const char* PrmListJ6F[1] = {"Xo\x03="};
constexpr prm PrmTblJ6F[1] = {{0, 16, 0, &DBUF[0x204]}};
constexpr const char* PrmListJ6G[1] = {"Xd\x03="};
constexpr prm PrmTblJ6G[1] = {{0, 16, 0, &DBUF[0x266]}};
constexpr const char* PrmListJ6H[1] = {"Zo\x03="};
constexpr prm PrmTblJ6H[1] = {{0, 16, 0, &DBUF[0x20e]}};
constexpr const char* PrmListJ6I[1] = {"Zd\x03="};
constexpr prm PrmTblJ6I[1] = {{0, 16, 0, &DBUF[0x267]}};

// Servo-drive parameters of the X and Z axes; the tables differ in their last row only.
constexpr const char* PrmListSex[11] = {
    "BAD       =", "Gain      =", "Derivation =",  "Offset    =",   "Speed     =", "Ramp Up   =",
    "Ramp Down =", "Numerator =", "Denominator =", "Lubrication =", "Travel    =",
};
constexpr prm PrmTblSex[11] = {
    {0, 1, 0, &DBUF[0x200]}, {1, 1, 0, &DBUF[0x202]},           {2, 1, 0, &DBUF[0x203]},
    {3, 1, 0, &DBUF[0x204]}, {4, 1, 0, &DBUF[0x205]},           {5, 1, 0, &DBUF[0x206]},
    {6, 1, 0, &DBUF[0x207]}, {7, 1, 0, &DBUF[0x229]},           {8, 1, 0, &DBUF[0x22a]},
    {9, 1, 0, &DBUF[0x227]}, {10, 3, 0, &DBUF[frame::kTravel]},
};
constexpr const char* PrmListSez[11] = {
    "BAD       =",   "Gain      =",   "Derivation =",    "Offset    =",
    "Speed     =",   "Ramp Up   =",   "Ramp Down =",     "Numerator =",
    "Denominator =", "Lubrication =", "Delay in Ends =",
};
constexpr prm PrmTblSez[11] = {
    {0, 1, 0, &DBUF[0x201]}, {1, 1, 0, &DBUF[0x20c]},  {2, 1, 0, &DBUF[0x20d]},
    {3, 1, 0, &DBUF[0x20e]}, {4, 1, 0, &DBUF[0x20f]},  {5, 1, 0, &DBUF[0x210]},
    {6, 1, 0, &DBUF[0x211]}, {7, 1, 0, &DBUF[0x221]},  {8, 1, 0, &DBUF[0x222]},
    {9, 1, 0, &DBUF[0x228]}, {10, 1, 0, &DBUF[0x226]},
};

// The controller's state bytes in hex.
constexpr const char* PrmListDGN[6] = {
    "REZIM =", "PROGRAM =", "PARAMETR =", "AUT_STAV =", "TCH_STAV =", "ZSTAV = "};
constexpr prm PrmTblDGN[6] = {
    {0, 17, 0, &DBUF[frame::kMode]},     {1, 17, 0, &DBUF[frame::kSubMode]},
    {2, 17, 0, &DBUF[frame::kParam]},    {3, 17, 0, &DBUF[frame::kAutState]},
    {4, 17, 0, &DBUF[frame::kTchState]}, {5, 17, 0, &DBUF[frame::kZState]},
};

constexpr DgnList kInputs = Of(PrmListJ6A, PrmTblJ6A);
constexpr DgnList kAnalogIn = Of(PrmListJ6D, PrmTblJ6D);
constexpr DgnList kOutBytes = Of(PrmListJ6B, PrmTblJ6B);
constexpr DgnList kOutBits = {PrmListJ6C, PrmTblJ6C.data(), kOutputs};
constexpr DgnList kAnalogOut = Of(PrmListJ6E, PrmTblJ6E);
constexpr DgnList kXo = Of(PrmListJ6F, PrmTblJ6F);
constexpr DgnList kXd = Of(PrmListJ6G, PrmTblJ6G);
constexpr DgnList kZo = Of(PrmListJ6H, PrmTblJ6H);
constexpr DgnList kZd = Of(PrmListJ6I, PrmTblJ6I);
constexpr DgnList kServoX = Of(PrmListSex, PrmTblSex);
constexpr DgnList kServoZ = Of(PrmListSez, PrmTblSez);
constexpr DgnList kState = Of(PrmListDGN, PrmTblDGN);

constexpr int kNone = 255;  // no selected row

// Formats a list's own table (the value strings are shared by all lists) and shows it. Without
// a visible-row count the list shows all its rows.
void Show(const DgnList& l, int x, int y, int w, int h = 0, int sel = kNone, int* pos = nullptr,
          int hlt = 0) {
    prm2s(l.tbl, l.rows);
    List(x, y, w, h > 0 ? h : l.rows, l.labels, PrmP, nullptr, l.rows, sel, pos, hlt);
}

// The offset lists, 56 pixels wide: Xo with Xd 60 pixels to its right, Zo with Zd.
void Offsets(int xx, int xy, int zx, int zy) {
    Show(kXo, xx, xy, 56);
    Show(kXd, xx + 60, xy, 56);
    Show(kZo, zx, zy, 56);
    Show(kZd, zx + 60, zy, 56);
}

// Sub-modes 9..24 select outputs 1..16 for setting, 28 and 29 the analogue outputs.
bool OutputSelected(uint8_t sub) {
    return sub >= 9 && sub <= 24;
}
bool AnalogSelected(uint8_t sub) {
    return sub == 28 || sub == 29;
}

// The analogue-output list with the controller's selected row, shared by both pages.
void AnalogOutputs(int x, int y, int w) {
    const uint8_t sub = DBUF[frame::kSubMode];
    Show(kAnalogOut, x, y, w, 0, AnalogSelected(sub) ? sub - 28 : kNone, nullptr,
         DBUF[frame::kAxisFlags] & 1);
}

}  // namespace

// [SECTION] ScrJ6

void ScrJ6() {
    const uint8_t sub = DBUF[frame::kSubMode];
    CText(135, 5, "DIAGNOSTIC MODE", LARGE, 0);

    Box(6, 35, 131, 160, "Inputs");
    Show(kInputs, 11, 42, 116);
    Show(kAnalogIn, 11, 114, 116);

    Box(139, 35, 264, 160, "Outputs");
    Show(kOutBytes, 144, 42, 116);
    // Two rows of the 24 single outputs; the window moves only to show a selected row.
    Show(kOutBits, 144, 91, 91, 2, OutputSelected(sub) ? sub - 9 : kNone, &J6CPos,
         DBUF[frame::kAxisFlags] & 1);
    AnalogOutputs(144, 127, 91);

    Box(6, 169, 264, 196, "Offsets");
    Offsets(11, 176, 144, 176);

    if (OutputSelected(sub)) {
        Btns[2][0] = "SET";
        HandWheel(243, 91, 0);
    } else if (AnalogSelected(sub)) {
        Btns[2][0] = "SET";
        HandWheel(243, 128, 0);
    }
    if (sub == 3) Btns[2][0] = "INC";

    Msg(255, 0);
}

// [SECTION] ScrSee

// The two boxes reach 3 pixels further left and right than the system's (6..131 and 139..264),
// and their lists are 122 pixels wide instead of 116, so that the longest labels stay whole
// beside the widest values of normal work: "Travel    =" beside -999.999 mm and
// "Delay in Ends =" beside 255.
void ScrSee() {
    CText(135, 5, "Serial EEPROM", LARGE, 0);
    Box(3, 35, 133, 190, "OSA X");
    Show(kServoX, 8, 42, 122);
    Box(138, 35, 268, 190, "OSA Z");
    Show(kServoZ, 143, 42, 122);
    if (DBUF[frame::kAxisFlags] & 4) {
        Btns[2][0] = "RES";
        Btns[2][1] = "EEPROM";
    }
}

// [SECTION] ScrDGN

void ScrDGN() {
    Box(6, 9, 131, 135, "Inputs");
    Show(kInputs, 11, 16, 116);
    Show(kAnalogIn, 11, 88, 116);

    Box(139, 9, 264, 95, "Outputs");
    Show(kOutBytes, 144, 16, 116);
    AnalogOutputs(144, 62, 116);

    Box(6, 149, 131, 196, "Offsets");
    Offsets(11, 156, 11, 176);

    Box(139, 104, 264, 196, "Status");
    Show(kState, 144, 111, 116);

    Msg(255, 0);
}
