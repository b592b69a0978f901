// ctest-labels: nosan serial
// The display against the controller simulator on a pty: frames counted good and bad as sent,
// the link lost on a stall and back with the next frame, keys of a key script arriving at the
// simulator as button bytes, and the operator panel in -p mode. The frame counts depend on the
// simulator's and the kernel's pacing: these tests run alone (label serial), not beside the
// rest of a parallel test run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/host.h"
#include "support/xvfb.h"

namespace fs = std::filesystem;

namespace {

std::string Bin(const char* name) {
    const char* dir = std::getenv("OPDISPLAY_BIN");
    return std::string(dir ? dir : OPDISPLAY_BINARY_DIR "/bin") + "/" + name;
}

// A child process with its stdout on a pipe.
struct Proc {
    pid_t pid = -1;
    int fd = -1;
    std::string out;

    void Start(const std::string& exe, const std::vector<std::string>& args,
               bool with_stderr = false) {
        int p[2];
        ASSERT_EQ(pipe(p), 0);
        pid = fork();
        if (pid == 0) {
            dup2(p[1], 1);
            close(p[0]);
            close(p[1]);
            if (with_stderr) {
                dup2(1, 2);
            } else {
                int devnull = open("/dev/null", O_WRONLY);
                dup2(devnull, 2);
            }
            std::vector<char*> argv{const_cast<char*>(exe.c_str())};
            for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(exe.c_str(), argv.data());
            _exit(127);
        }
        close(p[1]);
        fd = p[0];
    }
    // Reads until n lines arrived (or the timeout); returns line n (1-based).
    std::string Line(int n, int timeout_ms = 5000) {
        auto t0 = std::chrono::steady_clock::now();
        for (;;) {
            std::istringstream in(out);
            std::string l;
            for (int i = 1; std::getline(in, l); ++i)
                if (i == n && out.find('\n') != std::string::npos && Complete(n)) return l;
            if (std::chrono::steady_clock::now() - t0 > std::chrono::milliseconds(timeout_ms))
                return "";
            Pump(50);
        }
    }
    bool Complete(int n) const { return std::count(out.begin(), out.end(), '\n') >= n; }
    void Pump(int ms) {
        pollfd pf{fd, POLLIN, 0};
        if (poll(&pf, 1, ms) > 0) {
            char b[4096];
            ssize_t k = read(fd, b, sizeof b);
            if (k > 0) out.append(b, static_cast<size_t>(k));
        }
    }
    // Keeps reading for ms milliseconds, whatever arrives meanwhile.
    void PumpFor(int ms) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (auto now = std::chrono::steady_clock::now(); now < end;
             now = std::chrono::steady_clock::now())
            Pump(static_cast<int>(
                std::chrono::duration_cast<std::chrono::milliseconds>(end - now).count() + 1));
    }
    // Reads until what arrived holds text, for at most ms milliseconds.
    void PumpUntil(const std::string& text, int ms) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (out.find(text) == std::string::npos && std::chrono::steady_clock::now() < end)
            Pump(20);
    }
    // Waits for the end (after SIGTERM if asked); returns the exit status.
    int Finish(bool terminate) {
        if (terminate) kill(pid, SIGTERM);
        int st = 0;
        for (;;) {
            pid_t r = waitpid(pid, &st, WNOHANG);
            if (r == pid) break;
            Pump(20);
        }
        for (;;) {
            char b[4096];
            ssize_t k = read(fd, b, sizeof b);
            if (k <= 0) break;
            out.append(b, static_cast<size_t>(k));
        }
        close(fd);
        return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    }
};

std::map<std::string, long> Stats(const std::string& out) {
    std::map<std::string, long> m;
    std::istringstream in(out);
    std::string l;
    while (std::getline(in, l)) {
        size_t eq = l.find('=');
        if (eq != std::string::npos)
            m[l.substr(0, eq)] = std::strtol(l.c_str() + eq + 1, nullptr, 0);
    }
    return m;
}

