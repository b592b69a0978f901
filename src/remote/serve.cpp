// The remote view: a read-only HTTP server for service (the live picture, the link counters,
// the screen and mode, the message log, metrics). It never sends anything to the controller.
//
// Access. On a loopback address anyone on this machine may look (an SSH tunnel brings a service
// engineer here), but only with a loopback Host header, so that a web page elsewhere cannot
// reach the server through a name that resolves to this machine. On any other address a token
// is required on every request: as "Authorization: Bearer TOKEN", in the page's cookie, or for a
// browser once in the address of the page (/?token=TOKEN), which sets that cookie (HttpOnly,
// SameSite=Strict) and sends the browser on to / so that the token leaves the address bar.
// Tokens are compared in constant time and never written anywhere; a wrong one gets a bare 401.
//
// The server. libmicrohttpd parses the requests and holds the bounds: connections in all and
// from one address, the idle time of a connection and the memory of each (the request head has
// to fit). It sends what it is given, whole: no ranges, no compression. It runs in the calling
// thread's event loop (the thread "serve", at a lower priority than the display's threads),
// which also takes the connections from the listening socket, so that each refusal is seen and
// said in the log. Answers are made once and shared: the page, the PNG of the newest picture,
// the log text for its newest line; the rest are a few hundred bytes.
//
// The picture. The main loop hands a copy of the picture over at most ten times a second
// (serve_offer) under a lock it only tries to take: while the server copies the picture out,
// the main loop skips this turn. PNG encoding happens here, once per new picture.
#include "remote/serve.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "host/clock.h"
#include "host/thread.h"
#include "host/tick.h"
#include "host/video.h"
#include "link/link.h"
#include "log/log.h"
#include "png/png.h"
#include "record/record.h"
#include "remote/serve_internal.h"

namespace remote {

extern const char kPage[];

namespace {

constexpr uint64_t kOfferNs = 100000000;  // at most ten pictures a second
constexpr int kSliceMs = 100;  // the event loop looks at the link and the stop flag this often
constexpr char kCookie[] = "opdisplay_token";

struct Picture {
    uint8_t idx[host::kPicH][host::kPicW] = {};
    uint8_t pal[16][3] = {};
    char screen[32] = "";
    int mode = -1;
};

// Written by the main loop, read by the server; g_snap_mu is only tried by the main loop.
std::mutex g_snap_mu;
Picture g_snap;
// Counts changes of the picture, the screen or the mode; written under g_snap_mu, read without
// it by the server's event loop, which looks often.
std::atomic<uint64_t> g_snap_id{0};

std::atomic<bool> g_serving{false};
std::atomic<bool> g_stop{false};
uint64_t g_last_offer = 0;                // main loop only
std::atomic<uint64_t> g_offer_ns{0};      // when the main loop last handed the picture over
std::atomic<uint32_t> g_refused{0};       // connections refused by the bounds
std::atomic<uint32_t> g_unauthorised{0};  // requests without the right token
std::atomic<uint32_t> g_forbidden{0};     // requests for a name that is not loopback

// Everything below belongs to the thread that runs the event loop ("serve", or the caller of
// exchange()).
std::string g_token;  // empty: no token asked for (loopback only)
bool g_token_from_file = false;
std::string g_where;  // "http://ADDR:PORT/"
int g_listen = -1;
MHD_Daemon* g_daemon = nullptr;
host::Thread g_thread;
int g_wait_ms = kWaitMs;

// The link and the picture as the page sees them: the link counts as up while good frames
// came within kLinkQuietMs (the display's own watchdog waits 6.9 s), and g_seq counts changes
// of either, which a long poll of /frame-id waits for.
uint32_t g_good_seen = 0;
uint64_t g_good_ns = 0;  // when the count of good frames last grew, 0 never
bool g_link_up = false;
uint64_t g_seq_id = ~0ull;
uint64_t g_seq = 1;

// Shared answers, each made when what it shows changed.
MHD_Response* g_page = nullptr;
MHD_Response* g_png = nullptr;
uint64_t g_png_id = ~0ull;
MHD_Response* g_log = nullptr;
uint64_t g_log_lines = ~0ull;

// One request's state, from its head to its answer.
struct Req {
    bool checked = false;
    bool set_cookie = false;  // the token came in the address: set the cookie, go on to /
    bool waiting = false;     // a long poll, suspended
    size_t body = 0;
    uint64_t seen = 0;  // the sequence number the long poll waits to change
    uint64_t until_ns = 0;
    MHD_Connection* conn = nullptr;
};
Req* g_waiters[kMaxConns];
unsigned g_nwaiters = 0;

// Refusals said in the log: one line per address and kind a minute, with how many more there
// were meanwhile.
struct Said {
    char addr[INET6_ADDRSTRLEN] = "";
    int kind = -1;
    uint64_t at_ns = 0;
    unsigned more = 0;
};
Said g_said[32];

uint64_t snapshot(Picture* out) {
    if (!out) return g_snap_id.load();
    std::lock_guard<std::mutex> lock(g_snap_mu);
    *out = g_snap;
    return g_snap_id.load();
}

void peer(const sockaddr* sa, char out[INET6_ADDRSTRLEN]) {
    out[0] = 0;
    if (!sa) return;
    if (sa->sa_family == AF_INET)
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(sa)->sin_addr, out,
                  INET6_ADDRSTRLEN);
    else if (sa->sa_family == AF_INET6)
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(sa)->sin6_addr, out,
                  INET6_ADDRSTRLEN);
}

