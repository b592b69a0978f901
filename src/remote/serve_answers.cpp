// The answers of the remote view, and the access rules on each request's head (the rules
// themselves are in serve_access.cpp).
//
// Answers are made once and shared: the page, the PNG of the newest picture, the log text for
// its newest line; the rest are a few hundred bytes. A refusal has no body and ends the
// connection. Refusals are said in the log, one line per address and kind a minute.
#include <arpa/inet.h>
#include <errno.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "host/clock.h"
#include "log/log.h"
#include "png/png.h"
#include "record/record.h"
#include "remote/serve_guard.h"
#include "remote/serve_parts.h"

namespace remote {

namespace {

constexpr char kCookie[] = "opdisplay_token";

// Shared answers, each made when what it shows changed.
MHD_Response* g_page = nullptr;
MHD_Response* g_png = nullptr;
uint64_t g_png_id = ~0ull;
MHD_Response* g_log = nullptr;
uint64_t g_log_lines = ~0ull;

// Refusals said in the log: one line per address and kind a minute, with how many more there
// were meanwhile.
struct Said {
    char addr[INET6_ADDRSTRLEN] = "";
    int kind = -1;
    uint64_t at_ns = 0;
    unsigned more = 0;
};
Said g_said[32];

const sockaddr* client_of(MHD_Connection* c) {
    const MHD_ConnectionInfo* info =
        mhd.MHD_get_connection_info(c, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    return info ? info->client_addr : nullptr;
}

void peer_of(MHD_Connection* c, char out[INET6_ADDRSTRLEN]) {
    peer(client_of(c), out);
}

// ---- answers --------------------------------------------------------------------------------

void common_headers(MHD_Response* r, const char* type) {
    mhd.MHD_add_response_header(r, "Cache-Control", "no-store");
    mhd.MHD_add_response_header(r, "X-Content-Type-Options", "nosniff");
    mhd.MHD_add_response_header(r, "Referrer-Policy", "no-referrer");
    mhd.MHD_add_response_header(r, "X-Frame-Options", "DENY");
    mhd.MHD_add_response_header(r, "Cross-Origin-Resource-Policy", "same-origin");
    if (type) mhd.MHD_add_response_header(r, "Content-Type", type);
}

MHD_Response* make(const std::string& body, const char* type) {
    MHD_Response* r = mhd.MHD_create_response_from_buffer(
        body.size(), const_cast<char*>(body.data()), MHD_RESPMEM_MUST_COPY);
    if (r) common_headers(r, type);
    return r;
}

MHD_Result queue(MHD_Connection* c, unsigned status, MHD_Response* r) {
    if (!r) return MHD_NO;
    return mhd.MHD_queue_response(c, status, r);
}

// Queues a response made for this request only.
MHD_Result queue_once(MHD_Connection* c, unsigned status, MHD_Response* r) {
    const MHD_Result ok = queue(c, status, r);
    if (r) mhd.MHD_destroy_response(r);
    return ok;
}

// Swaps a shared answer for a new one; connections still sending the old one keep it until
// they are done.
void replace(MHD_Response** slot, MHD_Response* fresh) {
    if (*slot) mhd.MHD_destroy_response(*slot);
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
    g_page = mhd.MHD_create_response_from_buffer(std::strlen(kPage), const_cast<char*>(kPage),
                                                 MHD_RESPMEM_PERSISTENT);
    if (!g_page) return nullptr;
    common_headers(g_page, "text/html; charset=utf-8");
    mhd.MHD_add_response_header(
        g_page, "Content-Security-Policy",
        "default-src 'none'; script-src 'unsafe-inline'; style-src "
        "'unsafe-inline'; img-src blob:; connect-src 'self'; base-uri 'none'; "
        "form-action 'none'; frame-ancestors 'none'");
    return g_page;
}

bool listed(const char* path) {
    static const char* const kPaths[] = {"/",    "/screen.png", "/frame-id", "/stats",
                                         "/log", "/metrics",    "/recording"};
    for (const char* p : kPaths)
        if (std::strcmp(path, p) == 0) return true;
    return false;
}

const char* value(MHD_Connection* c, MHD_ValueKind kind, const char* key) {
    return mhd.MHD_lookup_connection_value(c, kind, key);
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
    MHD_Response* res = mhd.MHD_create_response_from_buffer_with_free_callback(
        rec_bytes.size(), copy, recording_sent);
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
    mhd.MHD_add_response_header(res, "Content-Disposition", name);
    return queue_once(c, 200, res);
}

}  // namespace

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

// A refusal: no body, and the connection ends with it, so that whatever else the client sent
// is never read as a request of its own.
MHD_Result refuse(MHD_Connection* c, unsigned status, unsigned retry_after) {
    MHD_Response* r = make("", nullptr);
    if (!r) return MHD_NO;
    mhd.MHD_add_response_header(r, "Connection", "close");
    if (status == 401) mhd.MHD_add_response_header(r, "WWW-Authenticate", "Bearer");
    if (status == 405) mhd.MHD_add_response_header(r, "Allow", "GET, HEAD");
    if (status == 429) {
        char secs[16];
        std::snprintf(secs, sizeof secs, "%u", retry_after);
        mhd.MHD_add_response_header(r, "Retry-After", secs);
    }
    return queue_once(c, status, r);
}

unsigned check(MHD_Connection* c, const char* url, const char* method, Req* r) {
    char addr[INET6_ADDRSTRLEN];
    if (!g_token.empty()) {
        // An address that guessed too often is answered before its token is looked at.
        const sockaddr* from = client_of(c);
        const uint64_t now = host::monotonic_ns();
        if ((r->retry_after = guess_locked(from, now)) != 0) {
            g_throttled.fetch_add(1);
            return 429;
        }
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
            if (const unsigned secs = guess_failed(from, now)) {
                char what[128];
                std::snprintf(what, sizeof what,
                              "every request answered 429 for %u s (%u wrong tokens within %u s) "
                              "from",
                              secs, kGuesses, kGuessWindowSeconds);
                say(addr, kLockedOut, what);
            }
            return 401;
        }
        guess_passed(from);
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

MHD_Result answer(MHD_Connection* c, const char* url, Req* r) {
    if (std::strcmp(url, "/") == 0) {
        if (!r->set_cookie) return queue(c, 200, page());
        // The token came in the address: into a cookie, and on to the page without it.
        MHD_Response* res = make("", nullptr);
        if (!res) return MHD_NO;
        const std::string cookie = std::string(kCookie) + "=" + cookie_encode(g_token) +
                                   "; Path=/; HttpOnly; SameSite=Strict";
        mhd.MHD_add_response_header(res, "Set-Cookie", cookie.c_str());
        mhd.MHD_add_response_header(res, "Location", "/");
        return queue_once(c, 303, res);
    }
    if (std::strcmp(url, "/screen.png") == 0) {
        MHD_Response* png = png_now();
        return png ? queue(c, 200, png) : refuse(c, 500);
    }
    if (std::strcmp(url, "/frame-id") == 0) {
        // A long poll: "?wait=SEQ" is answered when the picture or the link changed from SEQ,
        // or after kWaitMs.
        if (long_poll(c, r, value(c, MHD_GET_ARGUMENT_KIND, "wait"))) return MHD_YES;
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

void drop_answers() {
    replace(&g_page, nullptr);
    replace(&g_png, nullptr);
    replace(&g_log, nullptr);
    g_png_id = g_log_lines = ~0ull;
}

}  // namespace remote
