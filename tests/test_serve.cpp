// ctest-labels: tsan
// The remote view's access rules and bounds, over a real socket against the running display
// (no controller: the server does not need one): no token on loopback, a token required on any
// other address and refused at start without one or in a file others may read; 401 for a
// missing or wrong one, the cookie a browser keeps; only the listed paths and methods; bodies
// read and bounded, ranges never served; oversized requests refused; one address cannot take
// the connections of another; refusals counted and said in the log once a minute; the token
// never written to the log; /metrics as Prometheus reads it; libmicrohttpd opened by the view
// itself, and one that cannot be refused with one line.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "cli/version.h"
#include "remote/serve_internal.h"
#include "remote/serve_lib.h"
#include "support/bytes.h"
#include "support/count.h"
#include "support/opened_library.h"
#include "support/proc.h"
#include "support/serve_client.h"

namespace {

const char kToken[] = "s3rvice-Token-0123456789";

std::string Temp(const std::string& name) {
    return ::testing::TempDir() + "/serve-" + std::to_string(getpid()) + "-" + name;
}

// A token file as the install guide makes it: readable by its owner only.
std::string Secret(const std::string& name, const std::string& text, mode_t mode = 0600) {
    const std::string path = Temp(name);
    std::remove(path.c_str());
    std::ofstream(path) << text;
    chmod(path.c_str(), mode);
    return path;
}

std::vector<std::string> DisplayArgs(const std::string& serve, std::vector<std::string> more = {}) {
    return ServeDisplayArgs(serve, std::move(more));
}

TEST(ServeStart, RefusesBadAddressesAndMissingWeakOrExposedTokens) {
    const std::string port = std::to_string(FreePort());
    const std::string weak = Secret("weak", "short\n"), good = Secret("good", kToken);
    const std::string open = Secret("open", kToken, 0644), group = Secret("group", kToken, 0640);
    const std::string dir = Temp("dir"), fifo = Temp("fifo");
    mkdir(dir.c_str(), 0700);
    mkfifo(fifo.c_str(), 0600);
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> env;
        std::string says;  // part of the one line on stderr
    } cases[] = {
        {{"--serve", "0.0.0.0:" + port}, {"OPDISPLAY_SERVE_TOKEN"}, "needs a token"},
        {{"--serve", "[::]:" + port}, {"OPDISPLAY_SERVE_TOKEN"}, "needs a token"},
        {{"--serve", "0.0.0.0:" + port}, {"OPDISPLAY_SERVE_TOKEN="}, "needs a token"},
        {{"--serve", "0.0.0.0:" + port, "--serve-token-file", weak}, {}, "at least 16"},
        {{"--serve", "0.0.0.0:" + port, "--serve-token-file", Temp("none")},
         {},
         Temp("none") + " cannot be read: No such file or directory"},
        {{"--serve", "0.0.0.0:" + port, "--serve-token-file", open},
         {},
         open + " may be read by its group or others (mode 0644)"},
        {{"--serve", "0.0.0.0:" + port, "--serve-token-file", group},
         {},
         group + " may be read by its group or others (mode 0640)"},
        {{"--serve", "0.0.0.0:" + port, "--serve-token-file", dir},
         {},
         dir + " is a directory, not a regular file"},
        {{"--serve", "0.0.0.0:" + port, "--serve-token-file", fifo},
         {},
         fifo + " is not a regular file"},
        {{"--serve", "127.0.0.1"}, {}, "ADDR:PORT"},
        {{"--serve", "127.0.0.1:0"}, {}, "ADDR:PORT"},
        {{"--serve", "127.0.0.1:65536"}, {}, "ADDR:PORT"},
        {{"--serve", "machine.example:80"}, {}, "ADDR:PORT"},
        {{"--serve-token-file", good}, {}, "works only with --serve"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        std::vector<std::string> a = {"--headless", "--data-dir", OPDISPLAY_DATA_DIR, "--run-for",
                                      "5"};
        a.insert(a.end(), c.args.begin(), c.args.end());
        const Child::Result r = Child(Bin("opdisplay"), a, c.env).Wait();
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
    // A file no one but its owner may read is what it takes; the permission check does not
    // stand in the way of root's reading a file, so this case runs only for other users.
    if (geteuid() != 0) {
        const std::string locked = Secret("locked", kToken, 0200);
        const Child::Result r =
            Child(Bin("opdisplay"), DisplayArgs("0.0.0.0:" + port, {"--serve-token-file", locked}))
                .Wait();
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find("cannot be read: Permission denied"), std::string::npos) << r.err;
    }
    // A port in use is refused the same way.
    const int p = FreePort();
    Child first(Bin("opdisplay"), DisplayArgs("127.0.0.1:" + std::to_string(p)));
    ASSERT_TRUE(WaitForServer(p));
    const Child::Result r =
        Child(Bin("opdisplay"), DisplayArgs("127.0.0.1:" + std::to_string(p))).Wait();
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("already in use"), std::string::npos) << r.err;
    const Child::Result f = first.Stop();
    EXPECT_EQ(f.status, 0);
    // The start line says where and how the view is reached.
    EXPECT_NE(f.err.find("remote view on http://127.0.0.1:" + std::to_string(p) +
                         "/: loopback, no token"),
              std::string::npos)
        << f.err;
}

