// The sockets of the remote view. One poller thread accepts connections and watches the idle
// ones; a small pool of workers handles one request at a time each, through the HTTP library.
// Everything a client can do is bounded: the number of open connections (more are closed as
// they come), the bytes and the time of a request, the time a response may take to be read,
// the idle time and the number of requests of a connection. A client that stalls therefore
// holds one worker for a few seconds at most, and nothing here ever waits for the display:
// the main loop, the tick and the lines run on threads of their own.
#include "remote/serve_net.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "host/host.h"
#include "host/thread.h"

namespace host::serve {

namespace {

constexpr int kSliceMs = 100;  // waits look at the stop flag this often

enum class State { Free, Idle, Queued, Busy };

struct Conn {
    int fd = -1;
    State state = State::Free;
    uint64_t idle_since = 0;
    int served = 0;
    // Bytes received and not yet taken by the library (a pipelined next request).
    char buf[4096];
    size_t pos = 0, len = 0;
};

Conn g_conns[kMaxConns];
std::mutex g_mu;  // guards the states and the queue
std::condition_variable g_cv;
int g_queue[kMaxConns];
int g_qhead = 0, g_qcount = 0;
int g_listen = -1;
int g_wake[2] = {-1, -1};  // a worker gives a connection back to the poller
std::atomic<bool> g_stop{false};
std::atomic<unsigned> g_refused{0};
Http* g_http = nullptr;
Thread g_poller;
Thread g_workers[kWorkers];
thread_local bool t_close_after = false;

uint64_t now_ms() {
    return monotonic_ns() / 1000000;
}

void wake_poller() {
    const char c = 1;
    [[maybe_unused]] ssize_t r = write(g_wake[1], &c, 1);
}

// Waits until fd is ready for events or the deadline (ms) passes; false on timeout, error or
// stop.
bool wait_for(int fd, short events, uint64_t deadline) {
    for (;;) {
        if (g_stop.load()) return false;
        const uint64_t now = now_ms();
        if (now >= deadline) return false;
        pollfd p{fd, events, 0};
        const int r = poll(&p, 1, static_cast<int>(std::min<uint64_t>(deadline - now, kSliceMs)));
        if (r > 0) return (p.revents & (events | POLLHUP | POLLERR)) != 0;
        if (r < 0 && errno != EINTR) return false;
    }
}

// One request's view of a connection, as the HTTP library reads and writes it.
class ConnStream : public httplib::Stream {
  public:
    explicit ConnStream(Conn* c) : c_(c), read_deadline_(now_ms() + kRequestMs) {}

    bool is_readable() const override {
        return c_->pos < c_->len || wait_for(c_->fd, POLLIN, read_deadline_);
    }
    bool is_writable() const override { return wait_for(c_->fd, POLLOUT, now_ms() + kWriteMs); }

    ssize_t read(char* ptr, size_t size) override {
        if (t_close_after) return -1;  // a refused request: nothing more of it is read
        while (c_->pos == c_->len) {
            if (taken_ >= kMaxHead) {
                overflow_ = true;
                return -1;
            }
            if (!wait_for(c_->fd, POLLIN, read_deadline_)) return -1;
            const size_t room = std::min(sizeof c_->buf, kMaxHead - taken_);
            const ssize_t n = recv(c_->fd, c_->buf, room, MSG_DONTWAIT);
            if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
            if (n <= 0) return n;
            c_->pos = 0;
            c_->len = static_cast<size_t>(n);
            taken_ += static_cast<size_t>(n);
        }
        const size_t k = std::min(size, c_->len - c_->pos);
        std::memcpy(ptr, c_->buf + c_->pos, k);
        c_->pos += k;
        return static_cast<ssize_t>(k);
    }

    ssize_t write(const char* ptr, size_t size) override {
        if (write_deadline_ == 0) write_deadline_ = now_ms() + kWriteMs;
        wrote_ = true;
        size_t done = 0;
        while (done < size) {
            const ssize_t n = send(c_->fd, ptr + done, size - done, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) {
                done += static_cast<size_t>(n);
            } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
                if (!wait_for(c_->fd, POLLOUT, write_deadline_)) return -1;
            } else {
                return -1;
            }
        }
        return static_cast<ssize_t>(size);
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        address(getpeername, ip, port);
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        address(getsockname, ip, port);
    }
    socket_t socket() const override { return c_->fd; }

    bool overflow() const { return overflow_; }
    bool wrote() const { return wrote_; }

  private:
    void address(int (*get)(int, sockaddr*, socklen_t*), std::string& ip, int& port) const {
        sockaddr_storage ss{};
        socklen_t len = sizeof ss;
        ip.clear();
        port = 0;
        if (get(c_->fd, reinterpret_cast<sockaddr*>(&ss), &len) != 0) return;
        char s[INET6_ADDRSTRLEN] = "";
        if (ss.ss_family == AF_INET) {
            const auto* a = reinterpret_cast<const sockaddr_in*>(&ss);
            inet_ntop(AF_INET, &a->sin_addr, s, sizeof s);
            port = ntohs(a->sin_port);
        } else if (ss.ss_family == AF_INET6) {
            const auto* a = reinterpret_cast<const sockaddr_in6*>(&ss);
            inet_ntop(AF_INET6, &a->sin6_addr, s, sizeof s);
            port = ntohs(a->sin6_port);
        }
        ip = s;
    }

