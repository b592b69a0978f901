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
//                    frames a second, each character written as it goes on the wire): the demo
//                    tour and an animated screen (the bar graph's wheel and arrows), headless
//                    and in a window in turns (the window's cost); and the demo tour against a
//                    static screen on the same link at the same rate, headless, in turns, over a
//                    stretch of the tour with changed frames and a moving picture (from 2 s to
//                    16 s: the logo, the go screen, the metric screen's bar graph, the inch
//                    screen): per pair the drawing (the tour's main thread over the static
//                    screen's) and what the tour costs beyond the static screen and that
//                    drawing; the passes and the frames of that stretch counted from /stats in a
//                    run of each of its own, the changed frames from the tour's steps
//                          goal tour <= static + drawing + 0.0003 (median of the pairs),
//                               the static screen 0 passes, each window <= its headless + 0.01
//
// A counter of -1 means not measured (no Xvfb, no simulator).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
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
    // When it began: a tour's steps begin at their times from here (it prints the path, then
    // starts its clock).
    std::chrono::steady_clock::time_point started;
    Sim(const std::vector<std::string>& args) {
        std::vector<std::string> argv{bench::ProgramDir() + "/opdisplay-sim", "--pty"};
        argv.insert(argv.end(), args.begin(), args.end());
        child = bench::Spawn(argv);
        if (child.pid < 0) return;
        pty = bench::ReadLine(child.out);
        started = std::chrono::steady_clock::now();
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

// How a display is measured beside what: the floor program on a line of its own (*floor gets
// its figures), the pictures drawn and the frames taken in the stretch (the display serves its
// remote view on a port of its own, and its /stats is read at both ends of the stretch), and how
// long the stretch is.
struct Measure {
    std::vector<std::string> env, extra;
    std::string floor_pty;
    Run* floor = nullptr;
    bool counted = false;
    double seconds = kMeasure;
};

// The display on the controller line ctl for the warm-up and the measured stretch.
Run MeasureDisplay(const std::string& ctl, bool headless, const Measure& m = {}) {
    const int port = m.counted ? FreePort() : 0;
    const std::string secs = std::to_string(kWarmUp + m.seconds + 1.0);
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
    if (port > 0) argv.insert(argv.end(), {"--serve", "127.0.0.1:" + std::to_string(port)});
    argv.insert(argv.end(), m.extra.begin(), m.extra.end());
    const bench::Child d = bench::Spawn(argv, m.env);
    bench::Child f;
    if (!m.floor_pty.empty())
        f = bench::Spawn({bench::ProgramDir() + "/floor-link", m.floor_pty, secs}, {}, false);
    Run r;
    if (d.pid < 0) return r;
    using clock = std::chrono::steady_clock;
    const auto t0 = clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(kWarmUp));
    const std::string stats0 = port > 0 ? Get(port, "/stats") : "";
    const bench::Sample s0 = bench::SampleOf(d.pid);
    const bench::Sample f0 = f.pid > 0 ? bench::SampleOf(f.pid) : bench::Sample{};
    const auto t1 = clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(m.seconds));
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
    if (m.floor) *m.floor = bench::Stretch(f0, f1, span);
    if (!stats0.empty() && !stats1.empty()) {
        r.passes = JsonNumber(stats1, "passes") - JsonNumber(stats0, "passes");
        r.frames = JsonNumber(stats1, "frames_good") - JsonNumber(stats0, "frames_good");
    }
    r.from = t1;
    r.to = t2;
    r.stats = out;
    const long good = bench::StatOf(out, "frames_good");
    const double ran = std::chrono::duration<double>(clock::now() - t0).count();
    if (good >= 0) r.frames_per_s = static_cast<double>(good) / ran;
    return r;
}

