// Sleeping on a 32-bit counter without a lock: one thread waits until the counter moves away
// from the value it last saw or a deadline passes, any other thread moves it and wakes it. The
// waker never waits, so the tick can wake a thread and a thread can wake the tick.
#pragma once

#include <atomic>
#include <cstdint>

namespace host {

// Waits while *word still holds seen, until the absolute monotonic time deadline_ns; whether
// the word moved (false: the deadline passed). Signals do not end the wait.
bool futex_wait_until(std::atomic<uint32_t>* word, uint32_t seen, uint64_t deadline_ns);
// Moves *word on and wakes one waiter on it.
void futex_wake(std::atomic<uint32_t>* word);

}  // namespace host
