// Internal to the flight recorder: what its parts share. recorder.cpp is the record thread and
// its state, rings.cpp the hand-over rings that the tick and the main loop fill, history.cpp
// the history kept, save.cpp the recording files.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "record/record.h"

namespace rec {

// ---- the record thread (recorder.cpp) -------------------------------------------------------
// Wakes the record thread (any thread).
void kick();
extern std::atomic<bool> g_on;
extern std::atomic<uint32_t> g_saved;
extern std::mutex g_mu;  // guards g_hist, g_header, the rings' consuming ends and g_last_t
extern std::unique_ptr<History> g_hist;
extern Header g_header;
extern std::string g_dir;    // empty: no directory to save in
extern unsigned g_dir_mode;  // for the parts of g_dir that are missing
constexpr char kNoDir[] = "nowhere (no home directory; --record-dir names one)";
extern int g_keep;
extern uint64_t g_last_t;  // time of the last record added (records never go back)
// Everything the rings hold now, in time order, into the history; drain takes g_mu itself.
void drain_locked();
void drain();

// ---- hand-over rings (rings.cpp) ------------------------------------------------------------
template <class T, uint32_t N>
struct Ring {
    static_assert((N & (N - 1)) == 0);
    T slot[N];
    std::atomic<uint32_t> head{0}, tail{0};  // pushed, taken
    std::atomic<uint32_t> dropped{0};
    // Producer: a free slot, or null (then the event is counted as dropped).
    T* claim() {
        const uint32_t h = head.load(std::memory_order_relaxed);
        if (h - tail.load(std::memory_order_acquire) >= N) {
            dropped.fetch_add(1, std::memory_order_relaxed);
            return nullptr;
        }
        return &slot[h & (N - 1)];
    }
    // Producer: hands the claimed slot over; the one that makes the ring half full wakes the
    // record thread (once for every half ring).
    void publish() {
        const uint32_t h = head.load(std::memory_order_relaxed) + 1;
        head.store(h, std::memory_order_release);
        if (h - tail.load(std::memory_order_acquire) == N / 2) kick();
    }
    // Consumer.
    const T* front() {
        const uint32_t t = tail.load(std::memory_order_relaxed);
        if (head.load(std::memory_order_acquire) == t) return nullptr;
        return &slot[t & (N - 1)];
    }
    void pop() { tail.store(tail.load(std::memory_order_relaxed) + 1, std::memory_order_release); }
    void reset() {
        head.store(0, std::memory_order_relaxed);
        tail.store(0, std::memory_order_relaxed);
        dropped.store(0, std::memory_order_relaxed);
    }
};

struct TickEvent {
    uint64_t t;
    Type type;
    uint8_t byte;  // a frame: 1 when it repeats the frame before (then `frame` is not filled)
    uint32_t count;
    uint8_t frame[kFrameSize];
};
struct MainEvent {
    uint64_t t;
    Type type;
    uint8_t payload[6];
    uint8_t n;
};

extern Ring<TickEvent, 256> g_tick;
extern Ring<MainEvent, 1024> g_main;
// Empties both rings and takes what the link shows now as what the tick saw last (start).
void rings_reset();

// ---- files (save.cpp) -----------------------------------------------------------------------
// Writes n bytes to fd in chunks, draining the rings between them when drain_between is set.
bool write_all(int fd, const uint8_t* p, size_t n, std::string* err, bool drain_between);
// Saves what is kept as DIR/YYYYmmdd-HHMMSS-<reason>.oprec and removes the oldest beyond the
// number kept.
void save(const char* reason);
// At the start of the record thread: the .part files that saves cut short left in DIR, renamed
// into place when they read as recordings, removed when they do not (save.cpp says which).
void take_up_parts();

}  // namespace rec
