// When the MQTT publisher tries the broker again, what the message log says about the
// connection's ups and downs, and the words for libmosquitto's codes (reconnect.h).
#include "fleet/reconnect.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "fleet/mqtt_lib.h"

namespace fleet {

void Reconnect::schedule(uint64_t now) {
    next_ = now + wait_;
    wait_ = std::min(wait_ * 2, kMaxNs);
}

Reconnect::Say Reconnect::failed(uint64_t now) {
    up_ = false;
    // A broker that cannot be reached in between is going up and down; a second client with
    // the same id leaves it up.
    brief_losses_ = 0;
    schedule(now);
    if (told_ || quiet_) return Say::Nothing;
    told_ = true;
    return ever_ ? Say::Lost : Say::CannotReach;
}

Reconnect::Say Reconnect::lost(uint64_t now) {
    up_ = false;
    unsteady_losses_ = steady_ ? 0 : unsteady_losses_ + 1;
    brief_losses_ = now - since_ < kBriefNs ? brief_losses_ + 1 : 0;
    schedule(now);
    if (quiet_) return Say::Nothing;
    told_ = true;
    if (unsteady_losses_ < kUnsteadyLosses) return Say::Lost;
    quiet_ = true;
    return brief_losses_ >= kUnsteadyLosses ? Say::Brief : Say::Unsteady;
}

Reconnect::Say Reconnect::connected(uint64_t now) {
    up_ = true;
    steady_ = false;
    since_ = now;
    const Say say = !ever_ ? Say::Connected : told_ && !quiet_ ? Say::Back : Say::Nothing;
    ever_ = true;
    told_ = false;
    return say;
}

Reconnect::Say Reconnect::held(uint64_t now) {
    if (!up_ || steady_ || now - since_ < kSteadyNs) return Say::Nothing;
    steady_ = true;
    wait_ = kFirstNs;
    unsteady_losses_ = brief_losses_ = 0;
    if (!quiet_) return Say::Nothing;
    quiet_ = false;
    return Say::Steady;
}

void loss_reason(int rc, int err, char* out, size_t cap) {
    const char* words = nullptr;
    switch (rc) {
        case MOSQ_ERR_CONN_LOST:
            words = "the broker closed the connection";
            break;
        case MOSQ_ERR_KEEPALIVE:
            words =
                "the broker stopped answering (no reply to the keep-alive ping): it or the "
                "network hangs";
            break;
        case MOSQ_ERR_NO_CONN:
            words = "no connection";
            break;
        case MOSQ_ERR_ERRNO:
            words = err != 0 ? std::strerror(err) : "the connection failed";
            break;
        case MOSQ_ERR_EAI:
        case MOSQ_ERR_LOOKUP:
            words = "the broker's host name cannot be looked up";
            break;
        case MOSQ_ERR_TIMEOUT:
            words = "no answer in time";
            break;
        case MOSQ_ERR_MALFORMED_PACKET:
            words = "the broker sent a malformed packet";
            break;
        default:
            // The library's words once it is open (mosq_load); its number before.
            words = mosq.mosquitto_strerror ? mosq.mosquitto_strerror(rc) : nullptr;
            break;
    }
    if (words == nullptr || std::strncmp(words, "Unknown error", 13) == 0) {
        std::snprintf(out, cap, "error %d of the MQTT library", rc);
        return;
    }
    std::snprintf(out, cap, "%s", words);
    const size_t n = std::strlen(out);
    if (n > 0 && out[n - 1] == '.') out[n - 1] = 0;  // the library's texts end with one
}

}  // namespace fleet
