// ctest-labels: tsan nosan
// The window back end with SDL's dummy video driver (asked for by SDL_VIDEODRIVER) against the
// simulator: the display takes frames, draws and ends cleanly. The ThreadSanitizer job runs it
// too, so the tick thread's looks at the window back end (held keys, the beeper) are checked
// against the main thread opening and closing it.
#include <glob.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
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

// Whether this machine has a sound card or a sound server the display could use.
bool SoundHere() {
    if (std::getenv("PULSE_SERVER") || std::getenv("SDL_AUDIODRIVER")) return true;
    if (const char* run = std::getenv("XDG_RUNTIME_DIR"))
        if (std::ifstream(std::string(run) + "/pulse/native") ||
            std::ifstream(std::string(run) + "/pipewire-0"))
            return true;
    glob_t g{};
    const bool pcm = glob("/dev/snd/pcmC*p", GLOB_NOSORT, nullptr, &g) == 0 && g.gl_pathc > 0;
    globfree(&g);
    return pcm;
}

TEST(WindowDummy, WithoutASoundDeviceTheBeeperSaysSoOnceAndTheSoundLibrariesStayQuiet) {
    // The operator panel asks for beeps; a machine without sound says once that the beeper is
    // silent, and no sound library's failures reach the console (before, at every start).
    if (SoundHere()) GTEST_SKIP() << "this machine has sound";
    const std::string script =
        ::testing::TempDir() + "/window-beep-" + std::to_string(getpid()) + ".txt";
    std::ofstream(script) << "0 0x25\n0.5 0x83\n";
    Child sim(Bin("opdisplay-sim"),
              {"--pty", "--panel-pty", "--panel-script", script, "--scenario",
               std::string(OPDISPLAY_SOURCE_DIR) + "/data/scenarios/link-pattern.txt"});
    const std::string out = sim.FirstLine();
    ASSERT_EQ(out.rfind("/dev/", 0), 0u) << sim.Out();
    std::string pnl;
    for (int i = 0; i < 50 && pnl.empty(); ++i) {
        std::istringstream lines(sim.Out());
        std::string l;
        std::getline(lines, l);
        if (std::getline(lines, l) && l.rfind("/dev/", 0) == 0) pnl = l;
        if (pnl.empty()) usleep(100000);
    }
    ASSERT_FALSE(pnl.empty()) << sim.Out();
    Child disp(Bin("opdisplay"),
               {"-p", "--stats", "--data-dir", OPDISPLAY_DATA_DIR, "--controller", out, "--panel",
                pnl, "--run-for", "2.5"},
               {"SDL_VIDEODRIVER=dummy"});
    const Child::Result r = disp.Wait();
    sim.Stop();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_GE(Stats(r.out)["beeps"], 1) << r.out;
    size_t told = 0;
    for (size_t at = r.err.find("the beeper stays silent"); at != std::string::npos;
         at = r.err.find("the beeper stays silent", at + 1))
        ++told;
    EXPECT_EQ(told, 1u) << r.err;
    EXPECT_EQ(r.err.find("ALSA"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("snd_"), std::string::npos) << r.err;
}

}  // namespace
