// ctest-labels: nosan serial
// The remote view against the display and the controller simulator: /screen.png is the
// display's own picture, /stats the counters --stats prints, /log the message the scenario
// raised; a crowd of clients and one that never reads take no frame from the link; and the
// page in a headless browser shows the picture and follows the screens. The frame counts
// depend on wall-clock pacing: these tests run alone (label serial).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "png/png.h"
#include "record/format.h"
#include "support/cdp.h"
#include "support/proc.h"
#include "support/serve_client.h"

namespace fs = std::filesystem;

namespace {

std::string Temp(const std::string& name) {
    return ::testing::TempDir() + "/serve-e2e-" + std::to_string(getpid()) + "-" + name;
}

std::string Scenario(const char* name) {
    return std::string(OPDISPLAY_SOURCE_DIR) + "/data/scenarios/" + name;
}

// name=value lines, or the "name":value pairs of a flat JSON object.
std::map<std::string, long> Counters(const std::string& text) {
    std::map<std::string, long> m;
    static const std::regex pair("\"?([a-z_][a-z_0-9]*)\"?[=:]([0-9]+)");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), pair);
         it != std::sregex_iterator(); ++it)
        m[(*it)[1].str()] = std::stol((*it)[2].str());
    return m;
}

bool Decode(const std::string& png, int* w, int* h, std::vector<uint8_t>* rgba) {
    const std::string path = Temp("got.png");
    std::ofstream(path, std::ios::binary) << png;
    std::string err;
    return png::png_read_rgba(path.c_str(), w, h, rgba, &err);
}

// The display against the simulator, serving on a free loopback port (or not at all). With
// link set, the display names the simulator's pty through that link, which StopSim removes: a
// display that outlives its simulator then cannot take up the pty's number when another
// program gets it.
struct Rig {
    int port = FreePort();
    std::unique_ptr<Child> sim, disp;
    std::string link;

    void StopSim() {
        if (!link.empty()) unlink(link.c_str());
        sim->Stop();
    }

    void Start(std::vector<std::string> sim_args, std::vector<std::string> disp_args, double secs,
               bool serve = true) {
        sim_args.insert(sim_args.begin(), {"--pty", "--wait-for-display", "--stats"});
        sim = std::make_unique<Child>(Bin("opdisplay-sim"), sim_args);
        const std::string pty = sim->FirstLine();
        ASSERT_EQ(pty.rfind("/dev/", 0), 0u) << sim->Out();
        if (!link.empty()) {
            unlink(link.c_str());
            ASSERT_EQ(symlink(pty.c_str(), link.c_str()), 0) << link;
        }
        std::vector<std::string> a = {"--headless",
                                      "--data-dir",
                                      OPDISPLAY_DATA_DIR,
                                      "--controller",
                                      link.empty() ? pty : link,
                                      "--run-for",
                                      std::to_string(secs),
                                      "--stats"};
        if (serve) a.insert(a.end(), {"--serve", "127.0.0.1:" + std::to_string(port)});
        a.insert(a.end(), disp_args.begin(), disp_args.end());
        disp = std::make_unique<Child>(Bin("opdisplay"), a);
        if (serve) {
            ASSERT_TRUE(WaitForServer(port));
        }
    }
};