void peer_of(MHD_Connection* c, char out[INET6_ADDRSTRLEN]) {
    const MHD_ConnectionInfo* info = MHD_get_connection_info(c, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    peer(info ? info->client_addr : nullptr, out);
}

enum Kind { kRefusedConn, kUnauthorised, kForbidden };

void say(const char* addr, int kind, const char* what) {
    const uint64_t now = host::monotonic_ns();
    Said* slot = nullptr;
    Said* oldest = &g_said[0];
    for (Said& s : g_said) {
        if (s.kind == kind && std::strcmp(s.addr, addr) == 0) {
            slot = &s;
            break;
        }
        if (s.at_ns < oldest->at_ns) oldest = &s;
    }
    if (slot && now - slot->at_ns < kLogEveryMs * 1000000) {
        ++slot->more;
        return;
    }
    const unsigned more = slot ? slot->more : 0;
    if (!slot) {
        slot = oldest;
        std::snprintf(slot->addr, sizeof slot->addr, "%s", addr);
        slot->kind = kind;
    }
    slot->at_ns = now;
    slot->more = 0;
    if (more)
        msglog::log_printf("remote view: %s %s (and %u more like it in the last minute)", what,
                           addr, more);
    else
        msglog::log_printf("remote view: %s %s", what, addr);
}

// ---- answers --------------------------------------------------------------------------------

void common_headers(MHD_Response* r, const char* type) {
    MHD_add_response_header(r, "Cache-Control", "no-store");
    MHD_add_response_header(r, "X-Content-Type-Options", "nosniff");
    MHD_add_response_header(r, "Referrer-Policy", "no-referrer");
    MHD_add_response_header(r, "X-Frame-Options", "DENY");
    MHD_add_response_header(r, "Cross-Origin-Resource-Policy", "same-origin");
    if (type) MHD_add_response_header(r, "Content-Type", type);
}

MHD_Response* make(const std::string& body, const char* type) {
    MHD_Response* r = MHD_create_response_from_buffer(body.size(), const_cast<char*>(body.data()),
                                                      MHD_RESPMEM_MUST_COPY);
    if (r) common_headers(r, type);
    return r;
}

MHD_Result queue(MHD_Connection* c, unsigned status, MHD_Response* r) {
    if (!r) return MHD_NO;
    return MHD_queue_response(c, status, r);
}

// Queues a response made for this request only.
MHD_Result queue_once(MHD_Connection* c, unsigned status, MHD_Response* r) {
    const MHD_Result ok = queue(c, status, r);
    if (r) MHD_destroy_response(r);
    return ok;
}

// A refusal: no body, and the connection ends with it, so that whatever else the client sent
// is never read as a request of its own.
MHD_Result refuse(MHD_Connection* c, unsigned status) {
    MHD_Response* r = make("", nullptr);
    if (!r) return MHD_NO;
    MHD_add_response_header(r, "Connection", "close");
    if (status == 401) MHD_add_response_header(r, "WWW-Authenticate", "Bearer");
    if (status == 405) MHD_add_response_header(r, "Allow", "GET, HEAD");
    return queue_once(c, status, r);
}

// Swaps a shared answer for a new one; connections still sending the old one keep it until
// they are done.
void replace(MHD_Response** slot, MHD_Response* fresh) {
    if (*slot) MHD_destroy_response(*slot);
    *slot = fresh;
}

MHD_Response* png_now() {
    const uint64_t id = snapshot(nullptr);
    if (g_png && g_png_id == id) return g_png;
    auto pic = std::make_unique<Picture>();
    const uint64_t got = snapshot(pic.get());
    std::vector<uint8_t> big(640 * 480);
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x)
            big[static_cast<size_t>(y) * 640 + x] = pic->idx[y / 2][x / 2];
    std::vector<uint8_t> png;
    if (!png::png_encode_indexed(640, 480, big.data(), pic->pal, &png)) return nullptr;
    replace(&g_png, make(std::string(png.begin(), png.end()), "image/png"));
    g_png_id = got;
    return g_png;
}

