// What a client of the remote view cannot get around: slow requests, the last places, guessed
// tokens and weak tokens (the rules are in serve_guard.h). Fixed tables, used by the server's
// event loop only.
#include "remote/serve_guard.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstring>
#include <iterator>

#include "remote/serve_internal.h"
#include "remote/serve_lib.h"

namespace remote {

namespace {

constexpr uint64_t kNsPerS = 1000000000ull;

// An address as far as the bounds care: its family and its bytes; for the guesses, an IPv6
// address counts by its first 64 bits (one site's share).
struct Host {
    sa_family_t family = AF_UNSPEC;
    uint8_t bytes[16] = {};
};

Host host_of(const sockaddr* sa, bool site) {
    Host h;
    if (!sa) return h;
    h.family = sa->sa_family;
    if (sa->sa_family == AF_INET) {
        std::memcpy(h.bytes, &reinterpret_cast<const sockaddr_in*>(sa)->sin_addr, 4);
    } else if (sa->sa_family == AF_INET6) {
        std::memcpy(h.bytes, &reinterpret_cast<const sockaddr_in6*>(sa)->sin6_addr, site ? 8 : 16);
    }
    return h;
}

bool operator==(const Host& a, const Host& b) {
    return a.family == b.family && std::memcmp(a.bytes, b.bytes, sizeof a.bytes) == 0;
}

// ---- connections ----------------------------------------------------------------------------

struct Conn {
    bool used = false;
    bool waiting = false;  // a request is still to come whole
    bool closing = false;  // closed by the sweep, not yet gone
    int fd = -1;
    sockaddr_storage addr{};
    Host host;
    uint64_t since_ns = 0;  // when the request's time began
};
// libmicrohttpd may still hold a connection it has closed while it takes a new one: room for
// twice its limit.
Conn g_conns[kMaxConns * 2];

Conn* conn_of(MHD_Connection* c) {
    const MHD_ConnectionInfo* info =
        mhd.MHD_get_connection_info(c, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
    return info ? static_cast<Conn*>(info->socket_context) : nullptr;
}

// ---- guesses --------------------------------------------------------------------------------

struct Guesser {
    bool used = false;
    Host host;
    unsigned failures = 0;      // within the window
    unsigned locks = 0;         // locks so far (each doubles the next)
    uint64_t window_ns = 0;     // when the window of failures began
    uint64_t locked_until = 0;  // 0: not locked
    uint64_t last_ns = 0;       // the last failure
};
Guesser g_guessers[kGuessAddresses];

Guesser* guesser(const sockaddr* sa) {
    const Host h = host_of(sa, true);
    for (Guesser& g : g_guessers)
        if (g.used && g.host == h) return &g;
    return nullptr;
}

// A place for a new address: a free one, else the one that failed longest ago among those not
// locked, else the one whose lock ends first.
Guesser* new_guesser(const sockaddr* sa, uint64_t now) {
    Guesser* pick = nullptr;
    for (Guesser& g : g_guessers) {
        if (!g.used) {
            pick = &g;
            break;
        }
        const bool locked = g.locked_until > now;
        if (!pick) {
            pick = &g;
            continue;
        }
        const bool pick_locked = pick->locked_until > now;
        if (pick_locked != locked
                ? pick_locked
                : (locked ? g.locked_until < pick->locked_until : g.last_ns < pick->last_ns))
            pick = &g;
    }
    *pick = Guesser{};
    pick->used = true;
    pick->host = host_of(sa, true);
    return pick;
}

}  // namespace

// ---- slow requests and the last places ------------------------------------------------------

const char* conn_admit(const sockaddr* sa) {
    static char why[96];
    const Host h = host_of(sa, false);
    unsigned open = 0;
    bool holds = false;
    for (const Conn& c : g_conns)
        if (c.used) {
            ++open;
            holds = holds || c.host == h;
        }
    if (open >= std::size(g_conns)) return "no place left";
    if (holds && open >= kMaxConns - kSpare) {
        std::snprintf(why, sizeof why, "%u in use, the last %u kept for addresses that hold none",
                      open, kSpare);
        return why;
    }
    return nullptr;
}

void conn_started(MHD_Connection* c, void** socket_context, uint64_t now_ns) {
    *socket_context = nullptr;
    const MHD_ConnectionInfo* fd =
        mhd.MHD_get_connection_info(c, MHD_CONNECTION_INFO_CONNECTION_FD);
    const MHD_ConnectionInfo* from =
        mhd.MHD_get_connection_info(c, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    for (Conn& k : g_conns) {
        if (k.used) continue;
        k = Conn{};
        k.used = k.waiting = true;
        k.fd = fd ? fd->connect_fd : -1;
        if (from && from->client_addr) {
            const socklen_t len = from->client_addr->sa_family == AF_INET6 ? sizeof(sockaddr_in6)
                                                                           : sizeof(sockaddr_in);
            std::memcpy(&k.addr, from->client_addr, len);
            k.host = host_of(from->client_addr, false);
        }
        k.since_ns = now_ns;
        *socket_context = &k;
        return;
    }
}

void conn_closed(void** socket_context) {
    if (auto* k = static_cast<Conn*>(*socket_context)) k->used = false;
    *socket_context = nullptr;
}

void conn_request_whole(MHD_Connection* c) {
    if (Conn* k = conn_of(c)) k->waiting = false;
}

void conn_request_done(MHD_Connection* c, uint64_t now_ns) {
    if (Conn* k = conn_of(c)) {
        k->waiting = true;
        k->since_ns = now_ns;
    }
}

unsigned conn_sweep(uint64_t now_ns, void (*closed)(const sockaddr* sa)) {
    unsigned n = 0;
    for (Conn& k : g_conns) {
        if (!k.used || !k.waiting || k.closing || k.fd < 0 ||
            now_ns - k.since_ns < kRequestSeconds * kNsPerS)
            continue;
        // libmicrohttpd has no call that ends a connection from outside a request's handler,
        // and a request that is still coming has none: the socket is shut, the library reads
        // its end and closes the connection as it would for any client that went away.
        shutdown(k.fd, SHUT_RDWR);
        k.closing = true;
        ++n;
        if (closed) closed(reinterpret_cast<const sockaddr*>(&k.addr));
    }
    return n;
}

// ---- guessed tokens -------------------------------------------------------------------------

unsigned guess_locked(const sockaddr* sa, uint64_t now_ns) {
    const Guesser* g = guesser(sa);
    if (!g || g->locked_until <= now_ns) return 0;
    return static_cast<unsigned>((g->locked_until - now_ns + kNsPerS - 1) / kNsPerS);
}

unsigned guess_failed(const sockaddr* sa, uint64_t now_ns) {
    Guesser* g = guesser(sa);
    if (!g) g = new_guesser(sa, now_ns);
    if (g->locked_until > now_ns) return 0;
    // An address quiet for the longest lock since its last lock ended starts over.
    if (g->locked_until != 0 && now_ns - g->locked_until >= kMaxLockSeconds * kNsPerS) g->locks = 0;
    if (g->failures == 0 || now_ns - g->window_ns >= kGuessWindowSeconds * kNsPerS) {
        g->failures = 0;
        g->window_ns = now_ns;
    }
    g->last_ns = now_ns;
    if (++g->failures < kGuesses) return 0;
    unsigned secs = kLockSeconds;
    for (unsigned i = 0; i < g->locks && secs < kMaxLockSeconds; ++i) secs *= 2;
    if (secs > kMaxLockSeconds) secs = kMaxLockSeconds;
    ++g->locks;
    g->failures = 0;
    g->locked_until = now_ns + secs * kNsPerS;
    return secs;
}

void guess_passed(const sockaddr* sa) {
    if (Guesser* g = guesser(sa)) *g = Guesser{};
}

void guess_forget() {
    for (Guesser& g : g_guessers) g = Guesser{};
}

// ---- weak tokens ----------------------------------------------------------------------------

const char* weak_token(const std::string& t) {
    static char why[160];
    const size_t n = t.size();
    bool seen[256] = {};
    unsigned distinct = 0;
    for (const char ch : t) {
        const auto c = static_cast<unsigned char>(ch);
        if (!seen[c]) ++distinct;
        seen[c] = true;
    }
    if (distinct < kTokenDistinct) {
        std::snprintf(why, sizeof why,
                      "--serve token is weak: it has only %u different character%s (at least %u)",
                      distinct, distinct == 1 ? "" : "s", kTokenDistinct);
        return why;
    }
    // The shortest part that, said again and again, makes the whole token.
    for (size_t p = 1; p <= n / 2; ++p) {
        size_t i = p;
        while (i < n && t[i] == t[i - p]) ++i;
        if (i == n) {
            std::snprintf(why, sizeof why,
                          "--serve token is weak: it repeats a part of %zu characters", p);
            return why;
        }
    }
    // Regular steps: a character that is the one before it plus the step just taken, or the
    // step taken before that ("abcd" steps by 1, "aAbB" by -32 and 33 in turn).
    auto step = [&](size_t i) { return static_cast<int>(t[i]) - static_cast<int>(t[i - 1]); };
    unsigned regular = 0;
    for (size_t i = 2; i < n; ++i)
        if (step(i) == step(i - 1) || (i >= 3 && step(i) == step(i - 2))) ++regular;
    if (n > 2 && 2 * regular > n - 2)
        return "--serve token is weak: it follows a regular pattern of steps (as abcdef, 13579 or "
               "aAbBcC do)";
    return nullptr;
}

}  // namespace remote
