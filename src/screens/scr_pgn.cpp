// Program list and machine parameters: the screen where the operator chooses a program or a
// function on the controller (mode 3, and mode 22 with sub-mode 0x20), and, for its last entry,
// the list of the 59 machine parameters.
//
// Sections:
//   [SECTION] Tables        the 23 rows, their sub-modes and availability, the parameters
//   [SECTION] InitPgmList   the language texts of the rows
//   [SECTION] Entries       label box, information line and soft keys of each entry
//   [SECTION] ScrC          the program list and the machine-parameter view
#include <cstdint>
#include <cstring>

#include "app/screen.h"
#include "link/frame.h"
#include "link/link.h"
#include "screens/screens.h"
#include "text/lang.h"
#include "text/msg.h"
#include "text/prm.h"
#include "text/util.h"
#include "widgets/widgets.h"

// [SECTION] Tables

namespace {

constexpr int kRows = 23;     // rows of the program list
constexpr int kSlots = 18;    // text slots for the rows named by language texts
constexpr int kSlotLen = 33;  // a slot holds a text of at most 31 characters
constexpr int kNameMax = 31;
constexpr int kTextMax = 38;  // information-line texts
constexpr int kNone = 255;    // no selected row

// The fixed names; null where the row is named by a language text.
constexpr const char* PgmListC_[kRows] = {
    "Pgm 0", "Pgm 1", "Pgm 2", "Pgm 3", "Pgm 4", "Pgm 5",  "Pgm 6", "Pgm 7",
    "Pgm 8", "Pgm 9", "A",     "P",     "K/K",   nullptr,  "Kegel", nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, "Set Up", nullptr,
};
// The language text of each row without a fixed name; row 16 takes 127 or 128 on every pass.
constexpr int kRowText[kRows] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 170, 0, 171, 0, 173, 174, 175, 176, 0, 177,
};
constexpr int kDiaRow = 16;
constexpr int kDiaText = 127, kDressText = 128;

constexpr int TextRows() {
    int n = 0;
    for (int r = 0; r < kRows; ++r) n += PgmListC_[r] == nullptr && kRowText[r] != 0;
    return n;
}
static_assert(TextRows() + 2 <= kSlots, "every language text of the list has a slot");

// The sub-mode that selects each row.
constexpr uint8_t kRowSub[kRows] = {
    0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 21, 22, 23, 30, 31, 32,
};

// Rows the controller can switch off: the row is greyed while its byte is 0.
struct Availability {
    int row;
    int off;
};
constexpr Availability kAvailability[] = {
    {12, frame::kCamberOn}, {14, frame::kType},    {15, frame::kB258},
    {17, frame::kWheelOn},  {18, frame::kLaserOn}, {20, frame::kScaleOn},
};

// The texts of this screen.
constexpr int TxtC[8] = {150, 151, 152, 153, 154, 155, 156, 157};
constexpr int kTxtPlunge = TxtC[0], kTxtTraverse = TxtC[1], kTxtAccess = TxtC[2],
              kTxtProbe = TxtC[3], kTxtCamberFine = TxtC[4], kTxtDiameter = TxtC[5],
              kTxtSpeed = TxtC[6], kTxtCamberCoarse = TxtC[7];

char PgmListTxt[kSlots][kSlotLen];
const char* PgmListC[kRows];
int PgmListCF[kRows];
const char* DiaName = "";    // slot of text 127
const char* DressName = "";  // slot of text 128

// Machine parameters: labels "P1=".."P59=" and the table indexed by parameter number.
constexpr int kParams = 59;
constexpr int kPrmEntries = kParams + 1;
constexpr const char* PrmListP[kParams] = {
    "P1=",  "P2=",  "P3=",  "P4=",  "P5=",  "P6=",  "P7=",  "P8=",  "P9=",  "P10=", "P11=", "P12=",
    "P13=", "P14=", "P15=", "P16=", "P17=", "P18=", "P19=", "P20=", "P21=", "P22=", "P23=", "P24=",
    "P25=", "P26=", "P27=", "P28=", "P29=", "P30=", "P31=", "P32=", "P33=", "P34=", "P35=", "P36=",
    "P37=", "P38=", "P39=", "P40=", "P41=", "P42=", "P43=", "P44=", "P45=", "P46=", "P47=", "P48=",
    "P49=", "P50=", "P51=", "P52=", "P53=", "P54=", "P55=", "P56=", "P57=", "P58=", "P59=",
};

// Parameter k in row k - 1; off < 0: the parameter has no field.
constexpr prm P(int k, int kind, int off) {
    return {k - 1, kind, 0, off < 0 ? nullptr : &DBUF[off]};
}
constexpr int kNo = -1;

