// ctest-labels: nosan serial
// The remote view against the display and the controller simulator: /screen.png is the
// display's own picture, /stats the counters --stats prints, /log the message the scenario
// raised; a crowd of clients and one that never reads take no frame from the link; and the
// page in a headless browser shows the picture and follows the screens. The frame counts
// depend on wall-clock pacing: these tests run alone (label serial).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "png/png.h"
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
    return host::png_read_rgba(path.c_str(), w, h, rgba, &err);
}

// The display against the simulator, serving on a free loopback port.
struct Rig {
    int port = FreePort();
    std::unique_ptr<Child> sim, disp;

    void Start(std::vector<std::string> sim_args, std::vector<std::string> disp_args, double secs) {
        sim_args.insert(sim_args.begin(), {"--pty", "--wait-for-display", "--stats"});
        sim = std::make_unique<Child>(Bin("opdisplay-sim"), sim_args);
        const std::string pty = sim->FirstLine();
        ASSERT_EQ(pty.rfind("/dev/", 0), 0u) << sim->Out();
        std::vector<std::string> a = {"--headless",
                                      "--data-dir",
                                      OPDISPLAY_DATA_DIR,
                                      "--controller",
                                      pty,
                                      "--run-for",
                                      std::to_string(secs),
                                      "--stats",
                                      "--serve",
                                      "127.0.0.1:" + std::to_string(port)};
        a.insert(a.end(), disp_args.begin(), disp_args.end());
        disp = std::make_unique<Child>(Bin("opdisplay"), a);
        ASSERT_TRUE(WaitForServer(port));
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
        ASSERT_TRUE(host::png_read_rgba(files.back().c_str(), &ww, &wh, &want, &err)) << err;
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
    ASSERT_EQ(served.size(), exited.size()) << stats.body << "\n" << r.out;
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

// 50 connections: most of them asking for the picture and the counters all the time, the rest
// open and silent, and one more that asks for the picture again and again without ever
// reading an answer. The link takes every frame meanwhile.
TEST(ServeRun, ACrowdAndAClientThatNeverReadsTakeNoFrameFromTheLink) {
    const int kFrames = 40;
    for (int attempt = 0; attempt < 2; ++attempt) {
        Rig rig;
        rig.Start({"--frames", std::to_string(kFrames), "--scenario", Scenario("link-pattern.txt")},
                  {}, 6);
        std::atomic<bool> stop{false};
        std::atomic<int> answered{0};

        // The one that never reads: a small receive buffer, many requests for the picture.
        const int stalled = Connect(rig.port);
        ASSERT_GE(stalled, 0);
        const int small = 1024;
        setsockopt(stalled, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        std::string many;
        for (int i = 0; i < 100; ++i) many += "GET /screen.png HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        send(stalled, many.data(), many.size(), MSG_NOSIGNAL | MSG_DONTWAIT);

        std::vector<std::thread> busy;
        for (int i = 0; i < 20; ++i)
            busy.emplace_back([&, i] {
                for (int n = 0; n < 400 && !stop.load(); ++n)
                    if (Get(rig.port, i % 2 ? "/screen.png" : "/stats").status == 200)
                        answered.fetch_add(1);
            });
        std::vector<int> idle;
        for (int i = 0; i < 30; ++i) idle.push_back(Connect(rig.port));

        const Child::Result r = rig.disp->Wait();
        stop.store(true);
        for (std::thread& t : busy) t.join();
        for (int fd : idle)
            if (fd >= 0) close(fd);
        close(stalled);
        const Child::Result s = rig.sim->Stop();
        ASSERT_EQ(r.status, 0) << r.err;
        const auto display = Counters(r.out), sim = Counters(s.out);
        EXPECT_GT(answered.load(), 50) << "the server stopped answering";
        RecordProperty("ticks_late", std::to_string(display.at("ticks_late")));
        RecordProperty("tick_late_p99_us", std::to_string(display.at("tick_late_p99_us")));
        // A load spike on the test machine can still stall a pty for longer than the idle gap;
        // one more session tells such a loss from one caused by the server.
        if (attempt == 0 && (sim.at("frames_paused") != 0 || display.at("frames_good") != kFrames))
            continue;
        EXPECT_EQ(sim.at("frames_sent"), kFrames);
        EXPECT_EQ(display.at("frames_good"), kFrames) << r.out;
        EXPECT_EQ(display.at("frames_bad"), 0);
        // The tick kept its pace: a late wake-up here and there, as without the server. How late
        // it wakes with and without such a crowd is measured by ./run bench (BM_RemoteViewCrowd).
        EXPECT_LE(display.at("ticks_missed"), display.at("ticks") / 100) << r.out;
        break;
    }
}

const char kBrowser[] = "/usr/bin/chromium";

bool HaveBrowser() {
    struct stat st;
    return stat(kBrowser, &st) == 0;
}

// The page in a real browser against the display and the simulator playing a tour of two
// screens: the picture appears and follows the screens, the counters and the log are shown, and
// a screenshot shows the display's picture. With a token the display asks for it, and the page is
// opened once with it in its address, as a service engineer would open it.
void PageInBrowser(const std::string& token) {
    const char* browser = kBrowser;
    const std::string tour = Temp("tour.txt");
    std::ofstream(tour) << "0.6 " << Scenario("ScrJ1-metric.txt") << "\n0.6 "
                        << Scenario("ScrErr-error.txt") << "\n";
    std::vector<std::string> disp_args;
    if (!token.empty()) {
        const std::string file = Temp("token");
        std::ofstream(file) << token << "\n";
        disp_args = {"--serve-token-file", file};
    }
    Rig rig;
    rig.Start({"--tour", tour}, disp_args, 30);
    std::string url = "http://127.0.0.1:" + std::to_string(rig.port) + "/";
    if (!token.empty()) url += "?token=" + token;
    const std::string shot = Temp("browser.png");
    const std::vector<std::string> common = {"--headless=new",
                                             "--no-sandbox",
                                             "--disable-gpu",
                                             "--hide-scrollbars",
                                             "--window-size=1200,560",
                                             "--user-data-dir=" + Temp("chromium"),
                                             "--virtual-time-budget=4000"};
    std::vector<std::string> dump = common, png = common;
    dump.insert(dump.end(), {"--dump-dom", url});
    png.insert(png.end(), {"--screenshot=" + shot, url});

    // The page's state line names the pictures taken and the screen shown. A browser's virtual
    // time runs ahead of the tour's, so the page is loaded again until it has shown both
    // screens and one load has seen the picture change while it was open.
    std::set<std::string> screens;
    std::string page;
    int most = 0;
    for (int run = 0; run < 10 && (screens.size() < 2 || most < 2); ++run) {
        const Child::Result d = Child(browser, dump).Wait();
        ASSERT_EQ(d.status, 0) << d.err;
        page = d.out;
        std::smatch m;
        ASSERT_TRUE(
            std::regex_search(page, m, std::regex("data-pictures=\"([0-9]+)\">screen (\\w+)")))
            << page;
        EXPECT_GE(std::stoi(m[1].str()), 1) << "no picture on the page";
        most = std::max(most, std::stoi(m[1].str()));
        screens.insert(m[2].str());
    }
    EXPECT_GE(most, 2) << "the open page never took a new picture";
    EXPECT_EQ(screens, (std::set<std::string>{"ScrErr", "ScrJ1"})) << "the page did not follow";
    EXPECT_NE(page.find("frames_good"), std::string::npos) << "no counters on the page";
    EXPECT_NE(page.find("link up"), std::string::npos) << "no log on the page";
    const Child::Result p = Child(browser, png).Wait();
    rig.disp->Stop();
    rig.sim->Stop();

    // The screenshot: the display's grey fills most of the picture's 640 x 480.
    ASSERT_EQ(p.status, 0) << p.err;
    int w = 0, h = 0;
    std::vector<uint8_t> rgba;
    std::string err;
    ASSERT_TRUE(host::png_read_rgba(shot.c_str(), &w, &h, &rgba, &err)) << err;
    long grey = 0;
    const uint8_t g = host::expand6(48);  // LIGHTGREY, the background of both screens
    for (size_t i = 0; i + 3 < rgba.size(); i += 4)
        if (rgba[i] == g && rgba[i + 1] == g && rgba[i + 2] == g) ++grey;
    EXPECT_GT(grey, 640 * 480 / 3) << "no display picture in the browser";
    // ./run gallery keeps this screenshot as the README's picture of the page.
    if (token.empty() && std::getenv("OPDISPLAY_UPDATE_DOCS") && grey > 640 * 480 / 3)
        fs::copy_file(shot, OPDISPLAY_SOURCE_DIR "/docs/remote-view.png",
                      fs::copy_options::overwrite_existing);
}

TEST(ServeRun, ThePageShowsThePictureInABrowserAndFollowsTheScreens) {
    if (!HaveBrowser()) GTEST_SKIP() << "no chromium (./run deps installs it)";
    PageInBrowser("");
}

// The same with a token: the page takes it from its address and asks with it for everything.
TEST(ServeRun, ThePageOpenedWithTheTokenShowsThePictureWhereTheDisplayAsksForIt) {
    if (!HaveBrowser()) GTEST_SKIP() << "no chromium (./run deps installs it)";
    PageInBrowser("service-token-0123456789");
}

}  // namespace