    Conn* c_;
    uint64_t read_deadline_;
    uint64_t write_deadline_ = 0;
    size_t taken_ = 0;
    bool overflow_ = false;
    bool wrote_ = false;
};

// Under g_mu.
void close_conn(Conn* c) {
    if (c->fd >= 0) close(c->fd);
    c->fd = -1;
    c->state = State::Free;
    c->pos = c->len = 0;
}

void enqueue(int i) {
    g_conns[i].state = State::Queued;
    g_queue[(g_qhead + g_qcount) % kMaxConns] = i;
    ++g_qcount;
    g_cv.notify_one();
}

void accept_all() {
    for (;;) {
        const int fd = accept4(g_listen, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) return;
        std::lock_guard<std::mutex> lock(g_mu);
        Conn* free = nullptr;
        for (Conn& c : g_conns)
            if (c.state == State::Free) {
                free = &c;
                break;
            }
        if (free == nullptr) {
            close(fd);
            g_refused.fetch_add(1);
            continue;
        }
        const int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        free->fd = fd;
        free->state = State::Idle;
        free->idle_since = now_ms();
        free->served = 0;
        free->pos = free->len = 0;
    }
}

void poller() {
    pollfd fds[2 + kMaxConns];
    int index[2 + kMaxConns];
    while (!g_stop.load()) {
        int n = 0;
        fds[n++] = {g_listen, POLLIN, 0};
        fds[n++] = {g_wake[0], POLLIN, 0};
        {
            std::lock_guard<std::mutex> lock(g_mu);
            for (int i = 0; i < kMaxConns; ++i)
                if (g_conns[i].state == State::Idle) {
                    index[n] = i;
                    fds[n++] = {g_conns[i].fd, POLLIN, 0};
                }
        }
        if (poll(fds, static_cast<nfds_t>(n), kSliceMs) < 0 && errno != EINTR) break;
        if (fds[1].revents) {
            char b[64];
            while (read(g_wake[0], b, sizeof b) > 0) {
            }
        }
        // The idle connections first: one whose client has gone gives its place back before
        // new connections are taken, so a client that comes after others left is not refused.
        {
            std::lock_guard<std::mutex> lock(g_mu);
            const uint64_t now = now_ms();
            for (int k = 2; k < n; ++k) {
                Conn& c = g_conns[index[k]];
                if (c.state != State::Idle) continue;
                char b;
                if (fds[k].revents & POLLIN && recv(c.fd, &b, 1, MSG_PEEK | MSG_DONTWAIT) != 0)
                    enqueue(index[k]);
                else if (fds[k].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL) ||
                         now - c.idle_since > kIdleMs)
                    close_conn(&c);
            }
        }
        if (fds[0].revents & POLLIN) accept_all();
    }
}

const char kTooLarge[] =
    "HTTP/1.1 431 Request Header Fields Too Large\r\nContent-Length: 0\r\nConnection: "
    "close\r\n\r\n";

void worker() {
    for (;;) {
        int i;
        {
            std::unique_lock<std::mutex> lock(g_mu);
            g_cv.wait(lock, [] { return g_stop.load() || g_qcount > 0; });
            if (g_stop.load()) return;
            i = g_queue[g_qhead];
            g_qhead = (g_qhead + 1) % kMaxConns;
            --g_qcount;
            g_conns[i].state = State::Busy;
        }
        Conn* c = &g_conns[i];
        ConnStream strm(c);
        t_close_after = false;
        const bool last = ++c->served >= kRequestsPerConn;
        bool closed = false;
        const bool ok = g_http->handle(strm, last, &closed);
        if (strm.overflow() && !strm.wrote()) strm.write(kTooLarge, sizeof kTooLarge - 1);
        std::lock_guard<std::mutex> lock(g_mu);
        if (!ok || closed || last || t_close_after || strm.overflow() || g_stop.load()) {
            close_conn(c);
        } else if (c->pos < c->len) {
            enqueue(i);  // the next request is here already
        } else {
            c->state = State::Idle;
            c->idle_since = now_ms();
            wake_poller();
        }
    }
}

}  // namespace

const char* net_bind(const sockaddr* addr, socklen_t len) {
    const int fd = ::socket(addr->sa_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return "cannot make a socket";
    const int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (addr->sa_family == AF_INET6) setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
    if (bind(fd, addr, len) != 0) {
        close(fd);
        return errno == EADDRINUSE ? "address already in use"
               : errno == EACCES   ? "port not allowed for this user"
                                   : "cannot bind that address";
    }
    if (listen(fd, 16) != 0) {
        close(fd);
        return "cannot listen";
    }
    g_listen = fd;
    return nullptr;
}

void net_start(Http* http) {
    if (g_listen < 0 || g_poller.running()) return;
    if (pipe2(g_wake, O_NONBLOCK | O_CLOEXEC) != 0) return;
    g_http = http;
    g_stop.store(false);
    g_poller.start(
        "serve-poll", [](std::stop_token) { poller(); }, net_stop);
    for (int i = 0; i < kWorkers; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "serve-%d", i + 1);
        g_workers[i].start(
            name, [](std::stop_token) { worker(); }, net_stop);
    }
}

void net_stop() {
    if (!g_poller.running()) return;
    {
        std::lock_guard<std::mutex> lock(g_mu);
        g_stop.store(true);
    }
    g_cv.notify_all();
    g_poller.join();
    for (Thread& t : g_workers) t.join();
    std::lock_guard<std::mutex> lock(g_mu);
    for (Conn& c : g_conns) close_conn(&c);
    g_qcount = 0;
    close(g_listen);
    close(g_wake[0]);
    close(g_wake[1]);
    g_listen = g_wake[0] = g_wake[1] = -1;
}

void net_close_after() {
    t_close_after = true;
}

unsigned net_refused() {
    return g_refused.load();
}

}  // namespace host::serve
