// What the CPU benchmarks measure of a running program, from /proc/PID/task/*/: the CPU time
// and the context switches (wake-ups) of each of its threads over a stretch of its run, and the
// figures of repeated runs (the median run by CPU, with the lowest and highest beside it, its
// threads printed one a line with their CPU and wake-ups a second).
#pragma once

#include <benchmark/benchmark.h>
#include <dirent.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace bench {

constexpr int kReps = 3;   // runs of each case
constexpr int kPairs = 5;  // turns of a case headless and in a window

// What /proc says of one thread, or of the whole process: CPU seconds and context switches.
struct Use {
    double cpu = 0;
    long switches = 0;
};

// CPU time from schedstat (nanoseconds on the CPU; the clock ticks of stat are 10 ms coarse,
// too coarse for a thread that runs a few microseconds at a time), and the context switches.
inline Use ThreadUse(const std::string& dir) {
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

inline Sample SampleOf(pid_t pid) {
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

inline long StatOf(const std::string& out, const char* name) {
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
    // Counted over the stretch where the benchmark asks for it (else -1): the pictures drawn and
    // the good frames taken (the display's remote view), the frames that changed the screen.
    long passes = -1, frames = -1, changed = -1;
    std::chrono::steady_clock::time_point from{}, to{};  // the stretch
};

// A process's figures over the stretch between two samples span seconds apart: the threads
// that lived through it (a thread that came or went inside it is left out; the display starts
// all of its own before the warm-up ends). The process's own switch counters leave out its
// threads, so its wake-ups are the sum of theirs.
inline Run Stretch(const Sample& s0, const Sample& s1, double span) {
    Run r;
    if (s0.threads.empty() || s1.threads.empty() || span <= 0) return r;
    double cpu = 0;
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
    r.cpu = cpu / span;
    r.wakeups_per_s = static_cast<double>(switches) / span;
    return r;
}

// The median run of kReps (by CPU), with the lowest and highest CPU of them; its threads are
// printed under what.
struct Figures {
    Run median;
    double cpu_min = -1, cpu_max = -1;
};

// The median of runs (by CPU), printed under what with its threads.
inline Figures Summarise(const char* what, std::vector<Run> runs) {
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

inline Figures Repeat(const char* what, const std::function<Run()>& once) {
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
inline Pair RepeatPairs(const std::string& what, const std::function<Run()>& headless,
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
inline void Report(benchmark::State& state, const std::string& prefix, const Figures& f) {
    state.counters[prefix + "cpu"] = f.median.cpu;
    state.counters[prefix + "cpu_min"] = f.cpu_min;
    state.counters[prefix + "cpu_max"] = f.cpu_max;
    state.counters[prefix + "wakeups_per_s"] = f.median.wakeups_per_s;
    state.counters[prefix + "frames_per_s"] = f.median.frames_per_s;
}

// Where the displays measured save their flight recordings (the recorder stays on, as
// installed; the tour's errors save recordings): a directory of this run, removed at its end.
inline const char* RecordDir() {
    static char dir[] = "/tmp/opdisplay-bench-XXXXXX";
    static const bool made = [] {
        if (!mkdtemp(dir)) return false;
        std::atexit([] { std::filesystem::remove_all(dir); });
        return true;
    }();
    return made ? dir : "/tmp";
}

}  // namespace bench
