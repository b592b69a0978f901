// General and prompt screens: the screens for modes that need neither a program list nor a
// parameter table; and the program group screens, whose slot list is not the parameter list of
// the cycle screens.
//
// Sections:
//   [SECTION] ScrX     no screen of its own for the mode
//   [SECTION] ScrErr   the controller's error mode
//   [SECTION] ScrJ7    logo screen, version line and full-screen help
//   [SECTION] ScrJ5    logo with the "GO" key
//   [SECTION] ScrJ1    axis set-up
//   [SECTION] ScrJ3    set-up countdown
//   [SECTION] ScrJ4    diameter adjustment countdown
//   [SECTION] ScrJ2    question and button prompts
//   [SECTION] ScrB10   program group: the ten slots beside the programs that can go into one
//   [SECTION] ScrD10   program group run
#include <cstdint>
#include <cstring>

#include "app/screen.h"
#include "gfx/font.h"
#include "gfx/gfx.h"
#include "link/frame.h"
#include "link/link.h"
#include "screens/disp.h"
#include "screens/parscr.h"
#include "screens/screens.h"
#include "text/lang.h"
#include "text/msg.h"
#include "text/prm.h"
#include "text/util.h"
#include "widgets/widgets.h"

namespace {

// s = prefix followed by the high nibble of the countdown byte, drawn large in the middle.
void Countdown(const char* prefix) {
    const uint8_t nibble = DBUF[frame::kNib8D] >> 4;
    std::strcpy(s, prefix);
    b2s(t, &nibble, 0);
    std::strcat(s, t);
    CText(140, 95, s, LARGE, 0);
    Btns[1][0] = "RES";
}

}  // namespace

// [SECTION] ScrX

void ScrX() {
    CText(135, 95, "UNKNOWN MODE", LARGE, 0);
    Msg(255, 0);
    // With the debug line on, the dispatcher draws the same box.
    if (!LCDOn) OldLCD(3, 213);
}

// [SECTION] ScrErr

// Unlike ScrX, the error screen leaves the LCD box to the debug line: over the message area it
// would hide the left half of the controller's error message, which is what this screen is for.
void ScrErr() {
    CText(135, 95, "Error MODE", LARGE, 0);
    Msg(255, 0);
}

// [SECTION] ScrJ7

void ScrJ7() {
    LogoWin();
    Msg(253, 0);
    FSHelp(0, 0);
}

// [SECTION] ScrJ5

void ScrJ5() {
    LogoWin();
    Btns[1][0] = "GO";
    Msg(255, 0);
}

// [SECTION] ScrJ1

void ScrJ1() {
    DispXAZ(4);
    Btns[0][0] = "SET";
    DispZBarGraph(0);
    Msg(255, 0);
}

// [SECTION] ScrJ3

void ScrJ3() {
    Countdown("SETUP ");
    Msg(255, 0);
}

// [SECTION] ScrJ4

void ScrJ4() {
    Countdown("ADJ DIA ");
    Msg(8, 0);
}

// [SECTION] ScrJ2

namespace {

struct YesNo {
    const char* yes;
    const char* no;
};

// The yes and no words of the question, by language. The language byte 16 shows the texts of
// language 0 (the text store takes the byte & 15) and with them its words.
constexpr YesNo kYesNo[16] = {
    {"ANO", "NE"},     {"JA", "NEIN"}, {"YES", "NO"},  {"SI", "NO"},
    {"igen", "nem"},   {"JA", "NEJ"},  {"OUI", "NON"}, {"YES", "NO"},
    {"uusi", "vanha"}, {"YES", "NO"},  {"YES", "NO"},  {"YES", "NO"},
    {"YES", "NO"},     {"YES", "NO"},  {"YES", "NO"},  {"YES", "NO"},
};

}  // namespace

