// Helpers shared by the widget sources.
#pragma once

#include "gfx/font.h"

// The sunken field of value windows and lists: white inside, dark-grey and black shadow lines
// on the top and left, a light-grey line inside the bottom and right edges.
void SunkenField(int x, int y, int r, int b);

// The one rule for a value beside its label, followed by every widget that shows one (the value
// windows, the list rows; the bar-graph ends have no label and follow its first point):
//   1. The value is what the operator reads, so it is drawn whole, sign first: it stands where
//      the layout puts it (right-aligned at vr) unless its ink would leave the columns lo..hi of
//      its field, then it is moved inside them; the picture's columns 1..318 bound lo..hi (FitInk).
//   2. Nothing is drawn over it: the label, drawn from column lx, keeps kLabelClear blank columns
//      before the value's first ink column. Where it cannot, it yields: first its trailing
//      separator ("=" and blanks) goes, and where that is not enough the whole label is left out
//      (LabelFit); a name is never cut, so no label ever names another parameter.
//   3. Where both texts fit, both stand exactly where the layout puts them.
// The widgets whose field is narrower than the value itself widen the field first (WinL to the
// left, WinS on both sides), so the value never lands on a border line.
constexpr int kLabelClear = 2;
// A label as a text, a padded separator in its character cell ("Offset    =" with its "=" in the
// column of "BAD       ="'s).
void LabelText(int x, int y, const char* label, Font font, int colour);
// The value is right-aligned at column vr (its pen ends there) where it fits.
void ValueBeside(int lx, int y, const char* label, Font lfont, int vr, const char* value,
                 Font vfont, int lo, int hi, int colour);

// Halves rounding down also for negative sums, as the layouts expect.
inline int FloorDiv2(int v) {
    return v >= 0 ? v / 2 : -((1 - v) / 2);
}
