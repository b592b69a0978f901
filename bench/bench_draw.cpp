// Drawing cost of a full screen of text and primitives, with and without handing the picture to
// the (headless) host, against the floor every pass pays anyway: one copy-and-double of the
// 320 x 240 picture into 640 x 480. The counter "x_floor" is the time as a multiple of that floor.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstring>

#include "floor.h"
#include "gfx/font.h"
#include "gfx/gfx.h"
#include "host/host.h"

namespace {

using bench_floor::CopyAndDouble;
using bench_floor::FloorNs;

bool OpenVideo() {
    static bool ok = [] {
        host::video_configure(host::VideoOptions{host::Backend::Headless});
        return InitGraph() == 0;
    }();
    return ok;
}

// A busy screen: frame, sunken fields, 18 list lines of small text, a large title, soft-key
// labels in the system font, tags and an LCD.
void DrawScreen() {
    ClrScr(LIGHTGREY);
    HLine(0, 319, 239, DARKGREY);
    VLine(319, 0, 239, DARKGREY);
    HLine(0, 319, 0, WHITE);
    VLine(0, 0, 239, WHITE);
    FillWin(10, 10, 60, 48, CYAN);
    CText(35, 23, "B12", LABEL, BLACK);
    Text(75, 19, "12\x15$%", SYMBOL, BLACK);
    Text(150, 12, "PROGRAM 12", LARGE, BLACK);
    FillWin(8, 60, 264, 200, WHITE);
    for (int i = 0; i < 18; ++i) {
        const int y = 62 + 7 * i;
        Text(12, y, "Grinding speed ...........", SMALL, i == 4 ? RED : BLACK);
        RText(260, y, "-123.456", SMALL, BLACK);
    }
    for (int k = 0; k < 4; ++k) {
        const int y = 14 + 48 * k;
        FillWin(272, y, 316, y + 42, BLUE);
        CText(294, y + 8, "CYCLE", SYSTEM, YELLOW);
        CText(294, y + 22, "START", SYSTEM, YELLOW);
    }
    for (int i = 0; i < 6; ++i) CText(30 + 40 * i, 185, "X123", SMALLCAPS, BLACK);
    FillWin(5, 215, 103, 234, GREEN);
    for (int i = 0; i < 16; ++i) {
        Char(7 + 6 * i, 217, 'A' + i, LCD, BLACK);
        Char(7 + 6 * i, 226, '0' + i % 10, LCD, BLACK);
    }
    CText(180, 213, "Operator message on two lines", SMALL, BLACK);
}

void BM_CopyAndDoubleFloor(benchmark::State& state) {
    for (auto _ : state) CopyAndDouble();
    state.counters["x_floor"] = 1.0;
}
BENCHMARK(BM_CopyAndDoubleFloor);

void BM_DrawScreen(benchmark::State& state) {
    const double floor = FloorNs();
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        DrawScreen();
        benchmark::ClobberMemory();
    }
    const auto t1 = std::chrono::steady_clock::now();
    const double per = std::chrono::duration<double, std::nano>(t1 - t0).count() /
                       static_cast<double>(state.iterations());
    state.counters["x_floor"] = per / floor;
}
BENCHMARK(BM_DrawScreen);

void BM_DrawScreenAndRefresh(benchmark::State& state) {
    if (!OpenVideo()) {
        state.SkipWithError("headless video did not open");
        return;
    }
    const double floor = FloorNs();
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        DrawScreen();
        Refresh();
    }
    const auto t1 = std::chrono::steady_clock::now();
    const double per = std::chrono::duration<double, std::nano>(t1 - t0).count() /
                       static_cast<double>(state.iterations());
    state.counters["x_floor"] = per / floor;
}
BENCHMARK(BM_DrawScreenAndRefresh);

// Text alone: a full picture of small-font lines (20 lines of 52 characters).
void BM_FullScreenOfSmallText(benchmark::State& state) {
    const double floor = FloorNs();
    const char line[] = "The quick brown fox jumps over the lazy dog 0123456";
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        for (int i = 0; i < 20; ++i) Text(2, 2 + 11 * i, line, SMALL, BLACK);
        benchmark::ClobberMemory();
    }
    const auto t1 = std::chrono::steady_clock::now();
    const double per = std::chrono::duration<double, std::nano>(t1 - t0).count() /
                       static_cast<double>(state.iterations());
    state.counters["x_floor"] = per / floor;
    state.counters["chars"] = 20.0 * (sizeof line - 1);
}
BENCHMARK(BM_FullScreenOfSmallText);

}  // namespace

BENCHMARK_MAIN();