TEST(ServeRun, PictureCountersAndLogAreTheDisplaysOwn) {
    const std::string shots = Temp("shots");
    Rig rig;
    rig.Start({"--scenario", Scenario("ScrErr-error.txt")}, {"--shots", shots}, 4);
    std::this_thread::sleep_for(std::chrono::milliseconds(2000));

    // The picture: the same as the display's own last picture, pixel for pixel (a change that
    // the server has not been handed yet is waited out).
    std::vector<uint8_t> got, want;
    int gw = 0, gh = 0, ww = 0, wh = 0;
    for (int attempt = 0; attempt < 20; ++attempt) {
        std::vector<std::string> files;
        for (const auto& e : fs::directory_iterator(shots)) files.push_back(e.path().string());
        std::sort(files.begin(), files.end());
        ASSERT_FALSE(files.empty());
        std::string err;
        ASSERT_TRUE(png::png_read_rgba(files.back().c_str(), &ww, &wh, &want, &err)) << err;
        const Reply png = Get(rig.port, "/screen.png");
        ASSERT_EQ(png.status, 200);
        ASSERT_TRUE(Decode(png.body, &gw, &gh, &got));
        if (got == want) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(gw, 640);
    EXPECT_EQ(gh, 480);
    EXPECT_EQ(ww, 640);
    EXPECT_TRUE(got == want) << "the served picture is not the display's";
    EXPECT_NE(Get(rig.port, "/frame-id").body.find("\"screen\":\"ScrErr\""), std::string::npos);

    // The message the scenario raised is in the log.
    const std::string log = Get(rig.port, "/log").body;
    EXPECT_NE(log.find("message 5 error shown: "), std::string::npos) << log;

    // The counters: the same names as --stats at exit, the same values but for what came in
    // between (a frame every 100 ms or so, and the ticks).
    const Reply stats = Get(rig.port, "/stats");
    ASSERT_EQ(stats.status, 200);
    const std::map<std::string, long> served = Counters(stats.body);
    const Child::Result r = rig.disp->Wait();
    rig.sim->Stop();
    ASSERT_EQ(r.status, 0) << r.err;
    const std::map<std::string, long> exited = Counters(r.out);
    // /stats has the server's own refusal counters beside the display's.
    for (const char* own : {"serve_refused", "serve_unauthorised", "serve_forbidden", "serve_slow",
                            "serve_throttled"})
        EXPECT_EQ(served.count(own), 1u) << own;
    ASSERT_EQ(served.size(), exited.size() + 5) << stats.body << "\n" << r.out;
    for (const auto& [name, value] : exited) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(served.count(name));
        // Counters and the worst lateness only grow; a percentile may go either way.
        if (name != "tick_late_p99_us") {
            EXPECT_LE(served.at(name), value);
        }
        if (name == "frames_good") {
            EXPECT_LE(value - served.at(name), 40);
        }
        if (name == "frames_bad" || name == "line_errors" || name == "link_lost") {
            EXPECT_EQ(served.at(name), value);
        }
    }
    EXPECT_GT(served.at("frames_good"), 5);
}

// Resident memory of a process in KB (0 when it is gone).
long RssKb(pid_t pid) {
    const std::string s = Slurp("/proc/" + std::to_string(pid) + "/status");
    const size_t at = s.find("VmRSS:");
    return at == std::string::npos ? 0 : std::atol(s.c_str() + at + 6);
}

struct Session {
    std::map<std::string, long> display, sim;
    long rss_max_kb = 0;
};

