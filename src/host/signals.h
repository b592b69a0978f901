// Signals: those that end the program, and those that only ask for something.
#pragma once

namespace host {

// ---- ending -------------------------------------------------------------------------------
// SIGINT, SIGTERM and SIGHUP end the program the way Esc does (the main loop asks after each
// pass), so the console and the lines are given back in order.
void quit_signals_install();
bool quit_requested();
// The signal that asked for the end (0: none).
int quit_signal();

// ---- signals that do not end it -------------------------------------------------------------
// SIGUSR1, SIGUSR2 and SIGALRM would end the program without a word by default. From
// note_signals_install on (first thing in main), their handler only notes that they came and
// the main loop asks after each pass.
void note_signals_install();
// True once for SIGUSR1s that came since the last call (the note is cleared), from any thread:
// SIGUSR1 asks the flight recorder for a recording (the main loop asks and hands it on); with
// the recorder off, the main loop logs it and goes on.
bool usr1_take();
// SIGUSR2 or SIGALRM that came since the last call, one signal number a call (cleared); 0 none.
int stray_signal_take();

// Whether any signal above, or one that ends the program, waits for the main loop to look at
// it (nothing is cleared). The tick asks after each wake-up and wakes the main loop, so that a
// loop asleep until the picture changes hears of a signal within a button byte's period.
bool signal_noted();

}  // namespace host
