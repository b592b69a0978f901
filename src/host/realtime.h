// Real-time scheduling and locked memory for the threads that keep the link's timing.
#pragma once

namespace host {

// ---- real-time rights (realtime_posix.cpp) --------------------------------------------------
// The tick and the serial readers ask for SCHED_FIFO; the tick also locks what it runs on in
// memory. Either may be refused (an unprivileged user without CAP_SYS_NICE or LimitRTPRIO=, a
// small LimitMEMLOCK=): the display goes on without it, and the log says so once per kind,
// with what to do, however many threads were refused.
//
// Above the lowest SCHED_FIFO priority: the readers over the tick, so that their arrival stamps
// stay true while a tick runs.
constexpr int kRtTick = 10;
constexpr int kRtReader = 11;
// SCHED_FIFO at sched_get_priority_min + above for the calling thread; false when refused.
bool realtime_enter(const char* thread, int above_min);
// The tick's memory lock was refused with errno err.
void realtime_lock_refused(int err);

}  // namespace host
