// A bounded queue between one producer thread and one consumer thread that neither waits for:
// push fails when the queue is full, pop when it is empty. The slots are fixed; nothing is
// allocated after construction.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace fleet {

template <typename T, size_t N>
class Ring {
    static_assert(N >= 2 && (N & (N - 1)) == 0, "the size is a power of two");

  public:
    // Producer only: false (nothing queued) when the queue is full.
    bool push(const T& item) {
        const uint64_t head = head_.load(std::memory_order_relaxed);
        if (head - tail_.load(std::memory_order_acquire) >= N) return false;
        slots_[head & (N - 1)] = item;
        head_.store(head + 1, std::memory_order_release);
        return true;
    }
    // Consumer only: the oldest item, without taking it; null when the queue is empty.
    const T* front() const {
        const uint64_t tail = tail_.load(std::memory_order_relaxed);
        if (head_.load(std::memory_order_acquire) == tail) return nullptr;
        return &slots_[tail & (N - 1)];
    }
    // Consumer only: takes the oldest item (after front gave it).
    void pop() {
        tail_.store(tail_.load(std::memory_order_relaxed) + 1, std::memory_order_release);
    }
    // Either side: how many items are queued (a snapshot).
    size_t size() const {
        return static_cast<size_t>(head_.load(std::memory_order_acquire) -
                                   tail_.load(std::memory_order_acquire));
    }
    static constexpr size_t capacity() { return N; }

  private:
    T slots_[N] = {};
    std::atomic<uint64_t> head_{0};  // items pushed so far
    std::atomic<uint64_t> tail_{0};  // items taken so far
};

}  // namespace fleet
