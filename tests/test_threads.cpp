// ctest-labels: nosan
// The display's threads: each has a name that top -H and ps -L show, and every way out of the
// program ends and joins them, also when a library ends it with exit() (Xlib does when the X
// server goes away) while the remote view's threads run.
#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <set>
#include <string>
#include <thread>

#include "support/loopback.h"
#include "support/proc.h"
#include "support/xvfb.h"

namespace {

// The names of the process's threads, from /proc/PID/task/*/comm.
std::multiset<std::string> ThreadNames(pid_t pid) {
    std::multiset<std::string> names;
    const std::string dir = "/proc/" + std::to_string(pid) + "/task";
    DIR* d = opendir(dir.c_str());
    if (!d) return names;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        std::ifstream f(dir + "/" + e->d_name + "/comm");
        std::string name;
        if (std::getline(f, name)) names.insert(name);
    }
    closedir(d);
    return names;
}

// Waits until the process has every thread named in want; the names it had last.
std::multiset<std::string> AwaitThreads(pid_t pid, const std::set<std::string>& want) {
    std::multiset<std::string> names;
    for (int i = 0; i < 100; ++i) {
        names = ThreadNames(pid);
        bool all = true;
        for (const std::string& w : want) all = all && names.count(w) > 0;
        if (all) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return names;
}

std::string Joined(const std::multiset<std::string>& names) {
    std::string s;
    for (const std::string& n : names) s += n + " ";
    return s;
}

}  // namespace

TEST(Threads, EachThreadOfTheDisplayHasItsName) {
    Child sim(Bin("opdisplay-sim"), {"--pty", "--panel-pty", "--run-for", "20"});
    const std::string ctl = sim.FirstLine();
    ASSERT_EQ(ctl.rfind("/dev/", 0), 0u) << sim.Out();
    std::string panel;
    for (int i = 0; i < 100 && panel.empty(); ++i) {
        const std::string out = sim.Out();
        const size_t nl = out.find('\n');
        const size_t nl2 = nl == std::string::npos ? nl : out.find('\n', nl + 1);
        if (nl2 != std::string::npos)
            panel = out.substr(nl + 1, nl2 - nl - 1);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_EQ(panel.rfind("/dev/", 0), 0u) << sim.Out();
    const int port = FreePort();
    Child disp(Bin("opdisplay"), {"-p", "--headless", "--data-dir", OPDISPLAY_DATA_DIR,
                                  "--controller", ctl, "--panel", panel, "--run-for", "15",
                                  "--serve", "127.0.0.1:" + std::to_string(port)});
    const std::set<std::string> want = {"opdisplay",    "tick", "reader-ctl",
                                        "reader-panel", "log",  "serve"};
    const std::multiset<std::string> names = AwaitThreads(disp.pid(), want);
    for (const std::string& w : want) EXPECT_EQ(names.count(w), 1u) << w << " in " << Joined(names);
    // The main thread keeps the program's name, which is the process's name for ps and pgrep.
    std::ifstream comm("/proc/" + std::to_string(disp.pid()) + "/comm");
    std::string process;
    std::getline(comm, process);
    EXPECT_EQ(process, "opdisplay");
    const Child::Result r = disp.Stop();
    EXPECT_EQ(r.status, 0) << r.err;
}

// Xlib ends the program with exit(1) when its X server goes away. Before the threads had one
// life cycle, the still joinable threads of the remote view aborted it then (status 134,
// "terminate called without an active exception").
TEST(Threads, AnXServerThatGoesAwayEndsTheDisplayWithStatusOneAndNoAbort) {
    pid_t server = -1;
    const std::string num = StartXvfb(&server);
    ASSERT_FALSE(num.empty()) << "Xvfb did not start";
    const int port = FreePort();
    Child disp(Bin("opdisplay"),
               {"--data-dir", OPDISPLAY_DATA_DIR, "--controller", "/nonexistent/ctl", "--run-for",
                "30", "--serve", "127.0.0.1:" + std::to_string(port)},
               {"DISPLAY=:" + num, "WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "SDL_AUDIODRIVER=dummy"});
    // The remote view serves, so its threads run.
    int fd = -1;
    for (int i = 0; i < 200 && fd < 0; ++i) {
        fd = Connect(port);
        if (fd < 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_GE(fd, 0) << "the remote view did not start";
    close(fd);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    StopXvfb(server);
    ASSERT_TRUE(disp.WaitFor(10000)) << "the display did not end when its X server went away";
    const Child::Result r = disp.Wait();
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.err.find("terminate called"), std::string::npos) << r.err;
}
