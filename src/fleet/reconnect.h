// When the MQTT publisher tries the broker again, and what the message log says about the
// connection's ups and downs (reconnect.cpp). The clock comes in as an argument (monotonic
// nanoseconds), so that a table of made-up times tests it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace fleet {

// The back-off: after a failed attempt or a lost connection the next attempt waits 1 s, then
// 2, 4, ... at most 30 s, and starts over at 1 s only once a connection has held for kSteadyNs.
// A broker that takes every connection and drops it again is so tried less and less often, not
// every two seconds.
//
// The log: the first failure or loss is said, and so is the way back. Connections lost before
// they held for kSteadyNs, kUnsteadyLosses times in a row, are said once as such, and when
// each was lost within kBriefNs of being made and made again at the first attempt, with the
// likely reason: two clients with the same id throw each other off in just that way (a broker
// that restarts again and again is away now and then). After that the ups and downs are quiet
// until a connection holds for kSteadyNs, which is said too.
class Reconnect {
  public:
    static constexpr uint64_t kFirstNs = 1000000000ull;
    static constexpr uint64_t kMaxNs = 30000000000ull;
    static constexpr uint64_t kSteadyNs = 60000000000ull;
    static constexpr uint64_t kBriefNs = 10000000000ull;
    static constexpr int kUnsteadyLosses = 3;

    enum class Say {
        Nothing,
        CannotReach,  // the first attempts failed: why
        Lost,         // a connection was lost: why
        Connected,    // the first connection
        Back,         // connected again after a loss that was said
        Unsteady,     // connections lost again and again before they held: why
        Brief,        // the same, each within seconds of being made: why
        Steady,       // after Unsteady or Brief: a connection has held for kSteadyNs
    };

    // An attempt came to nothing (no connection was made).
    Say failed(uint64_t now);
    // A connection that the broker had taken (CONNACK) is gone.
    Say lost(uint64_t now);
    // The broker took the connection.
    Say connected(uint64_t now);
    // While connected, now and then: whether the connection has held for kSteadyNs.
    Say held(uint64_t now);
    // Whether the next attempt is due.
    bool due(uint64_t now) const { return now >= next_; }
    uint64_t next_try() const { return next_; }

  private:
    void schedule(uint64_t now);
    bool ever_ = false;        // a connection was made once
    bool told_ = false;        // a failure or loss was said, the way back not yet
    bool quiet_ = false;       // Unsteady or Brief was said, Steady not yet
    bool up_ = false;          // connected
    bool steady_ = false;      // this connection has held for kSteadyNs
    int unsteady_losses_ = 0;  // in a row: lost before they held for kSteadyNs
    int brief_losses_ = 0;     // in a row: lost within kBriefNs
    uint64_t since_ = 0;       // when this connection was made
    uint64_t wait_ = kFirstNs;
    uint64_t next_ = 0;
};

// libmosquitto's code rc of a failed attempt or a lost connection in words, without the full
// stop (err: the errno that goes with MOSQ_ERR_ERRNO). Every code has words: the library's own
// texts name some codes only "Unknown error" (a broker that stopped answering, for one), and
// before the library is open (fleet/mqtt_lib.h) the others are named by their number.
void loss_reason(int rc, int err, char* out, size_t cap);

}  // namespace fleet
