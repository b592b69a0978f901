// The message area at the bottom of the screen, the help line of the selected parameter and the
// full-screen help pages.
#include "text/msg.h"

#include <cstdint>
#include <cstring>

#include "gfx/font.h"
#include "gfx/gfx.h"
#include "gfx/trace.h"
#include "link/frame.h"
#include "link/link.h"
#include "text/cp895.h"
#include "text/lang.h"
#include "text/util.h"
#include "widgets/widgets.h"

// clang-format off
// Help line of each help row (the screen's mode argument) and entry (its selected parameter).
const int HelpTbl[16][64] = {
    /*  0 ScrB1 */ {264, 200, 201, 202, 203, 204, 205, 206, 207, 208, 209, 210, 211, 212, 213,
                    214, 215, 216},
    /*  1 ScrB2 */ {264, 200, 201, 202, 203, 217, 218, 219, 220, 221, 222, 223, 224, 210, 211,
                    212, 213, 214, 215},
    /*  2 ScrB5 */ {200, 201, 225, 226, 227, 228, 229, 230, 231, 232},
    /*  3 ScrB6 */ {233, 234},
    /*  4 ScrB7 */ {236, 235, 237},
    /*  5 ScrB10 */ {238, 239, 240, 241, 242, 243, 244, 245, 246, 247, 248, 249},
    /*  6 ScrB11 */ {260, 250, 251, 252, 268},
    /*  7 */ {253, 254},
    /*  8 ScrJ4 */ {255},
    /*  9 ScrKKP, ScrPKuzel */ {256, 237, 258, 259},
    /* 10 ScrC */ {300, 301, 302, 303, 304, 305, 306, 307, 308, 309, 310, 311, 312, 313, 314,
                   315, 316, 317, 318, 319, 320, 321, 322, 323, 324, 325, 326, 327, 328, 329,
                   330, 331, 332, 333, 334, 335, 336, 337, 338, 339, 340, 341, 342, 343, 344,
                   345, 346, 347, 348, 349, 350, 351, 352, 353, 354, 355, 356, 357, 358, 359},
    /* 11 ScrPRadius */ {261, 262, 233, 263},
    /* 12 ScrB2, second table */ {264, 200, 201, 265, 217, 218, 219, 220, 221, 222, 223, 224,
                                  210, 211, 212, 213, 214, 215},
    /* 13 ScrB1, second table */ {264, 200, 201, 265, 204, 205, 206, 207, 208, 209, 210, 211,
                                  212, 213, 214, 215, 216},
    /* 14 */ {266, 235, 236, 237},
    /* 15 */ {},
};

// Text of the full-screen help page of each row and entry; 0: no page.
const int FSHelpTbl[16][64] = {
    /*  0 ScrJ7 */ {400, 201, 202, 203, 204, 205, 206, 207, 208, 209, 210, 211, 212, 213, 214,
                    215, 216},
    /*  1 */ {200, 201, 202, 203, 217, 218, 219, 220, 221, 222, 223, 224, 210, 211, 212, 213,
              214, 215},
    /*  2 */ {200, 201, 225, 226, 227, 228, 229, 230, 231, 232},
    /*  3 */ {233, 234},
    /*  4 */ {236, 235, 237},
    /*  5 */ {238, 239, 240, 241, 242, 243, 244, 245, 246, 247, 248, 249},
    /*  6 */ {260, 250, 251, 252},
    /*  7 */ {253, 254},
    /*  8 */ {255},
    /*  9 */ {256, 237, 258, 259},
    /* 10 ScrC */ {0, 0, 0, 0, 404, 0, 0, 0, 0, 0, 410, 0, 0, 0, 415, 416, 0, 0, 0, 421, 421,
                   422, 422, 0, 0, 426, 427, 428, 428, 0, 0, 0, 0, 0, 435, 436, 0, 0, 0, 0, 0,
                   0, 443, 444},
    /* 11 */ {},
    /* 12 */ {},
    /* 13 */ {},
    /* 14 */ {},
    /* 15 */ {},
};
// clang-format on

char fshbuf[2048];
int fshelp = 0;

