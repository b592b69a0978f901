// One whole dispatcher pass on a busy screen (axis set-up with the turning bar graph, an error
// message, the set key, the debug line) against the floor every pass pays anyway: doubling the
// 320 x 240 picture into 640 x 480. The pass counter "x_floor" is the pass time as a multiple
// of that floor.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstring>

#include "app/screen.h"
#include "floor.h"
#include "gfx/gfx.h"
#include "host/host.h"
#include "link/frame.h"
#include "link/link.h"
#include "text/lang.h"
#include "widgets/widgets.h"

namespace {

using bench_floor::CopyAndDouble;
using bench_floor::FloorNs;

void Put24(int off, int v) {
    DBUF[off] = static_cast<uint8_t>(v >> 16);
    DBUF[off + 1] = static_cast<uint8_t>(v >> 8);
    DBUF[off + 2] = static_cast<uint8_t>(v);
}

void BusyAxisSetUp() {
    host::set_data_dir(OPDISPLAY_DATA_DIR);
    InitLang();
    host::file_read(".\\LOGO\\LOGO.BIN", logo, sizeof logo);
    std::memset(DBUF, 0, sizeof DBUF);
    InitScr();
    comerr = 0;
    DBUF[frame::kMode] = 8;
    DBUF[frame::kMsg] = 5;
    DBUF[frame::kAutState] = 1;
    DBUF[frame::kAxisFlags] = 0x40;
    DBUF[frame::kBarFlags] = 0x90;
    DBUF[frame::kEndTime] = 1;
    DBUF[frame::kRTime] = 12;
    Put24(frame::kXAlt, 152400);
    Put24(frame::kAxis3, 1250);
    Put24(frame::kZ, -48120);
    Put24(frame::kLeft1, -600000);
    Put24(frame::kRight1, 700000);
    Put24(frame::kBlueMark, 300000);
    std::memcpy(&DBUF[frame::kLcd1], "AXIS SET-UP     ", 16);
    std::memcpy(&DBUF[frame::kLcd2], "X 152.400       ", 16);
    LCDOn = 1;
}

void BM_CopyAndDouble(benchmark::State& state) {
    for (auto _ : state) CopyAndDouble();
}
BENCHMARK(BM_CopyAndDouble);

void BM_ScreenPassAxisSetUp(benchmark::State& state) {
    BusyAxisSetUp();
    const double floor = FloorNs();
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        Screen();
        benchmark::ClobberMemory();
    }
    const auto t1 = std::chrono::steady_clock::now();
    const double pass = std::chrono::duration<double, std::nano>(t1 - t0).count() /
                        static_cast<double>(state.iterations());
    state.counters["x_floor"] = pass / floor;
}
BENCHMARK(BM_ScreenPassAxisSetUp);

}  // namespace

BENCHMARK_MAIN();