// clang-format off
constexpr prm PrmTblP[kPrmEntries] = {
    {kNone, 0, 0, nullptr},
    P(1, 1, 0x200),  P(2, 1, 0x201),  P(3, 1, 0x202),  P(4, 1, 0x203),  P(5, 1, 0x204),
    P(6, 1, 0x206),  P(7, 1, 0x207),  P(8, 1, 0x205),  P(9, 1, 0x20C),  P(10, 1, 0x20D),
    P(11, 1, 0x20E), P(12, 1, 0x210), P(13, 1, 0x211), P(14, 1, 0x20F), P(15, 11, 0x216),
    P(16, 1, 0x217), P(17, 8, 0x218), P(18, 1, 0x219), P(19, 9, 0x21A), P(20, 3, 0x21B),
    P(21, 3, 0x21E), P(22, 1, 0x221), P(23, 1, 0x222), P(24, 3, 0x223), P(25, 7, 0x226),
    P(26, 1, 0x227), P(27, 1, 0x228), P(28, 1, 0x229), P(29, 1, 0x22A), P(30, 1, 0x22C),
    P(31, 1, 0x22D), P(32, 7, 0x230), P(33, 7, 0x231), P(34, 1, 0x232), P(35, 1, 0x233),
    P(36, 1, 0x234), P(37, 7, 0x235), P(38, 0, kNo),   P(39, 0, 0x237), P(40, 0, kNo),
    P(41, 1, 0x239), P(42, 0, kNo),   P(43, 1, 0x23B), P(44, 1, 0x23C), P(45, 0, kNo),
    P(46, 0, kNo),   P(47, 0, kNo),   P(48, 10, 0x240), P(49, 10, 0x241), P(50, 10, 0x242),
    P(51, 10, 0x243), P(52, 10, 0x244), P(53, 10, 0x245), P(54, 10, 0x246), P(55, 10, 0x247),
    P(56, 10, 0x248), P(57, 10, 0x249), P(58, 0, kNo),   P(59, 0, kNo),
};
// clang-format on
static_assert(PrmTblP[kParams].n == kParams - 1, "parameter k is shown in row k - 1");

constexpr int kHelpRow = 10;  // the help row of the machine parameters

// The row the sub-mode selects, or kNone.
int RowOf(int sub) {
    for (int r = 0; r < kRows; ++r)
        if (kRowSub[r] == sub) return r;
    return kNone;
}

bool Inch() {
    return DBUF[frame::kInch] != 0;
}

}  // namespace

// [SECTION] InitPgmList

void InitPgmList() {
    int slot = 0;
    for (int r = 0; r < kRows; ++r) {
        if (PgmListC_[r] != nullptr || kRowText[r] == 0) {
            PgmListC[r] = PgmListC_[r];
            continue;
        }
        PgmListC[r] = ldtx(PgmListTxt[slot++], kRowText[r], kNameMax);
    }
    DiaName = ldtx(PgmListTxt[slot++], kDiaText, kNameMax);
    DressName = ldtx(PgmListTxt[slot++], kDressText, kNameMax);
    PgmListC[kDiaRow] = DiaName;
}

// [SECTION] Entries