MHD_Response* log_now() {
    const uint64_t lines = msglog::log_lines();
    if (g_log && g_log_lines == lines) return g_log;
    std::string text(static_cast<size_t>(msglog::kLogRecent) * (msglog::kLogLineMax + 40), '\0');
    text.resize(msglog::log_recent(text.data(), text.size()));
    replace(&g_log, make(text, "text/plain; charset=utf-8"));
    g_log_lines = lines;
    return g_log;
}

MHD_Response* page() {
    if (g_page) return g_page;
    g_page = MHD_create_response_from_buffer(std::strlen(kPage), const_cast<char*>(kPage),
                                             MHD_RESPMEM_PERSISTENT);
    if (!g_page) return nullptr;
    common_headers(g_page, "text/html; charset=utf-8");
    MHD_add_response_header(g_page, "Content-Security-Policy",
                            "default-src 'none'; script-src 'unsafe-inline'; style-src "
                            "'unsafe-inline'; img-src blob:; connect-src 'self'; base-uri 'none'; "
                            "form-action 'none'; frame-ancestors 'none'");
    return g_page;
}

// Milliseconds since t (monotonic ns), -1 for never.
long long ms_since(uint64_t t, uint64_t now) {
    return t == 0 ? -1 : static_cast<long long>((now - t) / 1000000);
}

std::string frame_json() {
    char screen[sizeof g_snap.screen];
    int mode;
    uint64_t id;
    {
        std::lock_guard<std::mutex> lock(g_snap_mu);
        std::memcpy(screen, g_snap.screen, sizeof screen);
        mode = g_snap.mode;
        id = g_snap_id.load();
    }
    std::string name;
    for (const char* p = screen; *p; ++p)  // screen names are letters and digits
        if ((*p >= '0' && *p <= '9') || (*p >= 'A' && *p <= 'Z') || (*p >= 'a' && *p <= 'z'))
            name += *p;
    // The picture is as old as the older of the display's last hand-over and the last good
    // frame it can show.
    const uint64_t now = host::monotonic_ns(), offer = g_offer_ns.load();
    const uint64_t from = g_good_ns == 0 || offer == 0 ? 0 : std::min(offer, g_good_ns);
    char s[256];
    std::snprintf(s, sizeof s,
                  "{\"id\":%llu,\"seq\":%llu,\"screen\":\"%s\",\"mode\":%d,\"link\":\"%s\","
                  "\"age_ms\":%lld,\"quiet_ms\":%lld}",
                  static_cast<unsigned long long>(id), static_cast<unsigned long long>(g_seq),
                  name.c_str(), mode, g_link_up ? "up" : "lost", ms_since(from, now),
                  ms_since(g_good_ns, now));
    return s;
}

// Looks at the link and the picture; wakes the long polls that have something new, whose time
// is up, or all of them when the server stops.
void watch() {
    const uint64_t now = host::monotonic_ns();
    const uint32_t good = dbgen.load(std::memory_order_relaxed);
    if (good != g_good_seen) {
        g_good_seen = good;
        g_good_ns = now;
    }
    const bool up =
        g_good_ns != 0 && now - g_good_ns < kLinkQuietMs * 1000000 && comerr.load() == 0;
    const uint64_t id = snapshot(nullptr);
    if (up != g_link_up || id != g_seq_id) {
        g_link_up = up;
        g_seq_id = id;
        ++g_seq;
    }
    const bool stopping = g_stop.load();
    for (unsigned i = 0; i < g_nwaiters;) {
        Req* r = g_waiters[i];
        if (stopping || r->seen != g_seq || now >= r->until_ns) {
            g_waiters[i] = g_waiters[--g_nwaiters];
            MHD_resume_connection(r->conn);
        } else {
            ++i;
        }
    }
}

