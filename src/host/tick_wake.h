// Internal to the host layer: the controller line's reader wakes the sleeping tick where what
// it handed over ends a frame that may change the picture, so that the frame reaches the
// picture at once although the tick otherwise sleeps until the next thing due.
#pragma once

namespace host {

void tick_wake();  // any thread, never waits

}  // namespace host
