// The remote view: a read-only HTTP server for service (the live picture, the link counters,
// the screen and mode, the message log). It never sends anything to the controller.
//
// Access. On a loopback address anyone on this machine may look (an SSH tunnel brings a service
// engineer here), but only with a loopback Host header, so that a web page elsewhere cannot
// reach the server through a name that resolves to this machine. On any other address a token
// is required on every request: as "Authorization: Bearer TOKEN", or for a browser once in the
// address of the page (/?token=TOKEN), whose script then sends the header itself. Tokens are
// compared in constant time and never written anywhere; a wrong one gets a bare 401.
//
// The picture. The main loop hands a copy of the picture over at most ten times a second
// (serve_offer) under a lock it only tries to take: while a reader copies the picture out, the
// main loop skips this turn. PNG encoding happens here, on the server's threads, once per new
// picture however many clients ask.
#include "remote/serve.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "host/host.h"
#include "link/link.h"
#include "log/log.h"
#include "png/png.h"
#include "remote/serve_net.h"

namespace host {

namespace serve {
extern const char kPage[];
}

namespace {

constexpr uint64_t kOfferNs = 100000000;  // at most ten pictures a second
constexpr size_t kMinToken = 16;
constexpr size_t kMaxToken = 256;

struct Picture {
    uint8_t idx[kPicH][kPicW] = {};
    uint8_t pal[16][3] = {};
    char screen[32] = "";
    int mode = -1;
};

// Written by the main loop, read by the server; g_snap_mu is only tried by the main loop.
std::mutex g_snap_mu;
Picture g_snap;
uint64_t g_snap_id = 0;  // counts changes of the picture, the screen or the mode

std::atomic<bool> g_serving{false};
uint64_t g_last_offer = 0;  // main loop only

// The PNG of the newest picture (server threads only).
std::mutex g_png_mu;
uint64_t g_png_id = ~0ull;
std::shared_ptr<const std::string> g_png;

std::string g_token;  // empty: no token asked for (loopback only)
serve::Http g_http;

uint64_t snapshot(Picture* out) {
    std::lock_guard<std::mutex> lock(g_snap_mu);
    if (out) *out = g_snap;
    return g_snap_id;
}

std::shared_ptr<const std::string> png_now() {
    std::lock_guard<std::mutex> lock(g_png_mu);
    if (g_png && g_png_id == snapshot(nullptr)) return g_png;
    auto pic = std::make_unique<Picture>();
    const uint64_t id = snapshot(pic.get());
    std::vector<uint8_t> big(640 * 480);
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x)
            big[static_cast<size_t>(y) * 640 + x] = pic->idx[y / 2][x / 2];
    std::vector<uint8_t> png;
    if (!png_encode_indexed(640, 480, big.data(), pic->pal, &png)) return nullptr;
    g_png = std::make_shared<const std::string>(png.begin(), png.end());
    g_png_id = id;
    return g_png;
}

// Equal strings in a time that does not depend on where they differ.
bool same_token(const std::string& given, const std::string& want) {
    unsigned diff = given.size() == want.size() ? 0u : 1u;
    for (size_t i = 0; i < want.size(); ++i) {
        const unsigned char g = i < given.size() ? static_cast<unsigned char>(given[i]) : 0;
        diff |= g ^ static_cast<unsigned char>(want[i]);
    }
    return diff == 0;
}

// A Host header that names this machine's loopback interface ("localhost", 127.x.y.z, [::1]),
// with or without a port. No header at all (an HTTP/1.0 tool) is fine: browsers always send one.
bool loopback_host(const std::string& h) {
    if (h.empty()) return true;
    std::string name = h;
    if (name[0] == '[') {
        const size_t end = name.find(']');
        if (end == std::string::npos) return false;
        name = name.substr(1, end - 1);
    } else if (const size_t colon = name.rfind(':'); colon != std::string::npos) {
        name = name.substr(0, colon);
    }
    if (strcasecmp(name.c_str(), "localhost") == 0) return true;
    in_addr a4;
    if (inet_pton(AF_INET, name.c_str(), &a4) == 1) return (ntohl(a4.s_addr) >> 24) == 127;
    in6_addr a6;
    return inet_pton(AF_INET6, name.c_str(), &a6) == 1 && IN6_IS_ADDR_LOOPBACK(&a6);
}

bool listed(const std::string& path) {
    static const char* const kPaths[] = {"/", "/screen.png", "/frame-id", "/stats", "/log"};
    for (const char* p : kPaths)
        if (path == p) return true;
    return false;
}

using httplib::Request;
using httplib::Response;
using httplib::Server;

void refuse(Response& res, int status) {
    res.status = status;
    res.body.clear();
    serve::net_close_after();
}

// Access rules and the list of paths, before the library looks at the request further (it
// would read a body only for methods that are refused here).
Server::HandlerResponse gate(const Request& req, Response& res) {
    if (!g_token.empty()) {
        std::string given;
        const std::string auth = req.get_header_value("Authorization");
        if (auth.compare(0, 7, "Bearer ") == 0)
            given = auth.substr(7);
        else if (req.path == "/" && req.has_param("token"))
            given = req.get_param_value("token");
        if (!same_token(given, g_token)) {
            refuse(res, 401);
            res.set_header("WWW-Authenticate", "Bearer");
            return Server::HandlerResponse::Handled;
        }
    } else if (!loopback_host(req.get_header_value("Host"))) {
        refuse(res, 403);
        return Server::HandlerResponse::Handled;
    }
    if (req.method != "GET" && req.method != "HEAD") {
        refuse(res, 405);
        res.set_header("Allow", "GET, HEAD");
        return Server::HandlerResponse::Handled;
    }
    if (!listed(req.path)) {
        refuse(res, 404);
        return Server::HandlerResponse::Handled;
    }
    return Server::HandlerResponse::Unhandled;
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
    tick_lateness_us(&p99, &max);
    char late[96];
    std::snprintf(late, sizeof late, ",\"tick_late_p99_us\":%ld,\"tick_late_max_us\":%ld}", p99,
                  max);
    return s + late;
}

std::string frame_json() {
    Picture pic;
    const uint64_t id = snapshot(&pic);
    std::string name;
    for (const char* p = pic.screen; *p; ++p)  // screen names are letters and digits
        if ((*p >= '0' && *p <= '9') || (*p >= 'A' && *p <= 'Z') || (*p >= 'a' && *p <= 'z'))
            name += *p;
    char s[128];
    std::snprintf(s, sizeof s, "{\"id\":%llu,\"screen\":\"%s\",\"mode\":%d}",
                  static_cast<unsigned long long>(id), name.c_str(), pic.mode);
    return s;
}

void routes() {
    g_http.set_pre_routing_handler(gate);
    // Called after every response, also the library's own (400, 414): anything but success
    // ends the connection, so that what is left of a refused request is never read as the next
    // one. Nothing is written anywhere.
    g_http.set_logger([](const Request&, const Response& res) {
        if (res.status < 200 || res.status > 299) serve::net_close_after();
    });
    g_http.set_default_headers({{"Cache-Control", "no-store"},
                                {"X-Content-Type-Options", "nosniff"},
                                {"Referrer-Policy", "no-referrer"},
                                {"X-Frame-Options", "DENY"}});
    g_http.set_keep_alive_max_count(serve::kRequestsPerConn);
    g_http.set_keep_alive_timeout(serve::kIdleMs / 1000);
    g_http.set_read_timeout(serve::kRequestMs / 1000);
    g_http.set_write_timeout(serve::kWriteMs / 1000);
    g_http.set_payload_max_length(0);
    g_http.Get("/", [](const Request&, Response& res) {
        res.set_header("Content-Security-Policy",
                       "default-src 'none'; script-src 'unsafe-inline'; style-src "
                       "'unsafe-inline'; img-src blob:; connect-src 'self'; base-uri 'none'; "
                       "form-action 'none'; frame-ancestors 'none'");
        res.set_content(serve::kPage, "text/html; charset=utf-8");
    });
    g_http.Get("/screen.png", [](const Request&, Response& res) {
        const auto png = png_now();
        if (!png) {
            res.status = 500;
            return;
        }
        res.set_content(*png, "image/png");
    });
    g_http.Get("/frame-id", [](const Request&, Response& res) {
        res.set_content(frame_json(), "application/json");
    });
    g_http.Get("/stats", [](const Request&, Response& res) {
        res.set_content(stats_json(), "application/json");
    });
    g_http.Get("/log", [](const Request&, Response& res) {
        std::string text(static_cast<size_t>(kLogRecent) * (kLogLineMax + 40), '\0');
        text.resize(log_recent(text.data(), text.size()));
        res.set_content(text, "text/plain; charset=utf-8");
    });
}

// "ADDR:PORT": ADDR an IPv4 address, "localhost" or an IPv6 address in brackets.
bool parse_addr(const char* s, sockaddr_storage* ss, socklen_t* len, bool* loopback) {
    std::string a = s;
    const size_t colon = a.rfind(':');
    if (colon == std::string::npos || colon + 1 >= a.size()) return false;
    std::string host = a.substr(0, colon);
    char* end = nullptr;
    const long port = std::strtol(a.c_str() + colon + 1, &end, 10);
    if (*end != 0 || port < 1 || port > 65535) return false;
    std::memset(ss, 0, sizeof *ss);
    if (host == "localhost") host = "127.0.0.1";
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
        auto* a6 = reinterpret_cast<sockaddr_in6*>(ss);
        a6->sin6_family = AF_INET6;
        a6->sin6_port = htons(static_cast<uint16_t>(port));
        if (inet_pton(AF_INET6, host.substr(1, host.size() - 2).c_str(), &a6->sin6_addr) != 1)
            return false;
        *loopback = IN6_IS_ADDR_LOOPBACK(&a6->sin6_addr);
        *len = sizeof *a6;
        return true;
    }
    auto* a4 = reinterpret_cast<sockaddr_in*>(ss);
    a4->sin_family = AF_INET;
    a4->sin_port = htons(static_cast<uint16_t>(port));
    if (inet_pton(AF_INET, host.c_str(), &a4->sin_addr) != 1) return false;
    *loopback = (ntohl(a4->sin_addr.s_addr) >> 24) == 127;
    *len = sizeof *a4;
    return true;
}

