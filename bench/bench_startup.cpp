// Start-up to the first picture in a window, against a minimal SDL program, both under a virtual
// X server (Xvfb): the wall time from starting the process until it has shown its first picture
// and ended again. The display runs with --run-for 0 (one pass, then the end as after Esc) on a
// silent pty; the minimal program (this benchmark started again with --minimal-window) opens
// SDL's video, a 640 x 480 window and SDL's default renderer, shows one cleared picture and
// ends. Each runs kReps times; the counters are the medians (display_ms, minimal_ms) and the
// display's lead over the minimal program (extra_ms).        goal extra_ms <= 10
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "support/xvfb.h"

namespace {

constexpr int kReps = 7;

std::string program_dir() {
    char buf[4096];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return ".";
    const std::string p(buf, static_cast<size_t>(n));
    return p.substr(0, p.rfind('/'));
}

std::string self() {
    char buf[4096];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : "";
}

int MinimalWindow() {
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return 1;
    SDL_Window* w =
        SDL_CreateWindow("minimal", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 640, 480, 0);
    SDL_Renderer* r = w ? SDL_CreateRenderer(w, -1, 0) : nullptr;
    if (!r) return 1;
    SDL_RenderClear(r);
    SDL_RenderPresent(r);
    SDL_DestroyRenderer(r);
    SDL_DestroyWindow(w);
    SDL_Quit();
    return 0;
}

// Wall milliseconds of one run of argv with env added; -1 when it failed.
double WallMs(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
    const auto t0 = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
        std::vector<char*> a;
        for (const std::string& s : argv) a.push_back(const_cast<char*>(s.c_str()));
        a.push_back(nullptr);
        execv(a[0], a.data());
        _exit(127);
    }
    int st = 0;
    if (pid < 0 || waitpid(pid, &st, 0) != pid || !WIFEXITED(st) || WEXITSTATUS(st) != 0) return -1;
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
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
    const std::vector<std::string> minimal = {self(), "--minimal-window"};
    const std::vector<std::string> opdisplay = {program_dir() + "/opdisplay",
                                                "--data-dir",
                                                OPDISPLAY_DATA_DIR,
                                                "--controller",
                                                ptsname(m),
                                                "--run-for",
                                                "0"};
    for (auto _ : state) {
        std::vector<double> a, b;
        for (int i = 0; i < kReps; ++i) {  // in turn, so that both see the same machine
            a.push_back(WallMs(minimal, env));
            b.push_back(WallMs(opdisplay, env));
        }
        if (*std::min_element(a.begin(), a.end()) < 0 ||
            *std::min_element(b.begin(), b.end()) < 0) {
            state.SkipWithError("a program did not run");
            break;
        }
        state.counters["minimal_ms"] = Median(a);
        state.counters["display_ms"] = Median(b);
        state.counters["extra_ms"] = Median(b) - Median(a);
    }
    close(m);
    StopXvfb(x);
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
