// Correction screen: the correction value and the Z position in two windows of their own, the
// correction reset key and, while the controller asks for it, the "RESET ALL" line.
#include <cstdint>
#include <cstring>

#include "gfx/font.h"
#include "link/frame.h"
#include "link/link.h"
#include "screens/disp.h"
#include "screens/parscr.h"
#include "screens/screens.h"
#include "text/msg.h"
#include "text/util.h"
#include "widgets/widgets.h"

namespace {

// s = the correction value as the controller's display state asks for it: a number (one decade
// more when DBUF[0x258] is above 1), or one of the two dash patterns.
void CorrectionText() {
    c2s(s, &DBUF[frame::kKor], 0);
    if (DBUF[frame::kB258] > 1) std::strcat(s, "0");
    const uint8_t state = DBUF[frame::kPgmFlags];
    if (state <= 2)
        std::strcpy(s, "----");
    else if (state == 4 || state == 6 || state == 7)
        std::strcpy(s, "_--_");
}

}  // namespace

void ScrKOR() {
    const uint8_t flags = DBUF[frame::kAxisFlags];
    const bool zsel = (flags & 0x08) != 0;

    ScrLabel(0, "D", "\x22\x23", nullptr);
    CorrectionText();
    WinL(8, 90, 140, "KOR=", s);
    t2s(s, &DBUF[frame::kZ], PosFormat());
    WinL(8, 152, 140, "Z=", s);

    Btns[3][0] = "X/Z";
    if (!zsel) {
        Btns[1][0] = "RES";
        Btns[1][1] = "KOR";
    }

    // Only beside a Z hand wheel of its own does the correction symbol show its factor legend.
    const bool both = DBUF[frame::kHwConf] == 2;
    ParWheels({HWPos[3].x, HWPos[3].y, both && (flags & 0x10) ? 1 : 0}, ZWheel::Exclusive);

    if ((flags & 0x02) && !zsel) {
        const uint8_t count = DBUF[frame::kNib8D] >> 4;
        std::strcpy(s, "RESET ALL ");
        b2s(t, &count, 0);
        std::strcat(s, t);
        CText(180, 50, s, LARGE, 0);
    }

    DispZBarGraph(0x40);
    Msg(255, 0);
}
