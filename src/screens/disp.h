// The common status displays most screens share: the axis position panel and the Z bar-graph
// panel with its end windows and the time key.
#pragma once

#include "widgets/widgets.h"

void DispXAZ(int mode);
void DispZBarGraph(int mode);
void DispTlacT();

// The format of a length on the screen: 0xA4 (inch, halved, four decimals and the half-step
// mark) while the frame's inch flag is set, else 3 (millimetres, three decimals).
int PosFormat();

// The hand-wheel symbols of a screen whose hand wheel serves its Z row or one other row: with a
// separate Z hand wheel (DBUF[0x250] = 2) both, Z first; otherwise only the one of the axis the
// controller selected (DBUF[0x7B] bit 3: Z). The Z symbol shows 20x while bit 5 is set; the
// other one shows the legend mode other_both beside a Z symbol, other_alone without one.
void AxisWheels(WheelPos other, int other_both, int other_alone, WheelPos z = HWPos[1]);
