// Placeholder of the widgets until they land.
#include "widgets/widgets.h"

uint8_t logo[kLogoSize];
const WheelPos HWPos[11] = {};
uint8_t anm = 0;
const char* Btns[4][2];
char btxt[16];
const char* LogoProblem(const uint8_t*, size_t) { return nullptr; }
void Background() {}
void LogoWin() {}
void Logo(int, int) {}
void OldLCD(int, int) {}
void ScrLabel(int, const char*, const char*, const char*) {}
void WinL(int, int, int, const char*, const char*) {}
void WinS(int, int, int, const char*, const char*) {}
void WinU(int, int, const char*) {}
void WinT(int, int, const char*) {}
void Box(int, int, int, int, const char*) {}
void FZone1(int, int, int, int, int) {}
void PgmInfo(int, int, int, const char*) {}
void HandWheel(int, int, int) {}
void List(int, int, int, int, const char* const*, const char* const*, const int*, int, int, int*,
          int) {}
void ZBarGraph(int, int, int, int, int, int) {}
void BtnLabel(int, const char* const[4][2]) {}
