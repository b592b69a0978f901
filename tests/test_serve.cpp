// ctest-labels: tsan
// The remote view's access rules and bounds, over a real socket against the running display
// (no controller: the server does not need one): no token on loopback, a token required on any
// other address and refused at start without one, 401 for a missing or wrong one, only the
// listed paths and methods, oversized requests and too many connections refused, the token
// never written to the log.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "support/proc.h"
#include "support/serve_client.h"

namespace {

const char kToken[] = "s3rvice-Token-0123456789";

std::string Temp(const std::string& name) {
    return ::testing::TempDir() + "/serve-" + std::to_string(getpid()) + "-" + name;
}

std::vector<std::string> DisplayArgs(const std::string& serve, std::vector<std::string> more = {}) {
    std::vector<std::string> a = {"--headless",
                                  "--data-dir",
                                  OPDISPLAY_DATA_DIR,
                                  "--controller",
                                  "/nonexistent/opdisplay-test-line",
                                  "--run-for",
                                  "60",
                                  "--serve",
                                  serve};
    a.insert(a.end(), more.begin(), more.end());
    return a;
}

TEST(ServeStart, RefusesBadAddressesAndMissingOrWeakTokens) {
    const std::string port = std::to_string(FreePort());
    const std::string weak = Temp("weak"), good = Temp("good");
    std::ofstream(weak) << "short\n";
    std::ofstream(good) << kToken << "\n";
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> env;
        const char* says;  // part of the one line on stderr
    } cases[] = {
        {{"--serve", "0.0.0.0:" + port}, {"OPDISPLAY_SERVE_TOKEN"}, "needs a token"},
        {{"--serve", "[::]:" + port}, {"OPDISPLAY_SERVE_TOKEN"}, "needs a token"},
        {{"--serve", "0.0.0.0:" + port}, {"OPDISPLAY_SERVE_TOKEN="}, "needs a token"},
        {{"--serve", "0.0.0.0:" + port, "--serve-token-file", weak}, {}, "at least 16"},
        {{"--serve", "0.0.0.0:" + port, "--serve-token-file", Temp("none")}, {}, "cannot be read"},
        {{"--serve", "127.0.0.1"}, {}, "ADDR:PORT"},
        {{"--serve", "127.0.0.1:0"}, {}, "ADDR:PORT"},
        {{"--serve", "127.0.0.1:65536"}, {}, "ADDR:PORT"},
        {{"--serve", "machine.example:80"}, {}, "ADDR:PORT"},
        {{"--serve-token-file", good}, {}, "works only with --serve"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[1]);
        std::vector<std::string> a = {"--headless", "--data-dir", OPDISPLAY_DATA_DIR, "--run-for",
                                      "5"};
        a.insert(a.end(), c.args.begin(), c.args.end());
        const Child::Result r = Child(Bin("opdisplay"), a, c.env).Wait();
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
    // A port in use is refused the same way.
    const int p = FreePort();
    Child first(Bin("opdisplay"), DisplayArgs("127.0.0.1:" + std::to_string(p)));
    ASSERT_TRUE(WaitForServer(p));
    const Child::Result r =
        Child(Bin("opdisplay"), DisplayArgs("127.0.0.1:" + std::to_string(p))).Wait();
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("already in use"), std::string::npos) << r.err;
    EXPECT_EQ(first.Stop().status, 0);
}