namespace {

constexpr const char kVersion[] = "                        Displej: D7.54";
static_assert(sizeof kVersion == 39, "24 blanks and the version text");

constexpr int kTexts = 512;  // text numbers of a language

// The text number of a table entry; entries outside the table select text 0.
int Entry(const int tbl[16][64], int row, int entry) {
    if (row < 0 || row > 15 || entry < 0 || entry > 63) return 0;
    return tbl[row][entry];
}

// Text k of the current language in t.
const char* Text255(int k) {
    return ldtx(t, k >= 0 && k < kTexts ? k : 0, 255);
}

// The controller's two LCD lines in the message area, starting at column x.
void LcdLines(int x) {
    for (int i = 0; i < 16; ++i) {
        Char(x + 6 * i, 212, DBUF[frame::kLcd1 + i] % 128, LCD, BLACK);
        Char(x + 6 * i, 221, DBUF[frame::kLcd2 + i] % 128, LCD, BLACK);
    }
}

void Fill(int color) {
    FillWin(8, 208, 263, 231, color);
}

}  // namespace

void PrintMsg(const char* msg, int color) {
    const int next = ftxt(s, msg, &DBUF[frame::kMsgVal]);
    if (next != 0) {
        CText(135, 208, s, SMALL, color);
        // Anything after a second line break is left out.
        ftxt(s, msg + next, &DBUF[frame::kMsgVal]);
        CText(135, 218, s, SMALL, color);
    } else {
        CText(135, 213, s, SMALL, color);
    }
}

void PrintHelp(const char* help) {
    const int i = strccpy(s, help, 0x0D);
    // The help symbol: four layers of the symbol font.
    Text(10, 210, "\x16\x17", SYMBOL, DARKMAGENTA);
    Text(10, 210, "\x18\x19", SYMBOL, MAGENTA);
    Char(10, 210, 0x1A, SYMBOL, WHITE);
    Char(24, 210, 0x1B, SYMBOL, WHITE);
    Text(10, 210, "\x1C\x1D", SYMBOL, YELLOW);
    Text(41, 208, s, SMALL, BLACK);
    // The second line is drawn whole: a further line break shows as its spacer glyph.
    if (help[i] == 0x0D) Text(41, 218, help + i + 1, SMALL, BLACK);
}

void Msg(int mode, int msg) {
    trace::call("Msg", mode, msg);
    trace::Scope inner;

    Box(6, 206, 264, 232, nullptr);
    if (mode == 253) {
        Fill(CYAN);
        std::memcpy(t, kVersion, sizeof kVersion);
        PrintMsg(t, BLACK);
        LcdLines(18);
    } else if (comerr.load() != 0) {
        Fill(CYAN);
        PrintMsg(Text255(98), BLACK);
    } else if (const CtlMsg c = CtlMsgOf(); c.kind != CtlMsgKind::None) {
        if (c.kind == CtlMsgKind::Error) {
            Fill(RED);
            PrintMsg(Text255(c.number), YELLOW);
        } else if (c.kind == CtlMsgKind::Lcd) {
            Fill(GREEN);
            LcdLines(89);
        } else {
            Fill(YELLOW);
            PrintMsg(Text255(c.number), BLACK);
        }
    } else if (mode == 254) {
        Fill(YELLOW);
        PrintMsg(Text255(msg), BLACK);
    } else if (mode >= 0 && mode <= 15) {
        // A row past the screen's help table (an entry 0, or one of 64 and more) has no help
        // line: the area stays as on a screen without help, rather than showing text 0 (a "?"
        // in the shipped texts) beside the help symbol. So does a help text the language lacks,
        // which would show as text 0 too.
        const int help = Entry(HelpTbl, mode, msg);
        if (help != 0 && HasText(help)) PrintHelp(Text255(help));
    }
}

CtlMsg CtlMsgOf() {
    const uint8_t m = DBUF[frame::kMsg];
    if (DBUF[frame::kPgmFlags] & 1) return {99, CtlMsgKind::Error};
    // The errors are not the controller's to show in mode 3 and in sub-mode 0x20.
    if (m >= 1 && m <= 97 && DBUF[frame::kMode] != 3 && DBUF[frame::kSubMode] != 0x20)
        return {m, CtlMsgKind::Error};
    if (m == 199) return {m, CtlMsgKind::Lcd};
    if (m >= 100) return {m, CtlMsgKind::Notice};
    return {};
}

