// The common status displays most screens share: the axis position panel and the Z bar-graph
// panel with its end windows and the time key.
#pragma once

void DispXAZ(int mode);
void DispZBarGraph(int mode);
void DispTlacT();
