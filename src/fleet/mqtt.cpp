// The MQTT publisher: the display's state, link, screen, messages and counters to the plant's
// broker, on a thread of its own ("mqtt") through libmosquitto (opened by mqtt_open,
// mqtt_lib.h: a display without --mqtt never loads it).
//
// Hand-over. The main loop is the only producer: mqtt_link, mqtt_message and mqtt_offer stamp
// the event with the wall clock and hand a copy to a bounded single-producer queue
// (fleet/handover.h), which never waits.
//
// The connection. The thread connects, and after a failure or a loss tries again after 1 s,
// then 2, 4, ... up to 30 s; the waits start over only once a connection has held for a minute
// (fleet/reconnect.h). The first failure and the way back are said once in the message log
// each, and connections that are lost again and again before they hold are said once as such
// (when within seconds, with the likely reason: another client with the same id); the retries
// in between are silent. Every reason is in words, also where libmosquitto has none. On every
// (re)connection it says online, the link and the screen again (a broker that restarted
// without persistence has forgotten its retained messages), then takes the queue. It takes the
// queue only while connected and while fewer than kInFlight publications wait for the broker,
// so a broker away or slow fills the queue, not the library's memory. A clean end says offline
// itself; a crash or a dead network leaves it to the broker's Last Will.
#include "fleet/mqtt.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <thread>

#include "cli/version.h"
#include "fleet/config.h"
#include "fleet/handover.h"
#include "fleet/mqtt_lib.h"
#include "fleet/reconnect.h"
#include "host/clock.h"
#include "host/input_file.h"
#include "host/thread.h"
#include "host/tick.h"
#include "link/link.h"
#include "log/log.h"

