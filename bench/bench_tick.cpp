// The tick's timing and cost: how late the tick thread wakes (p50, p99 and max as fractions of
// the 0.858 ms period; it wakes every few ticks) and the receive step's cost per frame. The CPU
// of the whole display is measured in bench_cpu.
#include <benchmark/benchmark.h>

#include <chrono>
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
