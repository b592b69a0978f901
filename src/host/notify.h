// The service manager: readiness, the watchdog and the status line under systemd.
#pragma once

namespace host {

// ---- service manager (notify_posix.cpp) -----------------------------------------------------
// Under systemd (Type=notify, NOTIFY_SOCKET set) the display says READY=1 once its first
// picture is on the screen, STATUS= with the link's state whenever that changes, and
// WATCHDOG=1 while its main loop runs, at a quarter of WatchdogSec= (WATCHDOG_USEC). The
// watchdog is kept only by the main loop itself: a thread that goes on while the main loop
// hangs (the tick, the readers, the log) never sends it, so systemd restarts a hung display.
// Without NOTIFY_SOCKET every call costs a comparison.
//
// Where the main loop calls them:
// - notify_pass after every pass whose picture is shown (READY, STATUS, WATCHDOG);
// - notify_alive from every wait of the main loop that can last longer than a pass (a loop
//   that redraws only on change and sleeps until something happens calls it each time it
//   wakes, and wakes at least every notify_wait_max_ms());
// - notify_stopping once when the loop ends.
//
// For the watchdog test only: OPDISPLAY_TEST_HANG_AFTER_S=SECONDS makes the main loop stand
// still in notify_pass or notify_alive that long after its first pass, while the other threads go
// on.
void notify_pass(const char* status);
void notify_alive();
void notify_stopping();
// The longest the main loop may wait between two calls before the watchdog could miss it:
// a quarter of the watchdog time, or a day without the watchdog.
long notify_wait_max_ms();

}  // namespace host