// The token from the file (its first line) or the environment; null on success.
const char* load_token(const char* file, std::string* token) {
    token->clear();
    if (file) {
        FILE* f = std::fopen(file, "r");
        if (!f) return "--serve-token-file cannot be read";
        char line[kMaxToken + 2] = "";
        if (!std::fgets(line, sizeof line, f)) line[0] = 0;
        std::fclose(f);
        *token = line;
    } else if (const char* env = std::getenv("OPDISPLAY_SERVE_TOKEN")) {
        *token = env;
    }
    while (!token->empty() && (token->back() == '\n' || token->back() == '\r' ||
                               token->back() == ' ' || token->back() == '\t'))
        token->pop_back();
    if (token->size() > kMaxToken) return "--serve token is longer than 256 characters";
    for (const char c : *token)
        if (c <= ' ' || c > '~') return "--serve token must be printable ASCII without blanks";
    return nullptr;
}

}  // namespace

const char* serve_open(const char* addr_port, const char* token_file) {
    sockaddr_storage ss;
    socklen_t len = 0;
    bool loopback = false;
    if (!parse_addr(addr_port, &ss, &len, &loopback))
        return "--serve needs ADDR:PORT (an IPv4 address, localhost or [IPv6], port 1..65535)";
    if (const char* why = load_token(token_file, &g_token)) return why;
    if (!loopback && g_token.empty())
        return "--serve on a non-loopback address needs a token (--serve-token-file or "
               "OPDISPLAY_SERVE_TOKEN)";
    if (!g_token.empty() && g_token.size() < kMinToken)
        return "--serve token must have at least 16 characters";
    static char msg[96];
    if (const char* why = serve::net_bind(reinterpret_cast<sockaddr*>(&ss), len)) {
        std::snprintf(msg, sizeof msg, "--serve %s: %s", addr_port, why);
        return msg;
    }
    return nullptr;
}