bool listed(const char* path) {
    static const char* const kPaths[] = {"/",    "/screen.png", "/frame-id", "/stats",
                                         "/log", "/metrics",    "/recording"};
    for (const char* p : kPaths)
        if (std::strcmp(path, p) == 0) return true;
    return false;
}

const char* value(MHD_Connection* c, MHD_ValueKind kind, const char* key) {
    return MHD_lookup_connection_value(c, kind, key);
}

// The access rules and the list of paths, on the request's head. 0: go on.
unsigned check(MHD_Connection* c, const char* url, const char* method, Req* r) {
    char addr[INET6_ADDRSTRLEN];
    if (!g_token.empty()) {
        std::string given = bearer_token(value(c, MHD_HEADER_KIND, "Authorization"));
        if (given.empty())
            if (const char* v = value(c, MHD_COOKIE_KIND, kCookie)) given = cookie_decode(v);
        if (given.empty() && std::strcmp(url, "/") == 0)
            if (const char* v = value(c, MHD_GET_ARGUMENT_KIND, "token")) {
                given = v;
                r->set_cookie = true;
            }
        if (!same_token(given, g_token)) {
            g_unauthorised.fetch_add(1);
            peer_of(c, addr);
            say(addr, kUnauthorised, "401 (no or a wrong token) for");
            return 401;
        }
    } else if (!loopback_host(value(c, MHD_HEADER_KIND, "Host"))) {
        g_forbidden.fetch_add(1);
        peer_of(c, addr);
        say(addr, kForbidden, "403 (a Host name that is not loopback) for");
        return 403;
    }
    if (std::strcmp(method, "GET") != 0 && std::strcmp(method, "HEAD") != 0) return 405;
    if (!listed(url)) return 404;
    if (const char* len = value(c, MHD_HEADER_KIND, "Content-Length")) {
        char* end = nullptr;
        errno = 0;
        const unsigned long long n = std::strtoull(len, &end, 10);
        if (errno != 0 || n > kMaxBody) return 413;
    }
    return 0;
}

// Downloads of the recording being sent at once: each holds a copy of up to a few MB, so
// they are few; more are answered 503 until one is done.
constexpr int kMaxRecordingDownloads = 2;
std::atomic<int> g_recording_downloads{0};

void recording_sent(void* copy) {
    std::free(copy);
    g_recording_downloads.fetch_sub(1);
}

// The flight recorder's last minutes as a file to save (docs/recording.md).
MHD_Result recording(MHD_Connection* c) {
    if (g_recording_downloads.fetch_add(1) >= kMaxRecordingDownloads) {
        g_recording_downloads.fetch_sub(1);
        return refuse(c, 503);
    }
    std::vector<uint8_t> rec_bytes;
    void* copy = nullptr;
    if (rec::copy_recording(&rec_bytes) && !rec_bytes.empty()) copy = std::malloc(rec_bytes.size());
    if (!copy) {
        g_recording_downloads.fetch_sub(1);
        return refuse(c, 404);  // the recorder is off (--record-minutes 0)
    }
    std::memcpy(copy, rec_bytes.data(), rec_bytes.size());
    MHD_Response* res =
        MHD_create_response_from_buffer_with_free_callback(rec_bytes.size(), copy, recording_sent);
    if (!res) {
        recording_sent(copy);
        return MHD_NO;
    }
    common_headers(res, "application/octet-stream");
    char name[96];
    const std::time_t now = std::time(nullptr);
    std::tm tmv{};
    localtime_r(&now, &tmv);
    std::strftime(name, sizeof name, "attachment; filename=\"%Y%m%d-%H%M%S-remote.oprec\"", &tmv);
    MHD_add_response_header(res, "Content-Disposition", name);
    return queue_once(c, 200, res);
}

