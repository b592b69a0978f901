// The signals that end the program.
#pragma once

namespace host {

// ---- ending -------------------------------------------------------------------------------
// SIGINT, SIGTERM and SIGHUP end the program the way Esc does (the main loop asks after each
// pass), so the console and the lines are given back in order.
void quit_signals_install();
bool quit_requested();
// The signal that asked for the end (0: none).
int quit_signal();
// SIGUSR1 asks for a recording: true when it came (once or more) since the last call.
bool usr1_take();

}  // namespace host