// The token is the file's first line, whole: an empty one is refused as a short token is, and
// a NUL or a control character in it refuses the file instead of cutting the token short there
// (a token cut at a NUL would be its weaker first part).
TEST(ServeToken, TheFilesFirstLineIsTheWholeTokenOrTheFileIsRefused) {
    const std::string token(kToken);
    struct Case {
        std::string text;
        const char* why;  // null: the token is kToken; else the end of the refusal
    } cases[] = {
        {token, nullptr},
        {token + "\n", nullptr},
        {token + "\r\n", nullptr},
        {token + " \t\n# the rest of the file is not read as the token\n", nullptr},
        {"",
         "holds no token (its first line is empty): the token must have at least 16 "
         "characters"},
        {"\n" + token + "\n", "holds no token (its first line is empty)"},
        {"  \r\n", "holds no token (its first line is empty)"},
        {Bytes("abcdefghijklmnop\0SECRET\n"), "holds a NUL byte in its token"},
        {token + std::string("\0", 1), "holds a NUL byte in its token"},
        {"abcdefgh\tijklmnop\n", "holds a control character in its token"},
        {"abcdefgh\x1B[0mijklmnop\n", "holds a control character in its token"},
        {"a token with blanks in it\n", "must be printable ASCII without blanks"},
        {std::string(257, 't') + "\n", "is longer than 256 characters"},
        {std::string(5000, 't'), "is larger than 4 KB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.text.substr(0, 40)));
        const std::string file = Secret("first-line", c.text);
        std::string got;
        bool from_file = false;
        const char* why = remote::load_token(file.c_str(), &got, &from_file);
        if (!c.why) {
            EXPECT_EQ(why, nullptr) << why;
            EXPECT_EQ(got, token);
            EXPECT_TRUE(from_file);
            continue;
        }
        ASSERT_NE(why, nullptr);
        EXPECT_NE(std::string(why).find(c.why), std::string::npos) << why;
        EXPECT_EQ(std::string(why).find("SECRET"), std::string::npos) << why;
    }
}

// libmicrohttpd is opened by the remote view itself, in this process for the first time: a
// missing library or function is one line, and the one opened serves.
TEST(ServeLibrary, AMissingLibraryIsOneLineAndTheOneOpenedServes) {
    ExpectRefusedThenOpened(remote::mhd_load, remote::mhd, "--serve", remote::kMhdSoname,
                            "MHD_start_daemon");
    ASSERT_TRUE(remote::exchange_open(nullptr));
    const std::string got = remote::exchange("GET /frame-id HTTP/1.1\r\nHost: localhost\r\n\r\n");
    remote::exchange_close();
    EXPECT_EQ(got.rfind("HTTP/1.1 200", 0), 0u) << got;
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
        {"/metrics", 200, "text/plain; version=0.0.4; charset=utf-8"},
        {"/index.html", 404, nullptr},
        {"/stats/", 404, nullptr},
        {"/../etc/passwd", 404, nullptr},
        {"/%2e%2e/etc/passwd", 404, nullptr},
        {"/screen.png/..", 404, nullptr},
        {"//stats", 404, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const Reply r = Get(port, c.path);
        EXPECT_EQ(r.status, c.status);
        // Every answer, also a refusal, keeps other sites from embedding or sniffing it.
        EXPECT_EQ(r.Header("Cross-Origin-Resource-Policy"), "same-origin");
        EXPECT_EQ(r.Header("X-Content-Type-Options"), "nosniff");
        EXPECT_EQ(r.Header("Cache-Control"), "no-store");
        if (c.type) {
            EXPECT_EQ(r.type, c.type);
        }
        if (c.status != 200) {
            EXPECT_TRUE(r.body.empty());
            EXPECT_EQ(r.Header("Connection"), "close");
            EXPECT_EQ(r.Header("Keep-Alive"), "");
        }
    }
    EXPECT_NE(Get(port, "/").Header("Content-Security-Policy").find("default-src 'none'"),
              std::string::npos);
    // Only GET and HEAD.
    const Reply post = Parse(Raw(port,
                                 "POST /stats HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: "
                                 "1000000000\r\n\r\nxx"));
    EXPECT_EQ(post.status, 405);
    EXPECT_EQ(post.Header("Allow"), "GET, HEAD");
    const Reply head = Parse(Raw(port, "HEAD /stats HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 1000));
    EXPECT_EQ(head.status, 200);
    EXPECT_TRUE(head.body.empty());
    // A page elsewhere reaching this server through a name of its own is turned away.
    EXPECT_EQ(StatusOf(Raw(port, "GET /stats HTTP/1.1\r\nHost: display.example:80\r\n\r\n")), 403);
    for (const char* host : {"localhost:8080", "127.0.0.1", "[::1]:80", "127.3.4.5:1"})
        EXPECT_EQ(StatusOf(Raw(port, std::string("GET /stats HTTP/1.1\r\nHost: ") + host +
                                         "\r\nConnection: close\r\n\r\n")),
                  200)
            << host;
    // The server's thread is named and runs below the display's own threads.
    std::map<std::string, int> nice;  // by thread name
    for (const auto& task :
         std::filesystem::directory_iterator("/proc/" + std::to_string(disp.pid()) + "/task")) {
        std::string comm = Slurp(task.path().string() + "/comm");
        comm = comm.substr(0, comm.find('\n'));
        // Field 19 of stat is the nice value; the names here have no blanks.
        std::istringstream stat(Slurp(task.path().string() + "/stat"));
        std::string field;
        for (int i = 0; i < 19 && stat >> field;) ++i;
        nice[comm] = std::atoi(field.c_str());
    }
    ASSERT_TRUE(nice.count("serve") && nice.count("opdisplay") && nice.count("log"));
    // Ten steps below the display's own nice value, as far as the scale goes (19): a display
    // started under nice -n 10 has its server at 19.
    EXPECT_EQ(nice["serve"], std::min(nice["opdisplay"] + 10, 19));
    EXPECT_EQ(nice["log"], nice["opdisplay"]);
    // The log shows the display's own lines, and /stats the refusal counters.
    EXPECT_NE(Get(port, "/log").body.find("start (pid"), std::string::npos);
    EXPECT_NE(Get(port, "/stats").body.find("\"serve_forbidden\":1"), std::string::npos);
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
    for (const char* path :
         {"/", "/stats", "/screen.png", "/log", "/frame-id", "/metrics", "/nope"}) {
        SCOPED_TRACE(path);
        for (const std::string& t : wrong) {
            const Reply r = Get(port, path, t);
            EXPECT_EQ(r.status, 401) << "token '" << t << "'";
            EXPECT_EQ(r.Header("WWW-Authenticate"), "Bearer");
            EXPECT_TRUE(r.body.empty());
        }
        EXPECT_EQ(Get(port, path, kToken).status, std::string(path) == "/nope" ? 404 : 200);
    }
    // The scheme's name in any case, as HTTP has it.
    for (const char* scheme : {"bearer ", "BEARER  ", "Bearer\t"})
        EXPECT_EQ(Get(port, "/stats", "", std::string("Authorization: ") + scheme + kToken + "\r\n")
                      .status,
                  200)
            << scheme;
    EXPECT_EQ(
        Get(port, "/stats", "", std::string("Authorization: Basic ") + kToken + "\r\n").status,
        401);
    EXPECT_EQ(
        Get(port, "/stats", "", std::string("Authorization: Bearer") + kToken + "\r\n").status,
        401);
    // A browser brings the token once in the address of the page: it gets a cookie for it and
    // is sent on to the page without it, and the cookie opens every path after that.
    const Reply once = Get(port, std::string("/?token=") + kToken);
    EXPECT_EQ(once.status, 303);
    EXPECT_EQ(once.Header("Location"), "/");
    const std::string cookie = once.Header("Set-Cookie");
    EXPECT_NE(cookie.find("HttpOnly"), std::string::npos) << cookie;
    EXPECT_NE(cookie.find("SameSite=Strict"), std::string::npos) << cookie;
    const std::string jar = cookie.substr(0, cookie.find(';'));
    for (const char* path : {"/", "/stats", "/screen.png", "/log", "/frame-id", "/metrics"})
        EXPECT_EQ(Get(port, path, "", "Cookie: lang=en; " + jar + "\r\n").status, 200) << path;
    EXPECT_EQ(Get(port, "/stats", "", "Cookie: opdisplay_token=wrong-token-wrong-token\r\n").status,
              401);
    EXPECT_EQ(Get(port, "/?token=wrong-token-wrong-token").status, 401);
    EXPECT_EQ(Get(port, std::string("/stats?token=") + kToken).status, 401);
    // A token file works the same way.
    const std::string file = Secret("token", std::string(kToken) + "\r\n");
    const int port2 = FreePort();
    Child disp2(Bin("opdisplay"),
                DisplayArgs("0.0.0.0:" + std::to_string(port2), {"--serve-token-file", file}),
                {"OPDISPLAY_SERVE_TOKEN"});
    ASSERT_TRUE(WaitForServer(port2));
    EXPECT_EQ(Get(port2, "/stats").status, 401);
    EXPECT_EQ(Get(port2, "/stats", kToken).status, 200);
    EXPECT_NE(disp2.Stop().err.find("a token (from --serve-token-file) is asked for"),
              std::string::npos);

    // The refusals are counted; the log says them once a minute per address, and never a
    // token, right or wrong.
    EXPECT_NE(Get(port, "/stats", kToken).body.find("\"serve_unauthorised\":40"), std::string::npos)
        << Get(port, "/stats", kToken).body;
    const Child::Result r = disp.Stop();
    EXPECT_EQ(r.status, 0);
    const std::string logged = Slurp(log);
    std::remove(log.c_str());
    EXPECT_NE(logged.find("start (pid"), std::string::npos);
    EXPECT_NE(logged.find("a token (from OPDISPLAY_SERVE_TOKEN) is asked for"), std::string::npos);
    EXPECT_EQ(Count(logged, "401 (no or a wrong token) for 127.0.0.1"), 1) << logged;
    for (const std::string& t : wrong)
        if (!t.empty()) {
            EXPECT_EQ(logged.find(t), std::string::npos);
        }
    EXPECT_EQ(r.err.find(kToken), std::string::npos);
    EXPECT_EQ(logged.find(kToken), std::string::npos);
}

TEST(ServeBounds, BodiesRangesAndOversizedRequests) {
    const int port = FreePort();
    Child disp(Bin("opdisplay"), DisplayArgs("127.0.0.1:" + std::to_string(port)));
    ASSERT_TRUE(WaitForServer(port));
    // A body on a GET is read and dropped: what it holds is never a request of its own.
    const std::string hidden = "GET /nope HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    std::string rest;
    const Reply first =
        Parse(Raw(port, "GET /frame-id HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " +
                            std::to_string(hidden.size()) + "\r\n\r\n" + hidden +
                            "GET /stats HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: "
                            "close\r\n\r\n"),
              &rest);
    EXPECT_EQ(first.status, 200);
    EXPECT_EQ(first.type, "application/json");
    const Reply second = Parse(rest);
    EXPECT_EQ(second.status, 200) << rest;
    EXPECT_NE(second.body.find("frames_good"), std::string::npos);
    // The same in chunks.
    const std::string chunked = Raw(
        port,
        "GET /frame-id HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: "
        "chunked\r\nConnection: close\r\n\r\n" +
            [&] {
                char n[16];
                std::snprintf(n, sizeof n, "%zx\r\n", hidden.size());
                return std::string(n);
            }() +
            hidden + "\r\n0\r\n\r\n");
    EXPECT_EQ(StatusOf(chunked), 200);
    EXPECT_EQ(Count(chunked, "HTTP/1.1 "), 1) << chunked;
    // A body larger than the bound is refused before it is read, or ends the connection.
    EXPECT_EQ(StatusOf(Raw(port,
                           "GET /stats HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: "
                           "100000\r\n\r\n" +
                               std::string(100000, 'b'))),
              413);
    const std::string big_chunks =
        Raw(port,
            "GET /stats HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: "
            "chunked\r\n\r\n" +
                std::string("4000\r\n") + std::string(0x4000, 'c') + "\r\n0\r\n\r\n");
    EXPECT_EQ(big_chunks, "");

    // Ranges are not served: eight kilobytes of them get the picture once, whole.
    std::string ranges = "bytes=0-";
    for (int i = 1; ranges.size() < 8000; ++i) ranges += ",0-" + std::to_string(i);
    for (const char* path : {"/screen.png", "/log", "/"}) {
        SCOPED_TRACE(path);
        const Reply whole = Get(port, path);
        const std::string raw = Raw(port, std::string("GET ") + path +
                                              " HTTP/1.1\r\nHost: 127.0.0.1\r\nRange: " + ranges +
                                              "\r\nConnection: close\r\n\r\n");
        const Reply r = Parse(raw);
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.Header("Content-Range"), "");
        EXPECT_EQ(r.Header("Accept-Ranges"), "");
        EXPECT_LE(raw.size(), whole.body.size() + 1024);
    }
    // Nothing is compressed, whatever the client accepts.
    const Reply log = Get(port, "/log", "", "Accept-Encoding: br, gzip, deflate\r\n");
    EXPECT_EQ(log.status, 200);
    EXPECT_EQ(log.Header("Content-Encoding"), "");

    // A request head that does not fit into a connection's memory: a long address, one long
    // header, many short headers, a head that never ends.
    for (const std::string& req :
         {"GET /" + std::string(20000, 'a') + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
          "GET /stats HTTP/1.1\r\nX-A: " + std::string(20000, 'v') + "\r\n\r\n",
          "GET /stats HTTP/1.1\r\nHost: 127.0.0.1\r\n" + std::string(40000, 'x')}) {
        const int status = StatusOf(Raw(port, req));
        EXPECT_TRUE(status == 414 || status == 431 || status == 400 || status == -1) << status;
    }
    std::string many = "GET /stats HTTP/1.1\r\n";
    for (int i = 0; i < 3000; ++i) many += "X-" + std::to_string(i) + ": v\r\n";
    const int many_headers = StatusOf(Raw(port, many + "\r\n"));
    EXPECT_TRUE(many_headers == 431 || many_headers == 400 || many_headers == -1) << many_headers;
    // Garbage is no request.
    const int garbage = StatusOf(Raw(port, "\x16\x03\x01\x02\x05 hello\r\n\r\n"));
    EXPECT_TRUE(garbage == 400 || garbage == -1) << garbage;
    // And the server answers as before.
    EXPECT_EQ(Get(port, "/stats").status, 200);
    EXPECT_EQ(disp.Stop().status, 0);
}

// 40 silent connections from one address: the server keeps kPerAddress of them, refuses the
// rest at once, and goes on serving another address; the refusals are counted and said once.
TEST(ServeBounds, OneAddressCannotTakeTheConnectionsOfAnother) {
    const std::string log = Temp("bounds.log");
    const int port = FreePort();
    Child disp(Bin("opdisplay"), DisplayArgs("127.0.0.1:" + std::to_string(port), {"--log", log}));
    ASSERT_TRUE(WaitForServer(port));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // WaitForServer's is gone
    std::vector<int> fds;
    for (int i = 0; i < 40; ++i) fds.push_back(Connect(port, "127.0.0.1"));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    int open = 0;
    for (int fd : fds) {
        ASSERT_GE(fd, 0);
        pollfd p{fd, POLLIN, 0};
        char b;
        if (!(poll(&p, 1, 0) > 0 && recv(fd, &b, 1, MSG_DONTWAIT) == 0)) ++open;
    }
    EXPECT_EQ(open, 8);
    for (int i = 0; i < 10; ++i) {
        const Reply r = Get(port, "/frame-id", "", "", "127.0.0.2");
        EXPECT_EQ(r.status, 200);
    }
    EXPECT_EQ(Get(port, "/frame-id", "", "", "127.0.0.1").status, -1);
    const std::string stats = Get(port, "/stats", "", "", "127.0.0.2").body;
    EXPECT_NE(stats.find("\"serve_refused\":33"), std::string::npos) << stats;
    // Silent connections are closed after the idle time, and the address is served again.
    std::this_thread::sleep_for(std::chrono::milliseconds(6500));
    EXPECT_EQ(Get(port, "/frame-id", "", "", "127.0.0.1").status, 200);
    for (int fd : fds) close(fd);
    EXPECT_EQ(disp.Stop().status, 0);
    const std::string logged = Slurp(log);
    std::remove(log.c_str());
    EXPECT_EQ(Count(logged,
                    "remote view: refused a connection (8 open from that address already) "
                    "from 127.0.0.1"),
              1)
        << logged;
}

TEST(ServeMetrics, PrometheusReadsThemAndTheNamesFollowItsRules) {
    const int port = FreePort();
    Child disp(Bin("opdisplay"), DisplayArgs("0.0.0.0:" + std::to_string(port)),
               {std::string("OPDISPLAY_SERVE_TOKEN=") + kToken});
    ASSERT_TRUE(WaitForServer(port));
    EXPECT_EQ(Get(port, "/metrics").status, 401);
    const Reply m = Get(port, "/metrics", kToken);
    ASSERT_EQ(m.status, 200);
    EXPECT_EQ(disp.Stop().status, 0);

    // Every sample has its HELP and TYPE; every name the prefix; counters end in _total.
    std::map<std::string, std::string> type;
    std::set<std::string> help, sampled;
    static const std::regex meta("^# (HELP|TYPE) ([a-z_]+) (.+)$");
    static const std::regex sample("^([a-z_]+)(\\{[^}]*\\})? ([-0-9.e+]+)$");
    for (const std::string& line : Lines(m.body)) {
        std::smatch g;
        if (std::regex_match(line, g, meta)) {
            if (g[1] == "HELP")
                help.insert(g[2]);
            else
                type[g[2]] = g[3];
        } else {
            ASSERT_TRUE(std::regex_match(line, g, sample)) << line;
            sampled.insert(g[1]);
        }
    }
    for (const std::string& name : sampled) {
        SCOPED_TRACE(name);
        EXPECT_EQ(name.rfind("opdisplay_", 0), 0u);
        EXPECT_TRUE(help.count(name));
        ASSERT_TRUE(type.count(name));
        if (type[name] == "counter") {
            EXPECT_EQ(name.substr(name.size() - 6), "_total");
        }
    }
    EXPECT_EQ(type["opdisplay_link_up"], "gauge");
    EXPECT_EQ(type["opdisplay_mode"], "gauge");
    EXPECT_EQ(type["opdisplay_tick_lateness_seconds"], "summary");
    EXPECT_TRUE(sampled.count("opdisplay_frames_good_total"));
    EXPECT_NE(m.body.find("\nopdisplay_link_up 0\n"), std::string::npos) << "no controller";
    EXPECT_NE(m.body.find("opdisplay_tick_lateness_seconds{quantile=\"0.99\"} "),
              std::string::npos);
    // The version as --version and the MQTT state give it.
    EXPECT_EQ(type["opdisplay_build_info"], "gauge");
    EXPECT_NE(m.body.find("\nopdisplay_build_info{version=\"" + std::string(cli::kVersion) +
                          "\",commit=\"" + cli::kCommit + "\"} 1\n"),
              std::string::npos)
        << m.body;

    // Prometheus's own checker takes them without a complaint.
    struct stat st;
    if (stat("/usr/bin/promtool", &st) != 0) GTEST_SKIP() << "no promtool (./run deps installs it)";
    const std::string file = Temp("metrics.txt"), out = Temp("promtool.txt");
    std::ofstream(file) << m.body;
    const int rc =
        std::system(("/usr/bin/promtool check metrics <" + file + " >" + out + " 2>&1").c_str());
    EXPECT_EQ(rc, 0) << Slurp(out);
    EXPECT_EQ(Slurp(out), "") << "promtool found something to say";
}

}  // namespace
