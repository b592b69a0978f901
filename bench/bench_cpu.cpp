// The CPU the whole display takes, as a fraction of one core, and how often its threads wake:
// the time on the CPU and the context switches of each of its threads, read from
// /proc/PID/task/*/ over a stretch of its run after a warm-up, so that start-up
// (texts, logo, the window) is left out. Each case runs kReps times (kPairs times headless and
// in a window in turns at the full rate); its figures are the median run's (cpu,
// wakeups_per_s) with the lowest and highest cpu beside them, and the median run's threads are
// printed one a line (name, CPU, wake-ups a second). A window's cost over headless is the
// median of the differences of the pairs.
//
//   BM_CpuAtRest     on a pty whose other end stays silent, headless and in a window under a
//                    virtual X server (Xvfb, software rendering)
//                                              goal <= 0.003 and <= 40 wake-ups/s, both
//   BM_CpuFullRate   against the simulator with the shortest gap between frames (about 10 frames
//                    a second, each character written as it goes on the wire), on the demo tour
//                    and on an animated screen (the bar graph's wheel and arrows), each headless
//                    and in a window                goal headless tour <= 0.010,
//                                                        each window <= its headless + 0.01
//
//   BM_RemoteViewCrowd  the full rate headless, without the remote view and then with it under a
//                    crowd (20 clients fetching the picture and the counters without a pause, 29
//                    idle connections, one that asks for 100 pictures and never reads): how late
//                    the tick thread wakes (its --stats lines) and the frames taken, side by side
//                                                         goal p99 <= without + 0.1 period,
//                                                                  no bad frame
//
// A counter of -1 means not measured (no Xvfb).
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/loopback.h"
#include "support/xvfb.h"

namespace {

constexpr double kWarmUp = 2.0;   // seconds before the measured stretch
constexpr double kMeasure = 6.0;  // seconds measured
constexpr int kReps = 3;          // runs of each case
constexpr int kPairs = 5;         // turns of a case headless and in a window

std::string program_dir() {
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return ".";
    std::string p(buf, static_cast<size_t>(n));
    return p.substr(0, p.rfind('/'));
}

// A child with its stdout on a pipe (stderr to /dev/null) and extra environment variables.
struct Child {
    pid_t pid = -1;
    int out = -1;
};

Child Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env = {}) {
    int p[2];
    if (pipe(p) != 0) return {};
    Child c;
    c.pid = fork();
    if (c.pid == 0) {
        dup2(p[1], 1);
        close(p[0]);
        close(p[1]);
        int devnull = open("/dev/null", O_WRONLY);
        dup2(devnull, 2);
        for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
        std::vector<char*> a;
        for (const std::string& s : argv) a.push_back(const_cast<char*>(s.c_str()));
        a.push_back(nullptr);
        execvp(a[0], a.data());
        _exit(127);
    }
    close(p[1]);
    c.out = p[0];
    return c;
}

std::string ReadLine(int fd) {
    std::string line;
    char ch;
    while (read(fd, &ch, 1) == 1 && ch != '\n') line += ch;
    return line;
}

std::string ReadAll(int fd) {
    std::string s;
    char b[4096];
    ssize_t k;
    while ((k = read(fd, b, sizeof b)) > 0) s.append(b, static_cast<size_t>(k));
    return s;
}

// What /proc says of one thread, or of the whole process: CPU seconds and context switches.
struct Use {
    double cpu = 0;
    long switches = 0;
};

// CPU time from schedstat (nanoseconds on the CPU; the clock ticks of stat are 10 ms coarse,
// too coarse for a thread that runs a few microseconds at a time), and the context switches.
Use ThreadUse(const std::string& dir) {
    Use u;
    std::ifstream f(dir + "/schedstat");
    unsigned long long on_cpu_ns = 0;
    if (!(f >> on_cpu_ns)) return {-1, 0};
    u.cpu = static_cast<double>(on_cpu_ns) / 1e9;
    std::ifstream st(dir + "/status");
    std::string line;
    while (std::getline(st, line))
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0 ||
            line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
            u.switches += std::strtol(line.c_str() + line.find(':') + 1, nullptr, 10);
    return u;
}