TEST(ServeAccess, LoopbackNeedsNoTokenButOnlyTheListedPathsExist) {
    const int port = FreePort();
    Child disp(Bin("opdisplay"), DisplayArgs("127.0.0.1:" + std::to_string(port)));
    ASSERT_TRUE(WaitForServer(port));
    struct Case {
        const char* path;
        int status;
        const char* type;
    } cases[] = {
        {"/", 200, "text/html; charset=utf-8"},
        {"/screen.png", 200, "image/png"},
        {"/frame-id", 200, "application/json"},
        {"/stats", 200, "application/json"},
        {"/log", 200, "text/plain; charset=utf-8"},
        {"/index.html", 404, nullptr},
        {"/stats/", 404, nullptr},
        {"/../etc/passwd", 404, nullptr},
        {"/screen.png/..", 404, nullptr},
        {"//stats", 404, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const Reply r = Get(port, c.path);
        EXPECT_EQ(r.status, c.status);
        if (c.type) {
            EXPECT_EQ(r.type, c.type);
        }
        if (c.status != 200) {
            EXPECT_TRUE(r.body.empty());
        }
    }
    // Only GET and HEAD; a body is never read.
    EXPECT_EQ(StatusOf(Raw(port,
                           "POST /stats HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: "
                           "1000000000\r\n\r\nxx")),
              405);
    EXPECT_EQ(StatusOf(Raw(port, "HEAD /stats HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 1000)), 200);
    // A page elsewhere reaching this server through a name of its own is turned away.
    EXPECT_EQ(StatusOf(Raw(port, "GET /stats HTTP/1.1\r\nHost: display.example:80\r\n\r\n")), 403);
    for (const char* host : {"localhost:8080", "127.0.0.1", "[::1]:80", "127.3.4.5:1"})
        EXPECT_EQ(StatusOf(Raw(port, std::string("GET /stats HTTP/1.1\r\nHost: ") + host +
                                         "\r\nConnection: close\r\n\r\n")),
                  200)
            << host;
    // The log shows the display's own lines.
    EXPECT_NE(Get(port, "/log").body.find("start (pid"), std::string::npos);
    EXPECT_EQ(disp.Stop().status, 0);
}

TEST(ServeAccess, AnyOtherAddressAsksForTheTokenOnEveryRequest) {
    const std::string log = Temp("display.log");
    const int port = FreePort();
    Child disp(Bin("opdisplay"), DisplayArgs("0.0.0.0:" + std::to_string(port), {"--log", log}),
               {std::string("OPDISPLAY_SERVE_TOKEN=") + kToken});
    ASSERT_TRUE(WaitForServer(port));
    const std::string wrong[] = {"", "s3rvice-Token-012345678", "s3rvice-Token-01234567890",
                                 "S3RVICE-TOKEN-0123456789", std::string("x") + kToken};
    for (const char* path : {"/", "/stats", "/screen.png", "/log", "/frame-id", "/nope"}) {
        SCOPED_TRACE(path);
        for (const std::string& t : wrong) {
            const Reply r = Get(port, path, t);
            EXPECT_EQ(r.status, 401) << "token '" << t << "'";
            EXPECT_TRUE(r.body.empty());
        }
        EXPECT_EQ(Get(port, path, kToken).status, std::string(path) == "/nope" ? 404 : 200);
    }
    // A browser brings the token once in the address of the page; nowhere else.
    EXPECT_EQ(Get(port, std::string("/?token=") + kToken).status, 200);
    EXPECT_EQ(Get(port, "/?token=wrong-token-wrong-token").status, 401);
    EXPECT_EQ(Get(port, std::string("/stats?token=") + kToken).status, 401);
    EXPECT_EQ(StatusOf(Raw(port, "GET /stats HTTP/1.1\r\nAuthorization: Basic " +
                                     std::string(kToken) + "\r\n\r\n")),
              401);
    // A token file works the same way.
    const std::string file = Temp("token");
    std::ofstream(file) << kToken << "\r\n";
    const int port2 = FreePort();
    Child disp2(Bin("opdisplay"),
                DisplayArgs("0.0.0.0:" + std::to_string(port2), {"--serve-token-file", file}),
                {"OPDISPLAY_SERVE_TOKEN"});
    ASSERT_TRUE(WaitForServer(port2));
    EXPECT_EQ(Get(port2, "/stats").status, 401);
    EXPECT_EQ(Get(port2, "/stats", kToken).status, 200);
    EXPECT_EQ(disp2.Stop().status, 0);

    const Child::Result r = disp.Stop();
    EXPECT_EQ(r.status, 0);
    std::ifstream in(log);
    const std::string logged((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(logged.find("start (pid"), std::string::npos);
    for (const std::string& t : wrong)
        if (!t.empty()) {
            EXPECT_EQ(logged.find(t), std::string::npos);
        }
    EXPECT_EQ(r.err.find(kToken), std::string::npos);
    EXPECT_EQ(logged.find(kToken), std::string::npos);
}

TEST(ServeBounds, OversizedRequestsAndTooManyConnectionsAreRefused) {
    const int port = FreePort();
    Child disp(Bin("opdisplay"), DisplayArgs("127.0.0.1:" + std::to_string(port)));
    ASSERT_TRUE(WaitForServer(port));
    // A long address, one long header, many short headers, a head that never ends.
    const std::string line = "GET /" + std::string(9000, 'a') + " HTTP/1.1\r\n\r\n";
    const int long_line = StatusOf(Raw(port, line));
    EXPECT_TRUE(long_line == 414 || long_line == 431) << long_line;
    EXPECT_EQ(
        StatusOf(Raw(port, "GET /stats HTTP/1.1\r\nX-A: " + std::string(10000, 'v') + "\r\n\r\n")),
        400);
    std::string many = "GET /stats HTTP/1.1\r\n";
    for (int i = 0; i < 3000; ++i) many += "X-" + std::to_string(i) + ": v\r\n";
    const int many_headers = StatusOf(Raw(port, many + "\r\n"));
    EXPECT_TRUE(many_headers == 400 || many_headers == 431) << many_headers;
    const int endless = StatusOf(Raw(port, "GET /stats HTTP/1.1\r\n" + std::string(40000, 'x')));
    EXPECT_TRUE(endless == 400 || endless == 431) << endless;
    EXPECT_EQ(StatusOf(Raw(port, std::string(40000, 'x'))), 431);
    // Garbage is no request.
    EXPECT_EQ(StatusOf(Raw(port, "\x16\x03\x01\x02\x05 hello\r\n\r\n")), 400);

    // 40 connections at once: the ones past the bound are closed at once, the others are
    // served; afterwards the server answers as before.
    std::vector<int> fds;
    for (int i = 0; i < 40; ++i) fds.push_back(Connect(port));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    int closed = 0, answered = 0;
    for (int fd : fds) {
        ASSERT_GE(fd, 0);
        const std::string req = "GET /frame-id HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        send(fd, req.data(), req.size(), MSG_NOSIGNAL);
    }
    for (int fd : fds) {
        pollfd p{fd, POLLIN, 0};
        char b[512];
        const ssize_t n = poll(&p, 1, 8000) > 0 ? recv(fd, b, sizeof b, 0) : -1;
        if (n > 0 && StatusOf(std::string(b, static_cast<size_t>(n))) == 200)
            ++answered;
        else if (n <= 0)
            ++closed;
        close(fd);
    }
    EXPECT_GE(closed, 40 - 32);
    EXPECT_GE(answered, 20);
    EXPECT_EQ(closed + answered, 40);
    EXPECT_EQ(Get(port, "/stats").status, 200);
    EXPECT_EQ(disp.Stop().status, 0);
}

}  // namespace