namespace fleet {

namespace {

constexpr int kInFlight = 32;    // publications handed to the library, not yet sent
constexpr int kKeepAliveS = 20;  // the broker gives the Last Will after 30 s of silence
constexpr uint64_t kStatsNs = 10000000000ull;    // the counters every 10 s
constexpr uint64_t kConnectNs = 10000000000ull;  // no CONNACK within 10 s: try again later
constexpr uint64_t kDrainNs = 1000000000ull;     // at the end: time to send what is queued

// ---- options and settings (main thread, before the publisher starts) ------------------------
char g_url_text[320] = "";
char g_ca[1024] = "";
char g_auth_file[1024] = "";
// The CA file, checked at the start and held open for the run: the library opens the CA again
// at every connection, and it is given the descriptor's name (/proc/self/fd/N), so what it
// opens is the regular file checked, never a FIFO put in its place that would hold the thread.
constexpr uint64_t kMaxCaBytes = 1u << 20;
host::InputFile g_ca_file;
char g_ca_use[1024] = "";
char g_name[fleet::kNameMax + 1] = "";
fleet::BrokerUrl g_url;
fleet::Auth g_auth;
bool g_have_auth = false;
bool g_enabled = false;
char g_topic[5][96];  // state, link, screen, message, stats
enum Topic { kState, kLink, kScreen, kMessage, kStats };
uint64_t g_started_ms = 0;

// ---- the hand-over from the main loop -------------------------------------------------------
using fleet::Event;
using fleet::Kind;
fleet::Handover g_hand;
std::atomic<bool> g_running{false};
host::Thread g_thread;

const char* link_word(int v) {
    switch (static_cast<MqttLink>(v)) {
        case MqttLink::Up:
            return "up";
        case MqttLink::Lost:
            return "lost";
        case MqttLink::Back:
            return "back";
    }
    return "?";
}

void copy(char* dst, size_t cap, const char* src) {
    std::snprintf(dst, cap, "%s", src ? src : "");
}

// ---- the publisher thread -------------------------------------------------------------------
struct Session {
    mosquitto* m = nullptr;
    bool connecting = false, connected = false;
    bool just_connected = false;
    int refused = -1;          // CONNACK's refusal code, -1 none
    int in_flight = 0;         // publications not yet sent (QoS 0) or acknowledged (QoS 1)
    char tls_error[200] = "";  // the library's last error line about TLS
    uint64_t connect_at = 0, next_stats = 0;
    fleet::Reconnect retry;    // when to try again, and what to say
    std::string link, screen;  // the retained payloads, said again after a reconnection
};

void on_connect(mosquitto*, void* obj, int rc) {
    Session* s = static_cast<Session*>(obj);
    if (rc == 0) {
        s->connected = true;
        s->just_connected = true;
    } else {
        s->refused = rc;
    }
}

void on_publish(mosquitto*, void* obj, int) {
    Session* s = static_cast<Session*>(obj);
    if (s->in_flight > 0) --s->in_flight;
}

void on_log(mosquitto*, void* obj, int level, const char* line) {
    if (level != MOSQ_LOG_ERR || line == nullptr) return;
    if (std::strstr(line, "OpenSSL") == nullptr && std::strstr(line, "TLS") == nullptr) return;
    copy(static_cast<Session*>(obj)->tls_error, sizeof(Session::tls_error), line);
}

bool publish(Session* s, Topic t, const char* payload, int qos, bool retain) {
    const int rc = mosq.mosquitto_publish(
        s->m, nullptr, g_topic[t], static_cast<int>(std::strlen(payload)), payload, qos, retain);
    if (rc != MOSQ_ERR_SUCCESS) return false;
    ++s->in_flight;
    return true;
}

void state_payload(char* buf, size_t cap, const char* state, const char* reason) {
    fleet::Json j(buf, cap);
    j.raw("{").key("state").str(state).key("machine").str(g_name);
    j.key("version").str(cli::kVersion);
    if (cli::kCommit[0]) j.key("commit").str(cli::kCommit);
    j.key("started").time(g_started_ms);
    if (reason) j.key("reason").str(reason);
    if (std::strcmp(state, "online") == 0 || (reason && std::strcmp(reason, "stopped") == 0))
        j.key("time").time(fleet::wall_ms());
    j.raw("}");
}

void publish_stats(Session* s) {
    char buf[1024];
    fleet::Json j(buf, sizeof buf);
    j.raw("{").key("time").time(fleet::wall_ms());
    const int n = static_cast<int>(std::size(kLinkStatNames)) - (panel ? 0 : kPanelStats);
    for (int i = 0; i < n; ++i)
        j.key(kLinkStatNames[i].name).num((linkstats.*kLinkStatNames[i].field).load());
    long p99 = 0, max = 0;
    host::tick_lateness_us(&p99, &max);
    j.key("tick_late_p99_us").num(p99).key("tick_late_max_us").num(max);
    j.key("link_up").num(comerr.load() ? 0 : 1);
    j.key("mqtt_dropped").num(static_cast<long long>(g_hand.dropped()));
    j.raw("}");
    publish(s, kStats, buf, 0, false);
}

// The payload of one event.
void event_payload(const Event& e, char* buf, size_t cap) {
    fleet::Json j(buf, cap);
    j.raw("{");
    switch (e.kind) {
        case Kind::Link:
            j.key("link").str(link_word(e.value));
            break;
        case Kind::Screen:
            j.key("screen").str(e.text).key("mode").num(e.value);
            break;
        case Kind::Message:
            j.key("number").num(e.value).key("kind").str(e.msg_kind);
            j.key("event").str(e.shown ? "shown" : "gone").key("text").str(e.text);
            break;
    }
    j.key("time").time(e.ms);
    j.raw("}");
}

// Hands the queue to the library while the connection takes it.
void pump(Session* s) {
    char buf[1024];
    while (s->connected && s->in_flight < kInFlight) {
        const Event* e = g_hand.front();
        if (e == nullptr) return;
        event_payload(*e, buf, sizeof buf);
        const Topic t = e->kind == Kind::Link     ? kLink
                        : e->kind == Kind::Screen ? kScreen
                                                  : kMessage;
        const bool retain = t != kMessage;
        if (!publish(s, t, buf, 1, retain)) return;
        if (t == kLink) s->link = buf;
        if (t == kScreen) s->screen = buf;
        g_hand.pop();
    }
}

// The reason of a failed attempt or a lost connection, for the log.
void reason_of(Session* s, int rc, int err, char* out, size_t cap) {
    if (s->refused >= 0) {
        std::snprintf(out, cap, "the broker refused the connection: %s",
                      mosq.mosquitto_connack_string(s->refused));
    } else if (rc == MOSQ_ERR_TLS || s->tls_error[0]) {
        // "OpenSSL Error[0]: error:0A000086:SSL routines::certificate verify failed"
        const char* what = s->tls_error;
        if (const char* p = std::strrchr(what, ':')) what = p + 1;
        std::snprintf(out, cap,
                      "the TLS handshake failed: %s (is the broker's CA the one --mqtt-ca names?)",
                      what[0] ? what : mosq.mosquitto_strerror(rc));
    } else {
        fleet::loss_reason(rc, err, out, cap);
    }
}

// The message log's line for what the connection did (why: the reason of a failure or loss).
void tell(fleet::Reconnect::Say say, const char* why = "") {
    using Rc = fleet::Reconnect;
    using Say = Rc::Say;
    constexpr uint64_t kNsPerS = 1000000000ull;
    switch (say) {
        case Say::Nothing:
            break;
        case Say::CannotReach:
        case Say::Lost:
            msglog::log_printf("%s the MQTT broker %s: %s (trying again, at most every 30 s)",
                               say == Say::Lost ? "lost" : "cannot reach", g_url_text, why);
            break;
        case Say::Connected:
            msglog::log_printf("connected to the MQTT broker %s, topics opdisplay/%s/...",
                               g_url_text, g_name);
            break;
        case Say::Back:
            msglog::log_printf("reconnected to the MQTT broker %s", g_url_text);
            break;
        case Say::Unsteady:
        case Say::Brief: {
            const bool brief = say == Say::Brief;
            char id[fleet::kNameMax + 96] = "";
            if (brief)
                std::snprintf(id, sizeof id,
                              ", as when another client uses the same id opdisplay-%s (a display "
                              "with the same --machine-name?)",
                              g_name);
            msglog::log_printf(
                "the connection to the MQTT broker %s was lost within %d s of being made %d "
                "times in a row (%s)%s; trying again at most every 30 s, quietly until a "
                "connection holds for %d s",
                g_url_text, static_cast<int>((brief ? Rc::kBriefNs : Rc::kSteadyNs) / kNsPerS),
                Rc::kUnsteadyLosses, why, id, static_cast<int>(Rc::kSteadyNs / kNsPerS));
            break;
        }
        case Say::Steady:
            msglog::log_printf("the connection to the MQTT broker %s has held for %d s", g_url_text,
                               static_cast<int>(Rc::kSteadyNs / kNsPerS));
            break;
    }
}

void failed(Session* s, int rc, int err, uint64_t now, const char* said = nullptr) {
    char why[320];
    if (said)
        copy(why, sizeof why, said);
    else
        reason_of(s, rc, err, why, sizeof why);
    const size_t n = std::strlen(why);
    if (n > 0 && why[n - 1] == '.') why[n - 1] = 0;  // the library's texts end with one
    // A connection the broker took and dropped in the same pass was made all the same.
    if (s->just_connected) {
        s->just_connected = false;
        tell(s->retry.connected(now));
    }
    tell(s->connected ? s->retry.lost(now) : s->retry.failed(now), why);
    if (s->connecting || s->connected) mosq.mosquitto_disconnect(s->m);
    s->connecting = s->connected = false;
    s->refused = -1;
    s->tls_error[0] = 0;
}

void connected(Session* s, uint64_t now) {
    s->just_connected = false;
    s->connecting = false;
    s->in_flight = 0;
    tell(s->retry.connected(now));
    char buf[512];
    state_payload(buf, sizeof buf, "online", nullptr);
    publish(s, kState, buf, 1, true);
    if (!s->link.empty()) publish(s, kLink, s->link.c_str(), 1, true);
    if (!s->screen.empty()) publish(s, kScreen, s->screen.c_str(), 1, true);
    publish_stats(s);
    s->next_stats = now + kStatsNs;
}

void attempt(Session* s, bool first, uint64_t now) {
    s->refused = -1;
    s->tls_error[0] = 0;
    errno = 0;
    const int rc = first ? mosq.mosquitto_connect_async(s->m, g_url.host, g_url.port, kKeepAliveS)
                         : mosq.mosquitto_reconnect_async(s->m);
    if (rc != MOSQ_ERR_SUCCESS) {
        failed(s, rc, errno, now);
        return;
    }
    s->connecting = true;
    s->connect_at = now;
}

void end_session(Session* s) {
    if (s->connected) {
        // What is queued, then offline by ourselves (a clean end gives no Last Will).
        const uint64_t until = host::monotonic_ns() + kDrainNs;
        pump(s);
        char buf[512];
        state_payload(buf, sizeof buf, "offline", "stopped");
        publish(s, kState, buf, 1, true);
        while (s->connected && (s->in_flight > 0 || g_hand.queued() > 0) &&
               host::monotonic_ns() < until) {
            if (mosq.mosquitto_loop(s->m, 20, 1) != MOSQ_ERR_SUCCESS) break;
            pump(s);
        }
        mosq.mosquitto_disconnect(s->m);
        mosq.mosquitto_loop(s->m, 20, 1);
    }
    host::take_pending_sigpipe();
}

void run(std::stop_token st) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);

