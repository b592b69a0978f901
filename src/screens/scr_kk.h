// The camber and taper screens share one shape: a running screen and a parameter screen drawn
// from a small description of the family (code text, table, row count, and whether the camber
// parameter screen's length and camber windows are drawn).
#pragma once

#include "screens/parscr.h"

struct KFamily {
    const char* code;  // code text of the title label: "K/K" or "KUG"
    ParList list;      // labels and parameter table, shared by both screens of the family
    bool camber;       // the parameter screen shows length and camber
};

// The running screen (mode 13) and the parameter screen (mode 15) of a family.
void KRunScreen(const KFamily& f);
void KParamScreen(const KFamily& f);

// What the camber parameter screen shows beside its list: the length between the two ends and
// the camber height over that length for the diameter P.
struct Camber {
    int length;  // micrometres
    bool shown;  // false when P is 0: no camber window
    int height;  // micrometres
};

// right, left and prum are 24-bit values as the frame carries them (-8388608..8388607);
// extra_decimal is the diameter's decimal flag. Every division truncates toward zero. Over the
// whole 24-bit range nothing here leaves 32 bits: |length| <= 16777215, |half| <= 8388,
// half * half <= 70358544 and ten times that is 703585440. An inch length converted to
// micrometres (at most 1.27 x 16777215, passed as right with left 0) keeps |half| <= 10653 and ten
// times its square, 1134864090, inside 32 bits too.
constexpr Camber KKCamber(int right, int left, int prum, bool extra_decimal) {
    const int length = right - left;
    const int half = length / 2000;  // half the length in millimetres
    const int q = half * half;
    if (prum == 0) return {length, false, 0};
    return {length, true, (extra_decimal ? q * 10 : q) / prum};
}
