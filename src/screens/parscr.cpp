// The shape the parameter and run screens share: label, axis panel, parameter list, hand-wheel
// symbols, bar graph and message area, and the soft keys that recur on them.
#include "screens/parscr.h"

#include <cstdint>

#include "gfx/font.h"
#include "gfx/gfx.h"
#include "link/frame.h"
#include "link/link.h"
#include "screens/disp.h"
#include "text/msg.h"
#include "text/util.h"
#include "widgets/widgets.h"

namespace {

// The controller's hand-wheel bits in DBUF[0x7B].
constexpr int kBitEditing = 0;
constexpr int kBitZSelected = 3;
constexpr int kBitListMark = 4;
constexpr int kBitZMark = 5;

// Both hand-wheel symbols at all times.
bool SharedWheels() {
    // The value 2 is the shared configuration of ZWheel; with any other value, the Exclusive and
    // SharedOrSelected cases fall back on the Z selection bit.
    return DBUF[frame::kHwConf] == 2;
}

}  // namespace

bool AxisBit(int bit) {
    return frame::Bit(DBUF, frame::kAxisFlags, bit);
}

// ---- rows ------------------------------------------------------------------------------------

int ParRow(const ParList& l, int k) {
    if (k < 0 || k >= l.entries) return ParNone;
    const int r = l.tbl[k].n;
    // The entry's n is checked against this list's own rows, because a table can hold parameters
    // the list doesn't show. With 5 rows, n = 4 gives the last row, while n = 5 or -1 gives
    // ParNone.
    return r >= 0 && r < l.rows ? r : ParNone;
}

int ParWheelMode(const ParList& l, int k) {
    return k >= 0 && k < l.entries ? l.tbl[k].m : 0;
}

// The text lives in the shared buffer btxt, so the next call overwrites it: use or copy a caption
// before asking for another. A label "AB=" yields "AB"; one without '=' is taken whole, up to 15
// characters and the closing zero.
const char* ParCaption(const ParList& l, int r) {
    if (r < 0 || r >= l.rows || !l.labels[r]) return nullptr;
    // Labels are short constants; the caption keeps to the 16 bytes of btxt whatever they hold.
    int i = 0;
    for (const char* c = l.labels[r]; *c && *c != '=' && i < static_cast<int>(sizeof btxt) - 1; ++c)
        btxt[i++] = *c;
    btxt[i] = 0;
    return btxt;
}

// ---- the screen ------------------------------------------------------------------------------

void ParHead(const ParDesc& d, const char* title, const char* banner) {
    static char label[3];
    const char* text = d.label;
    if (d.letter) {
        // The program digit as the controller sends it: '0' + the sub-mode byte.
        label[0] = d.letter;
        // With letter 'P' and a sub-mode byte of 3 the label reads "P3". The byte is added as it
        // is, so only 0 to 9 give a digit.
        label[1] = static_cast<char>('0' + DBUF[frame::kSubMode]);
        label[2] = 0;
        text = label;
    }
    ScrLabel(0, text, d.pict, title);
    if (banner) CText(110, 45, banner, SYSTEM, 0);
    DispXAZ(d.xaz);
}

void ParDrawList(const ParDesc& d, const ParList& l, int sel, int* pos, int hlt) {
    // The values must be formatted before List runs, since it prints them from PrmP beside the
    // labels. All entries are formatted on each pass, including those without a row.
    prm2s(l.tbl, l.entries);
    List(d.list_x, d.list_y, d.list_w, d.list_h, l.labels, PrmP, nullptr, l.rows, sel, pos, hlt);
}

void ParWheels(const Wheel& other, ZWheel z) {
    const auto draw_other = [&other] {
        // Only a negative mode suppresses the symbol. Mode 0 still draws it, which ListWheel
        // relies on when its mark bit is clear.
        if (other.mode >= 0) HandWheel(other.x, other.y, other.mode);
    };
    switch (z) {
        case ZWheel::None:
            draw_other();
            break;
        case ZWheel::Exclusive:
            if (SharedWheels()) {
                ZWheelSymbol();
                draw_other();
            } else if (AxisBit(kBitZSelected)) {
                ZWheelSymbol();
            } else {
                draw_other();
            }
            break;
        case ZWheel::Shared:
            draw_other();
            if (SharedWheels()) ZWheelSymbol();
            break;
        case ZWheel::SharedOrSelected:
            draw_other();
            if (SharedWheels() || AxisBit(kBitZSelected)) ZWheelSymbol();
            break;
        case ZWheel::Selected:
            if (AxisBit(kBitZSelected))
                ZWheelSymbol();
            else
                draw_other();
            break;
    }
}

void ParTail(int bar, int help_row, int help_entry) {
    DispZBarGraph(bar);
    Msg(help_row, help_entry);
}

