// Start-up to the first picture in a window, against a minimal SDL program on the same renderer
// path, both under a virtual X server (Xvfb): the wall time from starting the process until it
// has shown its first picture and ended again. The display runs with --run-for 0 (one pass,
// then the end as after Esc) on a silent pty; the minimal program (this benchmark started again
// with --minimal-window) opens SDL's video, a 640 x 480 window and the renderer the display
// takes (SDL's software renderer where there is no GPU, as the display asks for it), shows one
// picture through a streaming texture as the display does, and ends. Both are run in turns
// kReps times; the counters are the medians (display_ms, minimal_ms) and the display's lead
// over the minimal program (extra_ms, the median of the pairs' differences); the renderer each
// of them got is checked to be the same (same_renderer 1).                 goal extra_ms <= 5
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <glob.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "spawn.h"
#include "support/xvfb.h"

namespace {

constexpr int kReps = 21;

// The display's choice (host/sdl.cpp): without a GPU render node SDL's software renderer,
// without framebuffer acceleration, unless SDL_RENDER_DRIVER names one.
void SameRendererAsTheDisplay() {
    glob_t g{};
    const bool gpu = glob("/dev/dri/renderD*", GLOB_NOSORT, nullptr, &g) == 0 && g.gl_pathc > 0;
    globfree(&g);
    if (gpu || std::getenv("SDL_RENDER_DRIVER")) return;
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
}

int MinimalWindow() {
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return 1;
    SDL_Window* w = SDL_CreateWindow("minimal", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 640,
                                     480, SDL_WINDOW_RESIZABLE);
    if (!w) return 1;
    SameRendererAsTheDisplay();
    SDL_Renderer* r = SDL_CreateRenderer(w, -1, SDL_RENDERER_PRESENTVSYNC);
    if (!r) r = SDL_CreateRenderer(w, -1, 0);
    SDL_Texture* t =
        r ? SDL_CreateTexture(r, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, 320, 240)
          : nullptr;
    if (!t) return 1;
    SDL_RendererInfo info{};
    SDL_GetRendererInfo(r, &info);
    std::printf("renderer %s\n", info.name ? info.name : "unknown");
    std::vector<uint32_t> pixels(320 * 240, 0xFF808080u);
    SDL_UpdateTexture(t, nullptr, pixels.data(), 320 * 4);
    SDL_RenderClear(r);
    SDL_RenderCopy(r, t, nullptr, nullptr);
    SDL_RenderPresent(r);
    SDL_DestroyTexture(t);
    SDL_DestroyRenderer(r);
    SDL_DestroyWindow(w);
    SDL_Quit();
    return 0;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The renderer a program named: the minimal one on stdout, the display in its log.
std::string RendererOf(const std::string& text) {
    const size_t at = text.find("renderer ");
    if (at == std::string::npos) return "";
    std::string name = text.substr(at + 9);
    return name.substr(0, name.find_first_of(",\n "));
}

void BM_StartUpToFirstPicture(benchmark::State& state) {
    pid_t x = -1;
    const std::string display = StartXvfb(&x);
    if (display.empty()) {
        state.SkipWithError("no Xvfb");
        return;
    }
    int m = posix_openpt(O_RDWR | O_NOCTTY);
    if (m < 0 || grantpt(m) != 0 || unlockpt(m) != 0) {
        StopXvfb(x);
        state.SkipWithError("no pty");
        return;
    }
    const std::vector<std::string> env = {"DISPLAY=:" + display, "SDL_VIDEODRIVER=x11",
                                          "SDL_AUDIODRIVER=dummy"};
    char dir[] = "/tmp/opdisplay-bench-start-XXXXXX";
    const bool made = mkdtemp(dir) != nullptr;
    const std::string log = std::string(dir) + "/display.log";
    const std::vector<std::string> minimal = {bench::Self(), "--minimal-window"};
    std::vector<std::string> opdisplay = {bench::ProgramDir() + "/opdisplay",
                                          "--data-dir",
                                          OPDISPLAY_DATA_DIR,
                                          "--controller",
                                          ptsname(m),
                                          "--record-dir",
                                          made ? dir : "/tmp",
                                          "--run-for",
                                          "0"};
    for (auto _ : state) {
        // Which renderer each takes: once, the display with its log written.
        const bench::Child mc = bench::Spawn(minimal, env);
        const std::string mine = mc.out >= 0 ? bench::ReadAll(mc.out) : "";
        if (mc.out >= 0) close(mc.out);
        bench::Wait(mc);
        std::vector<std::string> logged = opdisplay;
        logged.insert(logged.end(), {"--log", log});
        bench::WallMs(logged, env);
        std::stringstream theirs;
        theirs << std::ifstream(log).rdbuf();
        const std::string rm = RendererOf(mine), rd = RendererOf(theirs.str());
        std::printf("  renderers: minimal program %s, display %s\n", rm.c_str(), rd.c_str());
        std::vector<double> a, b;
        // In turn, so that both see the same machine; each after a pause, since the end of the
        // program before is still being cleaned up for some milliseconds (by the X server and the
        // kernel) and would slow the start measured next, which a display's start never meets.
        auto settled = [&](const std::vector<std::string>& argv) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            return bench::WallMs(argv, env);
        };
        for (int i = 0; i < kReps; ++i) {
            a.push_back(settled(minimal));
            b.push_back(settled(opdisplay));
        }
        if (*std::min_element(a.begin(), a.end()) < 0 ||
            *std::min_element(b.begin(), b.end()) < 0) {
            state.SkipWithError("a program did not run");
            break;
        }
        state.counters["minimal_ms"] = Median(a);
        state.counters["display_ms"] = Median(b);
        // The lead: the median of the pairs' own differences, each pair run in turn on the same
        // machine (a slower spell of the machine moves both of a pair).
        std::vector<double> lead;
        for (int i = 0; i < kReps; ++i) lead.push_back(b[i] - a[i]);
        state.counters["extra_ms"] = Median(lead);
        state.counters["same_renderer"] = !rm.empty() && rm == rd ? 1 : 0;
    }
    close(m);
    StopXvfb(x);
    if (made) {
        std::remove(log.c_str());
        rmdir(dir);
    }
}
BENCHMARK(BM_StartUpToFirstPicture)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--minimal-window") == 0) return MinimalWindow();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
