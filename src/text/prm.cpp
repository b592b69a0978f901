// Placeholder of the parameter formatter until it lands.
#include "text/prm.h"

char PrmV[kPrmRows][kPrmLen];
const char* const PrmP[kPrmRows] = {};
const int TxtB10[2] = {160, 161};
const char* const PrmListB10B[13] = {};
const prm PrmTblB10B[15] = {};
void prm2s(const prm*, int) {}
