// Real-time scheduling for the tick and the readers, and the one log line when it or the
// memory lock is refused (realtime.h).
#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <cstring>

#include "host/realtime.h"
#include "log/log.h"

namespace host {

namespace {
// Set at the first refusal and never cleared; atomic because several threads may be refused at the
// same moment.
std::atomic<bool> g_told_priority{false};
std::atomic<bool> g_told_lock{false};
}  // namespace

bool realtime_enter(const char* thread, int above_min) {
    sched_param sp{};
    // Linux has 1 as the lowest SCHED_FIFO priority, so kRtTick gives 11 and kRtReader 12.
    sp.sched_priority = sched_get_priority_min(SCHED_FIFO) + above_min;
    // The error comes back as the return value, not in errno.
    const int err = pthread_setschedparam(pthread_self(), SCHED_FIFO, &sp);
    if (err == 0) return true;
    // The limit named is the readers' (12 on Linux) even when the tick was refused, so one setting
    // covers both.
    if (!g_told_priority.exchange(true))
        msglog::log_printf_at(
            msglog::kLogWarning,
            "real-time priority refused (%s thread: %s): frames may be lost and ticks "
            "come late under load; give the display CAP_SYS_NICE (the packaged unit "
            "has AmbientCapabilities=CAP_SYS_NICE) or LimitRTPRIO=%d",
            thread, std::strerror(err), sched_get_priority_min(SCHED_FIFO) + kRtReader);
    return false;
}

void realtime_lock_refused(int err) {
    // A flag of its own, so a refused priority does not silence this line.
    if (g_told_lock.exchange(true)) return;
    msglog::log_printf_at(
        msglog::kLogWarning,
        "the tick's memory lock was refused (%s): the tick may wait for paging under "
        "memory pressure; raise the display's LimitMEMLOCK= (the packaged unit has 80M) "
        "or give it CAP_IPC_LOCK",
        std::strerror(err));
}

}  // namespace host