void ScrJ2() {
    const uint8_t m = DBUF[frame::kMsg];
    const uint8_t lang = DBUF[frame::kLang];
    const uint8_t buttons = Buttons.load();
    const bool held0 = (buttons & 1) != 0;
    const bool held1 = (buttons & 2) != 0;

    if (m == 1 && held1) {
        CText(135, 95, "Release button", LARGE, 0);
        CText(135, 120, "and wait 30 sec.", LARGE, 0);
    } else {
        LogoWin();
    }

    if (m >= 100 && m <= 103 && !held1) Btns[1][0] = "GO";

    if (m == 115) {
        // The same line the program list shows for its entry 21.
        ldtx(s, 155, 38);
        t2s(t, &DBUF[frame::kMm0C0], 3);
        std::strcat(s, t);
        std::strcat(s, " mm");
        PgmInfo(24, 178, 240, s);
        if (held0 || held1) {
            Btns[0][0] = " ";
            Btns[1][0] = " ";
        } else {
            // The keys speak the language of the texts beside them (the question is the
            // controller's message in those texts): a language byte without texts of its own
            // shows the texts of another language, and that language's yes and no. The
            // dispatcher keeps the byte at 16 or below; anything else reads as language 0.
            const YesNo& w = kYesNo[LangSpoken(lang <= 16 ? lang : 0)];
            Btns[0][0] = w.yes;
            Btns[1][0] = w.no;
        }
    }

    if (m == 1 && !held1) Btns[1][0] = "Skip";

    Msg(m != 0 ? 255 : 253, 0);
}

// [SECTION] ScrB10

namespace {

// The slot list: the ten slots show only their program name, from the left.
constexpr const char* PrmListB10A[12] = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                         nullptr, nullptr, nullptr, nullptr, "TP=",   "SPE1="};

// Indexed by the parameter number: 0..9 the slots, 10 TP, 11..15 SPE1.
constexpr prm PrmTblB10A[16] = {
    {0, 5, 0, &DBUF[frame::kGroup + 0]}, {1, 5, 0, &DBUF[frame::kGroup + 1]},
    {2, 5, 0, &DBUF[frame::kGroup + 2]}, {3, 5, 0, &DBUF[frame::kGroup + 3]},
    {4, 5, 0, &DBUF[frame::kGroup + 4]}, {5, 5, 0, &DBUF[frame::kGroup + 5]},
    {6, 5, 0, &DBUF[frame::kGroup + 6]}, {7, 5, 0, &DBUF[frame::kGroup + 7]},
    {8, 5, 0, &DBUF[frame::kGroup + 8]}, {9, 5, 0, &DBUF[frame::kGroup + 9]},
    {10, 13, 0, &DBUF[frame::kTP]},      {11, 6, 0, &DBUF[frame::kSpe1]},
    {11, 6, 0, &DBUF[frame::kSpe1]},     {11, 6, 0, &DBUF[frame::kSpe1]},
    {11, 6, 0, &DBUF[frame::kSpe1]},     {11, 6, 0, &DBUF[frame::kSpe1]},
};
constexpr ParList kB10A = MakeParList(PrmListB10A, PrmTblB10A);

// The slot list stands below the label, ten rows shown; the parameter screen of the group has
// no axis panel.
constexpr ParDesc kDescB10 = {0, "GRP", "\x37\x38\x15\x22\x23", 0, 24, 60, 124, 10};
constexpr ParDesc kDescD10 = {0, "GRP", "\x37\x38\x15\x24\x25", 1};

// The row of the program list that shows program code c; codes without a name have none.
int ProgramRow(int c) {
    constexpr int codes = static_cast<int>(sizeof PrmTblB10B / sizeof PrmTblB10B[0]);
    return c < codes ? PrmTblB10B[c].n : ParNone;
}

}  // namespace

void ScrB10() {
    // Parameter numbers past the table select no row and offer nothing to set.
    const int r = ParRow(kB10A, DBUF[frame::kParam]);
    const bool slot = Editing() && r < frame::kGroupSlots;

    ScrLabel(0, kDescB10.label, kDescB10.pict, nullptr);
    Btns[1][0] = "RES";
    Btns[1][1] = "ALL";
    if (r != ParNone) {
        const char* caption = ParCaption(kB10A, r);
        Btns[2][0] = "SET";
        Btns[2][1] = caption ? caption : "PGM";
    }

    ParDrawList(kDescB10, kB10A, r, &B10APos, Editing());
    // While a slot is being set, the program list marks the program it holds.
    const int held = slot ? ProgramRow(DBUF[frame::kGroup + r]) : ParNone;
    List(183, 60, 81, 10, PrmListB10B, nullptr, nullptr, 13, held, &B10BPos, 0);

    if (slot)
        HandWheel(166, 61, 0);
    else
        HandWheel(7, 61, r == 10 && (DBUF[frame::kAxisFlags] & 0x10) ? 3 : 0);
    Msg(5, r);
}

// [SECTION] ScrD10

void ScrD10() {
    ParHead(kDescD10, nullptr, nullptr);
    if (DBUF[frame::kAxisFlags] & 0x08) ZWheelSymbol();
    if (DBUF[frame::kDiag] != 0) Btns[2][0] = "I/O";
    ParTail(0x40, 255, 0);
}
