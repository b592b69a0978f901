// The common status displays most screens share: the axis position panel and the Z bar-graph
// panel with its end windows and the time key.
#pragma once

void DispXAZ(int mode);
void DispZBarGraph(int mode);
void DispTlacT();

// The format of a length on the screen: 0xA4 (inch, halved, four decimals and the half-step
// mark) while the frame's inch flag is set, else 3 (millimetres, three decimals).
int PosFormat();
