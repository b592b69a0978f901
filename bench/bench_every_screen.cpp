// One whole main-loop pass (the frame copied into DBUF, then the dispatcher's pass with the
// picture doubled for the display) on every screen the dispatcher has: every scenario of
// data/scenarios/ (the states of its screen), and for every mode byte that has a screen, a frame
// that holds only that mode byte where no scenario shows the screen it then gets. Each pass is
// reported as a multiple of the floor every pass pays anyway, one copy-and-double of the 320 x 240
// picture into 640 x 480 ("x_floor"); at the end the slowest screen is named against the goal of at
// most 4 times the floor. The floor is measured beside each case, in kReps repetitions of both
// taken in turn, and x_floor is the fastest pass over the fastest floor (a loaded machine only
// ever slows a repetition down); x_floor_median is the median of the repetitions' own ratios.
#include <benchmark/benchmark.h>
#include <dirent.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/screen.h"
#include "devkit/scenario.h"
#include "floor.h"
#include "host/host.h"
#include "link/frame.h"
#include "link/link.h"
#include "text/lang.h"
#include "widgets/widgets.h"

namespace {

constexpr double kGoal = 4.0;
constexpr int kReps = 5;
constexpr double kRepNs = 10e6;  // each repetition of a pass runs about 10 ms

struct Case {
    std::string name;  // benchmark name: mode, screen and where the frame came from
    uint8_t frame[1024];
    devkit::HostState hs;
    double x_floor = -1;  // of the last run
};

std::vector<Case> g_cases;

// The host state a scenario asks for, else link up, no key held, blink phase 0, no debug line.
void Apply(const Case& c) {
    LCDOn = c.hs.lcd > 0 ? 1 : 0;
    comerr.store(c.hs.link_lost > 0 ? 1 : 0);
    Buttons.store(static_cast<uint8_t>(c.hs.buttons >= 0 ? c.hs.buttons & 15 : 0));
    bflag.store(c.hs.bflag > 0 ? 1 : 0);
    FnSwitch.store(static_cast<uint8_t>(c.hs.fnswitch >= 0 ? c.hs.fnswitch & 7 : 0));
}

// The screen one pass on the case's frame chooses.
std::string ScreenOf(const Case& c) {
    Apply(c);
    std::memcpy(DBUF, c.frame, sizeof DBUF);
    Screen();
    return LastScreenName();
}

std::vector<std::string> Scenarios() {
    const std::string dir = OPDISPLAY_SOURCE_DIR "/data/scenarios";
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            const std::string n = e->d_name;
            if (n.rfind("Scr", 0) == 0 && n.size() > 4 && n.substr(n.size() - 4) == ".txt")
                names.push_back(n);
        }
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    for (std::string& n : names) n = dir + "/" + n;
    return names;
}

bool Setup() {
    host::set_data_dir(OPDISPLAY_DATA_DIR);
    if (InitLang() != 0) return false;
    std::memset(logo, 0, sizeof logo);
    if (host::file_read(".\\LOGO\\LOGO.BIN", logo, sizeof logo) < 0) return false;
    InitScr();

    std::vector<std::pair<int, std::string>> seen;  // (mode, screen)
    for (const std::string& path : Scenarios()) {
        Case c;
        std::memset(c.frame, 0, sizeof c.frame);
        std::string err;
        if (!devkit::load(path, c.frame, &c.hs, &err)) {
            std::fprintf(stderr, "bench_every_screen: %s\n", err.c_str());
            continue;
        }
        const int mode = c.frame[frame::kMode];
        const std::string scr = ScreenOf(c);
        seen.emplace_back(mode, scr);
        char name[160];
        std::snprintf(name, sizeof name, "BM_ScreenPass/0x%02X/%s/%s", mode, scr.c_str(),
                      path.substr(path.rfind('/') + 1).c_str());
        c.name = name;
        g_cases.push_back(c);
    }
    for (int mode = 0; mode < 256; ++mode) {
        Case c;
        std::memset(c.frame, 0, sizeof c.frame);
        c.frame[frame::kMode] = static_cast<uint8_t>(mode);
        const std::string scr = ScreenOf(c);
        if (scr == "ScrX") continue;  // no screen of its own: the unknown-mode screen
        if (std::find(seen.begin(), seen.end(), std::make_pair(mode, scr)) != seen.end()) continue;
        seen.emplace_back(mode, scr);
        char name[160];
        std::snprintf(name, sizeof name, "BM_ScreenPass/0x%02X/%s/mode-only", mode, scr.c_str());
        c.name = name;
        g_cases.push_back(c);
    }
    return !g_cases.empty();
}

void BM_Floor(benchmark::State& state) {
    for (auto _ : state) bench_floor::CopyAndDouble();
    state.counters["x_floor"] = 1.0;
}

// Nanoseconds of one call of fn, over runs calls.
template <class Fn>
double TimeOf(int runs, Fn fn) {
    const auto t0 = std::chrono::steady_clock::now();
    for (int k = 0; k < runs; ++k) fn();
    const auto t1 = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::nano>(t1 - t0).count() / runs;
}

void BM_ScreenPass(benchmark::State& state, size_t i) {
    Case& c = g_cases[i];
    Apply(c);
    auto pass = [&c] {
        std::memcpy(DBUF, c.frame, sizeof DBUF);
        Screen();
        benchmark::ClobberMemory();
    };
    double floor_min = 1e300, pass_min = 1e300;
    std::vector<double> ratios;
    for (auto _ : state) {
        const int runs = std::max(20, static_cast<int>(kRepNs / std::max(1.0, TimeOf(5, pass))));
        for (int r = 0; r < kReps; ++r) {
            const double f = TimeOf(300, bench_floor::CopyAndDouble);
            const double p = TimeOf(runs, pass);
            floor_min = std::min(floor_min, f);
            pass_min = std::min(pass_min, p);
            ratios.push_back(p / f);
        }
    }
    std::sort(ratios.begin(), ratios.end());
    c.x_floor = pass_min / floor_min;
    state.counters["x_floor"] = c.x_floor;
    state.counters["x_floor_median"] = ratios[ratios.size() / 2];
    state.counters["pass_ns"] = pass_min;
    state.counters["floor_ns"] = floor_min;
    state.counters["mode"] = c.frame[frame::kMode];
}

}  // namespace

int main(int argc, char** argv) {
    if (!Setup()) {
        std::fprintf(stderr, "bench_every_screen: no data files or no scenarios\n");
        return 1;
    }
    benchmark::RegisterBenchmark("BM_CopyAndDoubleFloor", BM_Floor);
    for (size_t i = 0; i < g_cases.size(); ++i)
        benchmark::RegisterBenchmark(g_cases[i].name.c_str(), BM_ScreenPass, i)->Iterations(1);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const Case* slowest = nullptr;
    for (const Case& c : g_cases)
        if (c.x_floor >= 0 && (!slowest || c.x_floor > slowest->x_floor)) slowest = &c;
    if (slowest)
        std::printf("slowest screen pass: %s at %.2f x floor (goal at most %.0f x): %s\n",
                    slowest->name.c_str(), slowest->x_floor, kGoal,
                    slowest->x_floor <= kGoal ? "met" : "NOT met");
    return 0;
}
