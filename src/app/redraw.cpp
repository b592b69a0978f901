#include "app/redraw.h"

#include "app/screen.h"
#include "host/host.h"
#include "host/redraw.h"
#include "link/link.h"
#include "widgets/widgets.h"

PictureInputs CurrentInputs() {
    return {dbchanged.load(), comerr.load(), bflag.load(), LCDOn, Buttons.load(), FnSwitch.load()};
}

bool Redraw::Due() {
    const PictureInputs now = CurrentInputs();
    PictureInputs same_blink = now;
    same_blink.blink = inputs_.blink;
    const bool blink_only = !first_ && now.blink != inputs_.blink && same_blink == inputs_;
    if (!first_ && !moving_ && !LCDOn) {
        if (now == inputs_) return false;
        if (blink_only && !blink_shown_) {
            inputs_ = now;
            return false;
        }
    }
    first_ = false;
    inputs_ = now;
    anm_before_ = anm;
    blink_pass_ = blink_only;
    return true;
}

// Whether the picture moved by itself, and whether it shows the blink phase (after another
// change that is not known: it is taken to).
void Redraw::Drawn() {
    moving_ = anm != anm_before_ && host::picture_changed();
    const bool shown = !blink_pass_ || host::picture_changed();
    if (shown != blink_shown_) host::tick_blink_shown(shown);
    blink_shown_ = shown;
}

void Redraw::Wait(uint64_t max_ns) const {
    if (moving_ || LCDOn)
        host::pace();
    else
        host::redraw_wait(max_ns);
}