void serve_start() {
    routes();
    serve::net_start(&g_http);
    g_serving.store(true);
}

void serve_stop() {
    if (!g_serving.exchange(false)) return;
    serve::net_stop();
}

void serve_offer(const char* screen, int mode) {
    if (!g_serving.load(std::memory_order_relaxed)) return;
    const uint64_t now = monotonic_ns();
    if (now - g_last_offer < kOfferNs) return;
    std::unique_lock<std::mutex> lock(g_snap_mu, std::try_to_lock);
    if (!lock.owns_lock()) return;
    g_last_offer = now;
    bool changed = mode != g_snap.mode || std::strncmp(screen, g_snap.screen, 31) != 0 ||
                   std::memcmp(last_palette(), g_snap.pal, sizeof g_snap.pal) != 0;
    for (int y = 0; y < kPicH; ++y) {
        const uint8_t* row = last_frame640() + 2 * y * 640;
        uint8_t* dst = g_snap.idx[y];
        for (int x = 0; x < kPicW; ++x) {
            changed |= dst[x] != row[2 * x];
            dst[x] = row[2 * x];
        }
    }
    if (!changed) return;
    std::memcpy(g_snap.pal, last_palette(), sizeof g_snap.pal);
    std::snprintf(g_snap.screen, sizeof g_snap.screen, "%s", screen);
    g_snap.mode = mode;
    ++g_snap_id;
}

}  // namespace host
