// The floor every pass pays anyway: one copy-and-double of the 320 x 240 picture into 640 x 480.
// Benchmarks report their times as multiples of it ("x_floor").
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstring>

#include "gfx/gfx.h"

namespace bench_floor {

inline uint8_t g_big[480][640];

inline void CopyAndDouble() {
    for (int y = 0; y < 240; ++y) {
        uint8_t* d = g_big[2 * y];
        const uint8_t* src = VIDEOBUF[y];
        for (int x = 0; x < 320; ++x) d[2 * x] = d[2 * x + 1] = src[x];
        std::memcpy(g_big[2 * y + 1], d, 640);
    }
    benchmark::DoNotOptimize(g_big);
    benchmark::ClobberMemory();
}

// Nanoseconds of one copy-and-double, measured once per program.
inline double FloorNs() {
    static double ns = [] {
        for (int i = 0; i < 200; ++i) CopyAndDouble();
        const auto t0 = std::chrono::steady_clock::now();
        constexpr int kRuns = 4000;
        for (int i = 0; i < kRuns; ++i) CopyAndDouble();
        const auto t1 = std::chrono::steady_clock::now();
        return std::chrono::duration<double, std::nano>(t1 - t0).count() / kRuns;
    }();
    return ns;
}

}  // namespace bench_floor
