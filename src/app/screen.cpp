// The screen dispatcher: keeps the language in step with the frame, clears the per-pass state,
// draws the background, picks exactly one screen function from the mode byte, adds the soft keys
// and the debug line, and hands the finished picture to the display.
#include "app/screen.h"

#include <cstdint>

#include "gfx/font.h"
#include "gfx/gfx.h"
#include "gfx/trace.h"
#include "link/frame.h"
#include "link/link.h"
#include "screens/screens.h"
#include "text/lang.h"
#include "text/msg.h"
#include "text/util.h"
#include "widgets/widgets.h"

int LCDOn = 0;
int PgmListCPos, B10APos, B10BPos, PPos, B1Pos, B2Pos, B5Pos, D1Pos, D2Pos, J6CPos;

namespace {

uint8_t Lang = 255;  // language loaded; 255: none yet
const char* g_last = "";

struct ScreenFn {
    void (*fn)();
    const char* name;
};

#define SCR(f) (ScreenFn{f, #f})

// The fourth key opens the diagnostics screen where the controller allows it.
bool KeyRule(uint8_t buttons) {
    return DBUF[frame::kDiag] != 0 && (buttons & 8) != 0;
}
// In the single-program and group run modes the controller itself asks for diagnostics.
bool FlagRule() {
    return DBUF[frame::kDiag] != 0 && (DBUF[frame::kAxisFlags] & 1) != 0;
}

ScreenFn KeyOr(uint8_t buttons, ScreenFn normal) {
    return KeyRule(buttons) ? SCR(ScrDGN) : normal;
}
ScreenFn FlagOr(ScreenFn normal) {
    return FlagRule() ? SCR(ScrDGN) : normal;
}

ScreenFn Choose(uint8_t buttons) {
    const uint8_t sub = DBUF[frame::kSubMode];
    switch (DBUF[frame::kMode]) {
        case 0:
            return KeyOr(buttons, SCR(ScrA1));
        case 1:
            return KeyOr(buttons, SCR(ScrE1));
        case 2:
            return SCR(ScrD3);
        case 3:
            return KeyRule(buttons) && (sub == 0x15 || sub == 0x20) ? SCR(ScrDGN) : SCR(ScrC);
        case 4:
            return SCR(ScrB3);
        case 5:
            return SCR(ScrJ3);
        case 6:
            return FlagOr(SCR(ScrD7));
        case 7:
            return SCR(ScrErr);
        case 8:
            return SCR(ScrJ1);
        case 9:
            return SCR(ScrD4);
        case 10:
            return SCR(ScrB4);
        case 11:
            return SCR(ScrJ4);
        case 12:
            return SCR(ScrJ2);
        case 13:
            return sub == 0x0C ? SCR(ScrKK) : SCR(ScrKuzel);
        case 14:
            return SCR(ScrB10);
        case 15:
            return sub == 0x0C ? SCR(ScrKKP) : SCR(ScrPKuzel);
        case 16:
            return FlagOr(SCR(ScrD10));
        case 20:
            return SCR(ScrKOR);
        case 21:
            return FlagOr(SCR(ScrD6));
        case 22:
            return sub == 0x1E ? SCR(ScrSee) : sub == 0x20 ? SCR(ScrC) : SCR(ScrJ6);
        case 26:
            return KeyOr(buttons, SCR(ScrB1));
        case 27:
            return KeyOr(buttons, SCR(ScrD1));
        case 28:
            return SCR(ScrB6);
        case 29:
            return SCR(ScrJ5);
        case 30:
            return SCR(ScrLaser);
        case 31:
            return SCR(ScrB7);
        case 32:
            return KeyOr(buttons, SCR(ScrD2));
        case 33:
            return KeyOr(buttons, SCR(ScrB2));
        case 34:
            return KeyOr(buttons, SCR(ScrD5));
        case 35:
            return KeyOr(buttons, SCR(ScrB5));
        case 38:
            return KeyOr(buttons, SCR(ScrB11));
        case 39:
            return SCR(ScrRadius);
        case 40:
            return SCR(ScrPRadius);
        case 255:
            return SCR(ScrJ7);
        default:
            return SCR(ScrX);  // 17-19, 23-25, 36, 37, 41-254
    }
}

#undef SCR

// Appends v as upper-case hex, at least `digits` digits, and a blank when `blank` is set.
char* PutHex(char* p, unsigned v, int digits, bool blank) {
    char tmp[8];
    int n = 0;
    do {
        tmp[n++] = HEX[v & 15];
        v >>= 4;
    } while ((v != 0 || n < digits) && n < 8);
    while (n > 0) *p++ = tmp[--n];
    if (blank) *p++ = ' ';
    *p = 0;
    return p;
}

// The debug line: thirteen frame bytes and the receive progress.
void DebugLine() {
    static constexpr int kBytes[13] = {
        frame::kMode,     frame::kSubMode,  frame::kParam, frame::kMsg,       frame::kAutState,
        frame::kZState,   frame::kDress,    frame::kZero1, frame::kAxisFlags, frame::kRunFlags,
        frame::kBarFlags, frame::kTchState, frame::kFmt18};
    char* p = s;
    for (int off : kBytes) p = PutHex(p, DBUF[off], 2, true);
    PutHex(p, static_cast<unsigned>(comptr.load()), 4, false);
    Text(3, 0, s, SMALL, 0);
}

}  // namespace

void InitScr() {
    LCDOn = 0;
    PgmListCPos = B10APos = B10BPos = PPos = B1Pos = B2Pos = B5Pos = D1Pos = D2Pos = J6CPos = 0;
    DBUF[frame::kMode] = 255;
    DBUF[frame::kMsg] = 0;
    DBUF[frame::kPgmFlags] = 0;
    Lang = 255;
}

void Screen() {
    // Language: out-of-range bytes count as language 0 for the rest of the pass.
    if (DBUF[frame::kLang] > 16) DBUF[frame::kLang] = 0;
    if ((DBUF[frame::kLang] & 15) != Lang) {
        Lang = DBUF[frame::kLang] & 15;
        SetLang(Lang);
        InitPgmList();
    }

    // The state of one pass.
    fshelp = 0;
    for (auto& key : Btns) key[0] = key[1] = nullptr;

    // The screen is chosen before anything is drawn so that the trace of a pass starts with it;
    // the choice depends on the frame and the buttons only.
    const uint8_t buttons = Buttons.load();
    const uint8_t m = DBUF[frame::kMsg];
    const ScreenFn scr = m >= 100 && m <= 103 ? ScreenFn{ScrJ2, "ScrJ2"} : Choose(buttons);
    g_last = scr.name;
    if (trace::begin("screen", false)) {
        trace::raw(scr.name);
        trace::end();
    }

    // The background, then the screen.
    Background();
    scr.fn();

    // The soft keys, unless a full-screen help page took the screen.
    if (!fshelp)
        for (int i = 0; i < 4; ++i) BtnLabel(i, Btns);

    // The debug line, over everything.
    if (LCDOn) {
        OldLCD(3, 213);
        DebugLine();
    }

    // To the display.
    Refresh();
}

const char* LastScreenName() {
    return g_last;
}