// p.list must be set, as it is dereferenced unchecked; the other fields of ParPass have usable
// defaults.
void ParScreen(const ParDesc& d, const ParPass& p) {
    ParHead(d, p.title, p.banner);
    ParDrawList(d, *p.list, p.sel, p.pos, p.hlt);
    ParWheels(p.wheel, p.zwheel);
    ParTail(p.bar, p.help_row, p.help_entry);
}

// ---- common pieces ---------------------------------------------------------------------------

Wheel ListWheel(int m) {
    return {156, 15, AxisBit(kBitListMark) ? m : 0};
}

void ZWheelSymbol() {
    HandWheel(150, 151, AxisBit(kBitZMark) ? 2 : 0);
}

int Editing() {
    return AxisBit(kBitEditing) ? 1 : 0;
}

void KeyXZ(int key) {
    Btns[key][0] = "X/Z";
    if (DBUF[frame::kDiag] != 0) Btns[key][1] = "I/O";
}

void KeyIOXZ(int key) {
    if (DBUF[frame::kDiag] != 0) {
        Btns[key][0] = "I/O";
        Btns[key][1] = "X/Z";
    } else {
        Btns[key][0] = "X/Z";
    }
}

void KeysSetRes(const ParList& l, int r, const char* res) {
    const char* caption = ParCaption(l, r);
    if (!caption) return;
    Btns[2][0] = "SET";
    Btns[2][1] = caption;
    if (res) {
        Btns[1][0] = res;
        Btns[1][1] = caption;
    }
}

// ---- parameter screens ----------------------------------------------------------------------

void ParEditScreen(const ParDesc& d, const ParEdit& e) {
    // For a number without a row, r becomes ParNone: KeysSetRes then leaves keys 1 and 2 alone and
    // the list shows no selection, so k needs no check by the caller.
    const int r = ParRow(*e.list, e.k);
    KeyXZ(3);
    KeysSetRes(*e.list, r, e.key1);
    ParScreen(d, {.list = e.list,
                  .sel = r,
                  .pos = e.pos,
                  .hlt = Editing(),
                  .wheel = ListWheel(e.wheel_m),
                  .zwheel = e.zwheel,
                  .bar = 0,
                  .help_row = e.help_row,
                  .help_entry = e.help_entry});
}

// ---- run screens ----------------------------------------------------------------------------

namespace {

// While a cycle runs the controller may hide the offset key and the edit symbol.
bool RunHides(int state) {
    // State 0 never hides anything, even with the flag bit set.
    return state != 0 && frame::Bit(DBUF, frame::kRunFlags, 4);
}

}  // namespace

void KeysRun(int state) {
    Btns[0][0] = "GO\x03TO";
    Btns[0][1] = "WSP";
    if (!RunHides(state)) {
        Btns[2][0] = "SET";
        Btns[2][1] = "OFFS";
    }
    KeyIOXZ(3);
    // This comes last because it may replace "OFFS" on key 2 with "T", and it fills that key even
    // where RunHides left it unset.
    DispTlacT();
}

const char* RunTitle() {
    return frame::Bit(DBUF, frame::kStar, 2) ? "*" : nullptr;
}

const char* RunBanner(int state) {
    return state == 24 || state == 26 ? "Nachschlaifen" : nullptr;
}

Wheel RunWheel(int state) {
    return AxisBit(kBitEditing) && !RunHides(state) ? Wheel{150, 91, 0} : kNoWheel;
}

// The first entry matching the state wins, so a second one for the same state has no effect. The
// call also writes to DBUF, so it isn't a pure lookup.
ParRun ParRunStep(const ParStep* steps, int n, int state) {
    for (int i = 0; i < n; ++i) {
        const ParStep& st = steps[i];
        if (st.state != state) continue;
        // Offset 0 means no copy, so the first byte of the frame can't be a target.
        if (st.count_off > 0) DBUF[st.count_off] = DBUF[frame::kTchState];
        return {st.row, st.bar};
    }
    return {ParNone, 2};
}

void ParRunScreen(const ParDesc& d, const ParList& l, const ParStep* steps, int n, int* pos) {
    const int state = DBUF[frame::kAutState];
    KeysRun(state);
    // This must precede ParScreen: the running count has to be in the frame before prm2s formats
    // the list, or the marked row would show the earlier value.
    const ParRun run = ParRunStep(steps, n, state);
    ParScreen(d, {.list = &l,
                  .sel = run.row,
                  .pos = pos,
                  .hlt = 1,
                  .title = RunTitle(),
                  .banner = RunBanner(state),
                  .wheel = RunWheel(state),
                  .zwheel = ZWheel::SharedOrSelected,
                  .bar = run.bar});
}