// The process and each of its threads (by thread id: name and use).
struct Sample {
    Use process;
    std::vector<std::pair<std::string, std::pair<std::string, Use>>> threads;
};

Sample SampleOf(pid_t pid) {
    Sample s;
    const std::string base = "/proc/" + std::to_string(pid);
    s.process = ThreadUse(base);
    if (DIR* d = opendir((base + "/task").c_str())) {
        while (dirent* e = readdir(d)) {
            if (e->d_name[0] == '.') continue;
            const std::string dir = base + "/task/" + e->d_name;
            std::ifstream c(dir + "/comm");
            std::string name;
            std::getline(c, name);
            const Use u = ThreadUse(dir);
            if (u.cpu >= 0) s.threads.push_back({e->d_name, {name, u}});
        }
        closedir(d);
    }
    return s;
}

long StatOf(const std::string& out, const char* name) {
    const std::string key = std::string(name) + "=";
    const size_t at = out.find(key);
    return at == std::string::npos ? -1 : std::strtol(out.c_str() + at + key.size(), nullptr, 10);
}

struct ThreadFigures {
    std::string name;
    double cpu;            // fraction of one core
    double wakeups_per_s;  // context switches a second
};

struct Run {
    double cpu = -1;  // fraction of one core over the measured stretch
    double wakeups_per_s = -1;
    double frames_per_s = -1;
    std::string stats;  // what --stats printed
    std::vector<ThreadFigures> threads;
};

// Where the displays measured save their flight recordings (the recorder stays on, as
// installed; the tour's errors save recordings): a directory of this run, removed at its end.
const char* RecordDir() {
    static char dir[] = "/tmp/opdisplay-bench-XXXXXX";
    static const bool made = [] {
        if (!mkdtemp(dir)) return false;
        std::atexit([] { std::filesystem::remove_all(dir); });
        return true;
    }();
    return made ? dir : "/tmp";
}

// The display on the controller line ctl for the warm-up and the measured stretch; extra are
// further options.
Run MeasureDisplay(const std::string& ctl, bool headless, const std::vector<std::string>& env,
                   const std::vector<std::string>& extra = {}) {
    const std::string secs = std::to_string(kWarmUp + kMeasure + 1.0);
    std::vector<std::string> argv{program_dir() + "/opdisplay",
                                  "--data-dir",
                                  OPDISPLAY_DATA_DIR,
                                  "--controller",
                                  ctl,
                                  "--run-for",
                                  secs,
                                  "--stats",
                                  "--record-dir",
                                  RecordDir()};
    if (headless) argv.push_back("--headless");
    argv.insert(argv.end(), extra.begin(), extra.end());
    Child d = Spawn(argv, env);
    Run r;
    if (d.pid < 0) return r;
    using clock = std::chrono::steady_clock;
    const auto t0 = clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(kWarmUp));
    const Sample s0 = SampleOf(d.pid);
    const auto t1 = clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(kMeasure));
    const Sample s1 = SampleOf(d.pid);
    const auto t2 = clock::now();
    const double c0 = s0.threads.empty() ? -1 : 0;
    const double c1 = s1.threads.empty() ? -1 : 0;
    const std::string out = ReadAll(d.out);
    close(d.out);
    int st = 0;
    waitpid(d.pid, &st, 0);
    if (!WIFEXITED(st) || WEXITSTATUS(st) != 0 || c0 < 0 || c1 < 0) return r;
    const double span = std::chrono::duration<double>(t2 - t1).count();
    double cpu = 0;
    // The process's own switch counters leave out its threads: the sum of the threads that
    // lived through the stretch.
    long switches = 0;
    for (const auto& [tid, t1u] : s1.threads)
        for (const auto& [tid0, t0u] : s0.threads)
            if (tid0 == tid) {
                const long w = t1u.second.switches - t0u.second.switches;
                switches += w;
                cpu += t1u.second.cpu - t0u.second.cpu;
                r.threads.push_back({t1u.first, (t1u.second.cpu - t0u.second.cpu) / span,
                                     static_cast<double>(w) / span});
            }
    // The threads that lived through the stretch (a thread that came or went inside it is
    // left out; the display starts all of its own before the warm-up ends).
    r.cpu = cpu / span;
    r.wakeups_per_s = static_cast<double>(switches) / span;
    r.stats = out;
    const long good = StatOf(out, "frames_good");
    const double ran = std::chrono::duration<double>(clock::now() - t0).count();
    if (good >= 0) r.frames_per_s = static_cast<double>(good) / ran;
    return r;
}