MHD_Result answer(MHD_Connection* c, const char* url, Req* r) {
    if (std::strcmp(url, "/") == 0) {
        if (!r->set_cookie) return queue(c, 200, page());
        // The token came in the address: into a cookie, and on to the page without it.
        MHD_Response* res = make("", nullptr);
        if (!res) return MHD_NO;
        const std::string cookie = std::string(kCookie) + "=" + cookie_encode(g_token) +
                                   "; Path=/; HttpOnly; SameSite=Strict";
        MHD_add_response_header(res, "Set-Cookie", cookie.c_str());
        MHD_add_response_header(res, "Location", "/");
        return queue_once(c, 303, res);
    }
    if (std::strcmp(url, "/screen.png") == 0) {
        MHD_Response* png = png_now();
        return png ? queue(c, 200, png) : refuse(c, 500);
    }
    if (std::strcmp(url, "/frame-id") == 0) {
        // A long poll: "?wait=SEQ" is answered when the picture or the link changed from SEQ,
        // or after kWaitMs.
        if (const char* w = value(c, MHD_GET_ARGUMENT_KIND, "wait"); w && !g_stop.load()) {
            const unsigned long long seen = std::strtoull(w, nullptr, 10);
            if (!r->waiting && seen == g_seq && g_wait_ms > 0 && g_nwaiters < kMaxConns) {
                r->waiting = true;
                r->seen = seen;
                r->until_ns = host::monotonic_ns() + static_cast<uint64_t>(g_wait_ms) * 1000000;
                r->conn = c;
                g_waiters[g_nwaiters++] = r;
                MHD_suspend_connection(c);
                return MHD_YES;
            }
        }
        return queue_once(c, 200, make(frame_json(), "application/json"));
    }
    if (std::strcmp(url, "/stats") == 0)
        return queue_once(c, 200, make(stats_json(), "application/json"));
    if (std::strcmp(url, "/metrics") == 0)
        return queue_once(c, 200, make(metrics_text(), "text/plain; version=0.0.4; charset=utf-8"));
    if (std::strcmp(url, "/recording") == 0) return recording(c);
    if (std::strcmp(url, "/log") == 0) {
        MHD_Response* log = log_now();
        return log ? queue(c, 200, log) : refuse(c, 500);
    }
    return refuse(c, 404);
}

MHD_Result on_request(void*, MHD_Connection* c, const char* url, const char* method, const char*,
                      const char*, size_t* upload_size, void** state) {
    Req* r = static_cast<Req*>(*state);
    if (!r) {
        r = new Req;
        *state = r;
        if (const unsigned status = check(c, url, method, r)) return refuse(c, status);
        return MHD_YES;
    }
    if (*upload_size != 0) {
        // A body on a GET means nothing here: it is read (so that it is never taken for the
        // next request) and dropped; a longer one than kMaxBody ends the connection.
        r->body += *upload_size;
        *upload_size = 0;
        return r->body > kMaxBody ? MHD_NO : MHD_YES;
    }
    return answer(c, url, r);
}

void on_done(void*, MHD_Connection*, void** state, MHD_RequestTerminationCode) {
    Req* r = static_cast<Req*>(*state);
    if (!r) return;
    for (unsigned i = 0; i < g_nwaiters; ++i)
        if (g_waiters[i] == r) g_waiters[i] = g_waiters[--g_nwaiters];
    delete r;
    *state = nullptr;
}

MHD_Daemon* start_daemon() {
    return MHD_start_daemon(MHD_USE_NO_LISTEN_SOCKET | MHD_USE_EPOLL | MHD_ALLOW_SUSPEND_RESUME, 0,
                            nullptr, nullptr, on_request, nullptr, MHD_OPTION_CONNECTION_LIMIT,
                            kMaxConns, MHD_OPTION_PER_IP_CONNECTION_LIMIT, kPerAddress,
                            MHD_OPTION_CONNECTION_TIMEOUT, kIdleSeconds,
                            MHD_OPTION_CONNECTION_MEMORY_LIMIT, kConnMemory,
                            MHD_OPTION_NOTIFY_COMPLETED, on_done, nullptr, MHD_OPTION_END);
}

// Hands a connection to the daemon, which takes it or closes it at once when a bound says no.
void take(int fd, const sockaddr* sa, socklen_t len) {
    if (MHD_add_connection(g_daemon, fd, sa, len) == MHD_YES) return;
    g_refused.fetch_add(1);
    const MHD_DaemonInfo* info = MHD_get_daemon_info(g_daemon, MHD_DAEMON_INFO_CURRENT_CONNECTIONS);
    const bool full = info && info->num_connections >= kMaxConns;
    char addr[INET6_ADDRSTRLEN];
    peer(sa, addr);
    char what[96];
    if (full)
        std::snprintf(what, sizeof what, "refused a connection (all %u in use) from", kMaxConns);
    else
        std::snprintf(what, sizeof what,
                      "refused a connection (%u open from that address already) from", kPerAddress);
    say(addr, kRefusedConn, what);
}

