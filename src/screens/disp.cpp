// Placeholder of the common displays until they land.
#include "screens/disp.h"

void DispXAZ(int) {}
void DispZBarGraph(int) {}
void DispTlacT() {}
