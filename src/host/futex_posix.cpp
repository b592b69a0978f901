/*
 * Waits and wakes through the raw futex system call, with the counter itself as the only state the
 * two sides share.
 */
#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "host/futex.h"

namespace host {

// The kernel compares the raw 32 bits, so the casts below need an atomic without a lock or
// padding.
static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t) &&
              std::atomic<uint32_t>::is_always_lock_free);

bool futex_wait_until(std::atomic<uint32_t>* word, uint32_t seen, uint64_t deadline_ns) {
    const timespec ts{static_cast<time_t>(deadline_ns / 1000000000ULL),
                      static_cast<long>(deadline_ns % 1000000000ULL)};
    for (;;) {
        if (word->load(std::memory_order_acquire) != seen) return true;
        // FUTEX_WAIT_BITSET takes an absolute monotonic time, so a retry after a signal reuses ts
        // unchanged.
        const long r = syscall(SYS_futex, reinterpret_cast<uint32_t*>(word),
                               FUTEX_WAIT_BITSET | FUTEX_PRIVATE_FLAG, seen, &ts, nullptr,
                               FUTEX_BITSET_MATCH_ANY);
        if (r == 0) continue;  // woken: looked at again above
        if (errno == ETIMEDOUT) return false;
        if (errno == EAGAIN) return true;  // it moved before the wait
        // EINTR: wait on
    }
}

void futex_wake(std::atomic<uint32_t>* word) {
    // Moved before the wake: a waiter about to sleep then gets EAGAIN instead of missing it.
    word->fetch_add(1, std::memory_order_release);
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), FUTEX_WAKE | FUTEX_PRIVATE_FLAG, 1,
            nullptr, nullptr, 0);
}

}  // namespace host