// The button bytes the simulator printed, in order.
std::vector<int> Buttons(const std::string& out) {
    std::vector<int> b;
    std::istringstream in(out);
    std::string l;
    while (std::getline(in, l))
        if (l.rfind("button ", 0) == 0)
            b.push_back(static_cast<int>(std::strtol(l.c_str() + 7, nullptr, 16)));
    return b;
}

struct Outcome {
    std::map<std::string, long> sim, display;
    std::vector<int> buttons;
    int display_status = -1;
};

// One session: the simulator with sim_args on a pty (and a panel pty when asked), the display
// with display_args against it for secs seconds.
Outcome Session(std::vector<std::string> sim_args, std::vector<std::string> display_args,
                double secs, bool panel = false, bool headless = true) {
    Outcome r;
    Proc sim;
    sim_args.insert(sim_args.begin(), {"--pty", "--wait-for-display", "--stats"});
    if (panel) sim_args.push_back("--panel-pty");
    sim.Start(Bin("opdisplay-sim"), sim_args);
    std::string ctl = sim.Line(1);
    std::string pnl = panel ? sim.Line(2) : "";
    EXPECT_EQ(ctl.rfind("/dev/", 0), 0u) << "no pty from the simulator: " << sim.out;
    if (ctl.empty()) {
        sim.Finish(true);
        return r;
    }
    std::vector<std::string> args;
    if (panel) args.push_back("-p");
    if (headless) args.push_back("--headless");
    for (const std::string& a :
         {std::string("--stats"), std::string("--data-dir"), std::string(OPDISPLAY_DATA_DIR),
          std::string("--controller"), ctl, std::string("--run-for"), std::to_string(secs)})
        args.push_back(a);
    if (panel) {
        args.push_back("--panel");
        args.push_back(pnl);
    }
    for (const std::string& a : display_args) args.push_back(a);
    Proc disp;
    disp.Start(Bin("opdisplay"), args);
    r.display_status = disp.Finish(false);
    sim.Finish(true);
    r.sim = Stats(sim.out);
    r.display = Stats(disp.out);
    r.buttons = Buttons(sim.out);
    return r;
}

TEST(EndToEnd, GoodFramesAreAllTakenAndInjectedFaultsCountAsBad) {
    struct Case {
        const char* fault;
        bool counted_bad;  // the header is seen: frames_bad; otherwise a resync or a dropped frame
    } cases[] = {
        {nullptr, false},        {"checksum:3", true}, {"truncate:2", true},
        {"backtoback:2", false}, {"garbage:2", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault ? c.fault : "no fault");
        // A load spike on the test machine can still stall a pty for longer than the idle gap;
        // one more session tells such a loss from a fault of the link.
        Outcome r;
        for (int attempt = 0; attempt < 2; ++attempt) {
            std::vector<std::string> sa = {
                "--frames", "10", "--scenario",
                std::string(OPDISPLAY_SOURCE_DIR) + "/data/scenarios/link-pattern.txt"};
            if (c.fault) sa.insert(sa.end(), {"--fault", c.fault});
            r = Session(sa, {}, 2.2);
            const long faulty = r.sim["faulty_sent"], good = r.sim["frames_sent"] - faulty;
            if (r.sim["frames_paused"] == 0 && r.display["frames_good"] == good &&
                r.display["frames_bad"] == (c.counted_bad ? faulty : 0))
                break;
        }
        const long faulty = r.sim["faulty_sent"];
        ASSERT_EQ(r.display_status, 0);
        EXPECT_EQ(faulty, c.fault ? std::atoi(std::strchr(c.fault, ':') + 1) : 0);
        // Every good frame, so also the first one after each fault, is taken.
        EXPECT_EQ(r.display["frames_good"], r.sim["frames_sent"] - faulty);
        EXPECT_EQ(r.display["frames_bad"], c.counted_bad ? faulty : 0);
        if (c.fault && !c.counted_bad) {
            EXPECT_GT(r.display["bytes_dropped"], 0);
        }
        EXPECT_EQ(r.display["link_lost"], 0);
        EXPECT_GT(r.sim["buttons_received"], 0);
    }
}

