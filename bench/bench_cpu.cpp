// The CPU the whole display takes, as a fraction of one core: user and system time of the process
// (all its threads) over a stretch of its run, read from /proc/PID/stat after a warm-up, so that
// start-up (texts, logo, the window) is left out.
//
//   BM_CpuAtRest     headless, on a pty whose other end stays silent          goal <= 0.02
//   BM_CpuFullRate   against the simulator playing the demo tour with the shortest gap between
//                    frames (about 10 frames a second, each character written as it goes on the
//                    wire): headless, then in a window under a virtual X server (Xvfb, software
//                    rendering) in the same run                              goal headless <= 0.04,
//                                                                  window <= headless + 0.02
//
//   BM_RemoteViewCrowd  the full rate headless, without the remote view and then with it under a
//                    crowd (20 clients fetching the picture and the counters without a pause, 29
//                    idle connections, one that asks for 100 pictures and never reads): how late
//                    the tick thread wakes (its --stats lines) and the frames taken, side by side
//                                                         goal p99 <= without + 0.1 period,
//                                                                  no bad frame
//
// The counters: cpu (fraction of a core), frames_per_s (good frames the display took), and for
// the full rate also window and window_minus_headless. A counter of -1 means not measured (no
// Xvfb).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/loopback.h"
#include "support/xvfb.h"

namespace {

constexpr double kWarmUp = 2.0;   // seconds before the measured stretch
constexpr double kMeasure = 8.0;  // seconds measured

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

// User plus system time of the whole process so far, in seconds; -1 when it is gone.
double ProcessCpu(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string s((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    const size_t close = s.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream in(s.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && in >> field; ++i) {
        if (i == 14) utime = std::strtoull(field.c_str(), nullptr, 10);
        if (i == 15) stime = std::strtoull(field.c_str(), nullptr, 10);
    }
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

long StatOf(const std::string& out, const char* name) {
    const std::string key = std::string(name) + "=";
    const size_t at = out.find(key);
    return at == std::string::npos ? -1 : std::strtol(out.c_str() + at + key.size(), nullptr, 10);
}

struct Run {
    double cpu = -1;  // fraction of one core over the measured stretch
    double frames_per_s = -1;
    std::string stats;  // what --stats printed
};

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
                                  "--stats"};
    if (headless) argv.push_back("--headless");
    argv.insert(argv.end(), extra.begin(), extra.end());
    Child d = Spawn(argv, env);
    Run r;
    if (d.pid < 0) return r;
    using clock = std::chrono::steady_clock;
    const auto t0 = clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(kWarmUp));
    const double c0 = ProcessCpu(d.pid);
    const auto t1 = clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(kMeasure));
    const double c1 = ProcessCpu(d.pid);
    const auto t2 = clock::now();
    const std::string out = ReadAll(d.out);
    close(d.out);
    int st = 0;
    waitpid(d.pid, &st, 0);
    if (!WIFEXITED(st) || WEXITSTATUS(st) != 0 || c0 < 0 || c1 < 0) return r;
    r.cpu = (c1 - c0) / std::chrono::duration<double>(t2 - t1).count();
    r.stats = out;
    const long good = StatOf(out, "frames_good");
    const double ran = std::chrono::duration<double>(clock::now() - t0).count();
    if (good >= 0) r.frames_per_s = static_cast<double>(good) / ran;
    return r;
}

void BM_CpuAtRest(benchmark::State& state) {
    int m = posix_openpt(O_RDWR | O_NOCTTY);
    if (m < 0 || grantpt(m) != 0 || unlockpt(m) != 0) {
        state.SkipWithError("no pty");
        return;
    }
    const std::string pty = ptsname(m);
    for (auto _ : state) {
        const Run r = MeasureDisplay(pty, true, {});
        if (r.cpu < 0) {
            state.SkipWithError("the display did not run (data files built?)");
            break;
        }
        state.counters["cpu"] = r.cpu;
        state.counters["goal"] = 0.02;
    }
    close(m);
}
BENCHMARK(BM_CpuAtRest)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The simulator on a pty playing the demo tour at the full rate, and the display against it.
Run FullRate(bool headless, const std::vector<std::string>& env,
             const std::vector<std::string>& extra = {}) {
    Child sim = Spawn({program_dir() + "/opdisplay-sim", "--pty", "--wait-for-display", "--gap-ms",
                       "2", "--tour", OPDISPLAY_SOURCE_DIR "/data/scenarios/tour-demo.txt"});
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
        const Run h = FullRate(true, {});
        if (h.cpu < 0) {
            state.SkipWithError("the display or the simulator did not run");
            break;
        }
        state.counters["cpu"] = h.cpu;
        state.counters["goal"] = 0.04;
        state.counters["frames_per_s"] = h.frames_per_s;
        pid_t x = -1;
        const std::string display = StartXvfb(&x);
        Run w;
        if (!display.empty())
            w = FullRate(false, {"DISPLAY=:" + display, "SDL_VIDEODRIVER=x11",
                                 "SDL_AUDIODRIVER=dummy", "LIBGL_ALWAYS_SOFTWARE=1"});
        StopXvfb(x);
        state.counters["window"] = w.cpu;
        state.counters["window_frames_per_s"] = w.frames_per_s;
        state.counters["window_minus_headless"] = w.cpu >= 0 ? w.cpu - h.cpu : -1;
        state.counters["window_goal"] = 0.02;
    }
}
BENCHMARK(BM_CpuFullRate)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The crowd on the remote view at port: it connects as soon as the display listens and keeps
// at it until stopped; answered counts the whole answers read.
struct Crowd {
    std::atomic<bool> stop{false};
    std::atomic<long> answered{0};
    std::vector<std::thread> threads;

    explicit Crowd(int port) {
        threads.emplace_back([this, port] {  // the idle ones and the one that never reads
            std::vector<int> fds;
            while (!stop.load() && fds.size() < 30) {
                const int fd = Connect(port);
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
                while (!stop.load()) {
                    const int fd = Connect(port);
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