namespace {

// What one entry puts on the screen besides the list.
struct Entry {
    const char* label = nullptr;  // label box text; null: no label box
    bool info = false;            // the information line is in s
    int wheel = 0;                // hand-wheel mode beside the information line
    bool wheel_low = false;       // the hand wheel stands at the information line
};

// s = language text n, then the value in t after the joining text.
void Line(int n, const char* join) {
    ldtx(s, n, kTextMax);
    std::strcat(s, join);
    std::strcat(s, t);
}

// The I/O key of the service entries, where the controller grants diagnostic access.
void IoKey() {
    if (DBUF[frame::kDiag] != 0) {
        Btns[3][0] = "";
        Btns[3][1] = "I/O";
    }
}

// Programs 0..9: the cycle mark before the digit, and the program's kind with its FV.
Entry Program(int sub) {
    static char label[3];
    const uint8_t cycle = DBUF[frame::kCycle];
    char mark = '\xAF';  // draws nothing in the label font
    if (cycle == 4 || cycle == 36)
        mark = 'P';
    else if (cycle == 9)
        mark = 'A';
    else if (cycle == 65)
        mark = 'W';
    else if (cycle == 18 || cycle == 19 || cycle == 50)
        mark = '\x7D';  // a grid sign in the label font
    label[0] = mark;
    label[1] = static_cast<char>('0' + sub);
    label[2] = 0;

    int text = kTxtPlunge;
    if (cycle & 1)
        text = kTxtTraverse;
    else if ((DBUF[frame::kPgmFlags] & 2) && (cycle & 0x20))
        text = kTxtProbe;
    ldtx(s, text, kTextMax);
    if (DBUF[frame::kMsg] != 109) {
        int v = ldt(&DBUF[frame::kFV]);
        if (DBUF[frame::kScaleOn] != 0) v = lmul(v, ldt(&DBUF[frame::kScale]));
        i2s(t, v, Inch() ? 0x84 : 3);
        std::strcat(s, "  FV = ");
        std::strcat(s, t);
    }
    return {label, true};
}

Entry Describe(int sub) {
    const int fmt0 = Inch() ? 0x84 : 0;
    const bool editing = (DBUF[frame::kAxisFlags] & 1) != 0;
    if (sub <= 9) return Program(sub);
    switch (sub) {
        case 10:
            c2s(t, &DBUF[frame::kIncL], fmt0);
            Line(kTxtTraverse, " INCL = ");
            c2s(t, &DBUF[frame::kIncR], fmt0);  // INCP
            std::strcat(s, " INCP = ");
            std::strcat(s, t);
            return {"A", true};
        case 11:
            d2s(t, &DBUF[frame::kF1], fmt0);
            Line(kTxtPlunge, "  SPEED = ");
            return {"P", true};
        case 12:
            ldtx(s, DBUF[frame::kFmt18] == 0 ? kTxtCamberFine : kTxtCamberCoarse, kTextMax);
            return {"K/K", true};
        case 13:
            return {"GRP"};
        case 14:
            return {"KEG"};
        case 15:
            return {"D"};
        case 16:
            Btns[1][0] = "ADJ";
            Btns[1][1] = "DIA";
            return {"DIA"};
        case 21: {
            // The low nibble of the parameter number picks the diameter or the speed.
            const bool diameter = (DBUF[frame::kParam] & 15) != 0;
            if (diameter) {
                t2s(t, &DBUF[frame::kMm0C0], 3);
                Line(kTxtDiameter, "");
                std::strcat(s, " mm");
            } else {
                b2s(t, &DBUF[frame::kSpeedMs], 0);
                Line(kTxtSpeed, "");
                std::strcat(s, " m/s");
            }
            Btns[2][0] = "SET";
            Btns[2][1] = diameter ? "SD" : "SP";
            IoKey();
            return {nullptr, true, diameter ? 3 : 0, editing};
        }
        case 23:
            t2s(t, &DBUF[frame::kBRef], Inch() ? 0x84 : 3);
            std::strcpy(s, "B = ");
            std::strcat(s, t);
            std::strcat(s, Inch() ? " inch" : " mm");
            Btns[1][0] = "RES";
            Btns[2][0] = "SET";
            return {nullptr, true, 3, editing};
        case 30:
            t2s(t, &DBUF[frame::kScale], 4);
            std::strcpy(s, "cos = ");
            std::strcat(s, t);
            std::strcat(s, "  ");
            Btns[1][0] = "SET";
            Btns[1][1] = "1.0";
            Btns[2][0] = "SET";
            return {nullptr, true, 3, editing};
        case 31:
            Btns[1][0] = "SET";
            Btns[1][1] = "UP";
            return {};
        case 32:
            Btns[2][0] = "SET";
            IoKey();
            if (!editing) return {};
            t2s(t, &DBUF[frame::kAccess], 0);
            Line(kTxtAccess, "");
            return {nullptr, true, 0, true};
        default:
            return {};  // 17..20, 22, 24..29 and above 32
    }
}

// [SECTION] ScrC

// The machine parameters, for entry 32 once the controller names a parameter k.
void Parameters(int k) {
    ScrLabel(0, "PRM", nullptr, nullptr);
    Btns[1][0] = "RES";
    Btns[2][0] = "SET";
    prm2s(PrmTblP, kPrmEntries);
    // Numbers past the table select no row and have no help.
    const int row = k < kPrmEntries ? PrmTblP[k].n : kNone;
    // 130 pixels wide where the system's list has 120 (the screen is free to its right), so that
    // "P48=" .. "P57=" stay whole beside the longest cycle name, "zapich TCHIN PZ".
    List(25, 63, 130, 9, PrmListP, PrmP, nullptr, kParams, row, &PPos, DBUF[frame::kAxisFlags] & 1);
    HandWheel(7, 61, 0);
    if (row == kNone) {
        Msg(255, 0);
        return;
    }
    Msg(kHelpRow, row);
    FSHelp(kHelpRow, row);
}

}  // namespace

void ScrC() {
    const int sub = DBUF[frame::kSubMode];
    const bool editing = (DBUF[frame::kAxisFlags] & 1) != 0;

    if (sub == 32 && DBUF[frame::kParam] != 0) {
        Parameters(DBUF[frame::kParam]);
        return;
    }

    for (int& f : PgmListCF) f = 0;
    for (const Availability& a : kAvailability) PgmListCF[a.row] = DBUF[a.off] == 0;

    const Entry e = Describe(sub);
    if (e.label) ScrLabel(1, e.label, " !", nullptr);
    // Entry 32 shows the version line while nothing is being edited.
    if (sub == 32 && !editing) Msg(253, 199);

    PgmListC[kDiaRow] = DBUF[frame::kTypo] != 0 ? DressName : DiaName;
    List(24, 60, 240, 8, PgmListC, nullptr, PgmListCF, kRows, RowOf(sub), &PgmListCPos, 0);
    if (e.info) PgmInfo(24, 178, 240, s);
    if (e.wheel_low)
        HandWheel(7, 172, e.wheel);
    else
        HandWheel(7, 61, 0);
    Msg(255, 0);
}