// The median run of kReps (by CPU), with the lowest and highest CPU of them; its threads are
// printed under what.
struct Figures {
    Run median;
    double cpu_min = -1, cpu_max = -1;
};

// The median of runs (by CPU), printed under what with its threads.
Figures Summarise(const char* what, std::vector<Run> runs) {
    if (runs.empty()) return {};
    std::sort(runs.begin(), runs.end(), [](const Run& a, const Run& b) { return a.cpu < b.cpu; });
    Figures f{runs[runs.size() / 2], runs.front().cpu, runs.back().cpu};
    std::printf("  %s: cpu %.4f (%.4f..%.4f), %.1f wake-ups/s\n", what, f.median.cpu, f.cpu_min,
                f.cpu_max, f.median.wakeups_per_s);
    std::vector<ThreadFigures> ts = f.median.threads;
    std::sort(ts.begin(), ts.end(), [](const ThreadFigures& a, const ThreadFigures& b) {
        return a.cpu + a.wakeups_per_s * 1e-6 > b.cpu + b.wakeups_per_s * 1e-6;
    });
    int idle = 0;
    for (const ThreadFigures& t : ts) {
        if (t.cpu < 0.00005 && t.wakeups_per_s < 0.5) {
            ++idle;
            continue;
        }
        std::printf("    %-16s cpu %.4f  %7.1f wake-ups/s\n", t.name.c_str(), t.cpu,
                    t.wakeups_per_s);
    }
    if (idle) std::printf("    (%d more threads idle)\n", idle);
    std::fflush(stdout);
    return f;
}

Figures Repeat(const char* what, const std::function<Run()>& once) {
    std::vector<Run> runs;
    for (int i = 0; i < kReps; ++i) {
        Run r = once();
        if (r.cpu < 0) return {};
        runs.push_back(std::move(r));
    }
    return Summarise(what, std::move(runs));
}

// A case headless and in a window, run in turns (headless, window, headless, ...) kPairs times,
// so that what the machine does meanwhile falls on both alike: the figures of each, and the
// median of the differences of each pair (window minus headless), -1 when not measured.
struct Pair {
    Figures headless, window;
    double extra = -1;
};
Pair RepeatPairs(const std::string& what, const std::function<Run()>& headless,
                 const std::function<Run()>& window) {
    std::vector<Run> hs, ws;
    std::vector<double> extra;
    for (int i = 0; i < kPairs; ++i) {
        Run h = headless();
        if (h.cpu < 0) return {};
        Run w = window();
        if (w.cpu >= 0) extra.push_back(w.cpu - h.cpu);
        hs.push_back(std::move(h));
        if (w.cpu >= 0) ws.push_back(std::move(w));
    }
    Pair p;
    p.headless = Summarise((what + ", headless").c_str(), std::move(hs));
    p.window = Summarise((what + ", window").c_str(), std::move(ws));
    if (!extra.empty()) {
        std::sort(extra.begin(), extra.end());
        p.extra = extra[extra.size() / 2];
        std::printf("  %s, window minus headless: %+.4f (%+.4f..%+.4f of %zu pairs)\n",
                    what.c_str(), p.extra, extra.front(), extra.back(), extra.size());
    }
    return p;
}