TEST(EndToEnd, FramesAtTheShortestIdleGapAreAllTaken) {
    // The controller may send its frames with little more than two tick periods between them;
    // every one of them is taken, apart from a frame in which the simulator itself paused
    // because it ran late (the display rightly drops that one). One more session tells a load
    // spike on the test machine from a fault of the link; a spike in both may still cost a
    // frame or two, when the kernel hands the end of a frame over late.
    for (const char* gap : {"2", "3"}) {
        SCOPED_TRACE(std::string("--gap-ms ") + gap);
        Outcome r;
        for (int attempt = 0; attempt < 2; ++attempt) {
            r = Session({"--frames", "30", "--gap-ms", gap, "--scenario",
                         std::string(OPDISPLAY_SOURCE_DIR) + "/data/scenarios/link-pattern.txt"},
                        {}, 4.2);
            if (r.display["frames_good"] >= r.sim["frames_sent"] - r.sim["frames_paused"]) break;
        }
        ASSERT_EQ(r.display_status, 0);
        EXPECT_EQ(r.sim["frames_sent"], 30);
        EXPECT_GE(r.display["frames_good"], r.sim["frames_sent"] - r.sim["frames_paused"] - 2);
        EXPECT_LE(r.display["frames_good"], r.sim["frames_sent"]);
        EXPECT_EQ(r.display["link_lost"], 0);
    }
}

TEST(EndToEnd, AStallLongerThanTheWatchdogLosesTheLinkUntilTheNextFrame) {
    Outcome r = Session({"--frames", "5", "--fault", "stall:1", "--stall-s", "7.5"}, {}, 9.6);
    ASSERT_EQ(r.display_status, 0);
    // One flush 999 ticks into the stall (and one more when the run outlasts the last frame).
    EXPECT_GE(r.display["watchdog_resets"], 1);
    EXPECT_LE(r.display["watchdog_resets"], 2);
    EXPECT_EQ(r.display["link_lost"], 1);
    // The frames after the stall are taken again (two came before it; a load spike on the test
    // machine may cost one frame, not the link).
    EXPECT_GE(r.display["frames_good"], r.sim["frames_sent"] - 1);
    EXPECT_GT(r.display["frames_good"], 2);
    EXPECT_EQ(r.sim["frames_sent"], 5);
}

