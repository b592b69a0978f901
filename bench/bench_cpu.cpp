// The CPU the whole display takes, as a fraction of one core, and how often its threads wake,
// over a stretch of its run after a warm-up (start-up left out): the time on the CPU and the
// context switches of each of its threads (cpu_use.h). Each case runs kReps times (kPairs
// times headless and in a window in turns at the full rate); its figures are the median run's,
// with the lowest and highest cpu beside them, and the median run's threads printed one a line.
//
//   BM_CpuAtRest     at rest as a user sees it: the controller streaming one static screen at its
//                    normal rate (the simulator's default pause, about 8.5 frames a second),
//                    headless and in a window, and beside it the silent line; in the same runs
//                    the floor program (floor-link: the same stream taken with as few reads as
//                    the framing allows, the button byte 18 times a second) on a stream of its
//                    own; and the passes the display draws for frames that change nothing
//                    (counted from its /stats over the stretch, in a run of its own)
//                          goal streaming: cpu <= 2 x the floor's, <= 40 wake-ups/s, 0 passes
//   BM_CpuFullRate   against the simulator with the shortest pause between frames (about 10
//                    frames a second, each character written as it goes on the wire), on the
//                    demo tour and on an animated screen (the bar graph's wheel and arrows),
//                    headless and in a window in turns; the demo tour's passes (--stats) and the
//                    drawing they cost (the main thread's CPU)
//                          goal headless tour <= at rest streaming + its drawing,
//                               each window <= its headless + 0.01
//
// A counter of -1 means not measured (no Xvfb, no simulator).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "cpu_use.h"
#include "spawn.h"
#include "support/loopback.h"
#include "support/xvfb.h"

