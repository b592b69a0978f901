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
// The server. libmicrohttpd (opened by serve_open, serve_lib.h: a display without --serve never
// loads it) parses the requests and holds the bounds: connections in all and from one address,
// the idle time of a connection and the memory of each (the request head has to fit). It sends
// what it is given, whole: no ranges, no compression. It runs in the calling thread's event loop
// (the thread "serve", at a lower priority than the display's threads), which also takes the
// connections from the listening socket, so that each refusal is seen and said in the log.
//
// The parts: the answers and the access rules on a request's head (serve_answers.cpp, the rules
// themselves in serve_access.cpp), the long poll (serve_poll.cpp), the picture handed over by
// the main loop (serve_snapshot.cpp), the page (serve_page.cpp), /stats and /metrics
// (serve_metrics.cpp). This file is the event loop, its start and stop, and the exchange of raw
// bytes for the fuzz target.
#include "remote/serve.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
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
#include <string>

#include "host/clock.h"
#include "host/thread.h"
#include "log/log.h"
#include "remote/serve_guard.h"
#include "remote/serve_internal.h"
#include "remote/serve_lib.h"
#include "remote/serve_parts.h"

namespace remote {

// Shared with the other parts (serve_parts.h).
std::atomic<bool> g_serving{false};
std::atomic<bool> g_stop{false};
std::atomic<uint32_t> g_refused{0};       // connections refused by the bounds
std::atomic<uint32_t> g_unauthorised{0};  // requests without the right token
std::atomic<uint32_t> g_forbidden{0};     // requests for a name that is not loopback
std::atomic<uint32_t> g_slow{0};
std::atomic<uint32_t> g_throttled{0};
std::string g_token;
int g_wait_ms = kWaitMs;

namespace {

constexpr int kSliceMs = 100;  // the event loop looks at the link and the stop flag this often

// Everything below belongs to the thread that runs the event loop ("serve", or the caller of
// exchange()).
bool g_token_from_file = false;
std::string g_where;  // "http://ADDR:PORT/"
int g_listen = -1;
MHD_Daemon* g_daemon = nullptr;
host::Thread g_thread;

MHD_Result on_request(void*, MHD_Connection* c, const char* url, const char* method, const char*,
                      const char*, size_t* upload_size, void** state) {
    Req* r = static_cast<Req*>(*state);
    if (!r) {
        r = new Req;
        *state = r;
        if (const unsigned status = check(c, url, method, r)) {
            conn_request_whole(c);
            return refuse(c, status, r->retry_after);
        }
        return MHD_YES;
    }
    if (*upload_size != 0) {
        // A body on a GET means nothing here: it is read (so that it is never taken for the
        // next request) and dropped; a longer one than kMaxBody ends the connection.
        r->body += *upload_size;
        *upload_size = 0;
        return r->body > kMaxBody ? MHD_NO : MHD_YES;
    }
    conn_request_whole(c);
    return answer(c, url, r);
}

void on_done(void*, MHD_Connection* c, void** state, MHD_RequestTerminationCode) {
    conn_request_done(c, host::monotonic_ns());
    Req* r = static_cast<Req*>(*state);
    if (!r) return;
    poll_forget(r);
    delete r;
    *state = nullptr;
}

void on_connection(void*, MHD_Connection* c, void** socket_context,
                   MHD_ConnectionNotificationCode what) {
    if (what == MHD_CONNECTION_NOTIFY_STARTED)
        conn_started(c, socket_context, host::monotonic_ns());
    else
        conn_closed(socket_context);
}

// A connection whose request did not come whole in time, closed by the sweep.
void slow_closed(const sockaddr* sa) {
    g_slow.fetch_add(1);
    char addr[INET6_ADDRSTRLEN];
    peer(sa, addr);
    char what[96];
    std::snprintf(what, sizeof what, "closed a connection (its request not whole within %u s) from",
                  kRequestSeconds);
    say(addr, kSlow, what);
}

MHD_Daemon* start_daemon() {
    return mhd.MHD_start_daemon(
        MHD_USE_NO_LISTEN_SOCKET | MHD_USE_EPOLL | MHD_ALLOW_SUSPEND_RESUME, 0, nullptr, nullptr,
        on_request, nullptr, MHD_OPTION_CONNECTION_LIMIT, kMaxConns,
        MHD_OPTION_PER_IP_CONNECTION_LIMIT, kPerAddress, MHD_OPTION_CONNECTION_TIMEOUT,
        kIdleSeconds, MHD_OPTION_CONNECTION_MEMORY_LIMIT, kConnMemory, MHD_OPTION_NOTIFY_COMPLETED,
        on_done, nullptr, MHD_OPTION_NOTIFY_CONNECTION, on_connection, nullptr, MHD_OPTION_END);
}

// Hands a connection to the daemon, which takes it or closes it at once when a bound says no.
void take(int fd, const sockaddr* sa, socklen_t len) {
    const char* kept = conn_admit(sa);
    if (!kept && mhd.MHD_add_connection(g_daemon, fd, sa, len) == MHD_YES) return;
    if (kept) close(fd);  // the daemon closes those it refuses itself
    g_refused.fetch_add(1);
    const MHD_DaemonInfo* info =
        mhd.MHD_get_daemon_info(g_daemon, MHD_DAEMON_INFO_CURRENT_CONNECTIONS);
    const bool full = info && info->num_connections >= kMaxConns;
    char addr[INET6_ADDRSTRLEN];
    peer(sa, addr);
    char what[128];
    if (kept)
        std::snprintf(what, sizeof what, "refused a connection (%s) from", kept);
    else if (full)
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
        mhd.MHD_run(g_daemon);
        mhd.MHD_stop_daemon(g_daemon);
    }
    g_daemon = nullptr;
    drop_answers();
}

void loop() {
    // Below the display's threads: whatever the clients ask, the scheduler serves the display
    // first.
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), getpriority(PRIO_PROCESS, 0) + kNice);
    const MHD_DaemonInfo* ep = mhd.MHD_get_daemon_info(g_daemon, MHD_DAEMON_INFO_EPOLL_FD);
    const int epfd = ep ? ep->epoll_fd : -1;
    while (!g_stop.load()) {
        MHD_UNSIGNED_LONG_LONG due = 0;
        int wait = kSliceMs;
        if (mhd.MHD_get_timeout(g_daemon, &due) == MHD_YES && due < static_cast<unsigned>(wait))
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
        mhd.MHD_run(g_daemon);
        watch();
        conn_sweep(host::monotonic_ns(), slow_closed);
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

bool exchange_open(const char* token) {
    if (mhd_load() != nullptr) return false;
    g_token = token ? token : "";
    guess_forget();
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
    if (mhd.MHD_add_connection(g_daemon, sv[1], reinterpret_cast<sockaddr*>(&from), sizeof from) !=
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
        mhd.MHD_run(g_daemon);
        watch();
        drain(sv[0], &got);
        pollfd p{sv[0], POLLIN | POLLRDHUP, 0};
        if (poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLRDHUP))) {
            drain(sv[0], &got);
            eof = true;
        }
    }
    close(sv[0]);
    mhd.MHD_run(g_daemon);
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
    if (!g_token.empty())
        if (const char* why = weak_token(g_token)) return why;
    // The library only now that the remote view is asked for, and before the port is taken.
    if (const char* why = mhd_load()) return why;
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

}  // namespace remote
