// The events the main loop hands the MQTT publisher, and the hand-over itself: a bounded queue
// that the main loop never waits for. The link and the screen are states: one that finds the
// queue full waits in a slot of its own and goes at the next pass; a newer state replaces it
// and the older one counts as dropped. A message that finds the queue full counts as dropped
// at once.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "fleet/ring.h"

namespace fleet {

constexpr int kQueue = 64;  // events waiting for the broker
constexpr int kTextMax = 224;

enum class Kind : uint8_t { Link, Screen, Message };
struct Event {
    Kind kind = Kind::Link;
    bool shown = false;        // a message: shown, else gone
    int value = 0;             // the link state, the mode byte or the message number
    uint64_t ms = 0;           // wall clock, when the main loop saw it
    char text[kTextMax] = "";  // the screen's name, or the message's text
    char msg_kind[8] = "";     // "error" or "notice"
};

class Handover {
  public:
    // ---- main loop only ----
    void link(int state, uint64_t ms) {
        Event e;
        e.kind = Kind::Link;
        e.value = state;
        e.ms = ms;
        offer(&link_, e);
    }
    void message(int number, const char* kind, const char* text, bool shown, uint64_t ms) {
        Event e;
        e.kind = Kind::Message;
        e.value = number;
        e.shown = shown;
        e.ms = ms;
        std::snprintf(e.msg_kind, sizeof e.msg_kind, "%s", kind);
        std::snprintf(e.text, sizeof e.text, "%s", text);
        if (!q_.push(e)) dropped_.fetch_add(1, std::memory_order_relaxed);
    }
    // After each pass: queues the screen when it or the mode changed, and the states that
    // waited for room.
    void screen(const char* name, int mode, uint64_t ms) {
        retry(&link_);
        if (mode == last_mode_ && std::strcmp(name, last_screen_) == 0) {
            retry(&screen_);
            return;
        }
        std::snprintf(last_screen_, sizeof last_screen_, "%s", name);
        last_mode_ = mode;
        Event e;
        e.kind = Kind::Screen;
        e.value = mode;
        e.ms = ms;
        std::snprintf(e.text, sizeof e.text, "%s", name);
        offer(&screen_, e);
    }

    // ---- publisher thread only ----
    const Event* front() const { return q_.front(); }
    void pop() { q_.pop(); }

    // ---- either ----
    size_t queued() const { return q_.size(); }
    uint64_t dropped() const { return dropped_.load(std::memory_order_relaxed); }

  private:
    struct Slot {
        bool waiting = false;
        Event ev;
    };
    void offer(Slot* s, const Event& e) {
        if (s->waiting) dropped_.fetch_add(1, std::memory_order_relaxed);  // replaced unsent
        s->ev = e;
        s->waiting = !q_.push(s->ev);
    }
    void retry(Slot* s) {
        if (s->waiting && q_.push(s->ev)) s->waiting = false;
    }

    Ring<Event, kQueue> q_;
    std::atomic<uint64_t> dropped_{0};
    Slot link_, screen_;
    char last_screen_[32] = "\x01";  // never a screen's name: the first pass is a change
    int last_mode_ = -1;
};

}  // namespace fleet
