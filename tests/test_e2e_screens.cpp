// ctest-labels: nosan
// End to end: the simulator plays a tour of screens on a pseudo-terminal, the display runs
// headless on it and saves a picture whenever the screen changes; each picture must be the one
// the dispatcher draws for that step's scenario.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/screen.h"
#include "devkit/scenario.h"
#include "gfx/gfx.h"
#include "host/host.h"
#include "link/link.h"
#include "png/png.h"
#include "text/lang.h"
#include "widgets/widgets.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

const std::string kBin = OPDISPLAY_BINARY_DIR "/bin/";
const std::string kScen = OPDISPLAY_SOURCE_DIR "/data/scenarios/";

struct Step {
    const char* scenario;
    const char* screen;
};
// Static screens only (no turning wheel, no blinking), so one pass shows what any pass shows.
// clang-format off
const Step kTour[] = {
    {"ScrJ5-go.txt", "ScrJ5"},
    {"ScrJ1-inch.txt", "ScrJ1"},
    {"ScrJ3-setup.txt", "ScrJ3"},
    {"ScrErr-error.txt", "ScrErr"},
    {"ScrJ2-question.txt", "ScrJ2"},
    // P and A programs (no cycle running, so the wheel of the bar graph stands still).
    {"ScrB1-gauge.txt", "ScrB1"},
    {"ScrD1-idle.txt", "ScrD1"},
    {"ScrB2-positions.txt", "ScrB2"},
    {"ScrD2-idle.txt", "ScrD2"},
    // camber, taper, diameter and dressing
    {"ScrKK-running.txt", "ScrKK"},
    {"ScrKKP-camber.txt", "ScrKKP"},
    {"ScrPKuzel-param.txt", "ScrPKuzel"},
    {"ScrE1-dressing.txt", "ScrE1"},
    {"ScrB11-param.txt", "ScrB11"},
    // correction, laser gauge and radius screens
    {"ScrKOR-reset-all.txt", "ScrKOR"},
    {"ScrLaser-gauging.txt", "ScrLaser"},
    {"ScrPRadius-type2-dwsp.txt", "ScrPRadius"},
    {"ScrRadius-type0-set.txt", "ScrRadius"},
    // W position list, single P and A programs, program groups (the W and the single A run
    // screens turn their wheel while a cycle runs; the trace tests and the tours show them).
    {"ScrB5-end-middle.txt", "ScrB5"},
    {"ScrB6-feed.txt", "ScrB6"},
    {"ScrB7-dwell.txt", "ScrB7"},
    {"ScrD6-idle.txt", "ScrD6"},
    {"ScrB10-slot.txt", "ScrB10"},
    {"ScrD10-run.txt", "ScrD10"},
    // manual mode and the program list (a shot needs a change of screen or mode)
    {"ScrA1-z.txt", "ScrA1"},
    {"ScrC-program-scaled.txt", "ScrC"},
    {"ScrC-mode22.txt", "ScrC"},
};
// clang-format on
constexpr double kStepSeconds = 1.2;

// The 320 x 240 picture the dispatcher draws for a scenario, as RGB.
std::vector<uint8_t> Expected(const std::string& scenario) {
    uint8_t frame[1024] = {};
    std::string err;
    EXPECT_TRUE(devkit::load(scenario, frame, nullptr, &err)) << err;
    std::memcpy(DBUF, frame, sizeof frame);
    comerr = 0;
    Buttons = 0;
    Screen();
    std::vector<uint8_t> rgb(320 * 240 * 3);
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x) {
            const RGB& c = PALETTE[VIDEOBUF[y][x]];
            uint8_t* d = &rgb[(y * 320 + x) * 3];
            d[0] = png::expand6(c.r);
            d[1] = png::expand6(c.g);
            d[2] = png::expand6(c.b);
        }
    return rgb;
}

