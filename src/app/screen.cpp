// Screen dispatcher (being built up): until the screens exist a pass clears the picture and
// shows it.
#include "app/screen.h"

#include "gfx/gfx.h"

int LCDOn = 0;
int PgmListCPos, B10APos, B10BPos, PPos, B1Pos, B2Pos, B5Pos, D1Pos, D2Pos, J6CPos;

void InitScr() { LCDOn = 0; }

void Screen() {
    ClrScr(LIGHTGREY);
    Refresh();
}

const char* LastScreenName() { return ""; }
