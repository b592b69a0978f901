// The screen dispatcher: one call of Screen draws one complete picture from DBUF.
#pragma once

extern int LCDOn;  // debug line on/off
extern int PgmListCPos, B10APos, B10BPos, PPos, B1Pos, B2Pos, B5Pos, D1Pos, D2Pos, J6CPos;

void InitScr();
void Screen();

// Name of the screen function the last pass called ("ScrX", ...); "" before the first pass.
const char* LastScreenName();
