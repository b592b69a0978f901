// The seam between the display core and the machine it runs on.
//
// The core (link logic, graphics, widgets, texts, screens) is platform-free and reaches the
// outside world only through these headers. Two back ends implement the video, key and beeper
// part: sdl.cpp (a window, or full screen on a panel PC) and headless.cpp (no window; for tests,
// the renderer and CI). Serial ports, the tick thread and file lookup are POSIX code of their own.
// This header gathers them; a file that needs one part includes that part's header.
#pragma once

#include "host/clock.h"
#include "host/files.h"
#include "host/serial.h"
#include "host/signals.h"
#include "host/tick.h"
#include "host/video.h"
