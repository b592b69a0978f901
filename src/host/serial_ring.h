// The ring that the tick takes from, as the serial reader fills it (serial_posix.cpp). Internal
// to the host layer.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>

#include "host/serial_reader.h"
#include "host/serial_setup.h"
#include "link/link.h"

namespace host::serial_internal {

// The ring that the tick takes from, fed by the line's GapReader.
//
// On the controller line it also decides when the sleeping tick is woken: at the end of a frame
// that may change the picture, so that the frame reaches it at once. The tick needs no wake-up
// for anything else the reader hands over: each entry carries its time, and the tick, woken
// for its next button byte, runs every tick since with exactly what it would have taken on
// time. A controller at rest repeats the same frame several times a second; such a frame is
// left to the tick's next wake-up. So the bytes since each gap are compared, a frame's length
// at a time, with those of the run before: the tick is woken where a run ends whose bytes or
// line errors differ (or where the link is lost, so that its return shows at once). The
// receiver, which knows which frames are good, makes the same judgement for the main loop
// (dbchanged); this one only spares the tick, and errs towards waking it.
class RingSink : public LineSink {
  public:
    // wake: how the tick is woken (null: this line does not wake it).
    RingSink(Port& p, void (*wake)()) : p_(p), wake_(wake) {}
    // The port was (re)opened: nothing seen before counts.
    void restart() {
        at_ = 0;
        unknown_ = true;
    }
    void put(uint8_t b, uint8_t f, uint64_t at) override {
        const bool stored = store(b, f, at);
        if (!wake_ || (f & kMark)) return;
        if (f & kRxGap) {
            // A run cut short leaves the bytes before it mixed: the next one counts as new.
            if (at_ != 0) unknown_ = true;
            at_ = 0;
        }
        if (at_ == 0) {
            differs_ = unknown_ || (p_.flushed.load(std::memory_order_relaxed) &&
                                    p_.flushed.exchange(false, std::memory_order_relaxed));
            unknown_ = false;
        }
        if (!stored || (f & kRxLineError)) unknown_ = true;
        differs_ = differs_ || unknown_ || last_[at_] != b;
        last_[at_] = b;
        if (++at_ < kFrameWire) return;
        at_ = 0;
        if (differs_ || comerr.load(std::memory_order_relaxed) != 0) wake_();
    }
    // The same as put for each byte, a frame's length of the run at a time: stored, compared
    // with the run before and remembered in one go each.
    void put_run(const uint8_t* b, int n, uint8_t f, uint64_t at) override {
        if (!wake_) {
            store_run(b, n, f, at);
            return;
        }
        if ((f & kRxGap) && at_ != 0) unknown_ = true;
        if (f & kRxGap) at_ = 0;
        for (int i = 0; i < n;) {
            const int len = std::min(n - i, kFrameWire - at_);
            const uint8_t fi = i == 0 ? f : 0;
            const int stored = store_run(b + i, len, fi, at);
            if (at_ == 0) {
                differs_ = unknown_ || (p_.flushed.load(std::memory_order_relaxed) &&
                                        p_.flushed.exchange(false, std::memory_order_relaxed));
                unknown_ = false;
            }
            if (fi & kRxLineError) unknown_ = true;
            differs_ = differs_ || unknown_ ||
                       std::memcmp(last_ + at_, b + i, static_cast<size_t>(stored)) != 0;
            if (stored < len) unknown_ = differs_ = true;  // the ring was full
            std::memcpy(last_ + at_, b + i, static_cast<size_t>(len));
            at_ += len;
            i += len;
            if (at_ < kFrameWire) continue;
            at_ = 0;
            if (differs_ || comerr.load(std::memory_order_relaxed) != 0) wake_();
        }
    }

  private:
    // Whether the entry went into the ring (not when it was full).
    bool store(uint8_t b, uint8_t f, uint64_t at) {
        const uint32_t h = p_.head.load(std::memory_order_relaxed);
        const uint32_t t = p_.tail.load(std::memory_order_acquire);
        if (!(f & kMark)) p_.latest.store(b, std::memory_order_relaxed);
        if (h - t >= static_cast<uint32_t>(kRing)) {
            if (!(f & kMark)) p_.overrun.store(true, std::memory_order_relaxed);
            return false;
        }
        // Looked at before it is cleared: an exchange on every byte would be a locked
        // instruction a byte, for a flag that is almost never set.
        if (!(f & kMark) && p_.overrun.load(std::memory_order_relaxed) &&
            p_.overrun.exchange(false, std::memory_order_relaxed))
            f |= kRxOverrun;
        p_.data[h % kRing] = b;
        p_.flags[h % kRing] = f;
        p_.stamp[h % kRing] = at;
        p_.head.store(h + 1, std::memory_order_release);
        return true;
    }

    // store for each of n bytes (the first with f, the others with none) while the ring has
    // room: how many went in (the others are lost, and the next byte stored says so).
    int store_run(const uint8_t* b, int n, uint8_t f, uint64_t at) {
        const uint32_t h = p_.head.load(std::memory_order_relaxed);
        const uint32_t t = p_.tail.load(std::memory_order_acquire);
        p_.latest.store(b[n - 1], std::memory_order_relaxed);
        const int k = std::min(n, kRing - static_cast<int>(h - t));
        if (k > 0) {
            // A byte lost before this run: its first byte says so.
            if (p_.overrun.load(std::memory_order_relaxed) &&
                p_.overrun.exchange(false, std::memory_order_relaxed))
                f |= kRxOverrun;
            for (int done = 0; done < k;) {  // in at most two pieces: the ring's end, its start
                const int i = static_cast<int>((h + static_cast<uint32_t>(done)) % kRing);
                const int len = std::min(k - done, kRing - i);
                std::memcpy(p_.data + i, b + done, static_cast<size_t>(len));
                std::memset(p_.flags + i, 0, static_cast<size_t>(len));
                std::fill(p_.stamp + i, p_.stamp + i + len, at);
                done += len;
            }
            p_.flags[h % kRing] = f;
            p_.head.store(h + static_cast<uint32_t>(k), std::memory_order_release);
        }
        if (k < n) p_.overrun.store(true, std::memory_order_relaxed);  // the rest is lost
        return k;
    }

    Port& p_;
    void (*wake_)();
    int at_ = 0;           // where in a frame's length the run since the last gap is
    bool differs_ = true;  // this frame's length of the run differs from the one before
    bool unknown_ = true;  // the run before is not known whole (cut short, errored, dropped)
    uint8_t last_[kFrameWire] = {};
};

}  // namespace host::serial_internal
