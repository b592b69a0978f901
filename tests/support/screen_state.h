// The starting point of a screen test: an empty frame with the screen state of start-up, the
// link up, no key held, blink phase 0 and the bar-graph animation at its first frame.
#pragma once

#include <cstring>

#include "app/screen.h"
#include "link/link.h"
#include "widgets/widgets.h"

inline void ResetScreenState() {
    std::memset(DBUF, 0, sizeof DBUF);
    InitScr();
    comerr = 0;
    comptr = 0;
    Buttons = 0;
    bflag = 0;
    anm = 0;
}
