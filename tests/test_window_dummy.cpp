// ctest-labels: tsan nosan
// The window back end with SDL's dummy video driver (asked for by SDL_VIDEODRIVER) against the
// simulator: the display takes frames, draws and ends cleanly. The ThreadSanitizer job runs it
// too, so the tick thread's looks at the window back end (held keys, the beeper) are checked
// against the main thread opening and closing it.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>

#include "support/proc.h"

namespace {

std::map<std::string, long> Stats(const std::string& out) {
    std::map<std::string, long> m;
    std::istringstream in(out);
    std::string l;
    while (std::getline(in, l)) {
        const size_t eq = l.find('=');
        if (eq != std::string::npos)
            m[l.substr(0, eq)] = std::strtol(l.c_str() + eq + 1, nullptr, 0);
    }
    return m;
}

TEST(WindowDummy, TheWindowBackEndRunsAndEndsCleanlyAgainstTheSimulator) {
    Child sim(Bin("opdisplay-sim"),
              {"--pty", "--scenario",
               std::string(OPDISPLAY_SOURCE_DIR) + "/data/scenarios/link-pattern.txt"});
    const std::string pty = sim.FirstLine();
    ASSERT_EQ(pty.rfind("/dev/", 0), 0u) << sim.Out();
    Child disp(
        Bin("opdisplay"),
        {"--stats", "--data-dir", OPDISPLAY_DATA_DIR, "--controller", pty, "--run-for", "1.5"},
        {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"});
    const Child::Result r = disp.Wait();
    sim.Stop();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("ThreadSanitizer"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("opdisplay: no screen"), std::string::npos) << r.err;
    EXPECT_GT(Stats(r.out)["frames_good"], 3) << r.out << r.err;
}

}  // namespace
