/*
 * Draws one of three sample pages through the same widget calls the screens use. WidgetSheet first
 * resets the state that outlives a page and paints the background, then a page function lays its
 * widgets on top. The LCD text does not travel as an argument: lcd_lines writes it into DBUF and
 * OldLCD reads it from there, so lcd_lines has to run first.
 */
#include "widgets/sheet.h"

#include <cstring>

#include "gfx/font.h"
#include "gfx/gfx.h"
#include "link/frame.h"
#include "link/link.h"
#include "widgets/widgets.h"

namespace {

// Text past 16 characters is cut and shorter text keeps the blanks of the fill, with no terminator
// stored. The single 32-byte fill counts on the second line starting right after the 16 bytes of
// the first.
void lcd_lines(const char* up, const char* lo) {
    std::memset(&DBUF[frame::kLcd1], ' ', 32);
    std::memcpy(&DBUF[frame::kLcd1], up, std::strlen(up) < 16 ? std::strlen(up) : 16);
    std::memcpy(&DBUF[frame::kLcd2], lo, std::strlen(lo) < 16 ? std::strlen(lo) : 16);
}

void soft_keys(const char* a0, const char* a1, const char* b0, const char* b1, const char* c0,
               const char* c1, const char* d0, const char* d1) {
    const char* const keys[4][2] = {{a0, a1}, {b0, b1}, {c0, c1}, {d0, d1}};
    for (int b = 0; b < 4; ++b) BtnLabel(b, keys);
}

void page1() {
    ScrLabel(0, "DIA", "6", "WIDGETS");
    WinL(8, 58, 126, "X=", "-123.456");
    WinS(10, 100, 56, "Speed", "12.5");
    WinS(76, 100, 56, "Feed", "-0.75/");
    WinU(8, 120, "RPM");
    WinT(40, 119, "MM");
    WinT(72, 119, nullptr);
    Box(142, 62, 262, 128, "Zones");
    FZone1(150, 72, 180, 88, LIGHTGREY);
    FZone1(188, 72, 218, 88, BLUE);
    FZone1(226, 72, 254, 88, RED);
    for (int m = 0; m < 4; ++m) HandWheel(152 + 26 * m, 98, m);

    static const char* const fl[5] = {"Inputs", "Outputs", "Greyed", nullptr, "Servo"};
    static const char* const fr[5] = {"12", nullptr, "off", "value only", "3.5"};
    static const int fd[5] = {0, 0, 1, 0, 0};
    // Five entries in room for 12 do not scroll, so a null position is accepted here; a longer
    // list would need one.
    List(8, 134, 126, 12, fl, fr, fd, 5, 1, nullptr, 0);

    static const char* const sl[10] = {"A=", "B=", "C=", "D=", "E=", "F=", "G=", "H=", "I=", "J="};
    static const char* const sr[10] = {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"};
    static int spos = 0;
    // List writes the settled position back through the pointer. From 0, entry 6 lies below the
    // four visible rows, so it becomes 6 - 4 + 1 = 3 and rows 3 to 6 show.
    spos = 0;
    List(142, 134, 120, 4, sl, sr, nullptr, 10, 6, &spos, 0);
    PgmInfo(142, 192, 120, "PROGRAM 12 ROLL");

    lcd_lines("LCD  16 x 2", "\xC1 modulo 128");
    OldLCD(3, 213);
    soft_keys(nullptr, nullptr, "START", nullptr, nullptr, "LOWER", "GO\x03TO", "MENU");
}

void page2() {
    LogoWin();
    lcd_lines("OPDISPLAY  READY", "0123456789~\x7F<>=");
    OldLCD(3, 213);
    soft_keys("F1", nullptr, "F2", nullptr, "F3", nullptr, "HELP", nullptr);
}

void page3() {
    ScrLabel(1, "P1", " !", nullptr);
    WinL(8, 60, 140, "X=", "42.000");
    WinL(8, 90, 140, "Z=", "-7.125");
    HandWheel(HWPos[4].x, HWPos[4].y, 2);
    static const char* const pl[18] = {
        "X0=", "Z0=", "F1=", "F2=", "F3=", "S1=", "S2=", "T1=", "T2=",
        "DX=", "DZ=", "N=",  "R=",  "V=",  "W=",  "K1=", "K2=", "END="};
    static const char* const pr[18] = {"10.000", "-5.000", "0.20", "0.10",  "0.05",  "1500",
                                       "1800",   "2.0",    "1.5",  "0.040", "0.010", "3",
                                       "1.200",  "35",     "4",    "on",    "off",   "1"};
    static const int pd[18] = {0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0};
    static int ppos = 0;
    ppos = 0;
    List(173, 14, 91, 12, pl, pr, pd, 18, 13, &ppos, 1);

    DBUF[frame::kXState] = 0;
    // Replaces the 0 from WidgetSheet. The counter is kept across passes, so it is set right
    // before ZBarGraph to draw the same animation step on each call.
    anm = 0x35;
    bflag.store(1);
    // Wheel at 100 between the limits, turning, with arrows; left marker blinking red, right
    // marker drawn short, the blue marker and the reference tick.
    ZBarGraph(100, 30, 200, 60, 150, 0x001 | 0x002 | 0x008 | 0x040 | 0x080 | 0x100);
    lcd_lines("Z  -7.125", "RUN");
    OldLCD(3, 213);
    soft_keys("X0", "SET", nullptr, nullptr, "STOP", nullptr, nullptr, "HELP");
}

}  // namespace

void WidgetSheet(int page) {
    std::memset(DBUF + frame::kLcd1, 0, 32);
    DBUF[frame::kXState] = 0;
    anm = 0;
    Background();
    switch (page) {
        case 2:
            page2();
            break;
        case 3:
            page3();
            break;
        default:
            page1();
            break;
    }
}
