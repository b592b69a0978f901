// ctest-labels: tsan
// The remote view's guards against a running display, over real sockets from loopback
// addresses of their own: clients that trickle a request in (a header line, a body byte, the
// next request on a kept connection) from nine addresses, eight connections each, hold no
// place for longer than the time a request has to come whole, and another address is served
// all the while; wrong tokens lock their address out with 429 and no other; weak tokens are
// refused at start with the reason.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "remote/serve_guard.h"
#include "support/count.h"
#include "support/proc.h"
#include "support/serve_client.h"

namespace {

using Clock = std::chrono::steady_clock;

const char kToken[] = "s3rvice-Token-0123456789";

std::string Temp(const std::string& name) {
    return ::testing::TempDir() + "/serve-guard-" + std::to_string(getpid()) + "-" + name;
}

long Counter(const std::string& json, const std::string& name) {
    std::smatch m;
    if (!std::regex_search(json, m, std::regex("\"" + name + "\":([0-9]+)"))) return -1;
    return std::stol(m[1].str());
}

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// ---- slow clients ---------------------------------------------------------------------------

// One way of trickling a request in: what is sent at once, and what again every 3 s (each
// time sooner than the idle bound of 5 s, so that the connection is never idle).
struct Trickle {
    const char* name;
    std::string first, again;
    bool answered_first;  // the first request is whole and answered; the second one trickles
};

// A connection of the crowd: opened, then fed every 3 s until the server closes it.
struct Slow {
    int kind = 0;
    std::string from;
    int fd = -1;
    bool connecting = false;
    Clock::time_point opened, since, next;
    std::string got;
    bool answered = false;  // the first request's answer came (for the kind that has one)
    int trickled = 0;       // lines or bytes sent after the first
};

TEST(ServeGuard, SlowClientsFromNineAddressesCannotLockAnotherOut) {
    const std::string log = Temp("slow.log");
    const int port = FreePort();
    Child disp(Bin("opdisplay"),
               ServeDisplayArgs("127.0.0.1:" + std::to_string(port), {"--log", log}));
    ASSERT_TRUE(WaitForServer(port));
    const std::string head = "GET /stats HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    const Trickle kinds[] = {
        {"a header line every 3 s", head, "X-Slow: x\r\n", false},
        {"a body byte every 3 s", head + "Content-Length: 4000\r\n\r\n", "b", false},
        {"the next request on the connection, a header line every 3 s",
         "GET /frame-id HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n" + head, "X-Slow: x\r\n", true},
    };
    const int kinds_n = static_cast<int>(std::size(kinds));
    // Nine addresses, eight connections each (the most one address may hold): 72 connections,
    // more than the server's 64 places. Each kind from three addresses.
    std::vector<Slow> crowd;
    for (int a = 0; a < 9; ++a)
        for (int i = 0; i < 8; ++i) {
            Slow s;
            s.kind = a / 3;
            s.from = "127.0.0." + std::to_string(11 + a);
            crowd.push_back(s);
        }
    // How long each connection that trickled was kept, by kind; and the connections closed
    // before they trickled (no place for them).
    std::map<int, std::vector<double>> kept;
    std::atomic<int> refused{0}, served_crowd{0};
    std::atomic<bool> stop{false};
    // Nothing in this loop waits: each connection's time is its own, whatever the others do.
    std::thread trickler([&] {
        while (!stop.load()) {
            for (Slow& s : crowd) {
                const Trickle& k = kinds[s.kind];
                const auto now = Clock::now();
                if (s.fd < 0) {
                    if (now < s.next) continue;
                    s.fd = Connect(port, s.from.c_str(), false);
                    s.connecting = s.fd >= 0;
                    if (s.fd < 0) s.next = now + std::chrono::milliseconds(200);
                    continue;
                }
                if (s.connecting) {
                    pollfd p{s.fd, POLLOUT, 0};
                    if (poll(&p, 1, 0) <= 0) continue;
                    int err = 0;
                    socklen_t len = sizeof err;
                    getsockopt(s.fd, SOL_SOCKET, SO_ERROR, &err, &len);
                    if (err != 0) {
                        close(s.fd);
                        s.fd = -1;
                        s.next = now + std::chrono::milliseconds(200);
                        continue;
                    }
                    s.connecting = false;
                    s.opened = s.since = now;
                    s.next = now + std::chrono::seconds(3);
                    s.got.clear();
                    s.answered = false;
                    s.trickled = 0;
                    send(s.fd, k.first.data(), k.first.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
                    continue;
                }
                char b[4096];
                ssize_t n;
                while ((n = recv(s.fd, b, sizeof b, MSG_DONTWAIT)) > 0)
                    s.got.append(b, static_cast<size_t>(n));
                if (k.answered_first && !s.answered &&
                    s.got.find("\r\n\r\n") != std::string::npos) {
                    s.answered = StatusOf(s.got) == 200;
                    s.since = now;  // the next request's time begins with this answer
                }
                if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
                    // Closed by the server: at once (no place), or after trickling.
                    const double lived = Seconds(now - s.since);
                    if (s.trickled == 0 && !s.answered)
                        refused.fetch_add(1);
                    else
                        kept[s.kind].push_back(lived);
                    if (StatusOf(s.got) == 200 && !k.answered_first) served_crowd.fetch_add(1);
                    close(s.fd);
                    s.fd = -1;
                    s.next = now + std::chrono::milliseconds(200);  // and again, as a browser
                    continue;
                }
                if (now >= s.next) {
                    send(s.fd, k.again.data(), k.again.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
                    s.next = now + std::chrono::seconds(3);
                    ++s.trickled;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        for (Slow& s : crowd)
            if (s.fd >= 0) close(s.fd);
    });
    // Another address, while the crowd trickles: ten requests, one a second, all answered.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    int served = 0;
    for (int i = 0; i < 10; ++i) {
        served += Get(port, "/frame-id", "", "", "127.0.0.2").status == 200;
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    }
    // Long enough for every kind to be cut off once more.
    std::this_thread::sleep_for(std::chrono::seconds(12));
    const std::string stats = Get(port, "/stats", "", "", "127.0.0.2").body;
    const std::string metrics = Get(port, "/metrics", "", "", "127.0.0.2").body;
    stop.store(true);
    trickler.join();
    EXPECT_EQ(served, 10) << "127.0.0.2 was locked out while the crowd trickled";
    EXPECT_EQ(served_crowd.load(), 0);
    EXPECT_GT(refused.load(), 0) << "72 connections fit into 64 places?";
    for (int k = 0; k < kinds_n; ++k) {
        SCOPED_TRACE(kinds[k].name);
        // Each kept until its request's time was up, never much longer (the server looks at its
        // connections every 100 ms; a busy machine may keep it from that for a while).
        ASSERT_FALSE(kept[k].empty()) << "the server never closed such a connection";
        for (const double lived : kept[k]) {
            EXPECT_LE(lived, remote::kRequestSeconds + 4.0);
            EXPECT_GE(lived, remote::kRequestSeconds - 1.0);
        }
    }
    EXPECT_GE(Counter(stats, "serve_slow"), 3) << stats;
    EXPECT_GT(Counter(stats, "serve_refused"), 0) << stats;
    EXPECT_NE(metrics.find("\nopdisplay_remote_slow_connections_total "), std::string::npos);
    EXPECT_EQ(disp.Stop().status, 0);
    // Said in the log once a minute for each address and kind.
    const std::string logged = Slurp(log);
    for (int a = 0; a < 9; ++a) {
        const std::string from = "127.0.0." + std::to_string(11 + a);
        EXPECT_EQ(Count(logged,
                        "remote view: closed a connection (its request not whole within "
                        "10 s) from " +
                            from + "\n"),
                  1)
            << from << "\n"
            << logged;
    }
    EXPECT_GE(Count(logged, "the last 8 kept for addresses that hold none) from 127.0.0."), 1)
        << logged;
    std::remove(log.c_str());
}

// ---- guessed tokens -------------------------------------------------------------------------

TEST(ServeGuard, WrongTokensLockTheirAddressOutWith429AndNoOther) {
    const std::string log = Temp("guess.log");
    const int port = FreePort();
    Child disp(Bin("opdisplay"),
               ServeDisplayArgs("127.0.0.1:" + std::to_string(port), {"--log", log}),
               {std::string("OPDISPLAY_SERVE_TOKEN=") + kToken});
    ASSERT_TRUE(WaitForServer(port));
    const std::string wrong = "s3rvice-Token-0123456780";
    struct Step {
        const char* from;
        bool right;  // the right token, else a wrong one
        int times;
        int status;  // of each
    } steps[] = {
        {"127.0.0.21", false, 9, 401},
        {"127.0.0.21", false, 1, 401},  // the tenth within a minute: locked out
        {"127.0.0.21", true, 1, 429},   // even the right token: nothing is looked at
        {"127.0.0.21", false, 1, 429},
        {"127.0.0.22", true, 1, 200},  // another address is not touched
        {"127.0.0.22", false, 9, 401},
        {"127.0.0.22", true, 1, 200},   // the right token forgets the failures
        {"127.0.0.22", false, 9, 401},  // so nine more lock nothing
        {"127.0.0.22", true, 1, 200},
        {"127.0.0.21", false, 500, 429},  // guessing at full speed gets nowhere
        {"127.0.0.22", true, 1, 200},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(std::string(s.from) + (s.right ? " right" : " wrong") + " token");
        for (int i = 0; i < s.times; ++i) {
            const Reply r = Get(port, "/stats", s.right ? kToken : wrong, "", s.from);
            ASSERT_EQ(r.status, s.status) << "request " << i + 1;
            if (r.status == 429) {
                const int after = std::atoi(r.Header("Retry-After").c_str());
                EXPECT_TRUE(after > 0 && after <= 60) << r.head;
                EXPECT_TRUE(r.body.empty());
            }
        }
    }
    // A browser's way in is locked too: the token in the address, the cookie.
    EXPECT_EQ(Get(port, std::string("/?token=") + kToken, "", "", "127.0.0.21").status, 429);
    EXPECT_EQ(
        Get(port, "/", "", std::string("Cookie: opdisplay_token=") + kToken + "\r\n", "127.0.0.21")
            .status,
        429);
    // Counted: 1 + 1 + 500 + 2 refused from the locked address, 10 + 18 wrong tokens.
    const std::string stats = Get(port, "/stats", kToken, "", "127.0.0.22").body;
    EXPECT_EQ(Counter(stats, "serve_throttled"), 504) << stats;
    EXPECT_EQ(Counter(stats, "serve_unauthorised"), 28) << stats;
    const std::string metrics = Get(port, "/metrics", kToken, "", "127.0.0.22").body;
    EXPECT_NE(metrics.find("\nopdisplay_remote_throttled_requests_total 504\n"), std::string::npos)
        << metrics;
    EXPECT_EQ(disp.Stop().status, 0);
    // Said once for the lock, the 401s once a minute as before, and no token anywhere.
    const std::string logged = Slurp(log);
    EXPECT_EQ(Count(logged,
                    "remote view: every request answered 429 for 60 s (10 wrong tokens within "
                    "60 s) from 127.0.0.21\n"),
              1)
        << logged;
    EXPECT_EQ(Count(logged, "401 (no or a wrong token) for 127.0.0.21"), 1) << logged;
    EXPECT_EQ(Count(logged, "401 (no or a wrong token) for 127.0.0.22"), 1) << logged;
    EXPECT_EQ(logged.find(kToken), std::string::npos);
    EXPECT_EQ(logged.find(wrong), std::string::npos);
    std::remove(log.c_str());
}

// ---- weak tokens at start -------------------------------------------------------------------

TEST(ServeGuard, WeakTokensAreRefusedAtStartWithTheReason) {
    struct Case {
        const char* token;
        const char* says;  // part of the one line on stderr; null: starts
    } cases[] = {
        {"aaaaaaaaaaaaaaaa", "--serve token is weak: it has only 1 different character"},
        {"abababababababab", "--serve token is weak: it has only 2 different characters"},
        {"passwordpassword", "--serve token is weak: it repeats a part of 8 characters"},
        {"abcdefghijklmnopqrstuvwxyz", "--serve token is weak: it follows a regular pattern"},
        {"0123456789abcdef", "--serve token is weak: it follows a regular pattern"},
        {"short", "at least 16"},  // the length rule as before
        {"q7Lk2ZpX9vWm4RtB8nHc5YdJ", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.token);
        // From a file and from the environment alike (a token on loopback is asked for too).
        const std::string file = Temp("token");
        std::remove(file.c_str());
        std::ofstream(file) << c.token << "\n";
        chmod(file.c_str(), 0600);
        for (const bool from_file : {true, false}) {
            SCOPED_TRACE(from_file ? "from the file" : "from the environment");
            // A port free just now: another test running beside this one may take a port
            // between its choice and the display's bind, so a start that finds it taken tries
            // another.
            Child::Result r;
            for (int attempt = 0; attempt < 5; ++attempt) {
                std::vector<std::string> a = {"--headless",
                                              "--data-dir",
                                              OPDISPLAY_DATA_DIR,
                                              "--controller",
                                              "/nonexistent/line",
                                              "--run-for",
                                              "1",
                                              "--serve",
                                              "127.0.0.1:" + std::to_string(FreePort())};
                if (from_file) a.insert(a.end(), {"--serve-token-file", file});
                r = Child(Bin("opdisplay"), a, {std::string("OPDISPLAY_SERVE_TOKEN=") + c.token})
                        .Wait();
                if (r.err.find("address already in use") == std::string::npos) break;
            }
            if (!c.says) {
                EXPECT_EQ(r.status, 0) << r.err;
                continue;
            }
            EXPECT_EQ(r.status, 2) << r.err;
            EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
            EXPECT_EQ(r.err.find(c.token), std::string::npos) << r.err;
        }
        std::remove(file.c_str());
    }
}

}  // namespace
