// Touch-probe screens: the parameter screens that follow the probe's touch sequence with their
// soft keys (ScrB3, ScrB4) and the run screens with the go-to / adjust key and the time key
// (ScrD3, ScrD4). All four share the label, the axis panel, the one-row "FV=" list and the Z
// bar graph; they differ in pictogram, keys and which hand-wheel symbols they draw.
//
// Sections:
//   [SECTION] Common         the parts all four screens draw
//   [SECTION] ScrB3, ScrB4   the touch sequence
//   [SECTION] ScrD3, ScrD4   the go-to / adjust key
#include <cstdint>

#include "link/frame.h"
#include "link/link.h"
#include "screens/disp.h"
#include "screens/parscr.h"
#include "screens/screens.h"
#include "text/msg.h"
#include "text/prm.h"
#include "widgets/widgets.h"

namespace {

// [SECTION] Common

// Entry 0 is a placeholder that formats nothing; entry 1 fills value string 0.
constexpr const char* PrmListB3[1] = {"FV="};
constexpr prm PrmTblB3[2] = {
    {255, 0, 0, nullptr},
    {0, 13, 3, &DBUF[frame::kFV]},
};

constexpr int kTouchText = 122;  // the touch message

// How one of the four screens differs from the others.
struct Touch {
    const char* pictogram;  // cycle pictogram in the symbol font
    bool hwconf;            // the hand-wheel configuration can keep the Z symbol up
    bool x_axis;            // in the touch state X has a symbol of its own and the reset key
                            // names the selected axis (else it reads "X")
};

constexpr Touch kB3 = {"\x30\x15\x22\x23\x63", true, true};
constexpr Touch kB4 = {"\x31\x32\x15\x22\x23", false, false};
constexpr Touch kD3 = {"\x30\x15\x24\x25", true, false};
constexpr Touch kD4 = {"\x31\x32\x15\x24\x25", false, false};

bool ZSelected() {
    return AxisBit(3);
}
bool ZWheelAlways(const Touch& scr) {
    return scr.hwconf && DBUF[frame::kHwConf] == 2;
}

// The title label: a number sign and the sub-mode as a digit, then the pictogram.
void Label(const Touch& scr, const char* caption) {
    char code[3] = {'\x7D', static_cast<char>(0x30 + DBUF[frame::kSubMode]), 0};
    ScrLabel(0, code, scr.pictogram, caption);
}

void ValueList() {
    prm2s(PrmTblB3, 2);
    List(173, 14, 91, 12, PrmListB3, PrmP, nullptr, 1, 255, nullptr, 1);
}

// The hand-wheel symbol beside X with its factor legend (10x); the Z symbol is the shared one.
void XWheel() {
    HandWheel(HWPos[0].x, HWPos[0].y, AxisBit(4) ? 1 : 0);
}

// [SECTION] ScrB3, ScrB4

void Sequence(const Touch& scr) {
    const uint8_t st = DBUF[frame::kTchState];
    Label(scr, nullptr);
    DispXAZ(0);
    Btns[3][0] = "X/Z";
    switch (st) {
        case 0:
            Btns[1][0] = "Start";
            Btns[1][1] = "tch";
            break;
        case 1:
            Btns[1][0] = "Wait";
            Btns[1][1] = "tch";
            break;
        case 3:
            Btns[1][0] = "RES";
            Btns[1][1] = !scr.x_axis ? "X" : ZSelected() ? " Z" : "X ";
            break;
        case 4:
            Btns[1][0] = "End";
            Btns[1][1] = "tch";
            break;
        default:
            break;  // no probe key
    }
    if (st == 0) ValueList();

    // While the probe is touching (state 3) the X symbol stands beside X unless Z is selected;
    // with the Z hand wheel configured, Z keeps its symbol and X gets one as well.
    if (ZWheelAlways(scr)) {
        ZWheelSymbol();
        if (st == 3) XWheel();
    } else if (ZSelected()) {
        ZWheelSymbol();
    } else if (st == 3 && scr.x_axis) {
        XWheel();
    }
    DispZBarGraph(0);
    if (st == 3 || st == 4)
        Msg(254, kTouchText);
    else
        Msg(255, 0);
}

// [SECTION] ScrD3, ScrD4

void GoTo(const Touch& scr) {
    Label(scr, (DBUF[frame::kStar] & 4) ? "*" : nullptr);
    DispXAZ(0);
    if (AxisBit(7) && DBUF[frame::kAutState] == 0) {
        Btns[0][0] = "SET";
        Btns[0][1] = "ADJ";
    } else {
        Btns[0][0] = "GO\x03TO";
        Btns[0][1] = "WSP";
    }
    Btns[3][0] = "X/Z";
    DispTlacT();
    ValueList();
    if (ZWheelAlways(scr) || ZSelected()) ZWheelSymbol();
    DispZBarGraph(0);
    Msg(255, 0);
}

}  // namespace

void ScrB3() {
    Sequence(kB3);
}

void ScrB4() {
    Sequence(kB4);
}

void ScrD3() {
    GoTo(kD3);
}

void ScrD4() {
    GoTo(kD4);
}