// The counters of one case under its prefix ("" or "window_").
void Report(benchmark::State& state, const std::string& prefix, const Figures& f) {
    state.counters[prefix + "cpu"] = f.median.cpu;
    state.counters[prefix + "cpu_min"] = f.cpu_min;
    state.counters[prefix + "cpu_max"] = f.cpu_max;
    state.counters[prefix + "wakeups_per_s"] = f.median.wakeups_per_s;
    state.counters[prefix + "frames_per_s"] = f.median.frames_per_s;
}

const std::vector<std::string> kWindowEnv = {"SDL_VIDEODRIVER=x11", "SDL_AUDIODRIVER=dummy"};

void BM_CpuAtRest(benchmark::State& state) {
    int m = posix_openpt(O_RDWR | O_NOCTTY);
    if (m < 0 || grantpt(m) != 0 || unlockpt(m) != 0) {
        state.SkipWithError("no pty");
        return;
    }
    const std::string pty = ptsname(m);
    for (auto _ : state) {
        const Figures h =
            Repeat("at rest, headless", [&] { return MeasureDisplay(pty, true, {}); });
        if (h.median.cpu < 0) {
            state.SkipWithError("the display did not run (data files built?)");
            break;
        }
        Report(state, "", h);
        pid_t x = -1;
        const std::string display = StartXvfb(&x);
        Figures w;
        if (!display.empty()) {
            std::vector<std::string> env = kWindowEnv;
            env.push_back("DISPLAY=:" + display);
            w = Repeat("at rest, window", [&] { return MeasureDisplay(pty, false, env); });
        }
        StopXvfb(x);
        Report(state, "window_", w);
    }
    close(m);
}
BENCHMARK(BM_CpuAtRest)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

constexpr const char* kDemoTour = OPDISPLAY_SOURCE_DIR "/data/scenarios/tour-demo.txt";
// A screen whose bar graph animates (the wheel turns, the arrows move) on every pass.
constexpr const char* kAnimated = OPDISPLAY_SOURCE_DIR "/data/scenarios/ScrJ1-metric.txt";

// The simulator on a pty playing the demo tour (or one scenario) at the full rate, and the
// display against it.
Run FullRate(bool headless, const std::vector<std::string>& env,
             const std::vector<std::string>& extra = {}, const char* scenario = nullptr) {
    Child sim = Spawn({program_dir() + "/opdisplay-sim", "--pty", "--wait-for-display", "--gap-ms",
                       "2", scenario ? "--scenario" : "--tour", scenario ? scenario : kDemoTour});
    if (sim.pid < 0) return {};
    const std::string pty = ReadLine(sim.out);
    // The simulator prints every button byte that changes: keep its pipe drained.
    std::thread drain([fd = sim.out] { ReadAll(fd); });
    Run r;
    if (pty.rfind("/dev/", 0) == 0) r = MeasureDisplay(pty, headless, env, extra);
    kill(sim.pid, SIGTERM);
    waitpid(sim.pid, nullptr, 0);
    drain.join();
    close(sim.out);
    return r;
}

void BM_CpuFullRate(benchmark::State& state) {
    for (auto _ : state) {
        pid_t x = -1;
        const std::string display = StartXvfb(&x);
        std::vector<std::string> env = kWindowEnv;
        env.push_back("DISPLAY=:" + display);
        // Without a virtual X server the window runs are left out.
        auto window = [&](const char* scenario) -> std::function<Run()> {
            return [&env, &display, scenario] {
                return display.empty() ? Run{} : FullRate(false, env, {}, scenario);
            };
        };
        const Pair tour = RepeatPairs(
            "demo tour", [] { return FullRate(true, {}); }, window(nullptr));
        const Pair anim = RepeatPairs(
            "animated screen", [] { return FullRate(true, {}, {}, kAnimated); }, window(kAnimated));
        StopXvfb(x);
        if (tour.headless.median.cpu < 0) {
            state.SkipWithError("the display or the simulator did not run");
            break;
        }
        Report(state, "", tour.headless);
        Report(state, "animated_", anim.headless);
        Report(state, "window_", tour.window);
        Report(state, "window_animated_", anim.window);
        state.counters["window_minus_headless"] = tour.extra;
        state.counters["window_animated_minus_headless"] = anim.extra;
    }
}
BENCHMARK(BM_CpuFullRate)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The crowd on the remote view at port: it connects as soon as the display listens and keeps
// at it until stopped; answered counts the whole answers read. Every client has a loopback
// address of its own (127.0.1.N idle, 127.0.2.N fetching), so that the server's limit per
// address lets each one in, as it would clients on the hall's network.
std::string Address(int net, int n) {
    return "127.0." + std::to_string(net) + "." + std::to_string(n + 1);
}