// Pixels of a 640 x 480 shot that differ from the doubled expected picture.
long Differences(const std::string& png, const std::vector<uint8_t>& want) {
    int w = 0, h = 0;
    std::vector<uint8_t> got;
    std::string err;
    if (!png::png_read_rgba(png.c_str(), &w, &h, &got, &err) || w != 640 || h != 480) return -1;
    long n = 0;
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) {
            const uint8_t* g = &got[(y * 640 + x) * 4];
            const uint8_t* e = &want[((y / 2) * 320 + x / 2) * 3];
            n += g[0] != e[0] || g[1] != e[1] || g[2] != e[2];
        }
    return n;
}

// Every step of a tour shows up among the shots from `first` on, in tour order, as the picture
// of its scenario.
template <size_t N>
void ExpectTourPictures(const Step (&steps)[N], const std::vector<std::string>& shots,
                        size_t first);

TEST(EndToEnd, DisplayOnTheSimulatorShowsEachScreenOfTheTour) {
    const fs::path dir =
        fs::temp_directory_path() / ("opdisplay-e2e-screens-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "shots");
    {
        std::ofstream tour(dir / "tour.txt");
        for (const Step& st : kTour) tour << kStepSeconds << " " << kScen << st.scenario << "\n";
    }

    // The simulator reports its pseudo-terminal on the first line of its output.
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_addclose(&fa, out[0]);
    const std::string sim = kBin + "opdisplay-sim";
    const std::string tourp = (dir / "tour.txt").string();
    char* sargv[] = {const_cast<char*>(sim.c_str()), const_cast<char*>("--pty"),
                     const_cast<char*>("--tour"), const_cast<char*>(tourp.c_str()), nullptr};
    pid_t sim_pid = 0;
    ASSERT_EQ(posix_spawn(&sim_pid, sim.c_str(), &fa, nullptr, sargv, environ), 0);
    posix_spawn_file_actions_destroy(&fa);
    close(out[1]);
    FILE* simout = fdopen(out[0], "r");
    char line[512] = {};
    ASSERT_NE(std::fgets(line, sizeof line, simout), nullptr);
    std::string pty(line);
    while (!pty.empty() && (pty.back() == '\n' || pty.back() == '\r')) pty.pop_back();
    ASSERT_EQ(pty.rfind("/dev/", 0), 0u) << pty;

    // One round of the tour and a little more.
    const double run_for = kStepSeconds * static_cast<double>(std::size(kTour)) + 1.5;
    const std::string cmd = kBin + "opdisplay --headless --controller " + pty + " --data-dir " +
                            OPDISPLAY_DATA_DIR + " --shots " + (dir / "shots").string() +
                            " --run-for " + std::to_string(run_for);
    const int rc = std::system(cmd.c_str());
    kill(sim_pid, SIGTERM);
    int status = 0;
    waitpid(sim_pid, &status, 0);
    std::fclose(simout);
    ASSERT_EQ(rc, 0) << cmd;

    std::vector<std::string> shots;
    for (const auto& e : fs::directory_iterator(dir / "shots")) shots.push_back(e.path().string());
    std::sort(shots.begin(), shots.end());
    ASSERT_FALSE(shots.empty());
    // Before the first frame: the logo screen.
    EXPECT_NE(shots[0].find("-ScrJ7.png"), std::string::npos) << shots[0];

    // Every step of the tour shows up, in tour order, as the picture of its scenario.
    ExpectTourPictures(kTour, shots, 1);
    fs::remove_all(dir);
}

// ---- diagnostics and touch-probe screens ----

template <size_t N>
void ExpectTourPictures(const Step (&steps)[N], const std::vector<std::string>& shots,
                        size_t first) {
    host::set_data_dir(OPDISPLAY_DATA_DIR);
    ASSERT_EQ(InitLang(), 0);
    ASSERT_GT(host::file_read(".\\LOGO\\LOGO.BIN", logo, sizeof logo), 0);
    InitScr();
    size_t next = first;
    for (const Step& st : steps) {
        const std::string tag = std::string("-") + st.screen + ".png";
        while (next < shots.size() && shots[next].find(tag) == std::string::npos) ++next;
        ASSERT_LT(next, shots.size()) << "no picture of " << st.screen << " after the others";
        EXPECT_EQ(Differences(shots[next], Expected(kScen + st.scenario)), 0)
            << shots[next] << " is not the picture of " << st.scenario;
        ++next;
    }
}

// Runs the simulator on a tour and the display headless on it (with a key script when keys is
// not empty) for run_for seconds; returns the display's shots in order.
std::vector<std::string> ShotsOf(const std::string& name, const std::vector<std::string>& tour,
                                 const std::vector<std::string>& keys, double run_for) {
    const fs::path dir =
        fs::temp_directory_path() / ("opdisplay-e2e-" + name + "-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "shots");
    std::ofstream(dir / "tour.txt") << [&] {
        std::string t;
        for (const auto& l : tour) t += l + "\n";
        return t;
    }();
    std::ofstream(dir / "keys.txt") << [&] {
        std::string t;
        for (const auto& l : keys) t += l + "\n";
        return t;
    }();
    // The simulator prints its pseudo-terminal first; the display runs on it, then the
    // simulator is stopped.
    const std::string d = dir.string();
    const std::string cmd =
        "cd " + d + " && (" + kBin +
        "opdisplay-sim --pty --tour tour.txt > sim.out & echo $! > sim.pid) && " +
        "for i in $(seq 50); do [ -s sim.out ] && break; sleep 0.1; done && " + kBin +
        "opdisplay --headless --controller $(head -n 1 sim.out) --data-dir " + OPDISPLAY_DATA_DIR +
        " --shots shots --run-for " + std::to_string(run_for) +
        (keys.empty() ? std::string() : std::string(" --keys keys.txt")) +
        "; rc=$?; kill $(cat sim.pid); exit $rc";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    std::vector<std::string> shots;
    for (const auto& e : fs::directory_iterator(dir / "shots")) shots.push_back(e.path().string());
    std::sort(shots.begin(), shots.end());
    return shots;
}

TEST(EndToEnd, DiagnosticsAndTouchProbeScreensOfTheTourArriveAsDrawn) {
    const Step steps[] = {
        {"ScrJ6-output-selected.txt", "ScrJ6"}, {"ScrSee-reset.txt", "ScrSee"},
        {"ScrDGN-flag.txt", "ScrDGN"},          {"ScrB3-touch.txt", "ScrB3"},
        {"ScrD3-adjust.txt", "ScrD3"},
    };
    std::vector<std::string> tour;
    for (const Step& st : steps) tour.push_back("1.2 " + kScen + st.scenario);
    const std::vector<std::string> shots = ShotsOf("dgn", tour, {}, 7.5);
    ASSERT_FALSE(shots.empty());
    ExpectTourPictures(steps, shots, 0);
    fs::remove_all(fs::path(shots[0]).parent_path().parent_path());
}

// Holding F4 on the manual screen of a controller that allows diagnostics opens the status
// overlay; letting go closes it.
TEST(EndToEnd, HoldingTheFourthKeyOnTheManualScreenShowsTheOverlayWhileHeld) {
    const std::vector<std::string> shots = ShotsOf("dgn-key", {"10 " + kScen + "ScrDGN-manual.txt"},
                                                   {"1.0 down F4", "2.5 up F4"}, 3.5);
    std::vector<std::string> names;
    for (const auto& s : shots) {
        const size_t dash = s.rfind('-');
        names.push_back(s.substr(dash + 1, s.size() - dash - 5));
    }
    EXPECT_EQ(names, (std::vector<std::string>{"ScrJ7", "ScrA1", "ScrDGN", "ScrA1"}));
    if (!shots.empty()) fs::remove_all(fs::path(shots[0]).parent_path().parent_path());
}

}  // namespace