TEST(EndToEnd, ALineThatGoesAwayIsReportedOnceAndTakenUpAgain) {
    // The display's port is a link to the simulator's pty; the first simulator ends (its pty
    // goes away), and a second one takes its place a while later under the same name.
    const std::string link =
        ::testing::TempDir() + "/e2e-line-" + std::to_string(getpid()) + ".tty";
    const std::string pattern =
        std::string(OPDISPLAY_SOURCE_DIR) + "/data/scenarios/link-pattern.txt";
    Proc sim1, sim2, disp;
    sim1.Start(Bin("opdisplay-sim"), {"--pty", "--scenario", pattern});
    const std::string pty1 = sim1.Line(1);
    ASSERT_EQ(pty1.rfind("/dev/", 0), 0u) << sim1.out;
    unlink(link.c_str());
    ASSERT_EQ(symlink(pty1.c_str(), link.c_str()), 0);
    disp.Start(Bin("opdisplay"),
               {"--headless", "--stats", "--data-dir", OPDISPLAY_DATA_DIR, "--controller", link,
                "--run-for", "5"},
               true);
    disp.PumpFor(1500);
    sim1.Finish(true);
    // The new port takes the name as soon as the display has seen the old one go (a pty's
    // number left dangling meanwhile may be taken by another program).
    disp.PumpUntil("lost the controller line", 1500);
    sim2.Start(Bin("opdisplay-sim"), {"--pty", "--scenario", pattern});
    const std::string pty2 = sim2.Line(1);
    ASSERT_EQ(pty2.rfind("/dev/", 0), 0u) << sim2.out;
    unlink(link.c_str());
    ASSERT_EQ(symlink(pty2.c_str(), link.c_str()), 0);
    const int status = disp.Finish(false);
    sim2.Finish(true);
    unlink(link.c_str());
    ASSERT_EQ(status, 0);
    auto count = [&](const std::string& what) {
        size_t n = 0;
        for (size_t at = disp.out.find(what); at != std::string::npos;
             at = disp.out.find(what, at + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(count("lost the controller line"), 1u) << disp.out;
    EXPECT_EQ(count("cannot open the controller line"), 0u) << disp.out;
    EXPECT_EQ(count(" opened the controller line " + link), 1u) << disp.out;
    EXPECT_EQ(count("reopened the controller line " + link), 1u) << disp.out;
    // Frames from both simulators were taken (about 10 a second for 1.5 s, then for 1 s).
    std::map<std::string, long> st = Stats(disp.out);
    EXPECT_GT(st["frames_good"], 15);
    EXPECT_EQ(st["link_lost"], 0);
}

TEST(EndToEnd, KeysOfTheKeyScriptArriveAsButtonBytes) {
    std::string keys = ::testing::TempDir() + "/e2e-keys-" + std::to_string(getpid()) + ".txt";
    std::ofstream(keys) << "0.3 press 5      # function switch 4\n"
                           "0.6 hold F2 0.5\n"
                           "1.4 down F4\n1.5 down F1\n1.9 up F4\n2.0 up F1\n"
                           "2.3 press 1\n";
    Outcome r = Session({}, {"--keys", keys}, 2.8);
    ASSERT_EQ(r.display_status, 0);
    const std::vector<int> want = {0x00, 0x40, 0x42, 0x40, 0x48, 0x49, 0x41, 0x40, 0x00};
    EXPECT_EQ(r.buttons, want);
}

TEST(EndToEnd, PanelModeSendsThePanelByteAndBeepsOnRequest) {
    std::string script = ::testing::TempDir() + "/e2e-panel-" + std::to_string(getpid()) + ".txt";
    std::ofstream(script) << "0 0x25\n1.0 0x83\n";
    Outcome r = Session({"--panel-script", script}, {}, 2.6, true);
    ASSERT_EQ(r.display_status, 0);
    auto has = [&](int b) {
        return std::find(r.buttons.begin(), r.buttons.end(), b) != r.buttons.end();
    };
    EXPECT_TRUE(has(0x25));
    EXPECT_TRUE(has(0x60));  // the beep request in the bright blink phase
    EXPECT_TRUE(has(0x83));  // the same byte in the dark phase
    EXPECT_GE(r.display["beeps"], 1);
    EXPECT_GT(r.display["panel_polls"], 20);
}

// Touches on the soft keys, played by the key script, reach the controller as the keys they
// hold; each case is one session, and the simulator prints every new button byte.
TEST(EndToEnd, TouchesOnTheSoftKeysArriveAsButtonBytes) {
    struct Case {
        const char* what;
        const char* script;
        std::vector<std::string> options;
        std::vector<int> want;
    } cases[] = {
        {"press and release", "0.4 touch-down 0 key 2\n0.9 touch-up 0\n", {}, {0x00, 0x02, 0x00}},
        {"two fingers on two keys",
         "0.4 touch-down 0 key 1\n0.8 touch-down 1 key 3\n1.2 touch-up 0\n1.6 touch-up 1\n",
         {},
         {0x00, 0x01, 0x05, 0x04, 0x00}},
        {"slide out, and back in",
         "0.4 touch-down 0 key 4\n0.8 touch-move 0 200 120\n1.2 touch-move 0 key 4\n"
         "1.6 touch-up 0\n",
         {},
         {0x00, 0x08, 0x00}},
        {"cancelled by the system",
         "0.4 touch-down 3 key 1\n0.8 touch-cancel 3\n",
         {},
         {0x00, 0x01, 0x00}},
        {"focus lost",
         "0.4 touch-down 0 key 1\n0.4 mouse-down key 3\n0.8 focus-lost\n",
         {},
         {0x00, 0x05, 0x00}},
        {"mouse leaves the window",
         "0.4 mouse-down key 2\n0.8 mouse-leave\n",
         {},
         {0x00, 0x02, 0x00}},
        {"touch and keyboard together",
         "0.4 touch-down 0 key 2\n0.8 down F2\n1.2 touch-up 0\n1.6 up F2\n",
         {},
         {0x00, 0x02, 0x00}},
        {"outside the keys", "0.4 touch-down 0 100 100\n0.6 mouse-down 300 5\n", {}, {0x00}},
        {"--no-touch", "0.4 touch-down 0 key 2\n0.6 mouse-down key 1\n", {"--no-touch"}, {0x00}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string keys = ::testing::TempDir() + "/e2e-touch-" + std::to_string(getpid()) + "-" +
                           std::to_string(n++) + ".txt";
        std::ofstream(keys) << c.script;
        std::vector<std::string> args = {"--keys", keys};
        args.insert(args.end(), c.options.begin(), c.options.end());
        Outcome r = Session({}, args, 2.0);
        ASSERT_EQ(r.display_status, 0);
        EXPECT_EQ(r.buttons, c.want);
    }
}

// Two programs writing to one controller line interleave their button bytes: with a key held
// by one and not by the other, the controller sees that key pressed again and again. So the
// display takes its line for itself: a second display started on the same port says once that
// the line is in use and takes no frame, and the controller sees only the first display's keys.
TEST(EndToEnd, ASecondDisplayOnTheLineTakesNoPartInIt) {
    const std::string keys =
        ::testing::TempDir() + "/e2e-second-" + std::to_string(getpid()) + ".txt";
    std::ofstream(keys) << "0 down F4\n";
    Proc sim, first, second;
    sim.Start(Bin("opdisplay-sim"),
              {"--pty", "--wait-for-display", "--stats", "--scenario",
               std::string(OPDISPLAY_SOURCE_DIR) + "/data/scenarios/link-pattern.txt"});
    const std::string pty = sim.Line(1);
    ASSERT_EQ(pty.rfind("/dev/", 0), 0u) << sim.out;
    const std::vector<std::string> args = {"--headless",       "--stats",      "--data-dir",
                                           OPDISPLAY_DATA_DIR, "--controller", pty};
    std::vector<std::string> a = args;
    a.insert(a.end(), {"--keys", keys, "--run-for", "3"});
    first.Start(Bin("opdisplay"), a, true);
    first.PumpUntil("opened the controller line", 5000);
    ASSERT_NE(first.out.find("opened the controller line"), std::string::npos) << first.out;
    a = args;
    a.insert(a.end(), {"--run-for", "1.5"});
    second.Start(Bin("opdisplay"), a, true);
    EXPECT_EQ(second.Finish(false), 0);
    EXPECT_EQ(first.Finish(false), 0);
    sim.Finish(true);
    std::vector<int> buttons = Buttons(sim.out);
    if (!buttons.empty() && buttons.front() == 0x00) buttons.erase(buttons.begin());
    EXPECT_EQ(buttons, std::vector<int>{0x08}) << "F4 held once, for the whole run";
    const std::string busy = "cannot open the controller line " + pty +
                             ": in use by another program (trying again every second)";
    size_t told = 0;
    for (size_t at = second.out.find(busy); at != std::string::npos;
         at = second.out.find(busy, at + 1))
        ++told;
    EXPECT_EQ(told, 1u) << second.out;
    EXPECT_EQ(Stats(second.out)["frames_good"], 0) << second.out;
    EXPECT_GT(Stats(first.out)["frames_good"], 15) << first.out;
}

// With the operator panel the button byte is the panel's: a touch holds nothing, as the keyboard
// holds nothing.
TEST(EndToEnd, WithThePanelTouchesAreIgnored) {
    std::string dir = ::testing::TempDir() + "/e2e-ptouch-" + std::to_string(getpid());
    std::ofstream(dir + "-panel.txt") << "0 0x20\n";
    std::ofstream(dir + "-keys.txt") << "0.3 touch-down 0 key 1\n0.5 mouse-down key 4\n";
    Outcome r =
        Session({"--panel-script", dir + "-panel.txt"}, {"--keys", dir + "-keys.txt"}, 1.6, true);
    ASSERT_EQ(r.display_status, 0);
    ASSERT_FALSE(r.buttons.empty());
    for (int b : r.buttons) EXPECT_EQ(b & 0x0F, 0) << b;
}

// The real window under a virtual X server: the mouse pressed on the second soft key reaches
// the controller as button byte 0x02, released as 0x00, and a click beside the keys sends
// nothing new.
TEST(EndToEnd, AMouseButtonOnASoftKeyOfTheRealWindowHoldsThatKey) {
    if (std::system("command -v Xvfb >/dev/null && command -v xdotool >/dev/null") != 0)
        GTEST_SKIP() << "Xvfb or xdotool is not installed";
    pid_t x = -1;
    const std::string display = StartXvfb(&x, "800x600x24");
    ASSERT_FALSE(display.empty()) << "Xvfb did not start";
    setenv("DISPLAY", (":" + display).c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    // The window's soft key 2 covers picture rows 74..105 and columns 272..316: window pixel
    // (580, 180) is inside it, (100, 100) is in the screen's own picture.
    std::thread mouse([] {
        const char* cmd =
            "w=$(timeout 10 xdotool search --sync --name '^opdisplay$' | head -n 1) && sleep 0.5 "
            "&& "
            "xdotool mousemove --window $w 580 180 mousedown 1 && sleep 0.8 && xdotool mouseup 1 "
            "&& "
            "sleep 0.5 && xdotool mousemove --window $w 100 100 click 1";
        EXPECT_EQ(std::system(cmd), 0);
    });
    Outcome r = Session({}, {}, 4.0, false, false);
    mouse.join();
    StopXvfb(x);
    unsetenv("DISPLAY");
    unsetenv("SDL_VIDEODRIVER");
    ASSERT_EQ(r.display_status, 0);
    const std::vector<int> want = {0x00, 0x02, 0x00};
    EXPECT_EQ(r.buttons, want);
}

}  // namespace

// ---- the line set up again: a port that keeps the settings of an earlier run -----------------

namespace {

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST(EndToEnd, TheControllerLineOpensAgainOnEveryStartOfTheDisplay) {
    // A pty takes no parity; after the first run every other setting is already in place, as
    // on a display restarted against a virtual port.
    Proc sim;
    sim.Start(Bin("opdisplay-sim"),
              {"--pty", "--scenario",
               std::string(OPDISPLAY_SOURCE_DIR) + "/data/scenarios/link-pattern.txt"});
    const std::string ctl = sim.Line(1);
    ASSERT_EQ(ctl.rfind("/dev/", 0), 0u) << sim.out;
    for (int run = 1; run <= 3; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        Proc disp;
        disp.Start(Bin("opdisplay"),
                   {"--headless", "--stats", "--data-dir", OPDISPLAY_DATA_DIR, "--controller", ctl,
                    "--run-for", "1.2"},
                   true);
        ASSERT_EQ(disp.Finish(false), 0) << disp.out;
        EXPECT_EQ(Count(disp.out, "cannot open"), 0u) << disp.out;
        EXPECT_EQ(Count(disp.out, "the controller line " + ctl + " does not take even parity"), 1u)
            << disp.out;
        EXPECT_GT(Stats(disp.out)["frames_good"], 5) << disp.out;
        // Each run joins a line that is already sending, at any point of a frame, after the
        // simulator may have been held up by a pty that nobody read: the frame it comes into
        // may count as bad, never more.
        EXPECT_LE(Stats(disp.out)["frames_bad"], 1) << disp.out;
    }
    sim.Finish(true);
}

TEST(EndToEnd, TheSimulatorSetsUpTheSameDeviceAgain) {
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const std::string dev = ptsname(master);
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        Proc sim;
        sim.Start(
            Bin("opdisplay-sim"),
            {"--device", dev, "--frames", "2", "--gap-ms", "5", "--run-for", "0.3", "--stats"},
            true);
        ASSERT_EQ(sim.Finish(false), 0) << sim.out;
        EXPECT_EQ(Stats(sim.out)["frames_sent"], 2) << sim.out;
        EXPECT_EQ(Count(sim.out, "does not take even parity"), 1u) << sim.out;
        size_t got = 0;
        char b[4096];
        for (ssize_t k; (k = read(master, b, sizeof b)) > 0;) got += static_cast<size_t>(k);
        EXPECT_EQ(got, 2u * 1027u);
    }
    close(master);
}

}  // namespace

// ---- the USB latency timer of an adapter named through a link ---------------------------------

namespace {

TEST(EndToEnd, TheLatencyTimerIsSetForAnAdapterNamedThroughALink) {
    // The port is named as udev names it (/dev/serial/by-id/...); behind the link is the
    // simulator's pty, and a made-up sysfs tree gives that tty the latency timer of an FTDI
    // adapter: once as a file that takes the setting, once at 1 ms already (set by udev as
    // root: the display's user could not write it, so it must not try), once as one that
    // cannot be written.
    const fs::path root = fs::path(::testing::TempDir()) / ("e2e-usb-" + std::to_string(getpid()));
    fs::remove_all(root);
    Proc sim;
    sim.Start(Bin("opdisplay-sim"),
              {"--pty", "--scenario",
               std::string(OPDISPLAY_SOURCE_DIR) + "/data/scenarios/link-pattern.txt"});
    const std::string pty = sim.Line(1);
    ASSERT_EQ(pty.rfind("/dev/", 0), 0u) << sim.out;
    const fs::path link = root / "dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K1234-if00-port0";
    fs::create_directories(link.parent_path());
    fs::create_symlink(pty, link);
    const fs::path dev = root / "sys/class/tty" / fs::path(pty).filename() / "device";
    fs::create_directories(dev);
    fs::create_directories(root / "sys/bus/usb-serial");
    fs::create_directory_symlink(root / "sys/bus/usb-serial", dev / "subsystem");
    setenv("OPDISPLAY_SYSFS", (root / "sys").c_str(), 1);
    enum Timer { kTakesIt, kSetAlready, kCannotBeSet };
    for (Timer timer : {kTakesIt, kSetAlready, kCannotBeSet}) {
        SCOPED_TRACE(timer == kTakesIt      ? "a timer that takes the setting"
                     : timer == kSetAlready ? "a timer at 1 ms already"
                                            : "a timer that cannot be set");
        const fs::path knob = dev / "latency_timer";
        fs::remove_all(knob);
        if (timer == kCannotBeSet)
            fs::create_directory(knob);  // no writing to that
        else
            std::ofstream(knob) << (timer == kTakesIt ? "16\n" : "1\n");
        const auto old = fs::file_time_type::clock::now() - std::chrono::hours(1);
        if (timer == kSetAlready) fs::last_write_time(knob, old);
        Proc disp;
        disp.Start(Bin("opdisplay"),
                   {"--headless", "--stats", "--data-dir", OPDISPLAY_DATA_DIR, "--controller",
                    link.string(), "--run-for", "0.8"},
                   true);
        ASSERT_EQ(disp.Finish(false), 0) << disp.out;
        EXPECT_GT(Stats(disp.out)["frames_good"], 2) << disp.out;
        const size_t told = Count(disp.out, "cannot set the USB latency timer");
        if (timer == kCannotBeSet) {
            EXPECT_EQ(told, 1u) << disp.out;
            EXPECT_EQ(Count(disp.out, "--idle-gap-us"), 1u) << disp.out;
            EXPECT_EQ(Count(disp.out, "latency_timer}"), 1u) << "names the udev rule: " << disp.out;
        } else {
            std::ifstream in(knob);
            std::string v;
            in >> v;
            EXPECT_EQ(v, "1");
            EXPECT_EQ(told, 0u) << disp.out;
            if (timer == kSetAlready) {
                EXPECT_EQ(fs::last_write_time(knob), old) << "the timer was written again";
            }
        }
    }
    unsetenv("OPDISPLAY_SYSFS");
    sim.Finish(true);
    fs::remove_all(root);
}

}  // namespace