// The display against the simulator for kFrames frames, with or without the server, while
// attack runs (given the port) on threads of its own.
const int kFrames = 60;
Session RunSession(bool serve, const std::function<void(int, std::atomic<bool>&)>& attack) {
    Session out;
    Rig rig;
    rig.Start({"--frames", std::to_string(kFrames), "--scenario", Scenario("link-pattern.txt")}, {},
              9, serve);
    std::atomic<bool> stop{false};
    std::thread attacker;
    if (attack) attacker = std::thread([&] { attack(rig.port, stop); });
    std::thread rss([&] {
        while (!stop.load()) {
            out.rss_max_kb = std::max(out.rss_max_kb, RssKb(rig.disp->pid()));
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    const Child::Result r = rig.disp->Wait();
    stop.store(true);
    rss.join();
    if (attacker.joinable()) attacker.join();
    const Child::Result s = rig.sim->Stop();
    EXPECT_EQ(r.status, 0) << r.err;
    out.display = Counters(r.out);
    out.sim = Counters(s.out);
    return out;
}

// Every kind of hostile client at once, beside a service engineer's client on another
// address, and the display against the simulator meanwhile: multi-range requests for the
// biggest answers, 40 silent connections from one address, slow headers (slowloris), GETs with
// bodies large and small, clients that ask for the picture again and again and never read.
// The display takes every frame, its tick keeps its pace as in a session without the server,
// its resident memory stays bounded, and the engineer is served all the while.
// The flight recorder's last minutes as a download: a whole recording of what the display took.
TEST(ServeRun, TheRecordingIsADownloadOfWhatTheDisplayTook) {
    Rig rig;
    rig.Start({"--scenario", Scenario("ScrErr-error.txt")}, {}, 4);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    const Reply got = Get(rig.port, "/recording");
    ASSERT_EQ(got.status, 200);
    EXPECT_EQ(got.type, "application/octet-stream");
    EXPECT_NE(got.Header("Content-Disposition").find("-remote.oprec\""), std::string::npos)
        << got.head;
    const rec::Reading r =
        rec::read(reinterpret_cast<const uint8_t*>(got.body.data()), got.body.size());
    ASSERT_TRUE(r.ok) << r.error;
    int frames = 0;
    for (const rec::Record& e : r.records) frames += e.type == rec::Type::Frame;
    EXPECT_GT(frames, 5) << "frames in the recording";
    rig.disp->Stop();
    rig.sim->Stop();
}

TEST(ServeRun, HostileClientsTakeNothingFromTheDisplayOrTheEngineer) {
    std::atomic<int> served{0}, asked{0}, whole{0}, ranged{0}, bodies{0}, too_big{0};
    auto attack = [&](int port, std::atomic<bool>& stop) {
        std::vector<std::thread> t;
        // The engineer, from 127.0.0.2: the picture's state and the picture, ten times a second.
        t.emplace_back([&] {
            while (!stop.load()) {
                asked.fetch_add(1);
                if (Get(port, "/frame-id", "", "", "127.0.0.2").status == 200 &&
                    Get(port, "/screen.png", "", "", "127.0.0.2").status == 200)
                    served.fetch_add(1);
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        });
        // 40 silent connections from 127.0.0.1, opened again as the server closes them.
        t.emplace_back([&] {
            std::vector<int> fds(40, -1);
            while (!stop.load()) {
                for (int& fd : fds) {
                    char b;
                    if (fd >= 0 && recv(fd, &b, 1, MSG_DONTWAIT) == 0) {
                        close(fd);
                        fd = -1;
                    }
                    if (fd < 0) fd = Connect(port, "127.0.0.1");
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
            }
            for (int fd : fds)
                if (fd >= 0) close(fd);
        });
        // Slowloris from 127.0.0.3: a header byte every half second on 20 connections.
        t.emplace_back([&] {
            std::vector<int> fds;
            for (int i = 0; i < 20; ++i) {
                fds.push_back(Connect(port, "127.0.0.3"));
                if (fds.back() >= 0) SendAll(fds.back(), "GET /log HTTP/1.1\r\nX-Slow: ");
            }
            while (!stop.load()) {
                for (int fd : fds)
                    if (fd >= 0) send(fd, "a", 1, MSG_NOSIGNAL | MSG_DONTWAIT);
                std::this_thread::sleep_for(std::chrono::milliseconds(500));
            }
            for (int fd : fds)
                if (fd >= 0) close(fd);
        });
        // Multi-range requests from 127.0.0.4 for the page, the log and the picture.
        std::string ranges = "bytes=0-";
        for (int i = 1; ranges.size() < 8000; ++i) ranges += ",0-" + std::to_string(i);
        for (int k = 0; k < 4; ++k)
            t.emplace_back([&, k, ranges] {
                const char* path = k % 3 == 0 ? "/log" : k % 3 == 1 ? "/screen.png" : "/";
                while (!stop.load()) {
                    const Reply r = Get(port, path, "", "Range: " + ranges + "\r\n", "127.0.0.4");
                    if (r.status == 200) {
                        ranged.fetch_add(1);
                        if (r.Header("Content-Range").empty() && r.body.size() < 200000)
                            whole.fetch_add(1);
                    }
                }
            });
        // GETs with bodies from 127.0.0.5: one that is read and dropped, one too large.
        t.emplace_back([&] {
            while (!stop.load()) {
                const std::string small(3000, 'b'), big(100000, 'B');
                if (StatusOf(Raw(port,
                                 "GET /stats HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: "
                                 "close\r\nContent-Length: 3000\r\n\r\n" +
                                     small,
                                 5000, "127.0.0.5")) == 200)
                    bodies.fetch_add(1);
                if (StatusOf(Raw(port,
                                 "GET /stats HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: "
                                 "100000\r\n\r\n" +
                                     big,
                                 5000, "127.0.0.5")) == 413)
                    too_big.fetch_add(1);
            }
        });
        // Clients from 127.0.0.6 that ask for the picture a hundred times and never read.
        t.emplace_back([&] {
            std::vector<int> fds;
            std::string many;
            for (int i = 0; i < 100; ++i)
                many += "GET /screen.png HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
            while (!stop.load()) {
                for (int& fd : fds) close(fd);
                fds.clear();
                for (int i = 0; i < 8; ++i) {
                    const int fd = Connect(port, "127.0.0.6");
                    if (fd < 0) continue;
                    const int small = 1024;
                    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
                    send(fd, many.data(), many.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
                    fds.push_back(fd);
                }
                for (int i = 0; i < 30 && !stop.load(); ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            for (int fd : fds) close(fd);
        });
        for (std::thread& x : t) x.join();
    };

    for (int attempt = 0; attempt < 2; ++attempt) {
        served = asked = whole = ranged = bodies = too_big = 0;
        const Session quiet = RunSession(false, nullptr);
        const Session hostile = RunSession(true, attack);
        RecordProperty("ticks_missed_without", std::to_string(quiet.display.at("ticks_missed")));
        RecordProperty("ticks_missed_hostile", std::to_string(hostile.display.at("ticks_missed")));
        RecordProperty("tick_late_p99_us_without",
                       std::to_string(quiet.display.at("tick_late_p99_us")));
        RecordProperty("tick_late_p99_us_hostile",
                       std::to_string(hostile.display.at("tick_late_p99_us")));
        RecordProperty("rss_kb_without", std::to_string(quiet.rss_max_kb));
        RecordProperty("rss_kb_hostile", std::to_string(hostile.rss_max_kb));
        // A load spike on the test machine can still stall a pty for longer than the idle gap;
        // one more pair of sessions tells such a loss from one caused by the server.
        const bool lost = quiet.sim.at("frames_paused") != 0 ||
                          hostile.sim.at("frames_paused") != 0 ||
                          quiet.display.at("frames_good") != kFrames ||
                          hostile.display.at("frames_good") != kFrames;
        if (attempt == 0 && lost) continue;
        EXPECT_EQ(quiet.display.at("frames_good"), kFrames);
        EXPECT_EQ(hostile.display.at("frames_good"), kFrames);
        EXPECT_EQ(hostile.display.at("frames_bad"), 0);
        // The tick as without the server: a late wake-up here and there. How late it wakes with
        // and without a crowd is measured by ./run bench (BM_RemoteViewCrowd).
        EXPECT_LE(hostile.display.at("ticks_missed"),
                  quiet.display.at("ticks_missed") + hostile.display.at("ticks") / 100);
        // Resident memory: the server's share is bounded by its connections and its shared
        // answers, whatever the clients ask.
        EXPECT_LE(hostile.rss_max_kb, quiet.rss_max_kb + 16 * 1024)
            << quiet.rss_max_kb << " KB without the server";
        break;
    }
    // The engineer was served nearly every time, and the hostile requests got what they
    // asked for and no more.
    EXPECT_GE(served.load(), asked.load() * 9 / 10) << served << " of " << asked;
    EXPECT_GT(served.load(), 30);
    EXPECT_GT(ranged.load(), 10);
    EXPECT_EQ(whole.load(), ranged.load());
    EXPECT_GT(bodies.load(), 5);
    EXPECT_GT(too_big.load(), 5);
}

// ./run demo on a machine without a display: the demo says where its remote view is, and that
// address shows the display's live picture while the demo runs.
TEST(ServeDemo, WithoutADisplayTheDemoServesItsPictureOnLoopbackAndSaysWhere) {
    if (fs::exists("/dev/dri/card0") || fs::exists("/dev/dri/card1"))
        GTEST_SKIP() << "this machine has a KMS device: the demo would take its screen";
    const int port = FreePort();
    const std::string out = Temp("demo-out");
    fs::remove_all(out);
    Child demo(OPDISPLAY_SOURCE_DIR "/tools/demo.sh", {},
               {"DISPLAY", "WAYLAND_DISPLAY", "BUILD=" OPDISPLAY_BINARY_DIR, "DEMO_SECONDS=8",
                "DEMO_OUT=" + out, "DEMO_PORT=" + std::to_string(port)});
    const std::string where = "http://127.0.0.1:" + std::to_string(port) + "/";
    ASSERT_TRUE(WaitForServer(port)) << demo.Out();
    EXPECT_NE(demo.Out().find("demo: the live picture in a browser: " + where), std::string::npos)
        << demo.Out();
    // The picture follows the tour.
    std::string id;
    for (int i = 0; i < 100 && id.find("\"link\":\"up\"") == std::string::npos; ++i) {
        id = Get(port, "/frame-id").body;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_NE(id.find("\"link\":\"up\""), std::string::npos) << id;
    EXPECT_EQ(Get(port, "/screen.png").status, 200);
    const Child::Result r = demo.Wait();
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_FALSE(fs::is_empty(out + "/demo")) << "the pictures of the screens shown";
    fs::remove_all(out);
}

// ---- the page in a headless browser -----------------------------------------------------------

std::string TourFile() {
    const std::string tour = Temp("tour.txt");
    std::ofstream(tour) << "0.6 " << Scenario("ScrJ1-metric.txt") << "\n0.6 "
                        << Scenario("ScrErr-error.txt") << "\n";
    return tour;
}

const char kPictureBox[] =
    "(() => { const r = document.getElementById('pic').getBoundingClientRect();"
    "  const s = document.getElementById('state').getBoundingClientRect();"
    "  const inside = r.left >= 0 && r.top >= 0 && r.right <= innerWidth + 0.5 &&"
    "      r.bottom <= innerHeight + 0.5 && s.bottom <= innerHeight + 0.5 &&"
    "      s.right <= innerWidth + 0.5;"
    "  return [inside, Math.round(r.width), Math.round(r.height),"
    "          document.getElementById('pic').naturalWidth, Math.round(r.left),"
    "          Math.round(r.top)].join(' '); })()";

const char kPictures[] = "document.getElementById('state').dataset.pictures >= 1 ? 'yes' : 'no'";
const char kLink[] = "document.getElementById('state').dataset.link || ''";

// On a phone, upright and on its side, the whole picture (with the soft keys at its right
// edge) and the state line are in the window, at the picture's proportions.
TEST(ServePage, APhoneShowsTheWholePictureUprightAndOnItsSide) {
    if (!HaveChromium()) GTEST_SKIP() << "no chromium (./run deps installs it)";
    Rig rig;
    rig.Start({"--tour", TourFile()}, {}, 60);
    Browser b(Temp("chromium-phone"));
    ASSERT_TRUE(b.ok());
    const std::string url = "http://127.0.0.1:" + std::to_string(rig.port) + "/";
    struct Case {
        int w, h;
    } cases[] = {{390, 844}, {844, 390}, {1280, 800}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        b.Size(c.w, c.h, c.w < 1000);
        b.Go(url);
        ASSERT_TRUE(b.WaitFor(kPictures, "yes"));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const std::string box = b.Eval(kPictureBox);
        int w = 0, h = 0, natural = 0, left = 0, top = 0;
        char inside[8] = "";
        ASSERT_EQ(
            std::sscanf(box.c_str(), "%7s %d %d %d %d %d", inside, &w, &h, &natural, &left, &top),
            6)
            << box;
        EXPECT_STREQ(inside, "true") << box;
        EXPECT_EQ(natural, 640);
        EXPECT_NEAR(w * 3, h * 4, 4) << box;
        // As large as the window allows: most of its width upright, most of its height on its
        // side; whole multiples on a large screen.
        if (c.w == 390) {
            EXPECT_GE(w, 360) << box;
        }
        if (c.w == 844) {
            EXPECT_GE(h, 320) << box;
        }
        if (c.w == 1280) {
            EXPECT_EQ(w, 640) << box;
        }
        // The screenshot holds the picture's right edge: the soft keys' column.
        const std::string png = b.Screenshot();
        const std::string file =
            Temp("page-" + std::to_string(c.w) + "x" + std::to_string(c.h) + ".png");
        std::ofstream(file, std::ios::binary) << png;
        int sw = 0, sh = 0;
        std::vector<uint8_t> rgba;
        std::string err;
        ASSERT_TRUE(png::png_read_rgba(file.c_str(), &sw, &sh, &rgba, &err)) << err;
        EXPECT_EQ(sw, c.w);
        EXPECT_EQ(sh, c.h);
        // The first soft key (blue on both screens of the tour), near the picture's right edge.
        const int x = left + 305 * w / 320, y = top + 34 * h / 240;
        ASSERT_TRUE(x < sw && y < sh);
        const uint8_t* px = &rgba[(static_cast<size_t>(y) * sw + x) * 4];
        EXPECT_TRUE(px[2] > 200 && px[0] < 80)
            << int(px[0]) << " " << int(px[1]) << " " << int(px[2]);
    }
    rig.disp->Stop();
    rig.sim->Stop();
}

// The simulator stops: within 2 s the page says the link is lost, in red, and the picture's
// age counts up.
TEST(ServePage, TheLinkLostShowsWithinTwoSecondsOfTheControllerStopping) {
    if (!HaveChromium()) GTEST_SKIP() << "no chromium (./run deps installs it)";
    Rig rig;
    rig.link = Temp("line");
    rig.Start({"--scenario", Scenario("ScrErr-error.txt")}, {}, 60);
    Browser b(Temp("chromium-link"));
    ASSERT_TRUE(b.ok());
    b.Size(1280, 800, false);
    b.Go("http://127.0.0.1:" + std::to_string(rig.port) + "/");
    ASSERT_TRUE(b.WaitFor(kLink, "up")) << b.Eval(kLink);
    EXPECT_EQ(b.Eval("document.getElementById('link').textContent"), "link up");
    rig.StopSim();
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_TRUE(b.WaitFor(kLink, "lost", 5000));
    const double secs =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_LT(secs, 2.0);
    RecordProperty("link_lost_shown_after_ms", std::to_string(static_cast<int>(secs * 1000)));
    EXPECT_EQ(b.Eval("getComputedStyle(document.getElementById('link')).color"),
              "rgb(255, 90, 82)");
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    const std::string text = b.Eval("document.getElementById('state').textContent");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(text, m, std::regex("picture ([0-9.]+) s old"))) << text;
    EXPECT_GE(std::stod(m[1].str()), 1.0) << text;
    EXPECT_NE(text.find("link lost (no good frame for"), std::string::npos) << text;
    rig.disp->Stop();
}

// With a token: the page opened once with it in its address keeps access over a reload, the
// address no longer holds the token, and the page's script cannot read it.
TEST(ServePage, AReloadKeepsAccessWithTheToken) {
    if (!HaveChromium()) GTEST_SKIP() << "no chromium (./run deps installs it)";
    const std::string token = "service-token-0123456789";
    const std::string file = Temp("token");
    std::remove(file.c_str());
    std::ofstream(file) << token << "\n";
    chmod(file.c_str(), 0600);
    Rig rig;
    rig.Start({"--tour", TourFile()}, {"--serve-token-file", file}, 60);
    Browser b(Temp("chromium-token"));
    ASSERT_TRUE(b.ok());
    b.Size(1280, 800, false);
    const std::string base = "http://127.0.0.1:" + std::to_string(rig.port) + "/";
    b.Go(base);
    EXPECT_EQ(b.Eval("document.getElementById('pic') ? 'page' : 'none'"), "none")
        << "no token, no page";
    b.Go(base + "?token=" + token);
    ASSERT_TRUE(b.WaitFor(kPictures, "yes"));
    EXPECT_EQ(b.Eval("location.href"), base);
    EXPECT_EQ(b.Eval("document.cookie"), "");
    for (int i = 0; i < 2; ++i) {
        b.Reload();
        ASSERT_TRUE(b.WaitFor(kPictures, "yes")) << "reload " << i;
        EXPECT_EQ(b.Eval(kLink), "up");
    }
    rig.disp->Stop();
    rig.sim->Stop();
}

// The page follows the screens of a tour, shows the counters and the log, and its screenshot
// shows the display's picture; ./run gallery keeps it as the README's picture of the page.
TEST(ServePage, ThePageFollowsTheScreensAndShowsCountersAndLog) {
    if (!HaveChromium()) GTEST_SKIP() << "no chromium (./run deps installs it)";
    Rig rig;
    rig.Start({"--tour", TourFile()}, {}, 60);
    Browser b(Temp("chromium-tour"));
    ASSERT_TRUE(b.ok());
    b.Size(1200, 560, false);
    b.Go("http://127.0.0.1:" + std::to_string(rig.port) + "/");
    std::set<std::string> screens;
    const auto t0 = std::chrono::steady_clock::now();
    // The server's thread runs below the display's priority: on a machine loaded by a parallel
    // test run it may take a while, which the page must only outlast, not beat.
    // (Until the page has its first answer it names no screen, which is not one of the two.)
    while (screens.size() < 2 && std::chrono::steady_clock::now() - t0 < std::chrono::seconds(40)) {
        const std::string shown = b.Eval("document.getElementById('state').dataset.screen || ''");
        if (!shown.empty()) screens.insert(shown);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(screens, (std::set<std::string>{"ScrErr", "ScrJ1"})) << "the page did not follow";
    EXPECT_GE(
        std::atoi(b.Eval("String(document.getElementById('state').dataset.pictures)").c_str()), 2);
    ASSERT_TRUE(
        b.WaitFor("document.getElementById('stats').textContent.includes('frames_good') "
                  "&& document.getElementById('log').textContent.includes('link up') ? "
                  "'yes' : 'no'",
                  "yes"));
    ASSERT_TRUE(b.WaitFor(kLink, "up"));
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    const std::string shot = Temp("browser.png");
    std::ofstream(shot, std::ios::binary) << b.Screenshot();
    rig.disp->Stop();
    rig.sim->Stop();

    // The screenshot: the display's grey fills most of the picture's 640 x 480.
    int w = 0, h = 0;
    std::vector<uint8_t> rgba;
    std::string err;
    ASSERT_TRUE(png::png_read_rgba(shot.c_str(), &w, &h, &rgba, &err)) << err;
    long grey = 0;
    const uint8_t g = png::expand6(48);  // LIGHTGREY, the background of both screens
    for (size_t i = 0; i + 3 < rgba.size(); i += 4)
        if (rgba[i] == g && rgba[i + 1] == g && rgba[i + 2] == g) ++grey;
    EXPECT_GT(grey, 640 * 480 / 3) << "no display picture in the browser";
    if (std::getenv("OPDISPLAY_UPDATE_DOCS") && grey > 640 * 480 / 3)
        fs::copy_file(shot, OPDISPLAY_SOURCE_DIR "/docs/remote-view.png",
                      fs::copy_options::overwrite_existing);
}

}  // namespace