namespace {

// Appends display text (codes of the display's character set, up to a NUL or n codes) to out
// as UTF-8; spacers become blanks and pictograms '?'. False once out is full.
bool PutCodes(char* out, int cap, int* len, const char* codes, int n = 1 << 30) {
    for (int i = 0; i < n && codes[i] != 0; ++i) {
        const uint8_t c = static_cast<uint8_t>(codes[i]);
        uint32_t cp = cp895_to_unicode(c);
        if (cp == 0) cp = c < 0x20 ? ' ' : '?';
        char u[5];
        const int k = utf8_put(u, cp);
        if (*len + k >= cap) return false;
        std::memcpy(out + *len, u, static_cast<size_t>(k));
        *len += k;
        out[*len] = 0;
    }
    return true;
}

// One LCD line (16 codes, shown modulo 128) without its trailing blanks, in buf.
const char* LcdLine(int offset, char buf[17]) {
    int n = 0;
    for (int i = 0; i < 16; ++i) {
        buf[i] = static_cast<char>(DBUF[offset + i] % 128);
        if (buf[i] != ' ' && buf[i] != 0) n = i + 1;
    }
    buf[n] = 0;
    return buf;
}

}  // namespace

void CtlMsgText(const CtlMsg& m, char* out, int cap) {
    if (cap <= 0) return;
    out[0] = 0;
    int len = 0;
    char a[kFtxtMax + 1], b[kFtxtMax + 1];
    if (m.kind == CtlMsgKind::Lcd) {
        char l1[17], l2[17];
        LcdLine(frame::kLcd1, l1);
        LcdLine(frame::kLcd2, l2);
        std::memcpy(a, l1, sizeof l1);
        std::memcpy(b, l2, sizeof l2);
    } else if (m.kind != CtlMsgKind::None) {
        char tmpl[256];
        ldtx(tmpl, m.number >= 0 && m.number < kTexts ? m.number : 0, 255);
        const int next = ftxt(a, tmpl, &DBUF[frame::kMsgVal]);
        b[0] = 0;
        // As on the screen: anything after a second line break is left out.
        if (next != 0) ftxt(b, tmpl + next, &DBUF[frame::kMsgVal]);
    } else {
        return;
    }
    if (!PutCodes(out, cap, &len, a)) return;
    if (b[0] != 0 && a[0] != 0 && !PutCodes(out, cap, &len, " / ")) return;
    PutCodes(out, cap, &len, b);
}

void FSHelp(int mode, int msg) {
    trace::call("FSHelp", mode, msg);
    trace::Scope inner;
    const int page = Entry(FSHelpTbl, mode, msg);
    if (page == 0) return;
    if ((Buttons.load() & 8) == 0) {
        Btns[3][0] = "HELP";  // the fourth key offers the page
        return;
    }

    ldtx(fshbuf, page, static_cast<int>(sizeof fshbuf) - 1);
    fshbuf[sizeof fshbuf - 1] = 0;
    Background();
    Box(6, 6, 312, 232, nullptr);

    // The page has no wrapping: lines stand 11 rows apart from row 9. What does not fit the
    // frame (20 lines of 300 pixels) is left out, so the page never draws over its frame.
    constexpr int kLeft = 12, kTop = 9, kStep = 11, kLastRow = 218, kRight = 311;
    int x = kLeft, y = kTop;
    bool bold = false;
    for (int i = 0; i < static_cast<int>(sizeof fshbuf) && fshbuf[i] != 0; ++i) {
        const unsigned char c = static_cast<unsigned char>(fshbuf[i]);
        if (c == 0x0D) {
            x = kLeft;
            y += kStep;
            if (y > kLastRow) break;
            continue;
        }
        if (c == '%') {
            const char next = fshbuf[i + 1];  // the buffer always ends with a NUL
            if (next == 0) break;
            ++i;
            if (next == 'b') {
                bold = !bold;
                continue;
            }
            if (next != '%') continue;
        }
        const Font font = bold ? SYSTEM : SMALL;
        if (x + GlyphWidth(font, c) - 1 > kRight) continue;  // beyond the right edge
        x = Char(x, y, c, font, BLACK);
    }
    fshelp = 1;
}