// The display against a simulator of its own playing the stream; with a floor, a second
// simulator plays the same stream to the floor program beside it.
Run Streamed(const std::vector<std::string>& stream, bool headless, Measure m = {}) {
    Sim sim(stream);
    if (sim.pty.empty()) return {};
    if (!m.floor) return MeasureDisplay(sim.pty, headless, m);
    Sim beside(stream);
    if (beside.pty.empty()) return {};
    m.floor_pty = beside.pty;
    return MeasureDisplay(sim.pty, headless, m);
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
            Measure m;
            m.floor = &f;
            Run r = Streamed(stream, true, m);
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
        Measure counted;
        counted.counted = true;
        const Run c = Streamed(stream, true, counted);
        const long passes = c.passes, frames = c.frames;
        std::printf("  streaming, headless: %ld passes for %ld frames of the stretch\n", passes,
                    frames);
        state.counters["passes"] = static_cast<double>(passes);
        state.counters["stretch_frames"] = static_cast<double>(frames);
        Report(state, "silent_", bench::Repeat("silent line, headless", [&] {
                   return MeasureDisplay(silent, true);
               }));
        pid_t x = -1;
        const std::string display = StartXvfb(&x);
        Figures w, ws;
        if (!display.empty()) {
            Measure window;
            window.env = kWindowEnv;
            window.env.push_back("DISPLAY=:" + display);
            w = bench::Repeat("streaming, window", [&] { return Streamed(stream, false, window); });
            ws = bench::Repeat("silent line, window",
                               [&] { return MeasureDisplay(silent, false, window); });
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

// The tour's stretch at the full rate: from 2 s to 16 s of the tour, the logo's last seconds,
// the go screen, the metric screen (its bar graph moves on every pass) and the inch screen:
// three changed frames and five seconds of a moving picture.
constexpr double kTourMeasure = 14.0;
// A step's first frame goes on the wire within a frame's time and a pause after the step began
// and takes a frame's time: it has come this long after, at most.
constexpr double kChangeLag = 0.25;

// When the tour's steps begin, in seconds from the simulator's start, up to until: its lines
// "SECONDS FILES...", looped.
std::vector<double> StepStarts(const char* tour, double until) {
    std::ifstream f(tour);
    std::vector<double> secs;
    for (std::string line; std::getline(f, line);) {
        std::istringstream in(line.substr(0, line.find('#')));
        double d = 0;
        if (in >> d && d > 0) secs.push_back(d);
    }
    std::vector<double> starts;
    double t = 0;
    for (size_t i = 0; !secs.empty() && t <= until; i = (i + 1) % secs.size()) {
        t += secs[i];
        starts.push_back(t);
    }
    return starts;
}

// The demo tour or a static screen at the full rate, headless, over the tour's stretch; the
// tour's changed frames are those of its steps that began in the stretch (a static screen
// changes once, with its first frame). counted: also the passes and the good frames of the
// stretch, from the remote view (which costs the main loop and its own thread their wake-ups,
// so such a run is not one whose CPU is compared).
Run OverTourStretch(const char* scenario, bool counted) {
    Sim sim(Stream(scenario, "2"));
    if (sim.pty.empty()) return {};
    Measure m;
    m.counted = counted;
    m.seconds = kTourMeasure;
    Run r = MeasureDisplay(sim.pty, true, m);
    if (r.cpu < 0 || (counted && r.passes < 0)) return {};
    r.changed = 0;
    if (scenario == kDemoTour) {
        const auto at = [&](std::chrono::steady_clock::time_point t) {
            return std::chrono::duration<double>(t - sim.started).count();
        };
        for (double begun : StepStarts(kDemoTour, at(r.to)))
            if (begun + kChangeLag >= at(r.from) && begun + kChangeLag <= at(r.to)) ++r.changed;
    }
    return r;
}

double Median(std::vector<double> v) {
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void BM_CpuFullRate(benchmark::State& state) {
    for (auto _ : state) {
        pid_t x = -1;
        const std::string display = StartXvfb(&x);
        Measure window;
        window.env = kWindowEnv;
        window.env.push_back("DISPLAY=:" + display);
        auto run = [&](const char* what, bool headless) -> std::function<Run()> {
            return [&window, &display, what, headless] {
                if (!headless && display.empty()) return Run{};
                return Streamed(Stream(what, "2"), headless, headless ? Measure{} : window);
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

        // The tour against a static screen on the same link at the same rate, in turns. Of each
        // pair: the drawing (the tour's main thread over the static screen's) and what the tour
        // costs beyond the static screen and that drawing (the other threads: the link, the
        // hand-over of the changed frames, the blink phase, the recorder). Then the passes and
        // the frames of the same stretch, counted in a run of each of its own.
        std::vector<Run> statics, tours;
        std::vector<double> drawing, over;
        for (int i = 0; i < bench::kPairs; ++i) {
            Run a = OverTourStretch(kStatic, false);
            Run b = OverTourStretch(kDemoTour, false);
            if (a.cpu < 0 || b.cpu < 0) continue;
            drawing.push_back(MainCpu(b) - MainCpu(a));
            over.push_back(b.cpu - a.cpu - drawing.back());
            std::printf(
                "  pair %d: static screen cpu %.4f; tour cpu %.4f, drawing %.4f, "
                "over both %+.4f, %ld changed frames\n",
                i + 1, a.cpu, b.cpu, drawing.back(), over.back(), b.changed);
            statics.push_back(std::move(a));
            tours.push_back(std::move(b));
        }
        const bench::Figures st =
            bench::Summarise("static screen at the full rate, headless", statics);
        const bench::Figures tr = bench::Summarise("demo tour, same stretch, headless", tours);
        const Run sc = OverTourStretch(kStatic, true), tc = OverTourStretch(kDemoTour, true);
        if (over.empty() || sc.cpu < 0 || tc.cpu < 0) {
            state.SkipWithError("the tour against the static screen did not run");
            break;
        }
        std::printf(
            "  over the stretch (runs of their own): static screen %ld passes for %ld "
            "frames, demo tour %ld passes for %ld frames, %ld of them changed\n",
            sc.passes, sc.frames, tc.passes, tc.frames, tc.changed);
        std::printf(
            "  demo tour over static screen and drawing: %+.4f (%+.4f..%+.4f of %zu "
            "pairs), drawing %.4f\n",
            Median(over), *std::min_element(over.begin(), over.end()),
            *std::max_element(over.begin(), over.end()), over.size(), Median(drawing));
        std::fflush(stdout);
        bench::Report(state, "static_", st);
        bench::Report(state, "tour_", tr);
        state.counters["tour_drawing"] = Median(drawing);
        state.counters["tour_over"] = Median(over);
        state.counters["tour_over_min"] = *std::min_element(over.begin(), over.end());
        state.counters["tour_over_max"] = *std::max_element(over.begin(), over.end());
        state.counters["tour_pairs"] = static_cast<double>(over.size());
        state.counters["tour_passes"] = static_cast<double>(tc.passes);
        state.counters["tour_frames"] = static_cast<double>(tc.frames);
        state.counters["tour_changed"] = static_cast<double>(tc.changed);
        state.counters["static_passes"] = static_cast<double>(sc.passes);
        state.counters["static_frames"] = static_cast<double>(sc.frames);
    }
}
BENCHMARK(BM_CpuFullRate)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