struct Crowd {
    std::atomic<bool> stop{false};
    std::atomic<long> answered{0};
    std::vector<std::thread> threads;

    explicit Crowd(int port) {
        threads.emplace_back([this, port] {  // the idle ones and the one that never reads
            std::vector<int> fds;
            while (!stop.load() && fds.size() < 30) {
                const int fd = Connect(port, Address(1, static_cast<int>(fds.size())).c_str());
                if (fd < 0) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                    continue;
                }
                if (fds.empty()) {
                    const int small = 1024;
                    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
                    std::string many;
                    for (int i = 0; i < 100; ++i)
                        many += "GET /screen.png HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
                    (void)send(fd, many.data(), many.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
                }
                fds.push_back(fd);
            }
            while (!stop.load()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
            for (int fd : fds) close(fd);
        });
        for (int i = 0; i < 20; ++i)
            threads.emplace_back([this, port, i] {
                const std::string req = std::string("GET ") + (i % 2 ? "/screen.png" : "/stats") +
                                        " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
                const std::string from = Address(2, i);
                while (!stop.load()) {
                    const int fd = Connect(port, from.c_str());
                    if (fd < 0) {
                        std::this_thread::sleep_for(std::chrono::milliseconds(50));
                        continue;
                    }
                    timeval tv{2, 0};
                    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
                    if (send(fd, req.data(), req.size(), MSG_NOSIGNAL) ==
                        static_cast<ssize_t>(req.size())) {
                        const std::string got = ReadAll(fd);
                        if (got.rfind("HTTP/1.1 200", 0) == 0) {
                            answered.fetch_add(1);
                        } else {
                            // Closed at once: all places taken. Ask again a little later, as
                            // a browser would.
                            std::this_thread::sleep_for(std::chrono::milliseconds(100));
                        }
                    }
                    close(fd);
                }
            });
    }
    ~Crowd() {
        stop.store(true);
        for (std::thread& t : threads) t.join();
    }
};

void BM_RemoteViewCrowd(benchmark::State& state) {
    for (auto _ : state) {
        const Run alone = FullRate(true, {});
        const int port = FreePort();
        if (alone.cpu < 0 || port < 0) {
            state.SkipWithError("the display or the simulator did not run");
            break;
        }
        Run crowded;
        long answered = 0;
        {
            Crowd crowd(port);
            crowded = FullRate(true, {}, {"--serve", "127.0.0.1:" + std::to_string(port)});
            answered = crowd.answered.load();
        }
        if (crowded.cpu < 0) {
            state.SkipWithError("the display with the remote view did not run");
            break;
        }
        state.counters["late_p99_us"] =
            static_cast<double>(StatOf(alone.stats, "tick_late_p99_us"));
        state.counters["late_max_us"] =
            static_cast<double>(StatOf(alone.stats, "tick_late_max_us"));
        state.counters["frames_per_s"] = alone.frames_per_s;
        state.counters["crowd_late_p99_us"] =
            static_cast<double>(StatOf(crowded.stats, "tick_late_p99_us"));
        state.counters["crowd_late_max_us"] =
            static_cast<double>(StatOf(crowded.stats, "tick_late_max_us"));
        state.counters["crowd_frames_per_s"] = crowded.frames_per_s;
        state.counters["crowd_frames_bad"] =
            static_cast<double>(StatOf(crowded.stats, "frames_bad"));
        state.counters["crowd_cpu"] = crowded.cpu;
        state.counters["answered"] = static_cast<double>(answered);
    }
}
BENCHMARK(BM_RemoteViewCrowd)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