void end_daemon() {
    g_stop.store(true);
    if (g_daemon) {
        watch();  // resumes every long poll: a daemon stops only with none suspended
        MHD_run(g_daemon);
        MHD_stop_daemon(g_daemon);
    }
    g_daemon = nullptr;
    replace(&g_page, nullptr);
    replace(&g_png, nullptr);
    replace(&g_log, nullptr);
    g_png_id = g_log_lines = ~0ull;
}

void loop() {
    // Below the display's threads: whatever the clients ask, the scheduler serves the display
    // first.
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), getpriority(PRIO_PROCESS, 0) + kNice);
    const MHD_DaemonInfo* ep = MHD_get_daemon_info(g_daemon, MHD_DAEMON_INFO_EPOLL_FD);
    const int epfd = ep ? ep->epoll_fd : -1;
    while (!g_stop.load()) {
        MHD_UNSIGNED_LONG_LONG due = 0;
        int wait = kSliceMs;
        if (MHD_get_timeout(g_daemon, &due) == MHD_YES && due < static_cast<unsigned>(wait))
            wait = static_cast<int>(due);
        pollfd fds[2] = {{g_listen, POLLIN, 0}, {epfd, POLLIN, 0}};
        if (poll(fds, 2, wait) < 0 && errno != EINTR) break;
        if (fds[0].revents & POLLIN)
            for (int n = 0; n < 64; ++n) {
                sockaddr_storage ss;
                socklen_t len = sizeof ss;
                const int fd = accept4(g_listen, reinterpret_cast<sockaddr*>(&ss), &len,
                                       SOCK_NONBLOCK | SOCK_CLOEXEC);
                if (fd < 0) break;
                take(fd, reinterpret_cast<sockaddr*>(&ss), len);
            }
        MHD_run(g_daemon);
        watch();
    }
    end_daemon();
}

// ---- the exchange of raw bytes (fuzz target) ------------------------------------------------

void drain(int fd, std::string* out) {
    char b[4096];
    for (;;) {
        const ssize_t n = recv(fd, b, sizeof b, MSG_DONTWAIT);
        if (n <= 0) return;
        if (out->size() < 1 << 20) out->append(b, static_cast<size_t>(n));
    }
}

}  // namespace

Counts counts() {
    Counts k;
    k.refused = g_refused.load();
    k.unauthorised = g_unauthorised.load();
    k.forbidden = g_forbidden.load();
    std::lock_guard<std::mutex> lock(g_snap_mu);
    k.mode = g_snap.mode;
    return k;
}

std::string stats_json() {
    std::string s = "{";
    const int n = static_cast<int>(std::size(kLinkStatNames)) - (panel ? 0 : kPanelStats);
    for (int i = 0; i < n; ++i) {
        char item[64];
        std::snprintf(item, sizeof item, "%s\"%s\":%u", i ? "," : "", kLinkStatNames[i].name,
                      (linkstats.*kLinkStatNames[i].field).load());
        s += item;
    }
    long p99 = 0, max = 0;
    host::tick_lateness_us(&p99, &max);
    char more[256];
    std::snprintf(more, sizeof more,
                  ",\"tick_late_p99_us\":%ld,\"tick_late_max_us\":%ld,\"serve_refused\":%u,"
                  "\"serve_unauthorised\":%u,\"serve_forbidden\":%u}",
                  p99, max, g_refused.load(), g_unauthorised.load(), g_forbidden.load());
    return s + more;
}

bool exchange_open(const char* token) {
    g_token = token ? token : "";
    g_wait_ms = 0;
    g_stop.store(false);
    if (!g_daemon) g_daemon = start_daemon();
    return g_daemon != nullptr;
}

std::string exchange(const std::string& request) {
    std::string got;
    int sv[2];
    if (!g_daemon || socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, sv) != 0)
        return got;
    sockaddr_in from{};
    from.sin_family = AF_INET;
    from.sin_addr.s_addr = htonl(0x7f000001);
    if (MHD_add_connection(g_daemon, sv[1], reinterpret_cast<sockaddr*>(&from), sizeof from) !=
        MHD_YES) {
        close(sv[0]);
        return got;
    }
    size_t sent = 0;
    bool eof = false;
    for (int round = 0; round < 200 && !eof; ++round) {
        if (sent < request.size()) {
            const ssize_t n = send(sv[0], request.data() + sent, request.size() - sent,
                                   MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) sent += static_cast<size_t>(n);
            if (sent == request.size()) shutdown(sv[0], SHUT_WR);
        }
        MHD_run(g_daemon);
        watch();
        drain(sv[0], &got);
        pollfd p{sv[0], POLLIN | POLLRDHUP, 0};
        if (poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLRDHUP))) {
            drain(sv[0], &got);
            eof = true;
        }
    }
    close(sv[0]);
    MHD_run(g_daemon);
    return got;
}

