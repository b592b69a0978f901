// Laser gauge screen: the X and Z values and the cycle step under the title of the gauging
// variant the program parameter selects.
#include <cstdint>

#include "link/frame.h"
#include "link/link.h"
#include "screens/disp.h"
#include "screens/screens.h"
#include "text/lang.h"
#include "text/msg.h"
#include "text/util.h"
#include "widgets/widgets.h"

void ScrLaser() {
    // Text 130 names the gauging of both ends (P18 = 2), text 129 the plain one.
    ldtx(s, DBUF[frame::kP18] == 2 ? 130 : 129, 32);
    ScrLabel(0, "LAS", nullptr, s);

    t2s(s, &DBUF[frame::kX], PosFormat());
    WinL(8, 62, 140, "X=", s);
    // The step window reaches 20 pixels further left than the system's 60-pixel window, into
    // the free space between the X and Z windows, so that "S=" stays whole beside every step
    // the byte can give (-128..127).
    if (DBUF[frame::kAutState] != 0) {
        c2s(s, &DBUF[frame::kAutState], 0);
        WinL(58, 107, 80, "S=", s);
    }
    t2s(s, &DBUF[frame::kZ], PosFormat());
    WinL(8, 152, 140, "Z=", s);

    Btns[0][0] = "WSP";
    Btns[1][0] = "RES";
    Btns[2][0] = "SET";
    if (DBUF[frame::kHwConf] != 2) Btns[3][0] = "X/Z";
    DispTlacT();

    DispZBarGraph(0x40);
    Msg(255, 0);
}
