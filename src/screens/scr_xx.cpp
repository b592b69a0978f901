// General and prompt screens: the screens for modes that need neither a program list nor a
// parameter table.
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
#include <cstdint>
#include <cstring>

#include "app/screen.h"
#include "gfx/font.h"
#include "gfx/gfx.h"
#include "link/frame.h"
#include "link/link.h"
#include "screens/disp.h"
#include "screens/screens.h"
#include "text/lang.h"
#include "text/msg.h"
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

// The yes and no words of the question, by language byte 0..16.
constexpr YesNo kYesNo[17] = {
    {"ANO", "NE"}, {"JA", "NEIN"}, {"YES", "NO"}, {"SI", "NO"},      {"igen", "nem"},
    {"JA", "NEJ"}, {"OUI", "NON"}, {"YES", "NO"}, {"uusi", "vanha"}, {"YES", "NO"},
    {"YES", "NO"}, {"YES", "NO"},  {"YES", "NO"}, {"YES", "NO"},     {"YES", "NO"},
    {"YES", "NO"}, {"YES", "NO"},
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
            // The dispatcher keeps the byte at 16 or below; anything else reads as language 0.
            const YesNo& w = kYesNo[lang <= 16 ? lang : 0];
            Btns[0][0] = w.yes;
            Btns[1][0] = w.no;
        }
    }

    if (m == 1 && !held1) Btns[1][0] = "Skip";

    Msg(m != 0 ? 255 : 253, 0);
}