    Session s;
    char client_id[fleet::kNameMax + 16];
    std::snprintf(client_id, sizeof client_id, "opdisplay-%s", g_name);
    s.m = mosq.mosquitto_new(client_id, true, &s);
    if (s.m == nullptr) {
        msglog::log_printf("cannot start the MQTT publisher: %s", std::strerror(errno));
        fleet::wipe(&g_auth);
        return;
    }
    mosq.mosquitto_int_option(s.m, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    char will[512];
    state_payload(will, sizeof will, "offline", "lost");
    mosq.mosquitto_will_set(s.m, g_topic[kState], static_cast<int>(std::strlen(will)), will, 1,
                            true);
    if (g_have_auth) mosq.mosquitto_username_pw_set(s.m, g_auth.user, g_auth.password);
    fleet::wipe(&g_auth);  // the library keeps its own copy for the reconnections
    if (g_url.tls) {
        const int rc =
            mosq.mosquitto_tls_set(s.m, g_ca[0] ? g_ca_use : nullptr,
                                   g_ca[0] ? nullptr : "/etc/ssl/certs", nullptr, nullptr, nullptr);
        if (rc != MOSQ_ERR_SUCCESS)
            msglog::log_printf("the MQTT publisher cannot use the CA %s: %s",
                               g_ca[0] ? g_ca : "/etc/ssl/certs", mosq.mosquitto_strerror(rc));
        mosq.mosquitto_tls_opts_set(s.m, 1, nullptr,
                                    nullptr);  // the broker's certificate is checked
    }
    mosq.mosquitto_connect_callback_set(s.m, on_connect);
    mosq.mosquitto_publish_callback_set(s.m, on_publish);
    mosq.mosquitto_log_callback_set(s.m, on_log);

    bool first = true;
    while (!st.stop_requested()) {
        const uint64_t now = host::monotonic_ns();
        if (!s.connecting && !s.connected) {
            if (s.retry.due(now)) {
                attempt(&s, first, now);
                first = false;
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            continue;
        }
        errno = 0;
        const int rc = mosq.mosquitto_loop(s.m, 50, 1);
        const int err = errno;
        host::take_pending_sigpipe();
        if (rc != MOSQ_ERR_SUCCESS || s.refused >= 0) {
            failed(&s, rc, err, host::monotonic_ns());
            continue;
        }
        if (s.just_connected) connected(&s, now);
        if (s.connecting && now - s.connect_at > kConnectNs) {
            failed(&s, MOSQ_ERR_SUCCESS, 0, now, "no answer within 10 s");
            continue;
        }
        if (!s.connected) continue;
        tell(s.retry.held(now));
        pump(&s);
        if (now >= s.next_stats) {
            publish_stats(&s);
            s.next_stats = now + kStatsNs;
        }
    }
    end_session(&s);
    mosq.mosquitto_destroy(s.m);
}

}  // namespace

bool mqtt_is_option(const char* name) {
    return std::strcmp(name, "--mqtt") == 0 || std::strcmp(name, "--mqtt-ca") == 0 ||
           std::strcmp(name, "--mqtt-auth-file") == 0 || std::strcmp(name, "--machine-name") == 0;
}

const char* mqtt_set_option(const char* name, const char* value) {
    if (value == nullptr || *value == 0) return "needs a value";
    if (std::strcmp(name, "--mqtt") == 0) {
        if (const char* why = fleet::parse_url(value, &g_url)) return why;
        copy(g_url_text, sizeof g_url_text, value);
    } else if (std::strcmp(name, "--mqtt-ca") == 0) {
        if (std::strlen(value) >= sizeof g_ca) return "is too long a path";
        copy(g_ca, sizeof g_ca, value);
    } else if (std::strcmp(name, "--mqtt-auth-file") == 0) {
        if (std::strlen(value) >= sizeof g_auth_file) return "is too long a path";
        copy(g_auth_file, sizeof g_auth_file, value);
    } else if (std::strcmp(name, "--machine-name") == 0) {
        if (const char* why = fleet::check_name(value)) return why;
        copy(g_name, sizeof g_name, value);
    } else {
        return "is not an option of the MQTT publisher";
    }
    return nullptr;
}

const char* mqtt_open() {
    static char why[1400];
    if (g_url_text[0] == 0) {
        if (g_ca[0]) return "--mqtt-ca works only with --mqtt (see --help)";
        if (g_auth_file[0]) return "--mqtt-auth-file works only with --mqtt (see --help)";
        if (g_name[0]) return "--machine-name works only with --mqtt (see --help)";
        return nullptr;
    }
    if (g_ca[0] && !g_url.tls) return "--mqtt-ca works only with an mqtts:// broker (see --help)";
    if (g_ca[0]) {
        if (!g_ca_file.open(g_ca, kMaxCaBytes)) {
            std::snprintf(why, sizeof why, "--mqtt-ca %s %s%s", g_ca,
                          g_ca_file.error() ? "cannot be read: " : "is ", g_ca_file.why());
            return why;
        }
        std::snprintf(g_ca_use, sizeof g_ca_use, "/proc/self/fd/%d", g_ca_file.fd());
        if (access(g_ca_use, R_OK) != 0) copy(g_ca_use, sizeof g_ca_use, g_ca);  // no /proc
    }
    // The library only now that the publisher is asked for, and before a password is read.
    if (const char* why = mosq_load()) return why;
    if (g_auth_file[0]) {
        if (const char* bad = fleet::read_auth(g_auth_file, &g_auth)) {
            std::snprintf(why, sizeof why, "--mqtt-auth-file %s %s", g_auth_file, bad);
            return why;
        }
        g_have_auth = true;
    }
    if (g_name[0] == 0) {
        char host[256] = "";
        if (gethostname(host, sizeof host - 1) != 0) host[0] = 0;
        if (char* dot = std::strchr(host, '.')) *dot = 0;  // the short name
        if (fleet::check_name(host) != nullptr) {
            std::snprintf(why, sizeof why,
                          "the host name \"%.64s\" cannot name the machine in MQTT topics: give "
                          "--machine-name NAME",
                          host);
            return why;
        }
        copy(g_name, sizeof g_name, host);
    }
    static const char* const kTopics[] = {"state", "link", "screen", "message", "stats"};
    for (int i = 0; i < 5; ++i)
        std::snprintf(g_topic[i], sizeof g_topic[i], "opdisplay/%s/%s", g_name, kTopics[i]);
    g_enabled = true;
    return nullptr;
}

void mqtt_start() {
    if (!g_enabled || g_running.load()) return;
    g_started_ms = fleet::wall_ms();
    if (g_have_auth && !g_url.tls)
        msglog::log_printf(
            "the MQTT password goes to %s unencrypted: an mqtts:// broker keeps it secret",
            g_url_text);
    mosq.mosquitto_lib_init();
    g_running.store(true);
    g_thread.start("mqtt", run, mqtt_stop);
}

void mqtt_stop() {
    if (!g_running.exchange(false)) return;
    g_thread.join();
    mosq.mosquitto_lib_cleanup();
}

void mqtt_link(MqttLink state) {
    if (!g_running.load(std::memory_order_relaxed)) return;
    g_hand.link(static_cast<int>(state), fleet::wall_ms());
}

void mqtt_message(int number, const char* kind, const char* text, bool shown) {
    if (!g_running.load(std::memory_order_relaxed)) return;
    g_hand.message(number, kind, text, shown, fleet::wall_ms());
}

void mqtt_offer(const char* screen, int mode) {
    if (!g_running.load(std::memory_order_relaxed)) return;
    g_hand.screen(screen, mode, fleet::wall_ms());
}

}  // namespace fleet
