// The tick's timing and cost: how late the tick thread wakes (p50, p99 and max as fractions of
// the 0.858 ms period), the CPU an idle display uses (fraction of one core, the whole program
// headless on a silent pty), and the receive step's cost per frame.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "host/host.h"
#include "link/link.h"

namespace {

void BM_TickLateness(benchmark::State& state) {
    for (auto _ : state) {
        LinkReset();
        host::tick_start();
        std::this_thread::sleep_for(std::chrono::seconds(3));
        host::tick_stop();
    }
    double p50 = 0, p99 = 0, max = 0;
    host::tick_lateness(&p50, &p99, &max);
    state.counters["late_p50"] = p50;
    state.counters["late_p99"] = p99;
    state.counters["late_max"] = max;
    state.counters["ticks"] = linkstats.ticks.load();
    state.counters["ticks_late"] = linkstats.ticks_late.load();
}
BENCHMARK(BM_TickLateness)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

std::string program_dir() {
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return ".";
    std::string p(buf, static_cast<size_t>(n));
    return p.substr(0, p.rfind('/'));
}

// The whole display, headless, on a pty whose other end stays silent.
void BM_IdleDisplayCpu(benchmark::State& state) {
    int m = posix_openpt(O_RDWR | O_NOCTTY);
    if (m < 0 || grantpt(m) != 0 || unlockpt(m) != 0) {
        state.SkipWithError("no pty");
        return;
    }
    const std::string pty = ptsname(m), exe = program_dir() + "/opdisplay";
    const double secs = 3.0;
    for (auto _ : state) {
        pid_t pid = fork();
        if (pid == 0) {
            int devnull = open("/dev/null", O_WRONLY);
            dup2(devnull, 1);
            dup2(devnull, 2);
            execl(exe.c_str(), exe.c_str(), "--headless", "--data-dir", OPDISPLAY_DATA_DIR,
                  "--controller", pty.c_str(), "--run-for", std::to_string(secs).c_str(),
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        int st = 0;
        rusage ru{};
        wait4(pid, &st, 0, &ru);
        if (!WIFEXITED(st) || WEXITSTATUS(st) != 0) {
            state.SkipWithError("the display did not run (data files built?)");
            break;
        }
        const double cpu = static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
                           static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
        state.counters["cpu_fraction"] = cpu / secs;
    }
    close(m);
}
BENCHMARK(BM_IdleDisplayCpu)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// One frame through the receive step in batches of 9 bytes, as a tick gets them at 115200 baud.
void BM_RecvStepFrame(benchmark::State& state) {
    std::vector<uint8_t> w{kHdr0, kHdr1};
    uint8_t sum = kHdr0 + kHdr1;
    for (int i = 0; i < kFrameData; ++i) {
        w.push_back(static_cast<uint8_t>(i * 13));
        sum = static_cast<uint8_t>(sum + w.back());
    }
    w.push_back(static_cast<uint8_t>(-sum));
    LinkReset();
    for (auto _ : state) {
        RecvStep(nullptr, nullptr, 0, true);
        for (size_t i = 0; i < w.size(); i += 9)
            RecvStep(w.data() + i, nullptr, static_cast<int>(std::min<size_t>(9, w.size() - i)),
                     false);
    }
    state.counters["frames_good"] = linkstats.frames_good.load();
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(w.size()));
}
BENCHMARK(BM_RecvStepFrame);

}  // namespace

BENCHMARK_MAIN();