void exchange_close() {
    end_daemon();
}

const char* serve_open(const char* addr_port, const char* token_file) {
    sockaddr_storage ss;
    socklen_t len = 0;
    bool loopback = false;
    if (!parse_addr(addr_port, &ss, &len, &loopback))
        return "--serve needs ADDR:PORT (an IPv4 address, localhost or [IPv6], port 1..65535)";
    if (const char* why = load_token(token_file, &g_token, &g_token_from_file)) return why;
    if (!loopback && g_token.empty())
        return "--serve on a non-loopback address needs a token (--serve-token-file or "
               "OPDISPLAY_SERVE_TOKEN)";
    if (!g_token.empty() && g_token.size() < kMinToken)
        return "--serve token must have at least 16 characters";
    static char msg[160];
    const int fd = ::socket(ss.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return "--serve: cannot make a socket";
    const int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (ss.ss_family == AF_INET6) setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
    if (bind(fd, reinterpret_cast<sockaddr*>(&ss), len) != 0 || listen(fd, 64) != 0) {
        const int err = errno;
        close(fd);
        std::snprintf(msg, sizeof msg, "--serve %s: %s", addr_port,
                      err == EADDRINUSE ? "address already in use"
                      : err == EACCES   ? "port not allowed for this user"
                                        : "cannot bind that address");
        return msg;
    }
    g_listen = fd;
    g_where = std::string("http://") + addr_port + "/";
    return nullptr;
}

void serve_start() {
    if (g_listen < 0 || g_thread.running()) return;
    g_stop.store(false);
    g_wait_ms = kWaitMs;
    g_daemon = start_daemon();
    if (!g_daemon) {
        msglog::log_printf(
            "remote view on %s cannot start (libmicrohttpd refused); the display goes on "
            "without it",
            g_where.c_str());
        return;
    }
    if (g_token.empty())
        msglog::log_printf(
            "remote view on %s: loopback, no token; answered only for localhost, "
            "127.x.y.z or [::1]; at most %u connections, %u from one address",
            g_where.c_str(), kMaxConns, kPerAddress);
    else
        msglog::log_printf(
            "remote view on %s: a token (from %s) is asked for on every request; at most "
            "%u connections, %u from one address",
            g_where.c_str(), g_token_from_file ? "--serve-token-file" : "OPDISPLAY_SERVE_TOKEN",
            kMaxConns, kPerAddress);
    g_serving.store(true);
    g_thread.start(
        "serve", [](std::stop_token) { loop(); }, serve_stop);
}

void serve_stop() {
    if (!g_serving.exchange(false)) return;
    g_stop.store(true);
    g_thread.join();
    if (g_listen >= 0) close(g_listen);
    g_listen = -1;
}

void serve_offer(const char* screen, int mode) {
    if (!g_serving.load(std::memory_order_relaxed)) return;
    const uint64_t now = host::monotonic_ns();
    if (now - g_last_offer < kOfferNs) return;
    std::unique_lock<std::mutex> lock(g_snap_mu, std::try_to_lock);
    if (!lock.owns_lock()) return;
    g_last_offer = now;
    g_offer_ns.store(now, std::memory_order_relaxed);
    bool changed = mode != g_snap.mode || std::strncmp(screen, g_snap.screen, 31) != 0 ||
                   std::memcmp(host::last_palette(), g_snap.pal, sizeof g_snap.pal) != 0;
    if (std::memcmp(g_snap.idx, host::last_picture(), sizeof g_snap.idx) != 0) {
        std::memcpy(g_snap.idx, host::last_picture(), sizeof g_snap.idx);
        changed = true;
    }
    if (!changed) return;
    std::memcpy(g_snap.pal, host::last_palette(), sizeof g_snap.pal);
    std::snprintf(g_snap.screen, sizeof g_snap.screen, "%s", screen);
    g_snap.mode = mode;
    g_snap_id.fetch_add(1);
}

}  // namespace remote
