// What every program of the project does first.
#pragma once

namespace host {

// ---- standard descriptors (stdfds_posix.cpp) -------------------------------------------------
// Makes sure descriptors 0, 1 and 2 are open, on /dev/null where they are not, before anything
// else is opened: otherwise the first port or file opened would take a free number among them
// and receive what is written to stdout or stderr (the controller would read log lines as
// button bytes). Also arranges that at exit stdout is checked: when something written to it was
// lost (a full disk, /dev/full), one line "PROG: cannot write to stdout: REASON" goes to stderr
// and the exit status becomes 1. Call it first in main.
void std_fds_guard(const char* prog);

// Writes text (lines ending in '\n') on the terminal that is stdin, if it is one: under the
// service, the console of the panel, which shows it while nothing draws there. A virtual
// console is cleared first, so that the text stands alone on the screen.
void console_notice(const char* text);

}  // namespace host
