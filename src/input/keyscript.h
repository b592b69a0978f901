// Key scripts for the headless back end.
#pragma once

namespace input {

// ---- key script (keyscript.cpp, headless back end) -------------------------------------------
// Loads a key script (format in keyscript.cpp); null on success, else a one-line reason.
const char* keyscript_load(const char* path);
// Plays it from now on, on a thread of its own, through headless_push_key/headless_set_fkeys.
void keyscript_start();
void keyscript_stop();

}  // namespace input