namespace {

using bench::Figures;
using bench::Run;

constexpr double kWarmUp = 2.0;   // seconds before the measured stretch
constexpr double kMeasure = 6.0;  // seconds measured

constexpr const char* kStatic = OPDISPLAY_SOURCE_DIR "/data/scenarios/ScrJ7-logo.txt";
constexpr const char* kDemoTour = OPDISPLAY_SOURCE_DIR "/data/scenarios/tour-demo.txt";
// A screen whose bar graph animates (the wheel turns, the arrows move) on every pass.
constexpr const char* kAnimated = OPDISPLAY_SOURCE_DIR "/data/scenarios/ScrJ1-metric.txt";

const std::vector<std::string> kWindowEnv = {"SDL_VIDEODRIVER=x11", "SDL_AUDIODRIVER=dummy"};

// The simulator on a pty: its path on the first line of its output, which is drained while it
// runs (it prints every button byte that changes).
struct Sim {
    bench::Child child;
    std::string pty;
    std::thread drain;
    Sim(const std::vector<std::string>& args) {
        std::vector<std::string> argv{bench::ProgramDir() + "/opdisplay-sim", "--pty"};
        argv.insert(argv.end(), args.begin(), args.end());
        child = bench::Spawn(argv);
        if (child.pid < 0) return;
        pty = bench::ReadLine(child.out);
        if (pty.rfind("/dev/", 0) != 0) pty.clear();
        drain = std::thread([fd = child.out] { bench::ReadAll(fd); });
    }
    ~Sim() {
        if (child.pid > 0) {
            kill(child.pid, SIGTERM);
            waitpid(child.pid, nullptr, 0);
        }
        if (drain.joinable()) drain.join();
        if (child.out >= 0) close(child.out);
    }
};

// The simulator's options for a stream: one scenario or the tour, a pause between frames.
std::vector<std::string> Stream(const char* scenario, const char* gap_ms = nullptr) {
    std::vector<std::string> a{"--wait-for-display"};
    if (gap_ms) a.insert(a.end(), {"--gap-ms", gap_ms});
    if (scenario == kDemoTour)
        a.insert(a.end(), {"--tour", kDemoTour});
    else
        a.insert(a.end(), {"--scenario", scenario});
    return a;
}

// A plain GET of the display's remote view; the body, or "" when it did not answer.
std::string Get(int port, const char* path) {
    const int fd = Connect(port);
    if (fd < 0) return "";
    const std::string req =
        std::string("GET ") + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    timeval tv{2, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    std::string got;
    if (send(fd, req.data(), req.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(req.size()))
        got = bench::ReadAll(fd);
    close(fd);
    const size_t body = got.find("\r\n\r\n");
    return body == std::string::npos ? "" : got.substr(body + 4);
}

long JsonNumber(const std::string& json, const char* key) {
    const std::string k = std::string("\"") + key + "\":";
    const size_t at = json.find(k);
    return at == std::string::npos ? -1 : std::strtol(json.c_str() + at + k.size(), nullptr, 10);
}

// The display on the controller line ctl for the warm-up and the measured stretch, and beside
// it in the same stretch the floor program on the line floor_pty when given (*floor gets its
// figures); extra are further options. With port > 0 (the display serves its remote view
// there) *passes and *frames get what the display drew and took in the stretch.
Run MeasureDisplay(const std::string& ctl, bool headless, const std::vector<std::string>& env,
                   const std::vector<std::string>& extra = {}, const std::string& floor_pty = "",
                   Run* floor = nullptr, int port = 0, long* passes = nullptr,
                   long* frames = nullptr) {
    const std::string secs = std::to_string(kWarmUp + kMeasure + 1.0);
    std::vector<std::string> argv{bench::ProgramDir() + "/opdisplay",
                                  "--data-dir",
                                  OPDISPLAY_DATA_DIR,
                                  "--controller",
                                  ctl,
                                  "--run-for",
                                  secs,
                                  "--stats",
                                  "--record-dir",
                                  bench::RecordDir()};
    if (headless) argv.push_back("--headless");
    argv.insert(argv.end(), extra.begin(), extra.end());
    const bench::Child d = bench::Spawn(argv, env);
    bench::Child f;
    if (!floor_pty.empty())
        f = bench::Spawn({bench::ProgramDir() + "/floor-link", floor_pty, secs}, {}, false);
    Run r;
    if (d.pid < 0) return r;
    using clock = std::chrono::steady_clock;
    const auto t0 = clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(kWarmUp));
    const std::string stats0 = port > 0 ? Get(port, "/stats") : "";
    const bench::Sample s0 = bench::SampleOf(d.pid);
    const bench::Sample f0 = f.pid > 0 ? bench::SampleOf(f.pid) : bench::Sample{};
    const auto t1 = clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(kMeasure));
    const bench::Sample s1 = bench::SampleOf(d.pid);
    const bench::Sample f1 = f.pid > 0 ? bench::SampleOf(f.pid) : bench::Sample{};
    const auto t2 = clock::now();
    const std::string stats1 = port > 0 ? Get(port, "/stats") : "";
    const std::string out = bench::ReadAll(d.out);
    close(d.out);
    const int status = bench::Wait(d);
    if (f.pid > 0) bench::Wait(f);
    if (status != 0) return r;
    const double span = std::chrono::duration<double>(t2 - t1).count();
    r = bench::Stretch(s0, s1, span);
    if (floor) *floor = bench::Stretch(f0, f1, span);
    if (passes && !stats0.empty() && !stats1.empty()) {
        *passes = JsonNumber(stats1, "passes") - JsonNumber(stats0, "passes");
        if (frames) *frames = JsonNumber(stats1, "frames_good") - JsonNumber(stats0, "frames_good");
    }
    r.stats = out;
    const long good = bench::StatOf(out, "frames_good");
    const double ran = std::chrono::duration<double>(clock::now() - t0).count();
    if (good >= 0) r.frames_per_s = static_cast<double>(good) / ran;
    return r;
}

// The display against a simulator of its own playing the stream; with a floor, a second
// simulator plays the same stream to the floor program beside it.
Run Streamed(const std::vector<std::string>& stream, bool headless,
             const std::vector<std::string>& env, const std::vector<std::string>& extra = {},
             Run* floor = nullptr) {
    Sim sim(stream);
    if (sim.pty.empty()) return {};
    if (!floor) return MeasureDisplay(sim.pty, headless, env, extra);
    Sim beside(stream);
    if (beside.pty.empty()) return {};
    return MeasureDisplay(sim.pty, headless, env, extra, beside.pty, floor);
}

void BM_CpuAtRest(benchmark::State& state) {
    int m = posix_openpt(O_RDWR | O_NOCTTY);
    if (m < 0 || grantpt(m) != 0 || unlockpt(m) != 0) {
        state.SkipWithError("no pty");
        return;
    }
    const std::string silent = ptsname(m);
    const std::vector<std::string> stream = Stream(kStatic);
    for (auto _ : state) {
        std::vector<Run> floors;
        const Figures h = bench::Repeat("streaming, headless", [&] {
            Run f;
            Run r = Streamed(stream, true, {}, {}, &f);
            if (f.cpu >= 0) floors.push_back(f);
            return r;
        });
        if (h.median.cpu < 0) {
            state.SkipWithError("the display or the simulator did not run");
            break;
        }
        bench::Report(state, "", h);
        const Figures fl = bench::Summarise("floor program, beside", floors);
        bench::Report(state, "floor_", fl);
        // The passes for frames that change nothing, from the remote view's counters.
        const int port = FreePort();
        long passes = -1, frames = -1;
        {
            Sim sim(stream);
            if (!sim.pty.empty())
                MeasureDisplay(sim.pty, true, {}, {"--serve", "127.0.0.1:" + std::to_string(port)},
                               "", nullptr, port, &passes, &frames);
        }
        std::printf("  streaming, headless: %ld passes for %ld frames of the stretch\n", passes,
                    frames);
        state.counters["passes"] = static_cast<double>(passes);
        state.counters["stretch_frames"] = static_cast<double>(frames);
        Report(state, "silent_", bench::Repeat("silent line, headless", [&] {
                   return MeasureDisplay(silent, true, {});
               }));
        pid_t x = -1;
        const std::string display = StartXvfb(&x);
        Figures w, ws;
        if (!display.empty()) {
            std::vector<std::string> env = kWindowEnv;
            env.push_back("DISPLAY=:" + display);
            w = bench::Repeat("streaming, window", [&] { return Streamed(stream, false, env); });
            ws = bench::Repeat("silent line, window",
                               [&] { return MeasureDisplay(silent, false, env); });
        }
        StopXvfb(x);
        bench::Report(state, "window_", w);
        bench::Report(state, "silent_window_", ws);
    }
    close(m);
}
BENCHMARK(BM_CpuAtRest)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The main thread's CPU of a run: the drawing of its passes and the loop around them.
double MainCpu(const Run& r) {
    for (const bench::ThreadFigures& t : r.threads)
        if (t.name == "opdisplay") return t.cpu;
    return -1;
}

void BM_CpuFullRate(benchmark::State& state) {
    for (auto _ : state) {
        pid_t x = -1;
        const std::string display = StartXvfb(&x);
        std::vector<std::string> env = kWindowEnv;
        env.push_back("DISPLAY=:" + display);
        auto run = [&](const char* what, bool headless) -> std::function<Run()> {
            return [&env, &display, what, headless] {
                if (!headless && display.empty()) return Run{};
                return Streamed(Stream(what, "2"), headless,
                                headless ? std::vector<std::string>{} : env);
            };
        };
        const bench::Pair tour =
            bench::RepeatPairs("demo tour", run(kDemoTour, true), run(kDemoTour, false));
        const bench::Pair anim =
            bench::RepeatPairs("animated screen", run(kAnimated, true), run(kAnimated, false));
        StopXvfb(x);
        if (tour.headless.median.cpu < 0) {
            state.SkipWithError("the display or the simulator did not run");
            break;
        }
        bench::Report(state, "", tour.headless);
        bench::Report(state, "animated_", anim.headless);
        bench::Report(state, "window_", tour.window);
        bench::Report(state, "window_animated_", anim.window);
        state.counters["window_minus_headless"] = tour.extra;
        state.counters["window_animated_minus_headless"] = anim.extra;
        state.counters["drawing"] = MainCpu(tour.headless.median);
        state.counters["passes"] =
            static_cast<double>(bench::StatOf(tour.headless.median.stats, "passes"));
    }
}
BENCHMARK(BM_CpuFullRate)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
